// Idle life: activities, naps and waking, driven by a once-a-second tick.
#include "app/globals.h"
#include "app/log.h"
#include "app/nestkin.h"

namespace nk {

void Nestkin::tick() {
  // The window reports its own show and hide; this catches any change it could not see.
  updatePolling();
  followTick();
  if (shooting || asking) return;
  Date t = now();

  if (pinnedUntil) {
    if (t < *pinnedUntil) return;
    pinnedUntil.reset();
    if (!lastHook) settle(t);
    else want(claudeMood);
    return;
  }

  if (lastHook) {
    double limit = quietLimit * pace();
    if (secondsBetween(*lastHook, t) > limit) {
      lastHook.reset();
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
  nextActivity = addSeconds(at, rand(18, 40) * pace());
}

void Nestkin::wake() {
  napEnds.reset();
  awakeSince = now();
  napAfter = rand(240, 420) * pace();
  play("hello", 3.6);
}

std::pair<std::string, double> Nestkin::pickActivity() {
  double total = 0;
  for (const auto& row : activities) total += row.weight;
  double r = globals().random->halfOpen(total);
  for (const auto& row : activities) {
    if (row.weight > r) return {row.mood, rand(row.minSecs, row.maxSecs)};
    r -= row.weight;
  }
  return {"walk", 8.0};
}

}  // namespace nk
