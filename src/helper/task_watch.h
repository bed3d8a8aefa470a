#pragma once
// The watch kept on the running helper task besides its own output: the time limit, which the
// task's end then names, and whether the quiet "still working" sign is up.
#include <functional>

#include "platform/loop.h"

namespace nk {

class TaskWatch {
 public:
  static constexpr double limit = 900.0;  // seconds a task may run
  // A task began: `stop` runs when it is still running at the limit.
  void begin(platform::Loop& loop, std::function<void()> stop);
  // The task ended, was stopped or was replaced: the limit no longer runs.
  void end() { limitTimer_.cancel(); }
  // The latest task was stopped because it reached the limit.
  bool hitLimit() const { return hitLimit_; }

 private:
  platform::Timer limitTimer_;
  bool hitLimit_ = false;
};

}  // namespace nk
