// Chatter lines by the local hour, and the bag of twelve.
#include <cstdlib>
#include <ctime>
#include <set>

#include "life_support.h"

namespace nk::test {

namespace {
const char* morning = "Good morning! Big day today?";
const char* lunch = "Is it lunch time? It feels like lunch time.";
const char* afternoon = "Afternoon slump? Get up and walk around with me.";
const char* dinner = "Don't forget dinner. I never forget dinner.";
const char* late = "It's late! Bedtime soon? I'm already yawning.";
}  // namespace

// Sets the time zone for the test and restores it afterwards.
class ChatterTest : public LifeTest {
 protected:
  std::optional<std::string> savedTz;
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) savedTz = tz;
    zone("UTC");
    LifeTest::SetUp();
  }
  void TearDown() override {
    LifeTest::TearDown();
    if (savedTz) setenv("TZ", savedTz->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  void zone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  // Seconds from the fixed start (12:30 UTC) to hh:mm on the next day.
  double untilNextDay(int hh, int mm) { return 11.5 * 3600 + hh * 3600 + mm * 60; }
};

TEST_F(ChatterTest, FirstLineAfterStartUpIsTheTimeOfDayOne) {
  bare();
  EXPECT_EQ(app->behaviour.nextLine(), lunch);  // 12:30
  EXPECT_EQ(app->behaviour.chatter().timeLineAt, T(0));
  at(60);
  std::string second = app->behaviour.nextLine();
  EXPECT_NE(std::find(Chatter::lines.begin(), Chatter::lines.end(), second), Chatter::lines.end());
}

TEST_F(ChatterTest, TimeOfDayLineByTheLocalHour) {
  struct Case {
    int hh, mm;
    const char* line;
  } cases[] = {
      {0, 0, late},      {4, 59, late},        {5, 0, morning},       {10, 59, morning},
      {11, 0, lunch},    {13, 59, lunch},      {14, 0, afternoon},    {16, 59, afternoon},
      {17, 0, dinner},   {21, 59, dinner},     {22, 0, late},         {23, 59, late},
  };
  bare();
  double last = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.hh) + ":" + std::to_string(c.mm));
    double when = untilNextDay(c.hh, c.mm);
    ASSERT_GE(when, last);
    last = when;
    at(when);
    app->behaviour.chatter().timeLineAt = distantPast;  // more than 30 minutes since the last one
    EXPECT_EQ(app->behaviour.nextLine(), c.line);
    EXPECT_EQ(app->behaviour.chatter().timeLineAt, T(when));
  }
}

TEST_F(ChatterTest, TheHourIsTheUsersOwn) {
  struct Case {
    const char* tz;
    const char* line;
  } cases[] = {
      {"UTC", lunch},      // 12:30
      {"JST-9", dinner},   // 21:30
      {"EST5", morning},   // 07:30
      {"XXX+8", late},     // 04:30
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    zone(c.tz);
    bare();
    EXPECT_EQ(app->behaviour.nextLine(), c.line);
  }
}

TEST_F(ChatterTest, TheBagSaysEveryLineOncePerCycle) {
  bare();
  app->behaviour.nextLine();  // the time-of-day line
  std::vector<std::string> said;
  for (int i = 0; i < 12; ++i) {
    at(60 + i * 60);
    said.push_back(app->behaviour.nextLine());
  }
  EXPECT_EQ(std::set<std::string>(said.begin(), said.end()),
            std::set<std::string>(Chatter::lines.begin(), Chatter::lines.end()));
  EXPECT_TRUE(app->behaviour.chatter().lineBag.empty());
  at(1000);
  std::string thirteenth = app->behaviour.nextLine();
  EXPECT_EQ(app->behaviour.chatter().lineBag.size(), 11u);  // a new cycle
  EXPECT_NE(std::find(Chatter::lines.begin(), Chatter::lines.end(), thirteenth), Chatter::lines.end());
}

TEST_F(ChatterTest, TheShuffleDrawsThroughTheRandomSource) {
  // Every draw picks index 0; the bag is said from its end.
  bare();
  app->behaviour.chatter().timeLineAt = T(0);
  random->fractions.assign(11, 0.0);
  std::vector<std::string> said;
  for (int i = 0; i < 12; ++i) said.push_back(app->behaviour.nextLine());
  std::vector<std::string> expected;
  std::vector<std::string> bag = Chatter::lines;
  for (std::size_t i = bag.size() - 1; i > 0; --i) std::swap(bag[i], bag[0]);
  for (auto it = bag.rbegin(); it != bag.rend(); ++it) expected.push_back(*it);
  EXPECT_EQ(said, expected);
}

TEST_F(ChatterTest, ThirtyMinutesExactlyStillDrawsFromTheBag) {
  struct Case {
    double after;
    bool timeLine;
  } cases[] = {{1800.0, false}, {1800.000001, true}, {3600.0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.after);
    bare();
    app->behaviour.chatter().timeLineAt = T(0);
    at(c.after);
    std::string line = app->behaviour.nextLine();
    EXPECT_EQ(line == lunch || line == afternoon, c.timeLine);
    EXPECT_EQ(app->behaviour.chatter().timeLineAt, c.timeLine ? T(c.after) : T(0));
  }
}

}  // namespace nk::test
