#pragma once
// Where a pet window takes the pointer. The window lets clicks through except where its page has
// seen the pointer over something of its own; the page's note comes before the window's new input
// shape reaches the X server, so a test that clicks waits for the shape. Include this after the
// tests' own headers: Xlib defines macros with common names.
#include <string>

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace nk::desktop {

// Whether the window `id` takes the pointer at (x, y) on screen: the point lies in its input shape.
inline bool takesPointerAt(const std::string& display, const std::string& id, int x, int y) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return false;
  Window win = std::stoul(id, nullptr, 0);
  Window child = 0;
  int wx = 0, wy = 0;
  bool inside = false;
  if (XTranslateCoordinates(dpy, DefaultRootWindow(dpy), win, x, y, &wx, &wy, &child)) {
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(dpy, win, ShapeInput, &count, &ordering);
    for (int i = 0; i < count && !inside; ++i) {
      inside = wx >= rects[i].x && wx < rects[i].x + rects[i].width && wy >= rects[i].y && wy < rects[i].y + rects[i].height;
    }
    if (rects) XFree(rects);
  }
  XCloseDisplay(dpy);
  return inside;
}

}  // namespace nk::desktop
