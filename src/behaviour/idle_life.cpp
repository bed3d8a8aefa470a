// Idle life: activities, naps and waking, driven by a once-a-second tick.
#include "app/globals.h"
#include "behaviour/behaviour.h"

namespace nk {

void Behaviour::tick(Date t) {
  if (life_.pinnedUntil) {
    if (t < *life_.pinnedUntil) return;
    life_.pinnedUntil.reset();
    auto agent = hooks_.agentMood ? hooks_.agentMood() : std::nullopt;
    if (!agent) settle(t);
    else want(*agent);
    return;
  }

  if (hooks_.agentHolds && hooks_.agentHolds(t)) return;

  if (life_.napEnds) {
    if (t >= *life_.napEnds) {
      life_.napEnds.reset();
      life_.awakeSince = t;
      life_.napAfter = rand(240, 420) * pace();
      settle(t);
    }
    return;
  }

  if (life_.activityEnds) {
    if (t >= *life_.activityEnds) {
      life_.activityEnds.reset();
      settle(t);
    }
    return;
  }

  if (secondsBetween(life_.awakeSince, t) > life_.napAfter) {
    nap();
    return;
  }

  if (t >= life_.nextActivity) {
    auto [activity, duration] = pickActivity();
    want(activity);
    life_.activityEnds = addSeconds(t, duration);  // activities are not scaled by pace
  }
}

void Behaviour::start() {
  life_.napAfter = pace() * rand(240, 420);
  life_.activityEnds = addSeconds(now(), 3.6);
}

void Behaviour::nap() {
  want("sleep");
  life_.activityEnds.reset();
  life_.napEnds = addSeconds(now(), rand(150, 300) * pace());
}

void Behaviour::settle(Date at) {
  want("idle");
  // Left alone, the pet does something less often.
  double gap = rand(18, 40) * pace();
  if (calm_.calm(at)) gap *= Calm::gapFactor;
  life_.nextActivity = addSeconds(at, gap);
}

void Behaviour::wake() {
  life_.napEnds.reset();
  life_.awakeSince = now();
  life_.napAfter = rand(240, 420) * pace();
  play("hello", 3.6);
}

std::pair<std::string, double> Behaviour::pickActivity() {
  // Left alone, the pet seldom roams: a walk or a fetch moves the whole pet for seconds on end,
  // the dearest pictures it draws.
  bool quiet = calm_.calm(now());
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

void Behaviour::taskBegan() {
  life_.napEnds.reset();
  life_.activityEnds.reset();
  life_.pinnedUntil.reset();
}

void Behaviour::agentEvent() {
  attention();
  // The agent's mood overrides any pin, idle activity or nap.
  life_.pinnedUntil.reset();
  life_.activityEnds.reset();
  life_.napEnds.reset();
}

}  // namespace nk
