#pragma once
// Main loop and clock. Everything that touches the program's state runs on the main thread.
#include <cstdint>
#include <functional>

#include "base/types.h"

namespace nk::platform {

using TimerId = std::uint64_t;

class Loop {
 public:
  virtual ~Loop() = default;
  virtual Date now() const = 0;
  // One-shot call after `seconds` on the main thread.
  virtual TimerId after(double seconds, std::function<void()> fn) = 0;
  // Repeating call every `seconds` on the main thread.
  virtual TimerId every(double seconds, std::function<void()> fn) = 0;
  // Cancelling a fired or unknown timer does nothing.
  virtual void cancel(TimerId id) = 0;
  // Runs `fn` on the main thread soon; safe to call from any thread.
  virtual void post(std::function<void()> fn) = 0;
  virtual void run() = 0;
  virtual void quit() = 0;
};

// A timer owned by whoever holds it: cancelled when replaced or destroyed.
class Timer {
 public:
  Timer() = default;
  Timer(Loop& loop, TimerId id) : loop_(&loop), id_(id) {}
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  Timer(Timer&& o) noexcept : loop_(o.loop_), id_(o.id_) { o.loop_ = nullptr; }
  Timer& operator=(Timer&& o) noexcept {
    if (this != &o) {
      cancel();
      loop_ = o.loop_;
      id_ = o.id_;
      o.loop_ = nullptr;
    }
    return *this;
  }
  ~Timer() { cancel(); }
  void cancel() {
    if (loop_) loop_->cancel(id_);
    loop_ = nullptr;
  }
  // Forget the timer without cancelling it (for a one-shot that is firing now).
  void release() { loop_ = nullptr; }
  bool armed() const { return loop_ != nullptr; }

 private:
  Loop* loop_ = nullptr;
  TimerId id_ = 0;
};

}  // namespace nk::platform
