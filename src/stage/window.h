#pragma once
// The pet window as the host keeps it: where it opens, dragging, keeping the pet on the monitors,
// what the page is told of its room, the window's shape without a compositor, hiding during full
// screen, the pointer and full-screen polls, and the keyboard it takes for the ask box.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/settings.h"
#include "base/json.h"
#include "base/types.h"
#include "platform/backend.h"
#include "stage/room.h"

namespace nk::stage {

struct Drag {
  Point mouse;   // pointer location when the drag began
  Point origin;  // window origin when the drag began
  // The monitors' frames, read once: a drag moves at the pointer's event rate.
  std::vector<Rect> monitors = {};
  std::vector<platform::Screen> screens = {};
};

// What the window needs from the rest of the program.
struct WindowHooks {
  std::function<void(const std::string&)> send;  // a host call for the page (its room)
  std::function<void(bool)> shapingChanged;      // the page should (not) report its shape
  std::function<void()> pointerTick;             // the pointer poll's body
  std::function<void()> moved;                   // the window went elsewhere
  std::function<bool()> overPet;                 // the pointer is over what the page draws
  std::function<bool()> unattended;              // calm or asleep, and the pointer far away
};

class Window {
 public:
  // The settings hold where the window was left and whether it hides during full screen.
  Window(platform::Backend& platform, Settings& settings, WindowHooks hooks);
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Opens the window, hidden, where it was left when that is still on the monitors. For a mood
  // sheet it opens in its usual place and runs no polls.
  void create(Size size, bool forSheet = false);
  platform::PetWindow* panel() const { return panel_.get(); }
  // Seconds between pointer polls: attended, and while nobody attends (a pointer far away needs
  // longer than that to cross the distance the pet watches from).
  static constexpr double pointerPoll = 1.0 / 15.0;
  static constexpr double calmPointerPoll = 0.25;
  double mouseEvery() const { return mouseEvery_; }  // the running poll's interval
  Point defaultOrigin(Size size) const;

  // Where the pet itself is drawn in a window frame, and keeping that on the monitors.
  static Rect petBody(Rect frame);
  std::vector<Rect> monitors() const;
  static bool bodyOnScreens(Rect frame, const std::vector<Rect>& monitors);
  static Rect keptOnScreen(Rect frame, const std::vector<Rect>& monitors);

  // Dragging: the mouse monitor's events, and the page's word that a drag began (which counts
  // only while the left button is down) or ended.
  void mouse(platform::MouseEventKind kind);
  void beginDrag();
  void endDrag();
  const std::optional<Drag>& drag() const { return drag_; }

  // The real window went elsewhere; the monitors changed; a new size, kept on the monitors.
  void moved(Rect frame);
  void screensChanged();
  void resize(Size size);
  // Tells the page which part of its window lies inside the work area, when that changed.
  void tellRoom(const std::vector<platform::Screen>* screens = nullptr);
  // A new page knows nothing yet of its room.
  void newPage();

  // Without a compositing manager the window is cut to what the page draws (its "shape" messages).
  void compositorChanged(bool composited);
  bool shaping() const { return shaping_; }
  void reshape(const Json& body);

  // Hiding while the active window on the pet's monitor is full screen.
  bool hideDuringFullScreen() const;
  void checkFullScreen();
  bool hiddenForFullScreen() const { return hiddenForFullScreen_; }
  // The pointer and full-screen polls run only while their answers matter: a hidden pet follows no
  // pointer, and only a pet hidden for full screen watches for its end.
  void updatePolling();

  // Shown or hidden by the user (the menu, another start): their choice from now on, whatever
  // full screen did before.
  void toggleShown();
  void showAgain();

  // The ask box takes the keyboard, and gives it back to the app that had it.
  void takeKeyboard();
  void giveBackKeyboard();
  const std::optional<platform::AppRef>& previousApp() const { return previousApp_; }

 private:
  bool fullScreenOnPetsMonitor();

  platform::Backend& platform_;
  Settings& settings_;
  WindowHooks hooks_;
  bool forSheet_ = false;
  std::unique_ptr<platform::PetWindow> panel_;
  std::optional<Drag> drag_;
  bool leftDown_ = false;  // the left button is held down on the window
  StageRoom room_;
  bool shaping_ = false;
  bool inFullScreen_ = false;
  bool hiddenForFullScreen_ = false;
  platform::Timer mouseTimer_;
  double mouseEvery_ = 0;
  platform::Timer fullScreenTimer_;
  bool fullScreenWatched_ = false;  // the watch ran before (and was stopped by a hide)
  std::optional<platform::AppRef> previousApp_;
};

}  // namespace nk::stage
