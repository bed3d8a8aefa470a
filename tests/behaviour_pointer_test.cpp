// Pointer attention and petting, with exact virtual times.
#include "life_support.h"

namespace nk::test {

using host::lookCall;

// The pet window opens at {1536, 0} with 360 by 270 points; its centre is {1716, 135}.
class PointerTest : public LifeTest {
 protected:
  platform::TimerId poll = 0;
  void armPoll() {
    poll = clock().every(1.0 / 15.0, [this] { app->behaviour.followMouse(); });
  }
  void TearDown() override {
    if (poll) clock().cancel(poll);
    LifeTest::TearDown();
  }
  void pointer(double x, double y) { backend->screenKnobs().pointerAt = {x, y}; }
  void hit(bool on) { app->didReceiveScriptMessage(Json{{"type", "hit"}, {"on", on}}); }
  std::vector<std::string> lookCalls() { return callsStarting("nestkin.look("); }
};

TEST_F(PointerTest, AStillPointerSendsNothing) {
  bare();
  armPoll();
  pointer(1700, 100);
  at(0.1);
  EXPECT_EQ(lookCalls(), (std::vector<std::string>{"nestkin.look(164,170)"}));
  at(600);
  EXPECT_EQ(lookCalls().size(), 1u);
  EXPECT_EQ(app->behaviour.petting().lastMouse, (Point{1700, 100}));
}

TEST_F(PointerTest, LookCallsAreInWindowCoordinates) {
  struct Case {
    Point pointer;
    const char* call;
  } cases[] = {
      {{1536 + 50, 270 - 20}, "nestkin.look(50,20)"},
      {{1536 - 10, 100}, "nestkin.look(-10,170)"},
      {{1536 + 50.9, 270 - 20.9}, "nestkin.look(50,20)"},  // truncated toward zero
      {{1536 - 10.7, 270 + 5.5}, "nestkin.look(-10,-5)"},
      {{1536 + 500, 300}, "nestkin.look(500,-30)"},       // outside the window, still in range
      {{1716 + 699.9, 135}, "nestkin.look(879,135)"},     // just within 700 points
      {{1716 + 700, 135}, nullptr},                       // 700 points away: out of range
      {{1716 + 420, 135 + 560}, nullptr},                 // hypot(420, 560) = 700
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pointer.x);
    bare();
    pointer(c.pointer.x, c.pointer.y);
    app->behaviour.followMouse();
    if (c.call) {
      EXPECT_EQ(calls(), (std::vector<std::string>{c.call}));
      EXPECT_TRUE(app->behaviour.petting().looking);
    } else {
      EXPECT_TRUE(calls().empty());  // it was not looking, so nothing to stop
      EXPECT_FALSE(app->behaviour.petting().looking);
    }
  }
}

// Where the display server tells the pointer only over the pet's own window (Wayland), the pet
// stops looking once the pointer is lost, and looks at it again, even at the very same place, once
// it is seen again.
TEST_F(PointerTest, ALostPointerEndsTheGazeAndIsFollowedAgainWhenSeen) {
  bare();
  armPoll();
  pointer(1700, 100);
  at(0.5);
  backend->screenKnobs().pointerKnown = false;
  at(1.0);
  EXPECT_FALSE(app->behaviour.petting().looking);
  at(2.0);
  backend->screenKnobs().pointerKnown = true;
  at(2.5);
  EXPECT_EQ(lookCalls(),
            (std::vector<std::string>{"nestkin.look(164,170)", "nestkin.look(null)", "nestkin.look(164,170)"}));
  // Lost while not looking (out of range): nothing to stop.
  pointer(4000, 900);
  at(3.0);
  backend->screenKnobs().pointerKnown = false;
  at(4.0);
  EXPECT_EQ(lookCalls().size(), 4u);
}

TEST_F(PointerTest, LeavingTheRangeSendsOneStop) {
  bare();
  armPoll();
  pointer(1700, 100);
  at(0.5);
  pointer(3000, 100);
  at(1.0);
  pointer(3500, 900);
  at(1.5);
  pointer(4000, 900);
  at(2.0);
  pointer(1710, 100);
  at(2.5);
  EXPECT_EQ(lookCalls(),
            (std::vector<std::string>{"nestkin.look(164,170)", "nestkin.look(null)", "nestkin.look(174,170)"}));
}

TEST_F(PointerTest, NothingWhileDraggedHiddenBeforeReadyOrShooting) {
  struct Case {
    const char* name;
    std::function<void(Nestkin&)> arrange;
  } cases[] = {
      {"dragging",
       [](Nestkin& n) {
         n.window.mouse(platform::MouseEventKind::LeftDown);
         n.window.beginDrag();
       }},
      {"hidden", [](Nestkin& n) { n.window.panel()->hide(); }},
      {"not ready", [](Nestkin& n) { n.loadStage(); }},  // a page loading afresh
      // A mood sheet shows each mood with the gaze straight ahead, and strokes must not cheer it up.
      {"shooting a mood sheet", [](Nestkin& n) { n.moodSheet.setShooting(true); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bare();
    hit(true);
    c.arrange(*app);
    for (double x : {1700.0, 1715.0, 1700.0, 1715.0, 1700.0}) {
      pointer(x, 100);
      app->behaviour.followMouse();
    }
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(app->behaviour.petting().strokeDir, 0);
    EXPECT_TRUE(app->behaviour.petting().strokes.empty());
    EXPECT_EQ(app->behaviour.petting().lastMouse, (Point{-9999, -9999}));
  }
}

TEST_F(PointerTest, StrokingPetsThePetOnlyWithBigEnoughSteps) {
  struct Case {
    double step;
    bool pets;
  } cases[] = {{15, true}, {10, true}, {8, false}, {9.9, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    bare();
    showing("idle", 60);
    armPoll();
    pointer(1700, 100);  // at rest over the pet
    at(0.2);
    hit(true);
    // Right, left, right, left within 2 seconds.
    double xs[] = {1700 + c.step, 1700, 1700 + c.step, 1700};
    for (int i = 0; i < 4; ++i) {
      pointer(xs[i], 100);
      at(0.4 + 0.4 * i);
    }
    auto lines = logLines();
    EXPECT_EQ(count(lines, "petted"), c.pets ? 1 : 0);
    if (c.pets) {
      EXPECT_EQ(app->behaviour.mood(), "done");
      EXPECT_EQ(app->behaviour.life().pinnedUntil, addSeconds(app->behaviour.petting().pettedAt, 3.4));
      EXPECT_TRUE(app->behaviour.petting().strokes.empty());
    } else {
      EXPECT_EQ(app->behaviour.mood(), "idle");
      EXPECT_EQ(app->behaviour.petting().pettedAt, distantPast);
    }
    clock().cancel(poll);
    poll = 0;
  }
}

TEST_F(PointerTest, PettingAtMostOnceEveryFourSeconds) {
  bare();
  showing("idle", 60);
  // A stroke every half second; reversals from 1.0 s on.
  struct Step {
    double at;
    double x;
    double pettedAt;  // -1: never yet
    std::size_t reversalsKept;
  } steps[] = {
      {0.0, 1000, -1, 0}, {0.5, 1015, -1, 0}, {1.0, 1000, -1, 1}, {1.5, 1015, -1, 2},
      {2.0, 1000, 2.0, 0},  // three reversals: petted
      {2.5, 1015, 2.0, 1}, {3.0, 1000, 2.0, 2},
      {3.5, 1015, 2.0, 3},  // three again, but within 4 s of the petting
      {4.0, 1000, 2.0, 4},
      {4.5, 1015, 2.0, 5},  // none is 2.5 s old yet
      {5.0, 1000, 2.0, 5},  // 2.5 s: the one at 2.5 goes
      {5.5, 1015, 2.0, 5}, {6.0, 1000, 2.0, 5},  // exactly 4 s after: still held back
      {6.5, 1015, 6.5, 0},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.at);
    at(s.at);
    app->behaviour.feelStroke(s.x);
    EXPECT_EQ(app->behaviour.petting().pettedAt, s.pettedAt < 0 ? distantPast : T(s.pettedAt));
    EXPECT_EQ(app->behaviour.petting().strokes.size(), s.reversalsKept);
  }
  EXPECT_EQ(count(logLines(), "petted"), 2);
  EXPECT_EQ(app->behaviour.life().pinnedUntil, T(6.5 + 3.4));
}

TEST_F(PointerTest, SlowMotionAccumulatesUntilItIsAStep) {
  bare();
  app->behaviour.petting().strokeX = 1000;
  app->behaviour.feelStroke(1006);
  EXPECT_EQ(app->behaviour.petting().strokeX, 1000);
  EXPECT_EQ(app->behaviour.petting().strokeDir, 0);
  app->behaviour.feelStroke(1010);
  EXPECT_EQ(app->behaviour.petting().strokeX, 1010);
  EXPECT_EQ(app->behaviour.petting().strokeDir, 1);
  app->behaviour.feelStroke(1000.5);
  EXPECT_EQ(app->behaviour.petting().strokeDir, 1);  // 9.5 points back: within the dead zone
  app->behaviour.feelStroke(1000);
  EXPECT_EQ(app->behaviour.petting().strokeDir, -1);
  EXPECT_EQ(app->behaviour.petting().strokes.size(), 1u);
}

TEST_F(PointerTest, PettingWakesASleepingPetOrCheersAnAwakeOne) {
  struct Case {
    const char* mood;
    const char* shown;
    double pin;
  } cases[] = {{"sleep", "hello", 3.6}, {"idle", "done", 3.4}, {"walk", "done", 3.4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mood);
    random->fractions = {0.0};
    bare();
    showing(c.mood, 0.1);
    if (std::string(c.mood) == "sleep") app->behaviour.life().napEnds = T(100);
    app->behaviour.life().awakeSince = T(-1000);
    app->behaviour.life().napAfter = 300;
    at(1);
    for (double x : {1000.0, 1015.0, 1000.0, 1015.0, 1000.0}) app->behaviour.feelStroke(x);
    EXPECT_EQ(app->behaviour.mood(), c.shown);
    EXPECT_EQ(app->behaviour.moodSince(), T(1));
    EXPECT_EQ(app->behaviour.life().pinnedUntil, T(1 + c.pin));
    EXPECT_FALSE(app->behaviour.life().napEnds);
    if (std::string(c.mood) == "sleep") {
      EXPECT_EQ(app->behaviour.life().awakeSince, T(1));  // awake time restarts
      EXPECT_DOUBLE_EQ(app->behaviour.life().napAfter, 240);  // and a new napAfter is drawn
    } else {
      EXPECT_EQ(app->behaviour.life().awakeSince, T(-1000));
    }
  }
}

TEST_F(PointerTest, LeavingThePetStartsTheCountAfresh) {
  bare();
  for (double x : {1000.0, 1015.0, 1000.0}) app->behaviour.feelStroke(x);
  EXPECT_EQ(app->behaviour.petting().strokes.size(), 1u);
  hit(false);
  EXPECT_EQ(app->behaviour.petting().strokeDir, 0);
  EXPECT_TRUE(app->behaviour.petting().strokes.empty());
  EXPECT_EQ(app->behaviour.petting().strokeX, 1000);  // not touched
  hit(true);
  app->behaviour.feelStroke(1015);  // a change of direction, but the first step after re-entry
  EXPECT_TRUE(app->behaviour.petting().strokes.empty());
  EXPECT_EQ(app->behaviour.petting().strokeDir, 1);
}

}  // namespace nk::test
