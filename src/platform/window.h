#pragma once
// The floating, borderless, transparent pet window that holds the stage's web view.
#include <functional>
#include <optional>
#include <vector>

#include "base/types.h"
#include "platform/webview.h"

namespace nk::platform {

enum class MouseEventKind { LeftDown, LeftDragged, LeftUp };

// A rectangle of the window in its own pixels, from its top-left corner, y downward.
struct WindowArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const WindowArea&) const = default;
};

class PetWindow {
 public:
  virtual ~PetWindow() = default;
  // Frames are in screen points, bottom-left origin, y upward.
  virtual Rect frame() const = 0;
  virtual void setFrame(Rect frame) = 0;
  // Shows the window without activating the program.
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual bool visible() const = 0;
  // True lets clicks through to what lies beneath.
  virtual void setIgnoresMouseEvents(bool ignore) = 0;
  virtual bool ignoresMouseEvents() const = 0;
  // While typing is set the window may take the keyboard.
  virtual void setTyping(bool typing) = 0;
  virtual bool typing() const = 0;
  virtual void makeKey() = 0;
  virtual bool isKey() const = 0;
  // Asks the display server itself whether keystrokes go to this window now, rather than
  // trusting what the toolkit last heard.
  virtual bool hasKeyboardFocus() const = 0;
  virtual WebView& web() = 0;
  // A key pressed with Ctrl while the window has the keyboard (the ask box is open): the lower-case
  // letter. The menu's shortcuts work through it.
  virtual void setShortcutHandler(std::function<void(char)> handler) = 0;
  // Left-button press, drag and release events of this program, for moving the window.
  virtual void setMouseMonitor(std::function<void(MouseEventKind)> monitor) = 0;
  // Called when the window manager (or anything else) put the window somewhere other than where
  // frame() said; frame() already answers the real place when it is called.
  virtual void setFrameObserver(std::function<void(Rect)> observer) = 0;
  // Called after show() or hide() changed whether the window is on screen.
  virtual void setVisibilityObserver(std::function<void(bool)> observer) = 0;
  // Whether a compositing manager blends the window's transparent pixels with what lies beneath.
  // Without one they show as a dark box, so the window is cut to the shape of what it draws.
  virtual bool composited() const = 0;
  // Called when a compositing manager comes or goes, with composited()'s new answer.
  virtual void setCompositedObserver(std::function<void(bool)> observer) = 0;
  // Cuts the window to the union of `areas`; nothing shows the whole window again.
  virtual void setShape(const std::optional<std::vector<WindowArea>>& areas) = 0;
  // Where the pet stands in the window. Where the display server tells a window about the pointer
  // only over the window's own input area (Wayland), this part keeps catching the pointer while the
  // rest lets clicks through, so that the pointer can still be seen coming onto the pet.
  virtual void setPointerArea(const WindowArea& area) { (void)area; }
};

}  // namespace nk::platform
