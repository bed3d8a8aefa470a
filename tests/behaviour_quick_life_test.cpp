// The program left alone: with --quick, two virtual minutes walk through idle, activities, a nap
// and a wake, and the diagnostic log shows it.
#include "life_support.h"

namespace nk::test {

class QuickLifeTest : public LifeTest {};

TEST_F(QuickLifeTest, TwoVirtualMinutesOfIdleActivitiesANapAndAWake) {
  const std::set<std::string> activityMoods = {"walk", "search", "listen", "think", "talk", "done", "fetch", "hello"};
  // Every draw at the bottom, the middle and the top of its range.
  for (double fraction : {0.0, 0.5, 0.999}) {
    SCOPED_TRACE(fraction);
    random->fractions.clear();
    random->fallback = fraction;
    fs::remove(globals().supportDir / "desktop.log");
    start({"--quick"});
    clock().advance(0);  // the offline rules compile and the stage loads
    page().post(Json{{"type", "ready"}, {"ok", true}});
    clock().advance(120);

    std::vector<std::string> moods;
    for (const auto& line : logLines()) {
      if (line.rfind("mood ", 0) == 0) moods.push_back(line.substr(5));
    }
    // idle, then at least one activity, then sleep, then idle again (the nap ended), then life goes on.
    auto idle = std::find(moods.begin(), moods.end(), "idle");
    ASSERT_NE(idle, moods.end());
    auto activity = std::find_if(idle, moods.end(), [&](const std::string& m) { return activityMoods.count(m) > 0; });
    ASSERT_NE(activity, moods.end());
    auto sleep = std::find(activity, moods.end(), "sleep");
    ASSERT_NE(sleep, moods.end());
    auto woke = std::find(sleep, moods.end(), "idle");
    ASSERT_NE(woke, moods.end());
    EXPECT_NE(std::find_if(woke, moods.end(), [&](const std::string& m) { return activityMoods.count(m) > 0; }),
              moods.end());
    // The page heard every change, after the ready handshake, in the same order.
    std::vector<std::string> sent;
    for (const auto& m : moods) sent.push_back(host::moodCall(m));
    auto calls = callsStarting("nestkin.mood(");
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), host::moodCall("hello"));
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 1, calls.end()), sent);
    app.reset();
  }
}

}  // namespace nk::test
