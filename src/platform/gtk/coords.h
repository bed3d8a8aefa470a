#pragma once
// Conversion between the program's screen points (origin at the bottom-left of the primary
// monitor, y upward) and GDK's (origin at the top-left of the whole screen, y downward).
// Kept free of GTK so that it can be checked on its own.
#include "base/types.h"

namespace nk::platform::gtk {

// A rectangle as GDK gives it: top-left corner, y downward.
struct GdkBox {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const GdkBox&) const = default;
};

// `primary` is the primary monitor's geometry in GDK coordinates; its bottom-left corner is the
// program's (0, 0).
inline Rect rectFromGdk(const GdkBox& box, const GdkBox& primary) {
  double bottom = primary.y + primary.height;
  return {{static_cast<double>(box.x - primary.x), bottom - (box.y + box.height)},
          {static_cast<double>(box.width), static_cast<double>(box.height)}};
}

inline Point pointFromGdk(double x, double y, const GdkBox& primary) {
  return {x - primary.x, (primary.y + primary.height) - y};
}

// Window positions are whole pixels; rounding to nearest keeps a round trip exact.
inline GdkBox gdkFromRect(const Rect& r, const GdkBox& primary) {
  auto round = [](double v) { return static_cast<int>(v >= 0 ? v + 0.5 : v - 0.5); };
  int width = round(r.size.width);
  int height = round(r.size.height);
  int x = round(r.origin.x) + primary.x;
  int y = (primary.y + primary.height) - (round(r.origin.y) + height);
  return {x, y, width, height};
}

}  // namespace nk::platform::gtk
