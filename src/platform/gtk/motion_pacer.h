#pragma once
// When a pointer moving over the pet window is passed on to the page: at most once an interval,
// the first move at once and the latest of those that come sooner once the interval is up, so
// that the page always ends where the pointer did. Times in seconds, given by the caller.
#include <limits>
#include <optional>

namespace nk::platform::gtk {

class MotionPacer {
 public:
  explicit MotionPacer(double interval) : interval_(interval) {}

  // A move at `now`: true when it goes on at once; false when it is held, in place of any move
  // held before it, until due().
  bool arrive(double now) {
    if (!held_ && now - sentAt_ >= interval_) {
      sentAt_ = now;
      return true;
    }
    held_ = true;
    return false;
  }
  // When the held move is to go on; nothing while none is held.
  std::optional<double> due() const {
    if (!held_) return std::nullopt;
    return sentAt_ + interval_;
  }
  // The held move went on at `now`: when it was due, or sooner, ahead of other input.
  void sent(double now) {
    held_ = false;
    sentAt_ = now;
  }
  // The held move is dropped (the window went away).
  void drop() { held_ = false; }

 private:
  double interval_;
  double sentAt_ = -std::numeric_limits<double>::infinity();
  bool held_ = false;
};

}  // namespace nk::platform::gtk
