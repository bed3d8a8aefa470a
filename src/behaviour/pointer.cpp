// Pointer attention and petting: the page is told where the pointer is; strokes pet the pet.
#include <algorithm>
#include <cmath>

#include "base/log.h"
#include "behaviour/behaviour.h"

namespace nk {

bool Petting::stroke(double x, Date t) {
  if (std::abs(x - strokeX) < 10) return false;  // the dead zone; slow motion accumulates
  double d = x > strokeX ? 1 : -1;
  if (strokeDir != 0 && d != strokeDir) strokes.push_back(t);
  strokeDir = d;
  strokeX = x;
  std::erase_if(strokes, [&](Date at) { return secondsBetween(at, t) >= 2.5; });
  if (strokes.size() < 3) return false;
  if (secondsBetween(pettedAt, t) <= 4) return false;  // the reversals stay and may count later
  strokes.clear();
  pettedAt = t;
  return true;
}

void Behaviour::followMouse() {
  // A mood sheet photographs the moods as they are, not the pet watching wherever the pointer rests.
  if (!hooks_.followsPointer || !hooks_.followsPointer()) return;
  // A still pointer costs one read and one comparison: no host call, no allocation.
  auto tracked = screens_.trackedPointer();
  auto stopLooking = [&] {
    if (!petting_.looking) return;
    petting_.looking = false;
    if (hooks_.look) hooks_.look(std::nullopt);
  };
  if (!tracked) {
    // The display server no longer says where the pointer is: the pet looks around by itself
    // rather than at the last place it was seen.
    petting_.lastMouse = Petting::unknown;
    stopLooking();
    return;
  }
  Point m = *tracked;
  if (m == petting_.lastMouse) return;
  petting_.lastMouse = m;

  Rect f = hooks_.frame ? hooks_.frame() : Rect{};
  double distance = std::hypot(m.x - f.midX(), m.y - f.midY());
  if (distance >= 700) {
    stopLooking();
    return;
  }
  petting_.looking = true;
  attention();
  // Window coordinates: origin at the window's top-left corner, y downward.
  if (hooks_.look) hooks_.look(Point{m.x - f.minX(), f.maxY() - m.y});
  if (petting_.overPet) feelStroke(m.x);
}

void Behaviour::feelStroke(double x) {
  if (!petting_.stroke(x, now())) return;
  log("petted");
  if (mood_ == "sleep") wake();
  else play("done", 3.4);
}

void Behaviour::pointerOver(bool on) {
  petting_.overPet = on;
  if (!on) petting_.left();
}

}  // namespace nk
