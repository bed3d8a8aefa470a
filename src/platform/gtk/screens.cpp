#include "platform/gtk/screens.h"

namespace nk::platform::gtk {

namespace {
GdkMonitor* primaryMonitor(GdkDisplay* display) {
  GdkMonitor* m = gdk_display_get_primary_monitor(display);
  if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
  return m;
}

GdkBox box(const GdkRectangle& r) { return {r.x, r.y, r.width, r.height}; }
}  // namespace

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

Point GtkScreens::pointer() const {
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
