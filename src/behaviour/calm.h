#pragma once
// Whether anybody is paying the pet attention. Most of a pet's life nobody is: after a minute
// without attention (the pointer near, a click, a Claude Code event, a task, a bubble) it settles
// into a calm idle, drawn at one picture a second, with its idle life slower and its roaming rarer.
// Any attention brings it back to the full rate at once.
#include <optional>
#include <string>

#include "base/types.h"

namespace nk {

class Calm {
 public:
  static constexpr double quietSeconds = 60.0;  // without attention before the pet is calm
  static constexpr double settleSeconds = 2.0;  // a new idle pose eases in at the full rate first
  static constexpr int calmFps = 1;             // enough for a breath that reads as alive
  static constexpr double gapFactor = 5.0;      // the wait between idle activities, while calm
  static constexpr double roamingShare = 0.25;  // the odds of a walk or fetch, while calm

  Calm() = default;
  explicit Calm(Date start) : quietFrom_(start) {}

  // Attention now, or lasting until `until` (a pin, a bubble on screen).
  void attend(Date until) {
    if (until > quietFrom_) quietFrom_ = until;
  }
  bool calm(Date now) const { return secondsBetween(quietFrom_, now) >= quietSeconds; }

  // The page was told to draw at `fps` (a mood call carries its own rate).
  void told(int fps) { told_ = fps; }
  // The rate the page should draw at now, when it is not the one it was last told.
  std::optional<int> rateChange(Date now, const std::string& mood, Date moodSince, int moodFps) {
    bool settled = mood == "idle" && secondsBetween(moodSince, now) >= settleSeconds;
    int want = settled && calm(now) ? calmFps : moodFps;
    if (want == told_) return std::nullopt;
    told_ = want;
    return want;
  }

 private:
  Date quietFrom_{};
  int told_ = 0;
};

}  // namespace nk
