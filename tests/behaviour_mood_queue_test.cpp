// The mood queue, with exact virtual times.
#include "life_support.h"

namespace nk::test {

using host::moodCall;

class MoodQueueTest : public LifeTest {};

TEST_F(MoodQueueTest, ThinkAtOnceThenSearchOneAndAHalfSecondsLater) {
  bare();
  showing("idle", 60);
  app->behaviour.want("think");
  EXPECT_EQ(app->behaviour.mood(), "think");
  EXPECT_EQ(app->behaviour.moodSince(), T(0));
  at(1.0);
  app->behaviour.want("search");
  EXPECT_EQ(app->behaviour.mood(), "think");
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
    app->behaviour.want(next);
    expectShownAt(next, roaming.count(shown) ? 4.0 : 2.5);
  }
}

TEST_F(MoodQueueTest, RoamingSearchHoldsListenForFourSeconds) {
  bare();
  showing("idle", 60);
  app->behaviour.want("search");
  at(1.0);
  app->behaviour.want("listen");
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
    std::vector<QueueEntry> waiting;
    for (const auto& m : c.waiting) waiting.push_back({m, std::nullopt});
    MoodQueue queue(waiting);
    queue.add(c.wanted, std::nullopt);
    std::vector<std::string> after;
    for (const auto& e : queue.entries()) after.push_back(e.mood);
    EXPECT_EQ(after, c.after);
  }
}

TEST_F(MoodQueueTest, SameMoodRequestLetsTheNewerFollowUpWin) {
  bare();
  showing("idle", 0);
  app->behaviour.want("done", std::make_pair(std::string("listen"), 1.0));
  app->behaviour.want("done", std::make_pair(std::string("think"), 3.0));
  ASSERT_EQ(app->behaviour.queue().size(), 1u);
  EXPECT_EQ(app->behaviour.queue().entries().front().next, std::make_pair(std::string("think"), 3.0));
  expectShownAt("done", 2.5);
  expectShownAt("think", 5.5);
}

TEST_F(MoodQueueTest, FourQuickRequestsLeaveWalkTalkDone) {
  bare();
  showing("idle", 1.0);  // still within its 2.5 s
  for (const char* m : {"walk", "fetch", "talk", "done"}) app->behaviour.want(m);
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
  app->behaviour.want("done", std::make_pair(std::string("listen"), 3.6));
  EXPECT_EQ(app->behaviour.mood(), "done");
  EXPECT_TRUE(app->behaviour.followUpPending());
  // listen is asked for at 3.6 s; done's 2.5 s are over, so it shows at once.
  expectShownAt("listen", 3.6);
  EXPECT_FALSE(app->behaviour.followUpPending());
  EXPECT_TRUE(app->behaviour.queue().empty());
}

TEST_F(MoodQueueTest, ARequestBeforeTheFollowUpCancelsIt) {
  bare();
  showing("idle", 60);
  app->behaviour.want("done", std::make_pair(std::string("listen"), 3.6));
  at(3.0);
  app->behaviour.want("think");
  EXPECT_FALSE(app->behaviour.followUpPending());
  EXPECT_EQ(app->behaviour.mood(), "think");
  at(30);
  EXPECT_EQ(app->behaviour.mood(), "think");
  EXPECT_EQ(moodCalls(), (std::vector<std::string>{moodCall("done"), moodCall("think")}));
}

TEST_F(MoodQueueTest, AFollowUpIsDroppedWhenMoreIsQueued) {
  bare();
  showing("idle", 1.0);
  app->behaviour.want("done", std::make_pair(std::string("listen"), 1.0));
  app->behaviour.want("walk");
  expectShownAt("done", 1.5);
  expectShownAt("walk", 4.0);
  at(30);
  EXPECT_EQ(app->behaviour.mood(), "walk");
}

TEST_F(MoodQueueTest, WantingTheShownMoodSendsNothingAndKeepsItsStart) {
  bare();
  showing("think", 1.0);
  Date since = app->behaviour.moodSince();
  app->behaviour.want("think");
  at(2.0);
  EXPECT_EQ(app->behaviour.moodSince(), since);
  EXPECT_TRUE(moodCalls().empty());
  EXPECT_TRUE(logLines().empty());
  // Had think restarted, listen would wait until 1.5 + 2.5 s.
  app->behaviour.want("listen");
  EXPECT_EQ(app->behaviour.mood(), "listen");
  EXPECT_EQ(app->behaviour.moodSince(), T(2.0));
}

TEST_F(MoodQueueTest, NowDiscardsTheQueueAndSkipsTheMinimumTime) {
  bare();
  showing("walk", 0.1);
  app->behaviour.want("think");
  app->behaviour.want("done", std::nullopt, true);
  EXPECT_EQ(app->behaviour.mood(), "done");
  EXPECT_TRUE(app->behaviour.queue().empty());
  EXPECT_FALSE(app->behaviour.applyPending());
}

TEST_F(MoodQueueTest, PlayShowsAtOnceAndPins) {
  bare();
  showing("walk", 0.2);
  app->behaviour.life().activityEnds = T(5);
  app->behaviour.play("talk", 2.6);
  EXPECT_EQ(app->behaviour.mood(), "talk");
  EXPECT_EQ(app->behaviour.moodSince(), T(0));
  EXPECT_EQ(app->behaviour.life().pinnedUntil, T(2.6));
  EXPECT_FALSE(app->behaviour.life().activityEnds);
  // Idle life leaves the pet alone while pinned, then settles.
  auto tick = clock().every(0.5, [this] { app->tick(); });
  at(2.5);
  EXPECT_EQ(app->behaviour.mood(), "talk");
  EXPECT_EQ(app->behaviour.life().pinnedUntil, T(2.6));
  at(3.0);
  EXPECT_FALSE(app->behaviour.life().pinnedUntil);
  EXPECT_EQ(app->behaviour.mood(), "idle");
  clock().cancel(tick);
}

TEST_F(MoodQueueTest, PlaySleepStartsANapInsteadOfPinning) {
  random->fractions = {0.0};
  bare();
  showing("idle", 60);
  app->follower.resume("listen", T(0));
  app->behaviour.play("sleep", 8);
  EXPECT_EQ(app->behaviour.mood(), "sleep");
  EXPECT_FALSE(app->behaviour.life().pinnedUntil);
  EXPECT_FALSE(app->follower.lastEvent());
  EXPECT_EQ(app->behaviour.life().napEnds, T(150));
  EXPECT_EQ(moodCalls(), (std::vector<std::string>{"nestkin.mood(\"sleep\"); nestkin.fps(12)"}));
}

TEST_F(MoodQueueTest, PlayDuringANapEndsIt) {
  bare();
  showing("sleep", 60);
  app->behaviour.life().napEnds = T(100);
  app->behaviour.life().awakeSince = T(-500);
  at(10);
  app->behaviour.play("fetch", 9.5);
  EXPECT_FALSE(app->behaviour.life().napEnds);
  EXPECT_EQ(app->behaviour.life().awakeSince, T(10));
  EXPECT_EQ(app->behaviour.mood(), "fetch");
  EXPECT_EQ(app->behaviour.life().pinnedUntil, T(19.5));
}

TEST_F(MoodQueueTest, MoodCallsWaitForTheReadyPage) {
  bare();
  app->loadStage();
  showing("idle", 60);
  app->behaviour.want("walk");
  EXPECT_TRUE(page().evaluated.empty());
  app->didReceiveScriptMessage(Json{{"type", "ready"}, {"ok", true}});
  EXPECT_EQ(calls(), (std::vector<std::string>{moodCall("walk"), moodCall("walk")}));
}

}  // namespace nk::test
