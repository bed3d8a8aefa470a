#pragma once
// Connected screens and the global pointer position.
#include <functional>
#include <optional>
#include <vector>

#include "base/types.h"

namespace nk::platform {

struct Screen {
  Rect frame;         // the whole screen
  Rect visibleFrame;  // less panels and docks
};

class Screens {
 public:
  virtual ~Screens() = default;
  // First entry is the primary screen. May be empty.
  virtual std::vector<Screen> screens() const = 0;
  // The pointer's global position in screen points, bottom-left origin.
  virtual Point pointer() const = 0;
  // The pointer's position where the display server tells it now: anywhere on X11, only over the
  // program's own window on Wayland. Nothing when it is not known.
  virtual std::optional<Point> trackedPointer() const { return pointer(); }
  // Called after monitors were added, removed or resized.
  virtual void setChangeHandler(std::function<void()> handler) = 0;
  // The frame of the active window while it is full screen; nothing otherwise.
  virtual std::optional<Rect> fullScreenWindow() const = 0;
};

}  // namespace nk::platform
