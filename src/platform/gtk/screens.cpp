#include "platform/gtk/screens.h"

#include <algorithm>

#include <gdk/gdkx.h>
#include <X11/Xatom.h>

namespace nk::platform::gtk {

namespace {
GdkMonitor* primaryMonitor(GdkDisplay* display) {
  GdkMonitor* m = gdk_display_get_primary_monitor(display);
  if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
  return m;
}

GdkBox box(const GdkRectangle& r) { return {r.x, r.y, r.width, r.height}; }

// One property of an X window as a list of 32-bit values (held in longs, as Xlib gives them).
std::vector<unsigned long> property(Display* dpy, Window w, const char* name, Atom type) {
  std::vector<unsigned long> out;
  Atom actual = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 64, False, type, &actual, &format, &count, &after,
                         &data) == Success &&
      data) {
    if (actual == type && format == 32) {
      auto* values = reinterpret_cast<unsigned long*>(data);
      out.assign(values, values + count);
    }
    XFree(data);
  }
  return out;
}
}  // namespace

GtkScreens::~GtkScreens() {
  GdkScreen* screen = gdk_screen_get_default();
  for (gulong h : handlers_) {
    if (screen) g_signal_handler_disconnect(screen, h);
  }
}

void GtkScreens::setChangeHandler(std::function<void()> handler) {
  changed_ = std::move(handler);
  GdkScreen* screen = gdk_screen_get_default();
  if (!screen || !handlers_.empty()) return;
  auto notify = +[](GdkScreen*, gpointer self) {
    auto* s = static_cast<GtkScreens*>(self);
    if (s->changed_) s->changed_();
  };
  handlers_.push_back(g_signal_connect(screen, "monitors-changed", G_CALLBACK(notify), this));
  handlers_.push_back(g_signal_connect(screen, "size-changed", G_CALLBACK(notify), this));
}

std::optional<Rect> GtkScreens::fullScreenWindow() const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return std::nullopt;
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  Window root = DefaultRootWindow(dpy);
  // The active window may go away at any moment: its errors are expected and ignored.
  gdk_x11_display_error_trap_push(display);
  std::optional<Rect> out;
  auto active = property(dpy, root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
  if (!active.empty() && active.front() != None) {
    Window w = active.front();
    Atom full = XInternAtom(dpy, "_NET_WM_STATE_FULLSCREEN", False);
    auto state = property(dpy, w, "_NET_WM_STATE", XA_ATOM);
    Window child = None;
    int x = 0;
    int y = 0;
    XWindowAttributes attrs;
    if (std::find(state.begin(), state.end(), full) != state.end() && XGetWindowAttributes(dpy, w, &attrs) &&
        XTranslateCoordinates(dpy, w, root, 0, 0, &x, &y, &child)) {
      out = rectFromGdk({x, y, attrs.width, attrs.height}, primaryBox());
    }
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  return out;
}

GdkBox primaryBox() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return {0, 0, 1440, 900};
  if (GdkMonitor* m = primaryMonitor(display)) {
    GdkRectangle r;
    gdk_monitor_get_geometry(m, &r);
    return box(r);
  }
  GdkWindow* root = gdk_get_default_root_window();
  return {0, 0, gdk_window_get_width(root), gdk_window_get_height(root)};
}

std::vector<Screen> GtkScreens::screens() const {
  std::vector<Screen> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  GdkBox primary = primaryBox();
  GdkMonitor* first = primaryMonitor(display);
  auto add = [&](GdkMonitor* m, bool front) {
    GdkRectangle frame;
    GdkRectangle work;
    gdk_monitor_get_geometry(m, &frame);
    gdk_monitor_get_workarea(m, &work);
    Screen s{rectFromGdk(box(frame), primary), rectFromGdk(box(work), primary)};
    if (front) out.insert(out.begin(), s);
    else out.push_back(s);
  };
  int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    add(m, m == first);
  }
  return out;
}

std::optional<Point> GtkScreens::trackedPointer() const {
  if (!local_) return pointer();
  auto p = local_();
  if (p) lastSeen_ = *p;
  return p;
}

Point GtkScreens::pointer() const {
  // Where no global position is told, the last place seen over the pet window stands for it.
  if (local_) return trackedPointer().value_or(lastSeen_);
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return {};
  GdkDevice* device = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  if (!device) return {};
  int x = 0;
  int y = 0;
  gdk_device_get_position(device, nullptr, &x, &y);
  return pointFromGdk(x, y, primaryBox());
}

}  // namespace nk::platform::gtk
