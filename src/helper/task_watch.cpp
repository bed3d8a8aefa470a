#include "helper/task_watch.h"

namespace nk {

void TaskWatch::begin(platform::Loop& loop, std::function<void()> stop) {
  hitLimit_ = false;
  limitTimer_ = platform::Timer(loop, loop.after(limit, [this, stop = std::move(stop)] {
    limitTimer_.release();
    hitLimit_ = true;
    stop();
  }));
}

}  // namespace nk
