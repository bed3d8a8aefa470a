// The calm pet: a minute without attention slows its drawing and its idle life; attention ends it.
#include "life_support.h"

namespace nk::test {

namespace {

struct FakeTask final : platform::ChildProcess {
  int pid() const override { return 4242; }
  void terminate() override {}
  bool running() const override { return true; }
};

class CalmTest : public LifeTest {
 protected:
  std::shared_ptr<ExactRandom> exact = std::make_shared<ExactRandom>();
  void SetUp() override {
    LifeTest::SetUp();
    globals().random = exact;
  }
  // An idle pet whose idle life does nothing of itself, so that only calm sends anything.
  void idlePet() {
    bare();
    showing("idle", 10);
    app->behaviour.life().nextActivity = T(100000);
    app->behaviour.life().napAfter = 100000;
  }
  // Runs the clock to t0 + seconds and ticks there, as the once-a-second timer would.
  void tickAt(double seconds) {
    at(seconds);
    app->tick();
  }
  std::vector<std::string> rateCalls() { return callsStarting("nestkin.fps("); }
  // The rate the page was told last, by a mood call or a rate call.
  std::string lastRate() {
    auto all = calls();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
      auto at = it->find("nestkin.fps(");
      if (at != std::string::npos) return it->substr(at);
    }
    return "";
  }
};

TEST_F(CalmTest, AnIdlePetLeftAloneForAMinuteIsDrawnOnceASecond) {
  idlePet();
  tickAt(59.5);
  EXPECT_TRUE(rateCalls().empty());
  EXPECT_FALSE(app->behaviour.calm().calm(app->now()));
  tickAt(60);
  EXPECT_EQ(rateCalls(), (std::vector<std::string>{"nestkin.fps(1)"}));
  for (int s = 61; s < 200; ++s) tickAt(s);
  EXPECT_EQ(rateCalls().size(), 1u) << "told once";
}

TEST_F(CalmTest, OnlyASettledIdleIsSlowed) {
  // Asleep the pet has its own slow rate; a new idle pose eases in at the full rate first.
  idlePet();
  app->behaviour.nap();
  ASSERT_EQ(app->behaviour.mood(), "sleep");
  app->behaviour.life().napEnds = T(100000);
  tickAt(61);
  EXPECT_TRUE(rateCalls().empty());

  idlePet();
  showing("walk", 30);
  at(61);
  app->behaviour.want("idle");
  EXPECT_EQ(lastRate(), "nestkin.fps(30)") << "the mood call carries the full rate";
  tickAt(62);
  EXPECT_TRUE(rateCalls().empty());
  tickAt(63);
  EXPECT_EQ(rateCalls(), (std::vector<std::string>{"nestkin.fps(1)"}));
}

TEST_F(CalmTest, AttentionBringsTheFullRateBackAtOnce) {
  using Screens = platform::headless::MemoryScreens;
  struct Case {
    const char* what;
    std::function<void(Nestkin&, Screens&)> act;
    bool attends;
  };
  auto message = [](const char* type) {
    return [type](Nestkin& a, Screens&) { a.didReceiveScriptMessage(Json{{"type", type}, {"on", false}}); };
  };
  std::vector<Case> cases = {
      {"the pointer moves near", [](Nestkin& a, Screens& s) { s.pointerAt = {1700, 100}; a.behaviour.followMouse(); }, true},
      {"the pointer moves far away", [](Nestkin& a, Screens& s) { s.pointerAt = {10, 1000}; a.behaviour.followMouse(); }, false},
      {"a click", message("click"), true},
      {"a drag", message("dragStart"), true},
      {"the talk button", message("talkButton"), true},
      {"the page's own hit report", message("hit"), false},
      {"a Claude Code event",
       [](Nestkin& a, Screens&) { a.follower.hook(Json{{"mood", "idle"}, {"event", "Stop"}}, a.now()); }, true},
      {"a task",
       [](Nestkin& a, Screens&) {
         a.helper.follow(std::make_shared<FakeTask>(), "claude");
         a.tick();
       },
       true},
      {"a mood from the menu", [](Nestkin& a, Screens&) { a.pickMood("think"); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    idlePet();
    tickAt(61);
    ASSERT_EQ(lastRate(), "nestkin.fps(1)");
    c.act(*app, backend->screenKnobs());
    EXPECT_EQ(lastRate(), c.attends ? "nestkin.fps(30)" : "nestkin.fps(1)");
    EXPECT_EQ(app->behaviour.calm().calm(app->now()), !c.attends);
    app->helper.stopTask();
    TearDown();
    SetUp();
  }
}

TEST_F(CalmTest, APointerFarFromACalmPetIsLookedForLessOftenAndFollowedAtOnceWhenNear) {
  auto& screens = backend->screenKnobs();
  auto looks = [&] {
    auto all = callsStarting("nestkin.look(");
    return all.size() - static_cast<std::size_t>(std::count(all.begin(), all.end(), "nestkin.look(null)"));
  };
  idlePet();
  screens.pointerAt = {10, 1000};
  app->window.updatePolling();
  // Attended, a pointer coming near is seen at the next poll of the full rate.
  tickAt(30);
  screens.pointerAt = {1700, 100};
  at(30 + stage::Window::pointerPoll + 1e-3);
  EXPECT_EQ(looks(), 1u);
  screens.pointerAt = {10, 1000};
  // Calm from 30 + 60 s on: the poll slows down with the next tick.
  tickAt(91);
  screens.pointerAt = {1700, 100};
  at(91 + stage::Window::pointerPoll + 1e-3);
  EXPECT_EQ(looks(), 1u) << "not looked for at the full rate while calm";
  at(91 + stage::Window::calmPointerPoll + 1e-3);
  EXPECT_EQ(looks(), 2u) << "seen at the calm poll";
  EXPECT_FALSE(app->behaviour.calm().calm(app->now()));
  // Near, it is followed at the full rate at once.
  screens.pointerAt = {1690, 110};
  at(91 + stage::Window::calmPointerPoll + stage::Window::pointerPoll + 2e-3);
  EXPECT_EQ(looks(), 3u);
}

TEST_F(CalmTest, APointerFarFromASleepingPetIsLookedForLessOften) {
  auto& screens = backend->screenKnobs();
  idlePet();
  screens.pointerAt = {10, 1000};
  app->window.updatePolling();
  tickAt(5);
  app->behaviour.nap();
  app->behaviour.life().napEnds = T(100000);
  tickAt(6);
  EXPECT_FALSE(app->behaviour.calm().calm(app->now()));
  EXPECT_EQ(app->window.mouseEvery(), stage::Window::calmPointerPoll);
  // Near, the pointer may pet it: followed at the full rate at once.
  screens.pointerAt = {1700, 100};
  at(6 + stage::Window::calmPointerPoll + 1e-3);
  EXPECT_EQ(app->window.mouseEvery(), stage::Window::pointerPoll);
}

TEST_F(CalmTest, AnAnswerOnScreenKeepsThePetAttendedUntilAMinuteAfterItGoes) {
  idlePet();
  tickAt(61);
  app->helper.reply("Here it is.");  // shown for 7 s
  EXPECT_EQ(lastRate(), "nestkin.fps(30)");
  for (int s = 62; s <= 68 + 59; ++s) tickAt(s);
  EXPECT_FALSE(app->behaviour.calm().calm(app->now()));
  at(68 + 60);
  EXPECT_TRUE(app->behaviour.calm().calm(app->now()));
}

TEST_F(CalmTest, LeftAloneThePetDoesThingsLessOftenAndSeldomRoams) {
  bare();
  struct Wait {
    double at;
    double fraction;
    double gap;
  } waits[] = {{59, 0.0, 18}, {59, 1.0, 40}, {61, 0.0, 18 * Calm::gapFactor}, {61, 1.0, 40 * Calm::gapFactor}};
  for (const auto& w : waits) {
    SCOPED_TRACE(w.at);
    at(w.at);
    exact->fractions = {w.fraction};
    app->behaviour.settle(app->now());
    EXPECT_DOUBLE_EQ(secondsBetween(app->now(), app->behaviour.life().nextActivity), w.gap);
  }
  // While calm a walk and a fetch have a quarter of their odds: walk 7.5, search 20, listen 10,
  // think 10, talk 8, done 7, fetch 2, hello 7.
  struct Pick {
    double r;
    const char* mood;
  } picks[] = {{std::nextafter(7.5, 0.0), "walk"}, {7.5, "search"}, {62.5, "fetch"}, {std::nextafter(64.5, 0.0), "fetch"},
               {64.5, "hello"}};
  for (const auto& p : picks) {
    SCOPED_TRACE(p.r);
    exact->rs = {p.r};
    EXPECT_EQ(app->behaviour.pickActivity().first, p.mood);
  }
}

TEST_F(CalmTest, AttentionEndsTheLongWaitOfACalmIdleLife) {
  bare();
  at(61);
  exact->fractions = {1.0};
  app->behaviour.settle(app->now());
  ASSERT_DOUBLE_EQ(secondsBetween(app->now(), app->behaviour.life().nextActivity), 40 * Calm::gapFactor);
  exact->fractions = {0.0};
  app->didReceiveScriptMessage(Json{{"type", "menu"}});
  EXPECT_DOUBLE_EQ(secondsBetween(app->now(), app->behaviour.life().nextActivity), 18);
}

}  // namespace

}  // namespace nk::test
