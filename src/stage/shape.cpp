#include "stage/shape.h"

#include <algorithm>
#include <cmath>

namespace nk::stage {

namespace {

using platform::WindowArea;

// Adds `a` clipped to the window; nothing when nothing is left of it.
void addClipped(std::vector<WindowArea>& out, WindowArea a, int width, int height) {
  int x0 = std::max(a.x, 0), y0 = std::max(a.y, 0);
  int x1 = std::min(a.x + a.width, width), y1 = std::min(a.y + a.height, height);
  if (x1 > x0 && y1 > y0) out.push_back({x0, y0, x1 - x0, y1 - y0});
}

// A box with rounded corners as horizontal strips: the corner rows step inward along the arc.
void addRounded(std::vector<WindowArea>& out, int x, int y, int w, int h, int r, int width, int height) {
  r = std::min({r, w / 2, h / 2});
  for (int i = 0; i < r; ++i) {
    double dy = r - i - 0.5;
    int inset = static_cast<int>(std::lround(r - std::sqrt(static_cast<double>(r) * r - dy * dy)));
    addClipped(out, {x + inset, y + i, w - 2 * inset, 1}, width, height);
    addClipped(out, {x + inset, y + h - 1 - i, w - 2 * inset, 1}, width, height);
  }
  addClipped(out, {x, y + r, w, h - 2 * r}, width, height);
}

// A whole number within [lo, hi], or nothing.
std::optional<int> wholeIn(const Json& v, int lo, int hi) {
  if (!v.is_number_integer() && !v.is_number_unsigned()) return std::nullopt;
  auto n = v.get<long long>();
  if (n < lo || n > hi) return std::nullopt;
  return static_cast<int>(n);
}

// A finite number rounded to a whole one within [lo, hi], or nothing.
std::optional<int> roundedIn(const Json& v, double lo, double hi) {
  if (!v.is_number()) return std::nullopt;
  double d = v.get<double>();
  if (!std::isfinite(d) || d < lo || d > hi) return std::nullopt;
  return static_cast<int>(std::lround(d));
}

}  // namespace

std::optional<std::vector<WindowArea>> shapeFromMessage(const Json& body, int width, int height) {
  if (!body.is_object() || width <= 0 || height <= 0) return std::nullopt;
  auto cellField = body.find("cell");
  auto runsField = body.find("runs");
  auto partsField = body.find("parts");
  if (cellField == body.end() || runsField == body.end() || partsField == body.end()) return std::nullopt;
  auto cell = wholeIn(*cellField, 1, maxShapeCell);
  const Json& runs = *runsField;
  const Json& parts = *partsField;
  if (!cell || !runs.is_array() || runs.size() % 3 != 0 || runs.size() / 3 > maxShapeRuns) return std::nullopt;
  if (!parts.is_array() || parts.size() > maxShapeParts) return std::nullopt;

  std::vector<WindowArea> out;
  out.reserve(runs.size() / 3 + parts.size() * 8);
  for (std::size_t i = 0; i < runs.size(); i += 3) {
    auto row = wholeIn(runs[i], 0, maxShapeCells - 1);
    auto from = wholeIn(runs[i + 1], 0, maxShapeCells);
    auto to = wholeIn(runs[i + 2], 0, maxShapeCells);
    if (!row || !from || !to || *to < *from) return std::nullopt;
    addClipped(out, {*from * *cell, *row * *cell, (*to - *from) * *cell, *cell}, width, height);
  }
  // A part may reach a little beyond the window (a shadow); far beyond is nonsense.
  const double far = 4.0 * std::max(width, height);
  for (const Json& part : parts) {
    if (!part.is_array() || part.size() != 5) return std::nullopt;
    auto x = roundedIn(part[0], -far, far);
    auto y = roundedIn(part[1], -far, far);
    auto w = roundedIn(part[2], 0, far);
    auto h = roundedIn(part[3], 0, far);
    auto r = roundedIn(part[4], 0, maxPartRadius);
    if (!x || !y || !w || !h || !r) return std::nullopt;
    addRounded(out, *x, *y, *w, *h, *r, width, height);
  }
  return out;
}

}  // namespace nk::stage
