// The pet window on a desktop of several monitors: where it may go, what the window manager and
// monitor changes do to it, full-screen work, a second start and the right button.
#include <cmath>

#include "app/point_text.h"
#include "support.h"

namespace nk::test {

using platform::MenuItem;
using platform::Screen;

namespace {

Screen monitor(double x, double y, double w, double h) { return {{{x, y}, {w, h}}, {{x, y}, {w, h}}}; }

// Equal but for the last bits of a fraction of the window size.
::testing::AssertionResult near(Point actual, Point expected) {
  if (std::abs(actual.x - expected.x) < 1e-6 && std::abs(actual.y - expected.y) < 1e-6) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << pointText(actual) << " instead of " << pointText(expected);
}

}  // namespace

class StageWindowTest : public AppTest {
 protected:
  fs::path resourcesFolder() override {
    auto res = home.root / "res";
    makePet(res / "pets" / "pebble", R"({"name":"Pebble"})");
    spit(res / "stage.html", "<html></html>");
    spit(res / "three.min.js", "");
    return res;
  }
  Settings stored() { return Settings(globals().configDir / "settings.json"); }
  Nestkin& startAt(std::vector<Screen> screens, std::optional<std::string> origin = std::nullopt) {
    backend->screenKnobs().list = std::move(screens);
    if (origin) stored().set("origin", *origin);
    Nestkin& n = start();
    clock().advance(0);  // the offline rules compile and the window shows
    return n;
  }
  Point origin() { return app->window.panel()->frame().origin; }
  void dragBy(Point from, Point to) {
    backend->screenKnobs().pointerAt = from;
    backend->window()->mouse(platform::MouseEventKind::LeftDown);
    app->didReceiveScriptMessage(Json{{"type", "dragStart"}});
    backend->screenKnobs().pointerAt = to;
    backend->window()->mouse(platform::MouseEventKind::LeftDragged);
  }
};

const Screen primary = monitor(0, 0, 1920, 1080);
const Screen right = monitor(1920, 0, 1280, 1024);

TEST_F(StageWindowTest, AStoredPlaceThatHidesThePetFallsBackToTheDefault) {
  struct Case {
    const char* origin;
    Point expected;
  } cases[] = {
      {"{-50, 300}", {-50, 300}},     // the window hangs off the edge, the pet does not
      {"{1800, 300}", {1800, 300}},   // the pet across both monitors
      {"{100, 1000}", {1536, 0}},     // within 100 points, but the pet's head above the top
      {"{2200, 500}", {2200, 500}},   // on the second monitor
      {"{3150, 500}", {1536, 0}},     // the window's corner is near the second monitor, the pet is not
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin);
    app.reset();
    startAt({primary, right}, c.origin);
    EXPECT_EQ(origin(), c.expected);
  }
}

TEST_F(StageWindowTest, ADragKeepsThePetOnTheMonitors) {
  struct Case {
    const char* name;
    Point to;  // where the pointer goes from (1700, 100)
    Point expected;
  } cases[] = {
      {"within the monitor", {1500, 300}, {1336, 200}},
      {"far left", {-1000, 100}, {-108, 0}},       // the pet's left edge stops at the monitor's
      {"below the bottom", {1700, -500}, {1536, 0}},
      {"above the top", {1700, 2000}, {1536, 1080 - 270 * 0.55}},
      {"onto the second monitor", {2700, 100}, {2536, 0}},
      {"beyond the second monitor", {5000, 100}, {3200 - 360 * 0.7, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app.reset();
    stored().remove("origin");  // the last case's drag stored its end
    startAt({primary, right});
    ASSERT_EQ(origin(), (Point{1536, 0}));
    dragBy({1700, 100}, c.to);
    EXPECT_TRUE(near(origin(), c.expected));
    backend->window()->mouse(platform::MouseEventKind::LeftUp);
    EXPECT_TRUE(near(pointFromText(stored().string("origin").value_or("")), c.expected));
  }
}

TEST_F(StageWindowTest, MonitorChangesBringAStrandedPetBack) {
  struct Case {
    const char* name;
    std::vector<Screen> before;
    const char* origin;
    std::vector<Screen> after;
    Point expected;
  } cases[] = {
      {"its monitor unplugged", {primary, right}, "{2500, 100}", {primary}, {1536, 0}},
      {"the primary smaller, the pet beyond it", {primary}, "{1536, 0}", {monitor(0, 0, 1280, 800)}, {896, 0}},
      {"the primary smaller, the pet half on it", {primary}, "{1100, 0}", {monitor(0, 0, 1280, 800)}, {1028, 0}},
      {"the primary lower, the pet's head above it", {primary}, "{100, 700}", {monitor(0, 0, 1280, 800)},
       {100, 800 - 270 * 0.55}},
      {"a monitor added", {primary}, "{300, 200}", {primary, right}, {300, 200}},
      {"all monitors gone", {primary}, "{300, 200}", {}, {300, 200}},
      {"all gone, the pet beyond the fallback area", {primary}, "{1536, 0}", {}, {1440 - 360 - 24, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app.reset();
    startAt(c.before, c.origin);
    ASSERT_EQ(pointText(origin()), c.origin);
    backend->screenKnobs().list = c.after;
    backend->screenKnobs().changed();
    EXPECT_TRUE(near(origin(), c.expected));
  }
}

TEST_F(StageWindowTest, ALargerSizeKeepsThePetOnTheMonitor) {
  startAt({primary}, "{1650, 0}");
  app->pickSize("Large");
  // Centred on the old middle it would reach past the right edge by 6 points.
  EXPECT_EQ(app->window.panel()->frame(), (Rect{{1584, 0}, {480, 360}}));
  EXPECT_EQ(stored().string("origin"), "{1584, 0}");
}

TEST_F(StageWindowTest, WhereTheWindowManagerPutsTheWindowIsStored) {
  startAt({primary}, "{300, 200}");
  backend->window()->movedBySystem({{300, 150}, {360, 270}});
  EXPECT_EQ(stored().string("origin"), "{300, 150}");
  // The next drag starts from the real place.
  dragBy({400, 200}, {410, 220});
  EXPECT_EQ(origin(), (Point{310, 170}));
  // Moves during a drag are the drag's own; it stores its end.
  backend->window()->movedBySystem({{305, 160}, {360, 270}});
  EXPECT_EQ(stored().string("origin"), "{300, 150}");
  backend->window()->mouse(platform::MouseEventKind::LeftUp);
  EXPECT_EQ(stored().string("origin"), "{305, 160}");
}

TEST_F(StageWindowTest, FullScreenOnThePetsMonitorHidesItUntilItEnds) {
  struct Case {
    const char* name;
    std::optional<bool> setting;
    Rect fullScreen;
    bool hides;
  } cases[] = {
      {"on its monitor", std::nullopt, primary.frame, true},
      {"the item turned off", false, primary.frame, false},
      {"on the other monitor", true, right.frame, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app.reset();
    if (c.setting) stored().set("hideDuringFullScreen", *c.setting);
    else stored().remove("hideDuringFullScreen");
    backend->screenKnobs().fullScreen.reset();
    startAt({primary, right});
    clock().advance(1);
    ASSERT_TRUE(app->window.panel()->visible());
    backend->screenKnobs().fullScreen = c.fullScreen;
    clock().advance(0.5);
    EXPECT_EQ(app->window.panel()->visible(), !c.hides);
    backend->screenKnobs().fullScreen.reset();
    clock().advance(0.5);
    EXPECT_TRUE(app->window.panel()->visible());
    EXPECT_FALSE(stored().boolean("hidden").value_or(false)) << "full screen is no choice of the user's";
  }
}

TEST_F(StageWindowTest, TheUsersOwnShowAndHideWinOverFullScreen) {
  startAt({primary});
  backend->screenKnobs().fullScreen = primary.frame;
  clock().advance(0.5);
  ASSERT_FALSE(app->window.panel()->visible());
  // Shown from the menu during the full-screen work: it stays.
  app->toggleShown();
  clock().advance(2);
  EXPECT_TRUE(app->window.panel()->visible());
  // Hidden from the menu: the end of full screen does not bring it back.
  app->toggleShown();
  backend->screenKnobs().fullScreen.reset();
  clock().advance(1);
  EXPECT_FALSE(app->window.panel()->visible());
  // Turning the item off while hidden for full screen shows the pet at once.
  app->toggleShown();
  backend->screenKnobs().fullScreen = primary.frame;
  clock().advance(0.5);
  ASSERT_FALSE(app->window.panel()->visible());
  const MenuItem* item = nullptr;
  auto items = backend->menu().open();
  for (const auto& m : items) {
    if (m.title == "Hide During Full Screen") item = &m;
  }
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->checked);
  item->action();
  EXPECT_TRUE(app->window.panel()->visible());
  EXPECT_EQ(stored().boolean("hideDuringFullScreen"), false);
}

// A hidden pet follows no pointer; only a pet hidden for full screen keeps watching for its end.
TEST_F(StageWindowTest, AHiddenPetPollsOnlyWhatCanBringItBack) {
  startAt({primary});
  app->didReceiveScriptMessage(Json{{"type", "ready"}, {"ok", true}});
  clock().advance(1);
  ASSERT_TRUE(app->window.panel()->visible());
  auto& knobs = backend->screenKnobs();
  struct Step {
    const char* name;
    std::function<void()> act;
    bool visible, pointer, fullScreen;
  } steps[] = {
      {"shown", [] {}, true, true, true},
      {"hidden by the user", [&] { app->toggleShown(); }, false, false, false},
      {"shown by the user", [&] { app->toggleShown(); }, true, true, true},
      {"hidden for full screen", [&] { knobs.fullScreen = primary.frame; }, false, false, true},
      {"back after full screen", [&] { knobs.fullScreen.reset(); }, true, true, true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.act();
    clock().advance(1);
    EXPECT_EQ(app->window.panel()->visible(), step.visible);
    knobs.pointerReads = knobs.fullScreenReads = 0;
    clock().advance(5);
    EXPECT_EQ(knobs.pointerReads > 0, step.pointer);
    EXPECT_EQ(knobs.fullScreenReads > 0, step.fullScreen);
  }
}

TEST_F(StageWindowTest, WithoutATrayAHiddenPetStillShowsAtStart) {
  for (bool host : {true, false}) {
    SCOPED_TRACE(host);
    app.reset();
    stored().set("hidden", true);
    backend->menu().host = host;
    startAt({primary});
    EXPECT_EQ(app->window.panel()->visible(), !host);
  }
}

TEST_F(StageWindowTest, AnotherStartShowsTheHiddenPet) {
  stored().set("hidden", true);
  startAt({primary});
  ASSERT_FALSE(app->window.panel()->visible());
  app->showFromOtherStart();
  EXPECT_TRUE(app->window.panel()->visible());
  EXPECT_EQ(stored().boolean("hidden"), false);
}

TEST_F(StageWindowTest, TheRightButtonOpensThePetsMenu) {
  startAt({primary});
  page().rightClick();
  EXPECT_EQ(backend->menu().popUps, 1);
  EXPECT_FALSE(backend->menu().lastShown.empty());
}

}  // namespace nk::test
