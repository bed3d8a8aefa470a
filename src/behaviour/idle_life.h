#pragma once
// What idle life keeps between its once-a-second ticks, and its table of activities. Plain data:
// the behaviour object changes it; a test may set any moment of a day.
#include <optional>
#include <string>
#include <vector>

#include "base/types.h"

namespace nk {

struct Activity {
  std::string mood;
  double weight;
  double minSecs;
  double maxSecs;
};

// The idle activities and their odds and lengths in seconds.
inline const std::vector<Activity> activities = {
    {"walk", 30, 7.0, 10.0}, {"search", 20, 6.5, 6.5}, {"listen", 10, 4.6, 4.6}, {"think", 10, 4.6, 6.0},
    {"talk", 8, 2.6, 3.4},   {"done", 7, 3.2, 3.2},    {"fetch", 8, 9.2, 9.2},   {"hello", 7, 4.6, 4.6}};

struct IdleLife {
  std::optional<Date> pinnedUntil;   // a played mood holds until then
  std::optional<Date> activityEnds;  // an activity runs until then
  Date nextActivity;
  Date awakeSince;
  double napAfter = 300.0;  // seconds awake before the next nap
  std::optional<Date> napEnds;
};

}  // namespace nk
