#pragma once
// The global talk key: Space with Shift and Alt, grabbed on the X11 root window.
#include <gdk/gdk.h>

#include "platform/talk_key.h"

namespace nk::platform::gtk {

class X11TalkKey final : public TalkKey {
 public:
  X11TalkKey() = default;
  ~X11TalkKey() override;
  X11TalkKey(const X11TalkKey&) = delete;
  X11TalkKey& operator=(const X11TalkKey&) = delete;
  int registerKey(std::function<void(bool pressed)> handler) override;
  std::string label() const override { return "Shift-Alt-Space"; }

 private:
  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent* event, gpointer self);
  std::function<void(bool)> handler_;
  bool registered_ = false;
  bool down_ = false;
  bool detectableRepeat_ = false;
  int keycode_ = 0;
};

}  // namespace nk::platform::gtk
