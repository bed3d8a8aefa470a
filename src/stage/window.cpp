// The pet window: where it opens, dragging, click-through after a drag, keeping the pet on the
// monitors, following the real window, navigation and crashes.
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/globals.h"
#include "base/log.h"
#include "app/nestkin.h"
#include "app/point_text.h"
#include "stage/host_calls.h"
#include "stage/shape.h"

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

Rect Nestkin::petBody(Rect frame) {
  // Pets stand on the window's bottom edge, in its middle; bubbles and buttons use the rest.
  return {{frame.minX() + frame.size.width * 0.3, frame.minY()}, {frame.size.width * 0.4, frame.size.height * 0.55}};
}

std::vector<Rect> Nestkin::monitors() const { return monitorFrames(platform.screens().screens()); }

bool Nestkin::bodyOnScreens(Rect frame, const std::vector<Rect>& monitors) {
  Rect body = petBody(frame);
  for (Point p : {Point{body.minX(), body.minY()}, Point{body.maxX(), body.minY()}, Point{body.minX(), body.maxY()},
                  Point{body.maxX(), body.maxY()}, Point{body.midX(), body.midY()}}) {
    if (!onSome(monitors, p)) return false;
  }
  return true;
}

Rect Nestkin::keptOnScreen(Rect frame, const std::vector<Rect>& monitors) {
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

Point Nestkin::defaultOrigin() const {
  auto screens = platform.screens().screens();
  Rect visible = screens.empty() ? fallbackArea : screens.front().visibleFrame;
  return {visible.maxX() - size().width - 24, visible.minY()};
}

void Nestkin::createWindow() {
  Point origin = defaultOrigin();
  if (auto stored = defaults.get(key::origin); stored && !shooting) {
    Point p = pointFromText(*stored);
    // Near a monitor, and the pet itself on the monitors: a window the monitors cut the pet out
    // of would leave nothing to click or drag back.
    auto screens = platform.screens().screens();
    for (const auto& screen : screens) {
      if (screen.frame.insetBy(-100).contains(p)) {
        if (bodyOnScreens({p, size()}, monitorFrames(screens))) origin = p;
        break;
      }
    }
  }
  panel = platform.makeWindow({origin, size()});
  Rect body = petBody({{0, 0}, size()});
  // Window pixels: from the top-left corner, y downward.
  panel->setPointerArea({static_cast<int>(body.minX()), static_cast<int>(size().height - body.maxY()),
                         static_cast<int>(body.size.width), static_cast<int>(body.size.height)});
}

void Nestkin::handleDrag(platform::MouseEventKind kind) {
  if (kind == platform::MouseEventKind::LeftDown) {
    leftDown = true;
    return;
  }
  if (kind == platform::MouseEventKind::LeftUp) leftDown = false;
  if (!drag) return;
  if (kind == platform::MouseEventKind::LeftUp) {
    endDrag();
    return;
  }
  Point m = platform.screens().pointer();
  Rect f = panel->frame();
  f.origin = {drag->origin.x + (m.x - drag->mouse.x), drag->origin.y + (m.y - drag->mouse.y)};
  panel->setFrame(keptOnScreen(f, drag->monitors));
  tellRoom(&drag->screens);
}

void Nestkin::endDrag() {
  if (!drag) return;
  drag.reset();
  panel->setIgnoresMouseEvents(!overPet);
  defaults.set(key::origin, pointText(panel->frame().origin));
}

void Nestkin::compositorChanged(bool composited) {
  if (shaping == !composited) return;
  shaping = !composited;
  log(shaping ? "no compositing manager: the pet's window is cut to its shape"
              : "a compositing manager blends the pet's window");
  if (!shaping) panel->setShape(std::nullopt);
  // Before the page is ready the handshake asks for the shape.
  if (ready) web->evaluate(host::shapeCall(shaping));
}

void Nestkin::reshape(const Json& body) {
  // Only asked for without a compositor; a message that comes late or unasked changes nothing.
  if (!shaping) return;
  Size size = panel->frame().size;
  auto areas = stage::shapeFromMessage(body, static_cast<int>(size.width), static_cast<int>(size.height));
  if (!areas) return;
  // An empty shape would leave the web engine nothing on screen to draw into, and the pet could
  // not come back: one pixel at the bottom stays.
  if (areas->empty()) areas->push_back({static_cast<int>(size.width) / 2, static_cast<int>(size.height) - 1, 1, 1});
  panel->setShape(areas);
}

void Nestkin::tellRoom(const std::vector<platform::Screen>* screens) {
  if (!panel) return;
  if (auto call = room.update(panel->frame(), screens ? *screens : platform.screens().screens())) js(*call);
}

void Nestkin::windowMoved(Rect frame) {
  // The pointer's place in the window changed with it: the next pointer check tells the page.
  lastMouse = {-9999, -9999};
  tellRoom();
  // During a drag the drag stores the place when it ends.
  if (drag || !panel || !panel->visible()) return;
  std::string text = pointText(frame.origin);
  if (defaults.get(key::origin) != text) defaults.set(key::origin, text);
}

void Nestkin::screensChanged() {
  if (!panel) return;
  Rect f = panel->frame();
  auto frames = monitors();
  Rect body = petBody(f);
  bool stranded = std::none_of(frames.begin(), frames.end(), [&](const Rect& m) { return overlaps(m, body); });
  Rect moved = stranded ? Rect{defaultOrigin(), f.size} : keptOnScreen(f, frames);
  if (moved == f) {
    tellRoom();  // the work area may have changed all the same
    return;
  }
  panel->setFrame(moved);
  tellRoom();
  log("screens changed: pet moved to " + pointText(moved.origin));
}

bool Nestkin::decidePolicy(platform::NavigationType type) { return type == platform::NavigationType::Other; }

void Nestkin::webContentProcessDidTerminate() { loadStage(); }

void Nestkin::setSize(const std::string& name) {
  setSizeName(name);
  Rect old = panel->frame();
  Size s = size();
  Rect f = keptOnScreen({{old.midX() - s.width / 2, old.minY()}, s}, monitors());
  panel->setFrame(f);
  tellRoom();
  defaults.set(key::origin, pointText(f.origin));
}

// ---- full screen ----

bool Nestkin::hideDuringFullScreen() const { return defaults.get(key::hideDuringFullScreen); }

void Nestkin::toggleHideDuringFullScreen() {
  defaults.set(key::hideDuringFullScreen, !hideDuringFullScreen());
  checkFullScreen();
}

bool Nestkin::fullScreenOnPetsMonitor() {
  if (!panel) return false;
  // The settings are read from disk: only once a full-screen window is there to act on.
  auto full = platform.screens().fullScreenWindow();
  if (!full || !hideDuringFullScreen()) return false;
  auto frames = monitors();
  Rect body = petBody(panel->frame());
  // Full screen on the pet's own monitor: the one holding (or nearest to) the pet's middle.
  return nearest(frames, {full->midX(), full->midY()}) == nearest(frames, {body.midX(), body.midY()});
}

void Nestkin::checkFullScreen() {
  if (!panel) return;
  bool on = fullScreenOnPetsMonitor();
  if (on == inFullScreen) return;
  inFullScreen = on;
  if (on && panel->visible()) {
    hiddenForFullScreen = true;  // first: hiding must keep this watch going
    panel->hide();
    log("full screen: pet hidden");
  } else if (!on && hiddenForFullScreen) {
    hiddenForFullScreen = false;
    if (!panel->visible()) panel->show();
    log("full screen over: pet back");
  }
}

void Nestkin::updatePolling() {
  if (shooting || !panel) return;
  auto self = weak();
  bool shown = panel->visible();
  // A pointer far away from a calm or sleeping pet is looked for a few times a second: it needs
  // longer than that to cross the distance the pet watches from, and a sleeping pet does not turn
  // after it. Once near, or at any attention, it is followed at the full rate again.
  double every = (calm.calm(now()) || mood == "sleep") && !looking ? calmPointerPoll : pointerPoll;
  if (shown && (!mouseTimer.armed() || every != mouseEvery)) {
    mouseEvery = every;
    mouseTimer = platform::Timer(loop(), loop().every(every, [self] {
      if (auto s = self.lock()) s->followMouse();
    }));
  } else if (!shown) {
    mouseTimer.cancel();
  }
  bool watch = shown || hiddenForFullScreen;
  if (watch && !fullScreenTimer.armed()) {
    // Shown again by the user: a full screen that began while nobody watched is theirs to see past,
    // so it is taken as the state to compare with, not as a change.
    if (fullScreenWatched) inFullScreen = fullScreenOnPetsMonitor();
    fullScreenWatched = true;
    fullScreenTimer = platform::Timer(loop(), loop().every(0.5, [self] {
      if (auto s = self.lock()) s->checkFullScreen();
    }));
  } else if (!watch) {
    fullScreenTimer.cancel();
  }
}

}  // namespace nk
