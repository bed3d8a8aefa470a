#include "stage/room.h"

#include <algorithm>
#include <cmath>

namespace nk {

namespace {

double overlap(Rect a, Rect b) {
  double w = std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX());
  double h = std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY());
  return w > 0 && h > 0 ? w * h : 0;
}

int beyond(double v) { return v > 0 ? static_cast<int>(std::ceil(v)) : 0; }

}  // namespace

RoomInsets roomInsets(Rect frame, const std::vector<platform::Screen>& screens) {
  const platform::Screen* chosen = nullptr;
  Point feet{frame.midX(), frame.minY() + 1};
  for (const auto& s : screens) {
    if (s.frame.contains(feet)) {
      chosen = &s;
      break;
    }
  }
  if (!chosen) {
    double best = 0;
    for (const auto& s : screens) {
      if (double o = overlap(frame, s.frame); o > best) {
        best = o;
        chosen = &s;
      }
    }
  }
  if (!chosen) return {};
  Rect area = chosen->visibleFrame.size.width > 0 && chosen->visibleFrame.size.height > 0 ? chosen->visibleFrame
                                                                                           : chosen->frame;
  RoomInsets r;
  r.left = beyond(area.minX() - frame.minX());
  r.right = beyond(frame.maxX() - area.maxX());
  r.top = beyond(frame.maxY() - area.maxY());  // y grows upward: the window's top is maxY
  r.bottom = beyond(area.minY() - frame.minY());
  // A window wholly outside has no room to speak of; the page then keeps its usual places.
  auto w = static_cast<int>(frame.size.width), h = static_cast<int>(frame.size.height);
  if (r.left + r.right >= w || r.top + r.bottom >= h) return {};
  return r;
}

std::string roomCall(const RoomInsets& r) {
  return "nestkin.room(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
         "," + std::to_string(r.bottom) + ")";
}

std::optional<std::string> StageRoom::update(Rect frame, const std::vector<platform::Screen>& screens) {
  RoomInsets now = roomInsets(frame, screens);
  // A page that was told nothing yet has the whole window as its room.
  if (sent_.value_or(RoomInsets{}) == now) {
    sent_ = now;
    return std::nullopt;
  }
  sent_ = now;
  return roomCall(now);
}

}  // namespace nk
