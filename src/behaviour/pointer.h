#pragma once
// Where the pointer was last seen and the strokes that pet the pet. Plain data and the stroke rule;
// the behaviour object tells the page and shows what petting does.
#include <vector>

#include "base/types.h"

namespace nk {

struct Petting {
  static constexpr Point unknown{-9999, -9999};
  Point lastMouse = unknown;
  bool looking = false;  // the page was told to look at the pointer
  bool overPet = false;  // the pointer is over the picture, as the page says
  double strokeDir = 0;
  double strokeX = 0;
  std::vector<Date> strokes;  // reversals of direction, the last 2.5 s of them
  Date pettedAt = distantPast;

  // The pointer over the pet moved to `x` at `now`: true when that makes a petting (three
  // reversals within 2.5 s, at most one petting every four seconds).
  bool stroke(double x, Date now);
  // The pointer left the picture: the count starts afresh.
  void left() {
    strokeDir = 0;
    strokes.clear();
  }
};

}  // namespace nk
