// Pointer attention and petting: the page is told where the pointer is; strokes pet the pet.
#include <algorithm>
#include <cmath>

#include "base/log.h"
#include "app/nestkin.h"
#include "stage/host_calls.h"

namespace nk {

void Nestkin::followMouse() {
  // A mood sheet photographs the moods as they are, not the pet watching wherever the pointer rests.
  if (moodSheet.shooting() || !page.ready() || !window.panel() || !window.panel()->visible() || window.drag()) return;
  // A still pointer costs one read and one comparison: no host call, no allocation.
  auto tracked = platform.screens().trackedPointer();
  if (!tracked) {
    // The display server no longer says where the pointer is: the pet looks around by itself
    // rather than at the last place it was seen.
    lastMouse = {-9999, -9999};
    if (looking) {
      looking = false;
      js(host::lookNullCall());
    }
    return;
  }
  Point m = *tracked;
  if (m == lastMouse) return;
  lastMouse = m;

  Rect f = window.panel()->frame();
  double distance = std::hypot(m.x - f.midX(), m.y - f.midY());
  if (distance >= 700) {
    if (looking) {
      looking = false;
      js(host::lookNullCall());
    }
    return;
  }
  looking = true;
  attention();
  // Window coordinates: origin at the window's top-left corner, y downward.
  js(host::lookCall(m.x - f.minX(), f.maxY() - m.y));
  if (overPet) feelStroke(m.x);
}

void Nestkin::feelStroke(double x) {
  if (std::abs(x - strokeX) < 10) return;  // the dead zone; slow motion accumulates
  double d = x > strokeX ? 1 : -1;
  Date t = now();
  if (strokeDir != 0 && d != strokeDir) strokes.push_back(t);
  strokeDir = d;
  strokeX = x;
  std::erase_if(strokes, [&](Date at) { return secondsBetween(at, t) >= 2.5; });
  if (strokes.size() < 3) return;
  if (secondsBetween(pettedAt, t) <= 4) return;  // the reversals stay and may count later

  strokes.clear();
  pettedAt = t;
  log("petted");
  if (mood == "sleep") wake();
  else play("done", 3.4);
}

}  // namespace nk
