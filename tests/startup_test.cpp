#include <atomic>
#include <thread>

#include "support.h"
#include "base/log.h"

namespace nk::test {

class StartupTest : public AppTest {
 protected:
  fs::path resourcesFolder() override {
    auto res = home.root / "res";
    makePet(res / "pets" / "pebble", R"({"name":"Pebble"})");
    makePet(res / "pets" / "otter", R"({"name":"Otter"})");
    spit(res / "stage.html", "<html></html>");
    spit(res / "three.min.js", "var THREE = {};");
    return res;
  }
};

TEST_F(StartupTest, ChoosesThePet) {
  struct Case {
    std::vector<std::string> args;
    const char* setting;
    const char* expected;
  } cases[] = {
      {{}, nullptr, "pebble"},
      {{}, "otter", "otter"},
      {{"--pet", "otter"}, "pebble", "otter"},
      {{"--pet", "ghost"}, "otter", "pebble"},
      {{"--pet"}, "otter", "otter"},
      {{}, "deleted", "pebble"},
  };
  for (const auto& c : cases) {
    app.reset();
    Settings s(globals().configDir / "settings.json");
    if (c.setting) s.set("pet", c.setting);
    else s.remove("pet");
    Nestkin& n = start(c.args);
    ASSERT_TRUE(n.pet());
    EXPECT_EQ(n.pet()->id, c.expected);
    EXPECT_EQ(n.defaults.string("pet"), c.setting ? std::optional<std::string>(c.setting) : std::nullopt);
  }
}

TEST_F(StartupTest, LogsTheStartAndOpensTheWindowAtTheDefaultPlace) {
  Nestkin& n = start();
  EXPECT_TRUE(fs::is_directory(globals().userPetsDir));
  EXPECT_EQ(n.window.panel()->frame(), (Rect{{1920 - 360 - 24, 0}, {360, 270}}));
  EXPECT_FALSE(n.window.panel()->visible());  // shown once the stage is loaded
  clock().advance(0);
  EXPECT_TRUE(n.window.panel()->visible());
  EXPECT_TRUE(n.page.offline());
  auto lines = logLines();
  // (After a note on how the hook log is followed: the test backend watches no files.)
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "hook log: not watched, looked at four times a second");
  EXPECT_EQ(lines[1], "started with Pebble (2 pets) at {{1536, 0}, {360, 270}}");
}

TEST_F(StartupTest, QuickPaceShortensTheAwakeTime) {
  random->fractions = {0.0};
  EXPECT_DOUBLE_EQ(start({"--quick"}).behaviour.life().napAfter, 24.0);
  EXPECT_DOUBLE_EQ(app->pace(), 0.1);
  app.reset();
  random->fractions = {1.0};
  EXPECT_DOUBLE_EQ(start().behaviour.life().napAfter, 420.0);
  EXPECT_DOUBLE_EQ(app->pace(), 1.0);
}

TEST_F(StartupTest, StoredOriginIsUsedOnlyNearAScreen) {
  struct Case {
    const char* origin;
    std::vector<std::string> args;
    Point expected;
  } cases[] = {
      {"{-50, 300}", {}, {-50, 300}},
      {"{-150, 300}", {}, {1536, 0}},
      {"{700, 400}", {"--shoot"}, {1536, 0}},
      {"nonsense", {}, {0, 0}},
  };
  for (const auto& c : cases) {
    app.reset();
    Settings(globals().configDir / "settings.json").set("origin", c.origin);
    Nestkin& n = start(c.args);
    EXPECT_EQ(n.window.panel()->frame().origin, c.expected) << c.origin;
  }
}

TEST_F(StartupTest, NoScreensFallsBackToAFixedArea) {
  backend->screenKnobs().list.clear();
  EXPECT_EQ(start().window.panel()->frame().origin, (Point{1440 - 360 - 24, 0}));
}

TEST_F(StartupTest, HiddenStaysHiddenExceptForAMoodSheet) {
  Settings(globals().configDir / "settings.json").set("hidden", true);
  start();
  clock().advance(1);
  EXPECT_FALSE(app->window.panel()->visible());
  app.reset();
  start({"--shoot"});
  clock().advance(0);
  EXPECT_TRUE(app->window.panel()->visible());
}

TEST_F(StartupTest, FailedRulesStillLoadTheStage) {
  backend->ruleError = "bad rules";
  Nestkin& n = start();
  clock().advance(0);
  EXPECT_FALSE(n.page.offline());
  EXPECT_TRUE(n.window.panel()->visible());
  auto lines = logLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "offline rules: bad rules"), 1);
}

TEST_F(StartupTest, OfflineRulesAreTheExactList) {
  start();
  ASSERT_EQ(page().compiledRules.size(), 1u);
  EXPECT_EQ(page().compiledRules[0],
            R"([{"trigger":{"url-filter":"^https?:"},"action":{"type":"block"}},)"
            R"({"trigger":{"url-filter":"^wss?:"},"action":{"type":"block"}},)"
            R"({"trigger":{"url-filter":"^file:"},"action":{"type":"block"}}])");
}

TEST_F(StartupTest, ArgLooksAtTheFollowingArgument) {
  Nestkin& n = make({"--ask", "what now?", "--pet"});
  EXPECT_EQ(n.options.ask, "what now?");
  EXPECT_FALSE(n.options.pet);
  EXPECT_FALSE(n.options.add);
}

class EmptyCatalogueTest : public AppTest {
 protected:
  fs::path resourcesFolder() override {
    fs::create_directories(home.root / "empty" / "pets");
    return home.root / "empty";
  }
};

TEST_F(EmptyCatalogueTest, EndsWithOneLine) {
  Nestkin& n = start();
  EXPECT_TRUE(n.quitting);
  EXPECT_EQ(logLines(), (std::vector<std::string>{"no pets found"}));
  EXPECT_FALSE(n.window.panel());
}

TEST_F(StartupTest, AnUnknownPetIsReportedWithThePetsThereAre) {
  Nestkin& n = start({"--pet", "ghost\nforged"});
  ASSERT_TRUE(n.pet());
  EXPECT_EQ(n.pet()->id, "pebble");
  auto lines = logLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "pet not found: ghost forged (the pets are otter, pebble); starting with Pebble"),
            lines.end())
      << logText();
}

// Finished background work does not pile up: its threads are joined and let go.
TEST_F(StartupTest, FinishedBackgroundThreadsAreLetGo) {
  Nestkin& n = make();
  std::atomic<int> done{0};
  for (int i = 0; i < 40; ++i) n.inBackground([&done] { ++done; });
  for (int i = 0; i < 2000 && done < 40; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(done, 40);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  n.inBackground([] {});
  EXPECT_LE(n.backgroundThreads(), 2u);
}

}  // namespace nk::test
