// Idle life: activities, naps and waking, driven by a once-a-second tick.
#include "app/globals.h"
#include "base/log.h"
#include "app/nestkin.h"

namespace nk {

void Nestkin::tick() {
  // The window reports its own show and hide; this catches any change it could not see.
  updatePolling();
  follower.tick(now(), quietLimit * pace());
  Date t = now();
  // A task, a listening turn or an answer on screen keep the pet at its full rate (a pinned mood
  // counted when it was played).
  if (asking || voice.inTurn()) attention();
  if (t < answerUntil) attention(answerUntil);
  // Otherwise calm may begin, or a settled idle pose slow down.
  paceDrawing();
  if (shooting || asking) return;

  if (pinnedUntil) {
    if (t < *pinnedUntil) return;
    pinnedUntil.reset();
    if (!follower.lastEvent()) settle(t);
    else want(follower.mood());
    return;
  }

  if (follower.lastEvent()) {
    double limit = quietLimit * pace();
    if (secondsBetween(*follower.lastEvent(), t) > limit) {
      follower.quiet();
      log("claude code quiet for " + std::to_string(static_cast<long long>(limit)) + " s");
      nap();
    }
    return;
  }

  if (napEnds) {
    if (t >= *napEnds) {
      napEnds.reset();
      awakeSince = t;
      napAfter = rand(240, 420) * pace();
      settle(t);
    }
    return;
  }

  if (activityEnds) {
    if (t >= *activityEnds) {
      activityEnds.reset();
      settle(t);
    }
    return;
  }

  if (secondsBetween(awakeSince, t) > napAfter) {
    nap();
    return;
  }

  if (t >= nextActivity) {
    auto [activity, duration] = pickActivity();
    want(activity);
    activityEnds = addSeconds(t, duration);  // activities are not scaled by pace
  }
}

void Nestkin::nap() {
  want("sleep");
  activityEnds.reset();
  napEnds = addSeconds(now(), rand(150, 300) * pace());
}

void Nestkin::settle(Date at) {
  want("idle");
  // Left alone, the pet does something less often.
  double gap = rand(18, 40) * pace();
  if (calm.calm(at)) gap *= Calm::gapFactor;
  nextActivity = addSeconds(at, gap);
}

void Nestkin::wake() {
  napEnds.reset();
  awakeSince = now();
  napAfter = rand(240, 420) * pace();
  play("hello", 3.6);
}

std::pair<std::string, double> Nestkin::pickActivity() {
  // Left alone, the pet seldom roams: a walk or a fetch moves the whole pet for seconds on end,
  // the dearest pictures it draws.
  bool quiet = calm.calm(now());
  auto weight = [&](const Activity& row) {
    return quiet && (row.mood == "walk" || row.mood == "fetch") ? row.weight * Calm::roamingShare : row.weight;
  };
  double total = 0;
  for (const auto& row : activities) total += weight(row);
  double r = globals().random->halfOpen(total);
  for (const auto& row : activities) {
    if (weight(row) > r) return {row.mood, rand(row.minSecs, row.maxSecs)};
    r -= weight(row);
  }
  return {"walk", 8.0};
}

}  // namespace nk
