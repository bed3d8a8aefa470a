// The behaviour object made alone: a virtual clock, in-memory screens and hooks that record what
// it asks of the rest of the program. No application object, window or page.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/globals.h"
#include "base/log.h"
#include "behaviour/behaviour.h"
#include "platform/headless/headless.h"
#include "support.h"

namespace nk::test {

namespace {

// The pet window as the stage tests have it: {1536, 0}, 360 by 270 points.
const Rect window{{1536, 0}, {360, 270}};

class BehaviourAlone : public ::testing::Test {
 protected:
  TempHome home;
  std::unique_ptr<platform::headless::VirtualLoop> clock;
  platform::headless::MemoryScreens screens;
  std::shared_ptr<ScriptedRandom> random = std::make_shared<ScriptedRandom>();
  Date t0 = fixedStart();

  // What the hooks were asked, in order: "mood walk", "fps 1", "look 164,170", "look null",
  // "let go".
  std::vector<std::string> told;
  bool live = true;       // the page draws what it is told
  bool following = true;  // the pet follows the pointer
  std::optional<std::string> agent;  // the mood a followed agent keeps
  bool agentHolds = false;
  std::unique_ptr<Behaviour> b;

  void SetUp() override {
    globals().random = random;
    setLogFile(home.root / "desktop.log");
    setLogClock([this] { return clock->now(); });
    fresh();
  }
  // A new clock at t0 and a new object on it, nothing told yet.
  void fresh() {
    b.reset();
    clock = std::make_unique<platform::headless::VirtualLoop>(t0);
    told.clear();
    Behaviour::Hooks h;
    h.showMood = [this](const std::string& m) { told.push_back("mood " + m); };
    h.drawsLive = [this] { return live; };
    h.drawAt = [this](int fps) { told.push_back("fps " + std::to_string(fps)); };
    h.followsPointer = [this] { return following; };
    h.frame = [] { return window; };
    h.look = [this](std::optional<Point> at) {
      told.push_back(at ? "look " + std::to_string(static_cast<int>(at->x)) + "," + std::to_string(static_cast<int>(at->y))
                        : std::string("look null"));
    };
    h.agentMood = [this] { return agent; };
    h.agentHolds = [this](Date) { return agentHolds; };
    h.agentLetGo = [this] { told.push_back("let go"); };
    b = std::make_unique<Behaviour>(*clock, screens, std::move(h));
  }
  void TearDown() override {
    b.reset();
    setLogClock({});
    globals().random = std::make_shared<SystemRandom>();
  }

  Date T(double seconds) const { return addSeconds(t0, seconds); }
  void at(double seconds) { clock->advance(secondsBetween(clock->now(), T(seconds))); }
  std::vector<std::string> toldStarting(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& t : told) {
      if (t.rfind(prefix, 0) == 0) out.push_back(t);
    }
    return out;
  }
  // Ticks once a second from the next whole second up to `seconds`, as the program's timer would.
  void tickUntil(double seconds) {
    for (double s = std::floor(secondsBetween(t0, clock->now())) + 1; s <= seconds; ++s) {
      at(s);
      b->tick(clock->now());
    }
  }
};

}  // namespace

TEST_F(BehaviourAlone, StartsGreetingThenIdlesAndTellsThePageEachChangeOnce) {
  random->fallback = 0.0;  // napAfter 240, gaps 18 s, the first activity row (walk, 7 s)
  EXPECT_EQ(b->mood(), "hello");
  EXPECT_EQ(b->moodSince(), T(0));
  b->start();
  EXPECT_EQ(b->life().activityEnds, T(3.6));
  EXPECT_DOUBLE_EQ(b->life().napAfter, 240);
  tickUntil(30);
  EXPECT_EQ(told, (std::vector<std::string>{"mood idle", "mood walk", "mood idle"}));
  EXPECT_EQ(b->life().nextActivity, T(29 + 18));
}

TEST_F(BehaviourAlone, ThePinEndsInTheAgentsMoodWhileOneIsFollowed) {
  struct Case {
    std::optional<std::string> agent;
    const char* shown;
  } cases[] = {{std::nullopt, "idle"}, {std::string("think"), "think"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    fresh();
    b->play("talk", 2.6);
    EXPECT_EQ(b->mood(), "talk");
    agent = c.agent;
    tickUntil(2);
    EXPECT_EQ(b->mood(), "talk") << "pinned";
    tickUntil(3);
    EXPECT_FALSE(b->life().pinnedUntil);
    EXPECT_EQ(b->mood(), c.shown);
  }
}

TEST_F(BehaviourAlone, AFollowedAgentHoldsIdleLifeBackAndSleepLetsItGo) {
  b->life().napAfter = 10;
  agentHolds = true;
  tickUntil(60);
  EXPECT_TRUE(told.empty()) << "no nap, no activity while the agent holds the pet";
  b->play("sleep", 8);
  EXPECT_EQ(told, (std::vector<std::string>{"let go", "mood sleep"}));
  EXPECT_FALSE(b->life().pinnedUntil) << "a nap, not a pin";
  EXPECT_TRUE(b->life().napEnds);
}

TEST_F(BehaviourAlone, ATaskOrAnAgentsEventClearsThePinTheActivityAndTheNap) {
  for (bool task : {true, false}) {
    SCOPED_TRACE(task ? "task" : "agent event");
    fresh();
    b->life().pinnedUntil = T(5);
    b->life().activityEnds = T(6);
    b->life().napEnds = T(7);
    if (task) b->taskBegan();
    else b->agentEvent();
    EXPECT_FALSE(b->life().pinnedUntil);
    EXPECT_FALSE(b->life().activityEnds);
    EXPECT_FALSE(b->life().napEnds);
  }
}

TEST_F(BehaviourAlone, CalmSlowsASettledIdleOnlyWhileThePageDraws) {
  b->settle(T(0));  // idle from 2.5 s, when the greeting's time is over
  at(61);
  live = false;
  b->paceDrawing();
  EXPECT_EQ(told, (std::vector<std::string>{"mood idle"})) << "a page not drawing is told nothing";
  live = true;
  b->paceDrawing();
  b->paceDrawing();
  EXPECT_EQ(told, (std::vector<std::string>{"mood idle", "fps 1"})) << "told once";
  b->attention();
  EXPECT_EQ(told.back(), "fps 30");
  EXPECT_FALSE(b->calm().calm(clock->now()));
}

TEST_F(BehaviourAlone, ThePointerIsLookedAtInWindowCoordinatesAndStrokesPetThePet) {
  screens.pointerAt = {1700, 100};
  b->followMouse();
  b->followMouse();  // still: nothing more
  EXPECT_EQ(toldStarting("look"), (std::vector<std::string>{"look 164,170"}));
  EXPECT_TRUE(b->petting().looking);

  b->pointerOver(true);
  at(10);
  for (double x : {1715.0, 1700.0, 1715.0, 1700.0}) {
    screens.pointerAt = {x, 100};
    b->followMouse();
  }
  EXPECT_EQ(b->mood(), "done");
  EXPECT_EQ(b->petting().pettedAt, T(10));
  EXPECT_EQ(b->life().pinnedUntil, T(13.4));

  following = false;  // dragged, hidden, or a mood sheet being made
  screens.pointerAt = {1600, 100};
  std::size_t before = told.size();
  b->followMouse();
  EXPECT_EQ(told.size(), before);

  following = true;
  screens.pointerKnown = false;
  b->followMouse();
  EXPECT_EQ(told.back(), "look null");
  EXPECT_EQ(b->petting().lastMouse, Petting::unknown);
}

TEST_F(BehaviourAlone, ItsTimersGoWithIt) {
  b->showing("idle", T(0));
  b->want("walk", std::make_pair(std::string("listen"), 3.0));  // shown at 2.5 s, listen at 5.5 s
  ASSERT_TRUE(b->applyPending());
  std::size_t armed = clock->timerCount();
  ASSERT_GE(armed, 1u);
  b.reset();
  EXPECT_EQ(clock->timerCount(), armed - 1);
  at(10);  // nothing left to call into the object that went
  EXPECT_TRUE(told.empty());

  fresh();
  b->showing("idle", T(-60));
  b->want("done", std::make_pair(std::string("listen"), 3.0));
  ASSERT_TRUE(b->followUpPending());
  b.reset();
  at(20);
  EXPECT_EQ(told, (std::vector<std::string>{"mood done"}));
}

TEST_F(BehaviourAlone, WithoutHooksItStillLives) {
  Behaviour alone(*clock, screens, {});
  random->fallback = 0.0;
  alone.start();
  for (int s = 1; s <= 300; ++s) {
    at(s);
    alone.tick(clock->now());
    alone.followMouse();
    alone.paceDrawing();
  }
  // The greeting, idle, walks and a nap after 240 s awake: the pace is 1 when none is given.
  EXPECT_EQ(alone.mood(), "sleep");
  EXPECT_EQ(alone.life().napEnds, T(241 + 150));
  EXPECT_FALSE(alone.nextLine().empty());
}

}  // namespace nk::test
