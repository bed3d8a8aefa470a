// The pet window: where it opens, dragging, click-through after a drag, navigation and crashes.
#include "app/globals.h"
#include "app/nestkin.h"
#include "app/point_text.h"

namespace nk {

Point Nestkin::defaultOrigin() const {
  auto screens = platform.screens().screens();
  Rect visible = screens.empty() ? Rect{{0, 0}, {1440, 900}} : screens.front().visibleFrame;
  return {visible.maxX() - size().width - 24, visible.minY()};
}

void Nestkin::createWindow() {
  Point origin = defaultOrigin();
  if (auto stored = defaults.string("origin"); stored && !shooting) {
    Point p = pointFromText(*stored);
    for (const auto& screen : platform.screens().screens()) {
      if (screen.frame.insetBy(-100).contains(p)) {
        origin = p;
        break;
      }
    }
  }
  panel = platform.makeWindow({origin, size()});
}

void Nestkin::handleDrag(platform::MouseEventKind kind) {
  if (!drag) return;
  if (kind == platform::MouseEventKind::LeftUp) {
    endDrag();
    return;
  }
  Point m = platform.screens().pointer();
  Rect f = panel->frame();
  f.origin = {drag->origin.x + (m.x - drag->mouse.x), drag->origin.y + (m.y - drag->mouse.y)};
  panel->setFrame(f);
}

void Nestkin::endDrag() {
  if (!drag) return;
  drag.reset();
  panel->setIgnoresMouseEvents(!overPet);
  defaults.set("origin", pointText(panel->frame().origin));
}

bool Nestkin::decidePolicy(platform::NavigationType type) { return type == platform::NavigationType::Other; }

void Nestkin::webContentProcessDidTerminate() { loadStage(); }

void Nestkin::setSize(const std::string& name) {
  setSizeName(name);
  Rect old = panel->frame();
  Size s = size();
  Rect f{{old.midX() - s.width / 2, old.minY()}, s};
  panel->setFrame(f);
  defaults.set("origin", pointText(f.origin));
}

}  // namespace nk
