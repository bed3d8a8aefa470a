#pragma once
// Plain value types shared by the logic and every backend.
#include <chrono>
#include <cstdint>

namespace nk {

// A moment in time, in microseconds since 1970 (wide enough for a distant past).
using Date = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

// The platform's earliest date (0001-01-01T00:00:00Z), as NSDate's distantPast.
inline constexpr Date distantPast{std::chrono::microseconds{-62135596800LL * 1000000LL}};

inline Date addSeconds(Date d, double seconds) {
  return d + std::chrono::microseconds{static_cast<std::int64_t>(seconds * 1e6 + (seconds >= 0 ? 0.5 : -0.5))};
}
// Seconds from `from` to `to` (positive when `to` is later).
inline double secondsBetween(Date from, Date to) {
  return static_cast<double>((to - from).count()) / 1e6;
}
inline double secondsSince1970(Date d) { return static_cast<double>(d.time_since_epoch().count()) / 1e6; }
inline Date dateFrom1970(double seconds) { return addSeconds(Date{}, seconds); }

// Screen geometry in points, origin at the bottom-left of the primary screen, y upward.
struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};
struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};
struct Rect {
  Point origin;
  Size size;
  double minX() const { return origin.x; }
  double minY() const { return origin.y; }
  double maxX() const { return origin.x + size.width; }
  double maxY() const { return origin.y + size.height; }
  double midX() const { return origin.x + size.width / 2; }
  double midY() const { return origin.y + size.height / 2; }
  bool contains(Point p) const { return p.x >= minX() && p.x <= maxX() && p.y >= minY() && p.y <= maxY(); }
  Rect insetBy(double d) const { return {{origin.x + d, origin.y + d}, {size.width - 2 * d, size.height - 2 * d}}; }
  bool operator==(const Rect&) const = default;
};

}  // namespace nk
