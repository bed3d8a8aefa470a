#pragma once
// The part of the pet window that a person can see: what lies inside the work area (the monitor
// less its panels) of the monitor the pet stands on. The page keeps its buttons and bubbles
// there, so none is drawn off screen when the window reaches past an edge.
#include <optional>
#include <string>
#include <vector>

#include "platform/screens.h"

namespace nk {

// How far each side of the window reaches beyond the work area, in whole points (0 when inside).
struct RoomInsets {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const RoomInsets&) const = default;
};

// `frame` and the screens in screen points, bottom-left origin. The monitor is the one holding
// the pet's feet (the middle of the window's bottom edge), else the one the window overlaps most.
RoomInsets roomInsets(Rect frame, const std::vector<platform::Screen>& screens);

// nestkin.room(left,top,right,bottom)
std::string roomCall(const RoomInsets& insets);

// What the page was last told, so that a move that changes nothing sends nothing.
class StageRoom {
 public:
  // The call to send for this frame, or nothing when the page already has it.
  std::optional<std::string> update(Rect frame, const std::vector<platform::Screen>& screens);
  // A new page knows nothing yet.
  void forget() { sent_.reset(); }

 private:
  std::optional<RoomInsets> sent_;
};

}  // namespace nk
