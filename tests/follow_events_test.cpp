// Hook events to moods, the follow-along switch and the setup commands.
#include "follow_support.h"

namespace nk::test {

namespace {

class FollowEvents : public AppTest {
 protected:
  std::vector<std::string> claudeLines() {
    std::vector<std::string> out;
    for (auto& l : logLines())
      if (l.rfind("claude code ", 0) == 0) out.push_back(l);
    return out;
  }
};

TEST_F(FollowEvents, EachEventIsLoggedAndTakesOverThePet) {
  struct Case {
    const char* name;
    Json event;
    std::optional<std::string> logged;  // nothing: ignored entirely
    std::string claudeMood;             // afterwards (it starts as "walk")
    bool following;                     // an agent is followed afterwards
  };
  std::vector<Case> cases = {
      {"event and tool", {{"mood", "think"}, {"event", "E"}, {"tool", "T"}}, "claude code E T -> think", "think", true},
      {"no event, no tool", {{"mood", "search"}}, "claude code ? -> search", "search", true},
      {"empty tool", {{"mood", "walk"}, {"event", "E"}, {"tool", ""}}, "claude code E -> walk", "walk", true},
      {"names that are not strings", {{"mood", "fetch"}, {"event", 42}, {"tool", {1}}}, "claude code ? -> fetch", "fetch",
       true},
      {"done", {{"mood", "done"}, {"event", "Stop"}}, "claude code Stop -> done", "listen", true},
      {"hello", {{"mood", "hello"}, {"event", "SessionStart"}}, "claude code SessionStart -> hello", "listen", true},
      {"sleep", {{"mood", "sleep"}, {"event", "SessionEnd"}}, "claude code SessionEnd -> sleep", "walk", false},
      {"control characters stay on one log line",
       {{"mood", "listen"}, {"event", "E\nF"}, {"tool", "T\x01\x7f"}},
       "claude code E\xEF\xBF\xBD" "F T\xEF\xBF\xBD\xEF\xBF\xBD -> listen", "listen", true},
      {"a capital letter", {{"mood", "Think"}, {"event", "E"}}, std::nullopt, "walk", true},
      {"not a mood", {{"mood", "dance"}}, std::nullopt, "walk", true},
      {"a number", {{"mood", 3}}, std::nullopt, "walk", true},
      {"no mood", {{"event", "E"}, {"tool", "T"}}, std::nullopt, "walk", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome caseHome;
    SetUp();
    start();
    Date earlier = addSeconds(app->now(), -100);
    app->follower.resume("walk", earlier);
    app->behaviour.life().pinnedUntil = addSeconds(app->now(), 2.6);
    app->behaviour.life().activityEnds = addSeconds(app->now(), 5);
    std::size_t before = logLines().size();
    app->follower.hook(c.event, app->now());
    auto lines = logLines();
    EXPECT_EQ(app->follower.mood(), c.claudeMood);
    if (!c.logged) {
      EXPECT_EQ(lines.size(), before) << "ignored events log nothing";
      EXPECT_EQ(app->follower.lastEvent(), earlier);
      EXPECT_TRUE(app->behaviour.life().pinnedUntil.has_value());
      EXPECT_TRUE(app->behaviour.life().activityEnds.has_value());
    } else {
      EXPECT_EQ(claudeLines(), (std::vector<std::string>{*c.logged}));
      EXPECT_FALSE(app->behaviour.life().pinnedUntil.has_value()) << "the agent's mood overrides a pin";
      if (c.following) {
        EXPECT_EQ(app->follower.lastEvent(), app->now());
      } else {
        EXPECT_FALSE(app->follower.lastEvent().has_value());
      }
    }
    TearDown();
  }
}

TEST_F(FollowEvents, DoneCheersThenListens) {
  start();
  clock().advance(2.6);  // past the greeting's minimum time
  app->follower.hook({{"mood", "done"}, {"event", "Stop"}}, app->now());
  clock().advance(0.1);
  EXPECT_EQ(app->behaviour.mood(), "done");
  clock().advance(3.4);
  EXPECT_EQ(app->behaviour.mood(), "done");
  clock().advance(0.3);
  EXPECT_EQ(app->behaviour.mood(), "listen");
}

TEST_F(FollowEvents, ToggleSwitchesFollowingOffAndOn) {
  struct Case {
    const char* name;
    std::optional<Json> stored;  // the setting before the first toggle
  };
  for (const Case& c : std::vector<Case>{{"missing", std::nullopt}, {"true", true}, {"not a boolean", "no"}}) {
    SCOPED_TRACE(c.name);
    TempHome caseHome;
    SetUp();
    start();
    if (c.stored && c.stored->is_boolean()) app->defaults.set("reactToClaude", c.stored->get<bool>());
    if (c.stored && c.stored->is_string()) app->defaults.set("reactToClaude", c.stored->get<std::string>());
    app->follower.hook({{"mood", "think"}, {"event", "UserPromptSubmit"}}, app->now());
    ASSERT_TRUE(app->follower.lastEvent().has_value());

    app->toggleClaude();
    EXPECT_EQ(app->defaults.boolean("reactToClaude"), false);
    EXPECT_FALSE(app->reactToClaude());
    EXPECT_FALSE(app->follower.lastEvent().has_value()) << "following ends at once";
    EXPECT_EQ(app->follower.mood(), "think") << "left for the next time";

    app->toggleClaude();
    EXPECT_EQ(app->defaults.boolean("reactToClaude"), true);
    EXPECT_FALSE(app->follower.lastEvent().has_value()) << "switching on brings nothing back until the next event";
    TearDown();
  }
}

std::string setupText(const fs::path& resources) {
  return "claude plugin marketplace add \"" + (resources / "claude-plugin").string() +
         "\"\nclaude plugin install nestkin-desktop@nestkin-desktop\n";
}

TEST_F(FollowEvents, CopySetupPutsTheTwoCommandsOnTheClipboard) {
  start();
  app->toggleClaude();  // works whether or not following is on
  std::size_t logged = logLines().size();
  app->follower.copySetup("claude");
  EXPECT_EQ(backend->desktop().clipboard(), setupText(globals().resources));
  EXPECT_TRUE(fs::is_directory(globals().resources / "claude-plugin"));
  EXPECT_EQ(logLines().size(), logged) << "nothing else happens";
}

// A resources folder whose path a shell would otherwise take apart.
class FollowOddResources : public AppTest {
 protected:
  fs::path resourcesFolder() override {
    fs::path r = home.root / "odd \"$(touch pwned)\" `touch pwned` \\ $HOME";
    fs::create_directories(r / "pets");
    return r;
  }
};

TEST_F(FollowOddResources, CopySetupQuotesThePathForTheShell) {
  make();
  app->follower.copySetup("claude");
  std::string text = backend->desktop().clipboard();
  std::string first = text.substr(0, text.find('\n'));
  // Run the pasted line with a stand-in for claude that prints its fourth argument.
  fs::path work = home.root / "work";
  fs::create_directories(work);
  ChildRun r = runChild({{"/bin/sh", "-c", "claude() { printf '%s' \"$4\"; }\n" + first}, {}, "", work.string(), std::nullopt},
                        home.root);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, (globals().resources / "claude-plugin").string());
  EXPECT_FALSE(fs::exists(work / "pwned"));
  EXPECT_EQ(text.substr(text.find('\n')), "\nclaude plugin install nestkin-desktop@nestkin-desktop\n");
}

}  // namespace

}  // namespace nk::test
