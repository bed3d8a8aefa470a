// Idle life, with exact virtual times.
#include <cmath>

#include "life_support.h"

namespace nk::test {

namespace {
// Reports itself running whatever happens, so a followed task lasts until the test calls stopTask.
struct FakeChild final : platform::ChildProcess {
  int pid() const override { return 4242; }
  void terminate() override {}
  bool running() const override { return true; }
};
}  // namespace

class IdleLifeTest : public LifeTest {
 protected:
  std::shared_ptr<ExactRandom> exact = std::make_shared<ExactRandom>();
  void SetUp() override {
    LifeTest::SetUp();
    // Comes after the base set-up, so that this source is the one in place when the test body
    // runs.
    globals().random = exact;
  }
};

// Each row owns a half-open stretch of r, from its lower bound up to but not including the next:
// walk 0 to 30, search to 50, listen to 60, think to 70, talk to 78, done to 85, fetch to 93,
// hello to 100. The fraction then places the duration within the row's range. An r of 100 falls
// past the last row and gives a walk of 8.0 s, not the 8.5 s that half of 7 to 10 would give.
TEST_F(IdleLifeTest, ActivityChoiceWalksTheTableInOrder) {
  struct Case {
    double r;
    double fraction;  // of the duration range
    const char* mood;
    double duration;
  } cases[] = {
      {0.0, 0.0, "walk", 7.0},
      {std::nextafter(30.0, 0.0), 1.0, "walk", 10.0},  // r just below 30
      {30.0, 0.0, "search", 6.5},                       // r at exactly 30
      {std::nextafter(50.0, 0.0), 1.0, "search", 6.5},
      {50.0, 0.5, "listen", 4.6},
      {60.0, 0.0, "think", 4.6},
      {69.5, 1.0, "think", 6.0},
      {70.0, 0.5, "talk", 3.0},
      {78.0, 0.5, "done", 3.2},
      {85.0, 0.5, "fetch", 9.2},
      {93.0, 0.5, "hello", 4.6},
      {std::nextafter(100.0, 0.0), 0.5, "hello", 4.6},
      {100.0, 0.5, "walk", 8.0},  // no row chosen
  };
  bare();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.r);
    exact->rs = {c.r};
    exact->fractions = {c.fraction};
    auto [mood, duration] = app->behaviour.pickActivity();
    EXPECT_EQ(mood, c.mood);
    EXPECT_DOUBLE_EQ(duration, c.duration);
  }
}

// The quick pace divides the waits by ten, so a nap of 150 to 300 s becomes 15 to 30 s, while a
// walk still takes 7 to 10 s.
TEST_F(IdleLifeTest, PaceShortensTheWaitsButNotTheActivities) {
  struct Case {
    std::vector<std::string> args;
    double fraction;
    double napAfter, napLength, gap, walk;
  } cases[] = {
      {{"--quick"}, 0.0, 24, 15, 1.8, 7},
      {{"--quick"}, 1.0, 42, 30, 4.0, 10},
      {{}, 0.0, 240, 150, 18, 7},
      {{}, 1.0, 420, 300, 40, 10},
  };
  for (const auto& c : cases) {
    // Normal-pace cases trace as 0 or 1, quick ones as 10 or 11.
    SCOPED_TRACE(c.fraction + (c.args.empty() ? 0 : 10));
    bare(c.args);
    // Queued afresh before each call, so that every wait is drawn at this case's fraction and not
    // at a default.
    exact->fractions = {c.fraction};
    app->behaviour.wake();
    EXPECT_NEAR(app->behaviour.life().napAfter, c.napAfter, 1e-9);
    exact->fractions = {c.fraction};
    app->behaviour.nap();
    EXPECT_EQ(app->behaviour.life().napEnds, addSeconds(T(0), c.napLength));
    exact->fractions = {c.fraction};
    app->behaviour.settle(T(0));
    EXPECT_EQ(app->behaviour.life().nextActivity, addSeconds(T(0), c.gap));
    exact->rs = {0.0};
    exact->fractions = {c.fraction};
    EXPECT_DOUBLE_EQ(app->behaviour.pickActivity().second, c.walk);
  }
}

// The first rule that applies decides; each case is one tick at 10 s.
TEST_F(IdleLifeTest, TickRules) {
  struct Case {
    const char* name;
    std::function<void(Nestkin&)> arrange;
    std::function<void(Nestkin&)> check;
  };
  // Mood alone cannot show that the tick did nothing, since several rules end in idle, so the
  // queue has to be empty as well.
  auto nothingHappened = [](Nestkin& n) {
    EXPECT_TRUE(n.behaviour.queue().empty());
    EXPECT_EQ(n.behaviour.mood(), "idle");
  };
  std::vector<Case> cases = {
      {"a helper task runs",
       [](Nestkin& n) {
         n.helper.follow(std::make_shared<FakeChild>(), "claude");
         // The pet has been awake for 10 s at the tick, so without the task this would send it to
         // sleep.
         n.behaviour.life().napAfter = 1;
       },
       nothingHappened},
      {"the mood sheet is made", [](Nestkin& n) { n.moodSheet.setShooting(true); }, nothingHappened},
      {"pinned", [this](Nestkin& n) { n.behaviour.life().pinnedUntil = T(10.5); },
       [&](Nestkin& n) {
         nothingHappened(n);
         EXPECT_TRUE(n.behaviour.life().pinnedUntil);
       }},
      {"pin over, not following",
       [this](Nestkin& n) {
         // A pin that ends exactly at the tick is already over.
         n.behaviour.life().pinnedUntil = T(10);
         n.behaviour.showing("talk", n.behaviour.moodSince());
       },
       [this](Nestkin& n) {
         EXPECT_FALSE(n.behaviour.life().pinnedUntil);
         EXPECT_EQ(n.behaviour.mood(), "idle");
         // No fractions are queued in this test, so draws land halfway: a gap of 18 to 40 s gives
         // 29, a nap of 150 to 300 s gives 225, and napAfter of 240 to 420 s gives 330.
         EXPECT_EQ(n.behaviour.life().nextActivity, T(10 + 29));
       }},
      {"pin over, following",
       [this](Nestkin& n) {
         n.behaviour.life().pinnedUntil = T(9);
         n.follower.resume("think", T(5));
       },
       [this](Nestkin& n) {
         EXPECT_FALSE(n.behaviour.life().pinnedUntil);
         EXPECT_EQ(n.behaviour.mood(), "think");
         // Still the value set before the tick: returning to the agent's mood does not draw a new
         // wait as settling into idle does.
         EXPECT_EQ(n.behaviour.life().nextActivity, T(11));
       }},
      {"following, not quiet long enough", [this](Nestkin& n) { n.follower.resume("listen", T(10 - 300)); },
       [&](Nestkin& n) {
         nothingHappened(n);
         EXPECT_TRUE(n.follower.lastEvent());
       }},
      {"following, quiet too long",
       [this](Nestkin& n) {
         // Half a second past the limit. The case above sits at exactly 300 s, which still counts
         // as following.
         n.follower.resume("listen", T(10 - 300.5));
         // Left far in the future to show that falling asleep clears a running activity.
         n.behaviour.life().activityEnds = T(100);
       },
       [this](Nestkin& n) {
         EXPECT_FALSE(n.follower.lastEvent());
         EXPECT_EQ(n.behaviour.mood(), "sleep");
         EXPECT_FALSE(n.behaviour.life().activityEnds);
         EXPECT_EQ(n.behaviour.life().napEnds, T(10 + 225));
         EXPECT_EQ(logLines(), (std::vector<std::string>{"claude code quiet for 300 s", "mood sleep"}));
       }},
      {"napping", [this](Nestkin& n) { n.behaviour.life().napEnds = T(10.5); },
       [&](Nestkin& n) {
         nothingHappened(n);
         EXPECT_TRUE(n.behaviour.life().napEnds);
       }},
      {"nap over",
       [this](Nestkin& n) {
         n.behaviour.life().napEnds = T(10);
         n.behaviour.showing("sleep", n.behaviour.moodSince());
       },
       [this](Nestkin& n) {
         EXPECT_FALSE(n.behaviour.life().napEnds);
         // Waking starts a new waking spell with its own napAfter; with the old start time kept,
         // the pet could nod off again too soon.
         EXPECT_EQ(n.behaviour.life().awakeSince, T(10));
         EXPECT_DOUBLE_EQ(n.behaviour.life().napAfter, 330);
         EXPECT_EQ(n.behaviour.mood(), "idle");
         EXPECT_EQ(n.behaviour.life().nextActivity, T(10 + 29));
       }},
      {"busy", [this](Nestkin& n) { n.behaviour.life().activityEnds = T(10.5); },
       [&](Nestkin& n) {
         nothingHappened(n);
         EXPECT_TRUE(n.behaviour.life().activityEnds);
       }},
      {"activity over",
       [this](Nestkin& n) {
         n.behaviour.life().activityEnds = T(10);
         n.behaviour.showing("think", n.behaviour.moodSince());
       },
       [this](Nestkin& n) {
         EXPECT_FALSE(n.behaviour.life().activityEnds);
         EXPECT_EQ(n.behaviour.mood(), "idle");
         EXPECT_EQ(n.behaviour.life().nextActivity, T(10 + 29));
       }},
      {"awake exactly napAfter", [](Nestkin& n) { n.behaviour.life().napAfter = 10; }, nothingHappened},
      {"awake longer than napAfter", [](Nestkin& n) { n.behaviour.life().napAfter = 9.5; },
       [this](Nestkin& n) {
         EXPECT_EQ(n.behaviour.mood(), "sleep");
         EXPECT_EQ(n.behaviour.life().napEnds, T(10 + 225));
       }},
      {"next activity due", [this](Nestkin& n) { n.behaviour.life().nextActivity = T(10); },
       [this](Nestkin& n) {
         EXPECT_EQ(n.behaviour.mood(), "listen");  // r = 50
         EXPECT_EQ(n.behaviour.life().activityEnds, T(10 + 4.6));
         // The old due time stays in place while the activity runs; the next wait is drawn when
         // the pet settles again.
         EXPECT_EQ(n.behaviour.life().nextActivity, T(10));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bare();
    showing("idle", 60);
    app->behaviour.life().awakeSince = T(0);
    // One second after the tick, so that an activity does not fall due in cases that arrange
    // something else.
    app->behaviour.life().nextActivity = T(11);
    c.arrange(*app);
    // Dates whatever mood the arrangement left to a minute ago, so that a minimum showing time
    // cannot delay the change the tick asks for.
    app->behaviour.showing(app->behaviour.mood(), addSeconds(clock().now(), -60));
    at(10);
    app->tick();
    c.check(*app);
  }
}

// The limit scales with the pace, 300 s or 30 s, and the log line names the scaled figure. Silence
// of exactly the limit is not enough.
TEST_F(IdleLifeTest, QuietLimitFollowsThePace) {
  struct Case {
    std::vector<std::string> args;
    double quietFor;
    const char* line;  // nullptr: not yet
  } cases[] = {
      {{}, 300.0, nullptr},
      {{}, 301.0, "claude code quiet for 300 s"},
      {{"--quick"}, 30.0, nullptr},
      {{"--quick"}, 31.0, "claude code quiet for 30 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quietFor);
    bare(c.args);
    app->follower.resume("listen", T(0));
    at(c.quietFor);
    app->tick();
    if (c.line) {
      EXPECT_EQ(logLines(), (std::vector<std::string>{c.line, "mood sleep"}));
      EXPECT_EQ(app->behaviour.mood(), "sleep");
      EXPECT_FALSE(app->follower.lastEvent());
    } else {
      EXPECT_TRUE(app->follower.lastEvent());
      EXPECT_TRUE(app->behaviour.queue().empty());
    }
  }
}

TEST_F(IdleLifeTest, ALongHelperTaskHoldsLifeBackAndThePetNapsAtTheFirstFreeTick) {
  bare();
  showing("idle", 60);
  app->behaviour.life().awakeSince = T(0);
  app->behaviour.life().napAfter = 240;
  // Both this and the nap at 240 s fall due long before 500 s, so only the running task can be
  // what keeps the pet idle.
  app->behaviour.life().nextActivity = T(5);
  app->helper.follow(std::make_shared<FakeChild>(), "claude");
  auto ticks = clock().every(1.0, [this] { app->tick(); });
  at(500);
  EXPECT_EQ(app->behaviour.mood(), "idle");
  EXPECT_FALSE(app->behaviour.life().activityEnds);
  EXPECT_FALSE(app->behaviour.life().napEnds);
  app->helper.stopTask();
  at(501);
  // The activity is overdue too, but the nap rule is looked at first.
  EXPECT_EQ(app->behaviour.mood(), "sleep");
  EXPECT_EQ(app->behaviour.life().napEnds, T(501 + 225));
  // The repeating timer calls into the app through this fixture, so it is ended before the test
  // is.
  clock().cancel(ticks);
}

// The start-up sequence and the repeating tick, at normal pace, with every draw pinned.
TEST_F(IdleLifeTest, ADayInTheLifeAtExactTimes) {
  // Zeros take the bottom of each range, which makes every wait and duration below a fixed number.
  exact->fractions = {0.0, 0.0, 0.0, 0.0, 0.0};  // napAfter 240, gap 18, walk 7 s, gap 18, ...
  exact->rs = {0.0, 30.0};                       // walk, then search
  start();
  // T counts from t0, so the times below run from the moment start returned.
  t0 = clock().now();
  EXPECT_DOUBLE_EQ(app->behaviour.life().napAfter, 240);
  EXPECT_EQ(app->behaviour.life().activityEnds, T(3.6));
  expectShownAt("idle", 4);      // the first tick after the greeting's 3.6 s
  // The gap runs from the tick that settled the pet, not from the greeting's end: 4 + 18 = 22, and
  // later 29 + 18 = 47.
  EXPECT_EQ(app->behaviour.life().nextActivity, T(22));
  expectShownAt("walk", 22);
  EXPECT_EQ(app->behaviour.life().activityEnds, T(29));
  expectShownAt("idle", 29);
  EXPECT_EQ(app->behaviour.life().nextActivity, T(47));
  expectShownAt("search", 47);
  EXPECT_EQ(app->behaviour.life().activityEnds, T(47 + 6.5));
  // The search ends at 53.5 s, between two ticks, so idle shows at the next whole second.
  expectShownAt("idle", 54);
}

}  // namespace nk::test
