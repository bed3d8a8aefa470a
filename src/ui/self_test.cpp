// The menu self-test: a scripted walk through the menu and the stage's buttons that writes what it
// finds to the diagnostic log and ends by choosing "Quit Nestkin", so a build can be judged on a
// desktop with nobody at the keyboard.
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "app/nestkin.h"
#include "stage/host_calls.h"

namespace nk {

using platform::MenuItem;

namespace {

std::string pointerVerdict(bool overPet) { return overPet ? "catches clicks" : "clicks go through"; }

std::string joined(const std::vector<std::string>& parts, const std::string& glue) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += glue;
    out += parts[i];
  }
  return out;
}

// A page evaluation's answer as text: only a string counts, anything else (or a failure) is "?".
std::string stringResult(const std::optional<std::string>& json) {
  if (!json) return "?";
  // The parser takes documents, not bare values: wrap the value in a list.
  auto value = parseJson("[" + *json + "]");
  if (!value || value->size() != 1 || !(*value)[0].is_string()) return "?";
  return (*value)[0].get<std::string>();
}

int whole(double v) { return static_cast<int>(std::trunc(v)); }

// How long after the last step a run that is somehow still going gives up on its own.
constexpr double lastStep = 33.0;
constexpr double giveUpAfter = lastStep + 7.0;
// The steps look at the stage, so their clock starts once it is ready; a stage that never gets
// ready ends the run after this long.
constexpr double readyPoll = 0.1;
constexpr double readyLimit = 60.0;

// Checks for the stage every `readyPoll` seconds and starts the test once it is ready.
void waitForStage(std::weak_ptr<Nestkin> self, double waited) {
  auto s = self.lock();
  if (!s) return;
  s->loop().after(readyPoll, [self, waited] {
    auto n = self.lock();
    if (!n) return;
    if (n->page.ready()) {
      n->menuTest();
    } else if (waited + readyPoll < readyLimit) {
      waitForStage(self, waited + readyPoll);
    } else {
      log("menu test: the stage did not get ready");
      n->exitStatus = 1;
      n->quit();
    }
  });
}

}  // namespace

std::string Nestkin::describe(const std::vector<MenuItem>& menu) {
  std::vector<std::string> parts;
  for (const MenuItem& item : menu) {
    if (item.separator) {
      parts.push_back("|");
      continue;
    }
    std::string text = item.title;
    if (!item.submenu.empty()) text += " [" + describe(item.submenu) + "]";
    parts.push_back(std::move(text));
  }
  return joined(parts, "; ");
}

void Nestkin::press(const std::vector<std::string>& path) {
  std::vector<MenuItem> menu = menuItems();
  const std::vector<MenuItem>* current = &menu;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const MenuItem* found = nullptr;
    for (const MenuItem& item : *current) {
      if (!item.separator && item.title == path[i]) {
        found = &item;
        break;
      }
    }
    if (!found) {
      log("menu test: no item " + path[i]);
      return;
    }
    if (i + 1 < path.size() && !found->submenu.empty()) {
      current = &found->submenu;
      continue;
    }
    // Exactly what choosing the item does; an item without an action (a heading) does nothing.
    if (found->enabled && found->action) found->action();
  }
  std::string where = pet() ? pet()->name : "";
  bool shown = window.panel() && window.panel()->visible();
  Size s = window.panel() ? window.panel()->frame().size : Size{};
  log("menu test: " + joined(path, " > ") + " -> " + where + ", " + (shown ? "shown" : "hidden") + ", " + behaviour.mood() + ", " +
      std::to_string(whole(s.width)) + "x" + std::to_string(whole(s.height)));
}

void Nestkin::menuTest() {
  if (pets.empty() || !window.panel() || !page.web()) {
    // Nothing to walk through: say so and end rather than wait for steps that cannot run.
    log("menu test: nothing to test (no pet or no window)");
    exitStatus = 1;
    quit();
    return;
  }
  if (!page.ready()) {
    // On a slow machine the page can take longer to load than the first steps wait; steps run
    // against a page that is not there yet would report what nobody would see.
    waitForStage(weak(), 0.0);
    return;
  }
  const std::string firstName = pets.front().name;
  const Size sz = size();
  const int w = whole(sz.width);
  const int h = whole(sz.height);
  const std::string onPet = "nestkin.look(" + std::to_string(w / 2) + "," + std::to_string(h * 3 / 4) + ")";

  auto self = weak();
  auto at = [&](double secs, std::function<void(Nestkin&)> step) {
    loop().after(secs, [self, step = std::move(step)] {
      if (auto s = self.lock()) step(*s);
    });
  };
  auto verdict = [](const std::string& what) {
    return [what](Nestkin& n) { log("menu test: " + what + " -> " + pointerVerdict(n.behaviour.petting().overPet)); };
  };

  at(3.0, [](Nestkin& n) { log("menu test: menu is " + describe(n.menuItems())); });
  at(6.0, [onPet](Nestkin& n) { n.js(onPet); });
  at(6.5, verdict("pointer on the pet"));
  // Bubbles catch the pointer while they show (it keeps them), so the corner is empty once they are put away.
  at(7.0, [](Nestkin& n) {
    n.js("nestkin.hush()");
    n.js("nestkin.tip('', 0)");
    n.js("nestkin.look(6,6)");
  });
  at(7.5, verdict("pointer in the empty corner"));
  at(8.0, [onPet](Nestkin& n) { n.js(onPet); });
  const double strokeAt[] = {0, 0.15, 0.3, 0.45, 0.6};
  for (std::size_t i = 0; i < std::size(strokeAt); ++i) {
    double x = i % 2 == 0 ? 100 : 140;
    at(8.5 + strokeAt[i], [x](Nestkin& n) { n.behaviour.feelStroke(x); });
  }
  at(9.5, [](Nestkin& n) { log("menu test: after stroking -> " + n.behaviour.mood()); });
  at(10.5, [h](Nestkin& n) { n.js("nestkin.look(22," + std::to_string(h - 26) + ")"); });
  at(11.0, verdict("pointer on the talk button"));
  at(11.2, [](Nestkin& n) { n.openChat(); });
  at(11.8, [](Nestkin& n) {
    auto weakSelf = n.weak();
    n.page.web()->evaluateWithResult("document.getElementById('chat').hidden ? 'closed' : 'open'",
                              [weakSelf](std::optional<std::string> result) {
                                auto s = weakSelf.lock();
                                if (!s) return;
                                bool typing = s->window.panel() && s->window.panel()->hasKeyboardFocus();
                                log("menu test: talk button -> ask box " + stringResult(result) +
                                    ", takes typing: " + (typing ? "true" : "false"));
                              });
  });
  at(12.2, [](Nestkin& n) { n.js(host::chatCall(false)); });
  at(12.5, [](Nestkin& n) { n.js("document.getElementById('ballBtn').click()"); });
  at(13.2, [](Nestkin& n) { log("menu test: ball button -> " + n.behaviour.mood()); });
  at(14.0, [](Nestkin& n) { n.js(host::lookNullCall()); });
  at(14.5, [](Nestkin& n) {
    auto weakSelf = n.weak();
    n.page.web()->evaluateWithResult(
        "getComputedStyle(document.getElementById('ballBtn')).visibility + ' (page: ' + document.body.className + ')'",
        [weakSelf](std::optional<std::string> result) {
          auto s = weakSelf.lock();
          if (!s || !s->window.panel()) return;
          Point p = s->platform.screens().pointer();
          Rect f = s->window.panel()->frame();
          log("menu test: pointer far away -> buttons " + stringResult(result) + "; real pointer " +
              std::to_string(whole(p.x - f.minX())) + "," + std::to_string(whole(f.maxY() - p.y)) +
              " from the window's corner");
        });
  });
  at(15.0, [](Nestkin& n) {
    if (n.pet()) n.press({"Play a mood", n.pet()->label("think")});
  });
  at(17.0, [](Nestkin& n) {
    if (n.pet()) n.press({"Hide " + n.pet()->name});
  });
  at(18.5, [](Nestkin& n) {
    if (n.pet()) n.press({"Show " + n.pet()->name});
  });
  at(20.0, [](Nestkin& n) {
    auto from = n.options.add;
    if (!from) return;
    // The same path as the menu's "Add a pet…".
    auto id = n.adoptPet(*from);
    if (!id) {
      log("menu test: the zip was refused");
      return;
    }
    std::vector<std::string> names;
    for (const Pet& p : n.pets) names.push_back(p.name);
    log("menu test: added " + *id + " from the zip -> " + (n.pet() ? n.pet()->name : "") + ", pets: " + joined(names, ", "));
  });
  at(25.0, [](Nestkin& n) { n.press({"Size", "Large"}); });
  at(28.0, [](Nestkin& n) { n.press({"Size", "Medium"}); });
  at(30.0, [firstName](Nestkin& n) { n.press({"Switch pet", firstName}); });
  at(lastStep, [](Nestkin& n) { n.press({"Quit Nestkin"}); });
  // The quit item should have ended the run; a script waiting on us must not hang if it did not.
  at(giveUpAfter, [](Nestkin& n) {
    if (n.quitting) return;
    log("menu test: still running after the last step, stopping");
    n.exitStatus = 1;
    n.quit();
  });
}

}  // namespace nk
