#include "platform/gtk/talk_key.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

namespace nk::platform::gtk {

namespace {
constexpr unsigned int talkModifiers = ShiftMask | Mod1Mask;
// Caps Lock and Num Lock must not stop the key from working.
constexpr unsigned int lockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
}  // namespace

X11TalkKey::~X11TalkKey() {
  if (!registered_) return;
  gdk_window_remove_filter(nullptr, &X11TalkKey::filter, this);
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  gdk_x11_display_error_trap_push(display);
  for (unsigned int extra : lockVariants) XUngrabKey(dpy, keycode_, talkModifiers | extra, DefaultRootWindow(dpy));
  gdk_x11_display_error_trap_pop_ignored(display);
}

int X11TalkKey::registerKey(std::function<void(bool)> handler) {
  if (registered_) {
    handler_ = std::move(handler);
    return 0;
  }
  // Statuses of our own for what X11 cannot report: no X11 display, no Space key in the keymap.
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return -1;
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  keycode_ = XKeysymToKeycode(dpy, XK_space);
  if (!keycode_) return -2;
  Window root = DefaultRootWindow(dpy);
  gdk_x11_display_error_trap_push(display);
  for (unsigned int extra : lockVariants) {
    XGrabKey(dpy, keycode_, talkModifiers | extra, root, False, GrabModeAsync, GrabModeAsync);
  }
  XSync(dpy, False);
  // BadAccess (10): another program holds the key.
  if (int status = gdk_x11_display_error_trap_pop(display); status != 0) {
    gdk_x11_display_error_trap_push(display);
    for (unsigned int extra : lockVariants) XUngrabKey(dpy, keycode_, talkModifiers | extra, root);
    gdk_x11_display_error_trap_pop_ignored(display);
    return status;
  }
  // Held keys then repeat as presses only, with one release at the end. Where the server cannot
  // do that, the filter below still tells a repeat's release from the real one.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(dpy, True, &supported);
  detectableRepeat_ = supported;
  handler_ = std::move(handler);
  gdk_window_add_filter(nullptr, &X11TalkKey::filter, this);
  registered_ = true;
  return 0;
}

GdkFilterReturn X11TalkKey::filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* self = static_cast<X11TalkKey*>(data);
  auto* e = static_cast<XEvent*>(xevent);
  if ((e->type != KeyPress && e->type != KeyRelease) || static_cast<int>(e->xkey.keycode) != self->keycode_) {
    return GDK_FILTER_CONTINUE;
  }
  bool press = e->type == KeyPress;
  if (press) {
    // Without the modifiers this is an ordinary Space for one of our own windows.
    if ((e->xkey.state & talkModifiers) != talkModifiers) return GDK_FILTER_CONTINUE;
    if (self->down_) return GDK_FILTER_REMOVE;  // autorepeat
    self->down_ = true;
  } else {
    if (!self->down_) return GDK_FILTER_CONTINUE;
    // Without detectable autorepeat a held key repeats as release and press with one time stamp;
    // only a release without that press after it ends the turn.
    Display* dpy = e->xkey.display;
    if (!self->detectableRepeat_ && XEventsQueued(dpy, QueuedAfterReading) > 0) {
      XEvent next;
      XPeekEvent(dpy, &next);
      if (next.type == KeyPress && next.xkey.keycode == e->xkey.keycode && next.xkey.time == e->xkey.time) {
        return GDK_FILTER_REMOVE;
      }
    }
    self->down_ = false;
  }
  if (self->handler_) self->handler_(press);
  return GDK_FILTER_REMOVE;
}

}  // namespace nk::platform::gtk
