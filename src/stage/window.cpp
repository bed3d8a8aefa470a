// The pet window: where it opens, dragging, click-through after a drag, keeping the pet on the
// monitors, following the real window, full-screen hiding and the polls, the keyboard for the ask
// box; and the program's side of it: navigation and crashes.
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/globals.h"
#include "base/log.h"
#include "app/nestkin.h"
#include "app/point_text.h"
#include "stage/host_calls.h"
#include "stage/shape.h"
#include "stage/window.h"

namespace nk {

namespace {

// With no monitors at all the program pretends to have this one.
const Rect fallbackArea{{0, 0}, {1440, 900}};

std::vector<Rect> monitorFrames(const std::vector<platform::Screen>& screens) {
  std::vector<Rect> out;
  for (const auto& s : screens) out.push_back(s.frame);
  if (out.empty()) out.push_back(fallbackArea);
  return out;
}

bool onSome(const std::vector<Rect>& monitors, Point p) {
  return std::any_of(monitors.begin(), monitors.end(), [&](const Rect& m) { return m.contains(p); });
}

double distanceTo(const Rect& r, Point p) {
  double dx = std::max({r.minX() - p.x, 0.0, p.x - r.maxX()});
  double dy = std::max({r.minY() - p.y, 0.0, p.y - r.maxY()});
  return std::hypot(dx, dy);
}

// The monitor nearest to a point (the one holding it when there is one).
const Rect& nearest(const std::vector<Rect>& monitors, Point p) {
  const Rect* best = &monitors.front();
  double bestDistance = std::numeric_limits<double>::infinity();
  for (const Rect& m : monitors) {
    double d = distanceTo(m, p);
    if (d < bestDistance) {
      bestDistance = d;
      best = &m;
    }
  }
  return *best;
}

bool overlaps(const Rect& a, const Rect& b) {
  return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

}  // namespace

namespace stage {

Window::Window(platform::Backend& platform, Settings& settings, WindowHooks hooks)
    : platform_(platform), settings_(settings), hooks_(std::move(hooks)) {}

Rect Window::petBody(Rect frame) {
  // Pets stand on the window's bottom edge, in its middle; bubbles and buttons use the rest.
  return {{frame.minX() + frame.size.width * 0.3, frame.minY()}, {frame.size.width * 0.4, frame.size.height * 0.55}};
}

std::vector<Rect> Window::monitors() const { return monitorFrames(platform_.screens().screens()); }

bool Window::bodyOnScreens(Rect frame, const std::vector<Rect>& monitors) {
  Rect body = petBody(frame);
  for (Point p : {Point{body.minX(), body.minY()}, Point{body.maxX(), body.minY()}, Point{body.minX(), body.maxY()},
                  Point{body.maxX(), body.maxY()}, Point{body.midX(), body.midY()}}) {
    if (!onSome(monitors, p)) return false;
  }
  return true;
}

Rect Window::keptOnScreen(Rect frame, const std::vector<Rect>& monitors) {
  if (monitors.empty() || bodyOnScreens(frame, monitors)) return frame;
  Rect body = petBody(frame);
  const Rect& m = nearest(monitors, {body.midX(), body.midY()});
  // The least shift that puts the whole body on that monitor (its bottom-left corner when the
  // body is larger than the monitor).
  auto shift = [](double lo, double hi, double mlo, double mhi) {
    if (lo < mlo || hi - lo > mhi - mlo) return mlo - lo;
    if (hi > mhi) return mhi - hi;
    return 0.0;
  };
  frame.origin.x += shift(body.minX(), body.maxX(), m.minX(), m.maxX());
  frame.origin.y += shift(body.minY(), body.maxY(), m.minY(), m.maxY());
  return frame;
}

Point Window::defaultOrigin(Size size) const {
  auto screens = platform_.screens().screens();
  Rect visible = screens.empty() ? fallbackArea : screens.front().visibleFrame;
  return {visible.maxX() - size.width - 24, visible.minY()};
}

void Window::create(Size size, bool forSheet) {
  forSheet_ = forSheet;
  Point origin = defaultOrigin(size);
  if (auto stored = settings_.get(key::origin); stored && !forSheet) {
    Point p = pointFromText(*stored);
    // Near a monitor, and the pet itself on the monitors: a window the monitors cut the pet out
    // of would leave nothing to click or drag back.
    auto screens = platform_.screens().screens();
    for (const auto& screen : screens) {
      if (screen.frame.insetBy(-100).contains(p)) {
        if (bodyOnScreens({p, size}, monitorFrames(screens))) origin = p;
        break;
      }
    }
  }
  panel_ = platform_.makeWindow({origin, size});
  Rect body = petBody({{0, 0}, size});
  // Window pixels: from the top-left corner, y downward.
  panel_->setPointerArea({static_cast<int>(body.minX()), static_cast<int>(size.height - body.maxY()),
                          static_cast<int>(body.size.width), static_cast<int>(body.size.height)});
}

void Window::mouse(platform::MouseEventKind kind) {
  if (kind == platform::MouseEventKind::LeftDown) {
    leftDown_ = true;
    return;
  }
  if (kind == platform::MouseEventKind::LeftUp) leftDown_ = false;
  if (!drag_) return;
  if (kind == platform::MouseEventKind::LeftUp) {
    endDrag();
    return;
  }
  Point m = platform_.screens().pointer();
  Rect f = panel_->frame();
  f.origin = {drag_->origin.x + (m.x - drag_->mouse.x), drag_->origin.y + (m.y - drag_->mouse.y)};
  panel_->setFrame(keptOnScreen(f, drag_->monitors));
  tellRoom(&drag_->screens);
}

void Window::beginDrag() {
  // The page tells of a drag after the fact: a quick press and release may be over by the time
  // its message arrives, and a drag begun then would never end (nor let the window manager's
  // moves be stored).
  if (!leftDown_ || !panel_) return;
  drag_ = Drag{platform_.screens().pointer(), panel_->frame().origin, monitors(), platform_.screens().screens()};
}

void Window::endDrag() {
  if (!drag_) return;
  drag_.reset();
  panel_->setIgnoresMouseEvents(!(hooks_.overPet && hooks_.overPet()));
  settings_.set(key::origin, pointText(panel_->frame().origin));
}

void Window::compositorChanged(bool composited) {
  if (shaping_ == !composited) return;
  shaping_ = !composited;
  log(shaping_ ? "no compositing manager: the pet's window is cut to its shape"
               : "a compositing manager blends the pet's window");
  if (!shaping_) panel_->setShape(std::nullopt);
  if (hooks_.shapingChanged) hooks_.shapingChanged(shaping_);
}

void Window::reshape(const Json& body) {
  // Only asked for without a compositor; a message that comes late or unasked changes nothing.
  if (!shaping_ || !panel_) return;
  Size size = panel_->frame().size;
  auto areas = shapeFromMessage(body, static_cast<int>(size.width), static_cast<int>(size.height));
  if (!areas) return;
  // An empty shape would leave the web engine nothing on screen to draw into, and the pet could
  // not come back: one pixel at the bottom stays.
  if (areas->empty()) areas->push_back({static_cast<int>(size.width) / 2, static_cast<int>(size.height) - 1, 1, 1});
  panel_->setShape(areas);
}

void Window::tellRoom(const std::vector<platform::Screen>* screens) {
  if (!panel_) return;
  auto call = room_.update(panel_->frame(), screens ? *screens : platform_.screens().screens());
  if (call && hooks_.send) hooks_.send(*call);
}

void Window::newPage() {
  room_.forget();
  tellRoom();
}

void Window::moved(Rect frame) {
  // The pointer's place in the window changed with it: the next pointer check tells the page.
  if (hooks_.moved) hooks_.moved();
  tellRoom();
  // During a drag the drag stores the place when it ends.
  if (drag_ || !panel_ || !panel_->visible()) return;
  std::string text = pointText(frame.origin);
  if (settings_.get(key::origin) != text) settings_.set(key::origin, text);
}

void Window::screensChanged() {
  if (!panel_) return;
  Rect f = panel_->frame();
  auto frames = monitors();
  Rect body = petBody(f);
  bool stranded = std::none_of(frames.begin(), frames.end(), [&](const Rect& m) { return overlaps(m, body); });
  Rect moved = stranded ? Rect{defaultOrigin(f.size), f.size} : keptOnScreen(f, frames);
  if (moved == f) {
    tellRoom();  // the work area may have changed all the same
    return;
  }
  panel_->setFrame(moved);
  tellRoom();
  log("screens changed: pet moved to " + pointText(moved.origin));
}

void Window::resize(Size s) {
  if (!panel_) return;
  Rect old = panel_->frame();
  Rect f = keptOnScreen({{old.midX() - s.width / 2, old.minY()}, s}, monitors());
  panel_->setFrame(f);
  tellRoom();
  settings_.set(key::origin, pointText(f.origin));
}

// ---- full screen ----

bool Window::hideDuringFullScreen() const { return settings_.get(key::hideDuringFullScreen); }

bool Window::fullScreenOnPetsMonitor() {
  if (!panel_) return false;
  // The settings are read from disk: only once a full-screen window is there to act on.
  auto full = platform_.screens().fullScreenWindow();
  if (!full || !hideDuringFullScreen()) return false;
  auto frames = monitors();
  Rect body = petBody(panel_->frame());
  // Full screen on the pet's own monitor: the one holding (or nearest to) the pet's middle.
  return nearest(frames, {full->midX(), full->midY()}) == nearest(frames, {body.midX(), body.midY()});
}

void Window::checkFullScreen() {
  if (!panel_) return;
  bool on = fullScreenOnPetsMonitor();
  if (on == inFullScreen_) return;
  inFullScreen_ = on;
  if (on && panel_->visible()) {
    hiddenForFullScreen_ = true;  // first: hiding must keep this watch going
    panel_->hide();
    log("full screen: pet hidden");
  } else if (!on && hiddenForFullScreen_) {
    hiddenForFullScreen_ = false;
    if (!panel_->visible()) panel_->show();
    log("full screen over: pet back");
  }
}

void Window::updatePolling() {
  if (forSheet_ || !panel_) return;
  auto& loop = platform_.loop();
  bool shown = panel_->visible();
  // A pointer far away from a calm or sleeping pet is looked for a few times a second; once near,
  // or at any attention, it is followed at the full rate again.
  double every = hooks_.unattended && hooks_.unattended() ? calmPointerPoll : pointerPoll;
  if (shown && (!mouseTimer_.armed() || every != mouseEvery_)) {
    mouseEvery_ = every;
    mouseTimer_ = platform::Timer(loop, loop.every(every, [this] {
      if (hooks_.pointerTick) hooks_.pointerTick();
    }));
  } else if (!shown) {
    mouseTimer_.cancel();
  }
  bool watch = shown || hiddenForFullScreen_;
  if (watch && !fullScreenTimer_.armed()) {
    // Shown again by the user: a full screen that began while nobody watched is theirs to see past,
    // so it is taken as the state to compare with, not as a change.
    if (fullScreenWatched_) inFullScreen_ = fullScreenOnPetsMonitor();
    fullScreenWatched_ = true;
    fullScreenTimer_ = platform::Timer(loop, loop.every(0.5, [this] { checkFullScreen(); }));
  } else if (!watch) {
    fullScreenTimer_.cancel();
  }
}

// ---- shown by the user, and the keyboard ----

void Window::toggleShown() {
  if (!panel_) return;
  hiddenForFullScreen_ = false;
  if (panel_->visible()) panel_->hide();
  else panel_->show();
  settings_.set(key::hidden, !panel_->visible());
}

void Window::showAgain() {
  if (!panel_) return;
  hiddenForFullScreen_ = false;
  panel_->show();
  if (settings_.get(key::hidden)) settings_.set(key::hidden, false);
}

void Window::takeKeyboard() {
  if (!panel_) return;
  panel_->show();
  if (!panel_->isKey()) previousApp_ = platform_.desktop().frontmostApp();
  panel_->setTyping(true);
  panel_->makeKey();
}

void Window::giveBackKeyboard() {
  if (!panel_) return;
  // Asked before typing is cleared: clearing it may already let the keyboard go.
  bool wasKey = panel_->isKey();
  panel_->setTyping(false);
  if (wasKey && previousApp_ && !previousApp_->isSelf) platform_.desktop().activate(*previousApp_);
  previousApp_.reset();
}

}  // namespace stage

// ---- the program's side ----

stage::WindowHooks Nestkin::windowHooks() {
  return {
      [this](const std::string& code) { js(code); },
      // Before the page is ready the handshake asks for the shape.
      [this](bool on) {
        if (page.ready()) page.web()->evaluate(host::shapeCall(on));
      },
      [this] { behaviour.followMouse(); },
      [this] { behaviour.forgetPointer(); },
      [this] { return behaviour.petting().overPet; },
      // A sleeping pet turns after no pointer.
      [this] {
        return (behaviour.calm().calm(now()) || behaviour.mood() == "sleep") && !behaviour.petting().looking;
      },
  };
}

void Nestkin::createWindow() {
  window.create(size(), moodSheet.shooting());
  page.attach(&window.panel()->web());
}

bool Nestkin::decidePolicy(platform::NavigationType type) { return type == platform::NavigationType::Other; }

void Nestkin::webContentProcessDidTerminate() { loadStage(); }

void Nestkin::setSize(const std::string& name) {
  setSizeName(name);
  window.resize(size());
}

bool Nestkin::hideDuringFullScreen() const { return window.hideDuringFullScreen(); }

void Nestkin::toggleHideDuringFullScreen() {
  defaults.set(key::hideDuringFullScreen, !hideDuringFullScreen());
  window.checkFullScreen();
}

}  // namespace nk
