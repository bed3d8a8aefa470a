#pragma once
// What the pointer last did in this program's windows, shared by the pet window (which sees
// every event) and the pop-up menu (which needs the press that asked for it).
#include <gdk/gdk.h>

namespace nk::platform::gtk {

class RecentInput {
 public:
  RecentInput() = default;
  ~RecentInput() {
    if (press_) gdk_event_free(press_);
  }
  RecentInput(const RecentInput&) = delete;
  RecentInput& operator=(const RecentInput&) = delete;

  void saw(const GdkEvent* event) {
    if (event->type != GDK_BUTTON_PRESS) return;
    if (press_) gdk_event_free(press_);
    press_ = gdk_event_copy(event);
  }
  // The latest button press, or nullptr; owned here.
  GdkEvent* lastPress() const { return press_; }

 private:
  GdkEvent* press_ = nullptr;
};

}  // namespace nk::platform::gtk
