// The mood queue, with exact virtual times.
#include "life_support.h"

namespace nk::test {

using host::moodCall;

class MoodQueueTest : public LifeTest {};

TEST_F(MoodQueueTest, ThinkAtOnceThenSearchOneAndAHalfSecondsLater) {
  bare();
  showing("idle", 60);
  app->want("think");
  EXPECT_EQ(app->mood, "think");
  EXPECT_EQ(app->moodSince, T(0));
  at(1.0);
  app->want("search");
  EXPECT_EQ(app->mood, "think");
  expectShownAt("search", 2.5);
  EXPECT_EQ(moodCalls(), (std::vector<std::string>{moodCall("think"), moodCall("search")}));
  EXPECT_EQ(moodCalls().back(), "nestkin.mood(\"search\"); nestkin.fps(30)");
  auto lines = logLines();
  EXPECT_EQ(count(lines, "mood think"), 1);
  EXPECT_EQ(count(lines, "mood search"), 1);
}

TEST_F(MoodQueueTest, MinimumDisplayTimeOfEveryMood) {
  // Roaming moods are held 4.0 s, every other mood 2.5 s.
  for (const auto& shown : moodIds) {
    SCOPED_TRACE(shown);
    bare();
    showing(shown, 0);
    std::string next = shown == "listen" ? "think" : "listen";
    app->want(next);
    expectShownAt(next, roaming.count(shown) ? 4.0 : 2.5);
  }
}

TEST_F(MoodQueueTest, RoamingSearchHoldsListenForFourSeconds) {
  bare();
  showing("idle", 60);
  app->want("search");
  at(1.0);
  app->want("listen");
  expectShownAt("listen", 4.0);
}

TEST_F(MoodQueueTest, WhichWaitingRequestANewOneReplaces) {
  struct Case {
    std::vector<std::string> waiting;
    std::string wanted;
    std::vector<std::string> after;
  } cases[] = {
      {{"search"}, "listen", {"search", "listen"}},   // important, different: stays
      {{"think"}, "listen", {"listen"}},              // unimportant: replaced
      {{"search"}, "search", {"search"}},             // same mood: replaced
      {{"idle", "talk"}, "think", {"idle", "talk", "think"}},
      {{"idle", "think"}, "done", {"idle", "done"}},
      {{"walk", "fetch", "talk"}, "done", {"walk", "talk", "done"}},  // trimmed to the first and last two
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wanted);
    bare();
    showing("idle", 0);
    for (const auto& m : c.waiting) app->queue.push_back({m, std::nullopt});
    app->want(c.wanted);
    EXPECT_EQ(queued(), c.after);
  }
}

TEST_F(MoodQueueTest, SameMoodRequestLetsTheNewerFollowUpWin) {
  bare();
  showing("idle", 0);
  app->want("done", std::make_pair(std::string("listen"), 1.0));
  app->want("done", std::make_pair(std::string("think"), 3.0));
  ASSERT_EQ(app->queue.size(), 1u);
  EXPECT_EQ(app->queue.front().next, std::make_pair(std::string("think"), 3.0));
  expectShownAt("done", 2.5);
  expectShownAt("think", 5.5);
}

TEST_F(MoodQueueTest, FourQuickRequestsLeaveWalkTalkDone) {
  bare();
  showing("idle", 1.0);  // still within its 2.5 s
  for (const char* m : {"walk", "fetch", "talk", "done"}) app->want(m);
  EXPECT_EQ(queued(), (std::vector<std::string>{"walk", "talk", "done"}));
  expectShownAt("walk", 1.5);
  expectShownAt("talk", 5.5);  // walk roams: 4.0 s
  expectShownAt("done", 8.0);  // talk: 2.5 s
  at(20);
  EXPECT_EQ(moodCalls(), (std::vector<std::string>{moodCall("walk"), moodCall("talk"), moodCall("done")}));
}

TEST_F(MoodQueueTest, FollowUpComesAfterItsDelay) {
  bare();
  showing("idle", 60);
  app->want("done", std::make_pair(std::string("listen"), 3.6));
  EXPECT_EQ(app->mood, "done");
  EXPECT_TRUE(app->followUp.armed());
  // listen is asked for at 3.6 s; done's 2.5 s are over, so it shows at once.
  expectShownAt("listen", 3.6);
  EXPECT_FALSE(app->followUp.armed());
  EXPECT_TRUE(app->queue.empty());
}

TEST_F(MoodQueueTest, ARequestBeforeTheFollowUpCancelsIt) {
  bare();
  showing("idle", 60);
  app->want("done", std::make_pair(std::string("listen"), 3.6));
  at(3.0);
  app->want("think");
  EXPECT_FALSE(app->followUp.armed());
  EXPECT_EQ(app->mood, "think");
  at(30);
  EXPECT_EQ(app->mood, "think");
  EXPECT_EQ(moodCalls(), (std::vector<std::string>{moodCall("done"), moodCall("think")}));
}

TEST_F(MoodQueueTest, AFollowUpIsDroppedWhenMoreIsQueued) {
  bare();
  showing("idle", 1.0);
  app->want("done", std::make_pair(std::string("listen"), 1.0));
  app->want("walk");
  expectShownAt("done", 1.5);
  expectShownAt("walk", 4.0);
  at(30);
  EXPECT_EQ(app->mood, "walk");
}

TEST_F(MoodQueueTest, WantingTheShownMoodSendsNothingAndKeepsItsStart) {
  bare();
  showing("think", 1.0);
  Date since = app->moodSince;
  app->want("think");
  at(2.0);
  EXPECT_EQ(app->moodSince, since);
  EXPECT_TRUE(moodCalls().empty());
  EXPECT_TRUE(logLines().empty());
  // Had think restarted, listen would wait until 1.5 + 2.5 s.
  app->want("listen");
  EXPECT_EQ(app->mood, "listen");
  EXPECT_EQ(app->moodSince, T(2.0));
}

TEST_F(MoodQueueTest, NowDiscardsTheQueueAndSkipsTheMinimumTime) {
  bare();
  showing("walk", 0.1);
  app->want("think");
  app->want("done", std::nullopt, true);
  EXPECT_EQ(app->mood, "done");
  EXPECT_TRUE(app->queue.empty());
  EXPECT_FALSE(app->applyTimer.armed());
}

TEST_F(MoodQueueTest, PlayShowsAtOnceAndPins) {
  bare();
  showing("walk", 0.2);
  app->activityEnds = T(5);
  app->play("talk", 2.6);
  EXPECT_EQ(app->mood, "talk");
  EXPECT_EQ(app->moodSince, T(0));
  EXPECT_EQ(app->pinnedUntil, T(2.6));
  EXPECT_FALSE(app->activityEnds);
  // Idle life leaves the pet alone while pinned, then settles.
  auto tick = clock().every(0.5, [this] { app->tick(); });
  at(2.5);
  EXPECT_EQ(app->mood, "talk");
  EXPECT_EQ(app->pinnedUntil, T(2.6));
  at(3.0);
  EXPECT_FALSE(app->pinnedUntil);
  EXPECT_EQ(app->mood, "idle");
  clock().cancel(tick);
}

TEST_F(MoodQueueTest, PlaySleepStartsANapInsteadOfPinning) {
  random->fractions = {0.0};
  bare();
  showing("idle", 60);
  app->follower.resume("listen", T(0));
  app->play("sleep", 8);
  EXPECT_EQ(app->mood, "sleep");
  EXPECT_FALSE(app->pinnedUntil);
  EXPECT_FALSE(app->follower.lastEvent());
  EXPECT_EQ(app->napEnds, T(150));
  EXPECT_EQ(moodCalls(), (std::vector<std::string>{"nestkin.mood(\"sleep\"); nestkin.fps(12)"}));
}

TEST_F(MoodQueueTest, PlayDuringANapEndsIt) {
  bare();
  showing("sleep", 60);
  app->napEnds = T(100);
  app->awakeSince = T(-500);
  at(10);
  app->play("fetch", 9.5);
  EXPECT_FALSE(app->napEnds);
  EXPECT_EQ(app->awakeSince, T(10));
  EXPECT_EQ(app->mood, "fetch");
  EXPECT_EQ(app->pinnedUntil, T(19.5));
}

TEST_F(MoodQueueTest, MoodCallsWaitForTheReadyPage) {
  bare();
  app->loadStage();
  showing("idle", 60);
  app->want("walk");
  EXPECT_TRUE(page().evaluated.empty());
  app->didReceiveScriptMessage(Json{{"type", "ready"}, {"ok", true}});
  EXPECT_EQ(calls(), (std::vector<std::string>{moodCall("walk"), moodCall("walk")}));
}

}  // namespace nk::test
