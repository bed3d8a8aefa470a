#include <chrono>

#include "platform/headless/headless.h"

namespace nk::platform::headless {

VirtualLoop::VirtualLoop(Date start) : now_(start) {}

TimerId VirtualLoop::after(double seconds, std::function<void()> fn) {
  TimerId id = nextId_++;
  timers_[id] = Entry{addSeconds(now_, seconds < 0 ? 0 : seconds), 0, std::move(fn)};
  return id;
}

TimerId VirtualLoop::every(double seconds, std::function<void()> fn) {
  TimerId id = nextId_++;
  timers_[id] = Entry{addSeconds(now_, seconds), seconds, std::move(fn)};
  return id;
}

void VirtualLoop::cancel(TimerId id) { timers_.erase(id); }

void VirtualLoop::post(std::function<void()> fn) {
  {
    std::lock_guard lock(postMutex_);
    posted_.push_back(std::move(fn));
  }
  postCv_.notify_all();
}

void VirtualLoop::runPosted() {
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(postMutex_);
      if (posted_.empty()) return;
      fn = std::move(posted_.front());
      posted_.pop_front();
    }
    fn();
  }
}

// Fires the earliest timer due at or before `limit`; false when there is none.
bool VirtualLoop::runDue(Date limit) {
  auto best = timers_.end();
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    // Earliest time first; among equal times, the one made first (lower id).
    if (it->second.at <= limit && (best == timers_.end() || it->second.at < best->second.at)) best = it;
  }
  if (best == timers_.end()) return false;
  now_ = best->second.at;
  std::function<void()> fn;
  if (best->second.interval > 0) {
    fn = best->second.fn;
    best->second.at = addSeconds(best->second.at, best->second.interval);
  } else {
    fn = std::move(best->second.fn);
    timers_.erase(best);
  }
  fn();
  runPosted();
  return true;
}

void VirtualLoop::advance(double seconds) {
  Date limit = addSeconds(now_, seconds);
  runPosted();
  while (!quit_ && runDue(limit)) {
  }
  if (now_ < limit) now_ = limit;
  runPosted();
}

bool VirtualLoop::waitFor(const std::function<bool()>& done, double realSeconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(static_cast<long long>(realSeconds * 1e6));
  for (;;) {
    runPosted();
    if (done()) return true;
    std::unique_lock lock(postMutex_);
    if (!postCv_.wait_until(lock, deadline, [this] { return !posted_.empty(); })) {
      lock.unlock();
      runPosted();
      return done();
    }
  }
}

void VirtualLoop::run() {
  while (!quit_) {
    runPosted();
    if (quit_) break;
    Date next = Date::max();
    for (auto& [id, e] : timers_) next = std::min(next, e.at);
    if (realTime_) {
      auto wall = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
      if (wall > now_) now_ = wall;
      if (next > now_) {
        std::unique_lock lock(postMutex_);
        auto wait = next == Date::max() ? std::chrono::microseconds(50000) : next - now_;
        postCv_.wait_for(lock, wait, [this] { return !posted_.empty(); });
        continue;
      }
    } else if (next == Date::max()) {
      // Nothing scheduled: only another thread can wake us.
      std::unique_lock lock(postMutex_);
      postCv_.wait_for(lock, std::chrono::milliseconds(50));
      continue;
    }
    runDue(next);
  }
}

}  // namespace nk::platform::headless
