// The real Claude Code, run by the helper, against the scripted model server on 127.0.0.1: it
// reads a file of the work folder, answers with a fact to remember, and the next question
// continues the same conversation.
#include "helper_support.h"
#include "model_server.h"

namespace nk::test {

namespace {

class ClaudeCodeHelper : public HelperTest {
 protected:
  // The real Claude Code in the test home: no traffic but the model server's, no stored login.
  void quietClaudeCode() {
    for (const char* v : {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "DISABLE_AUTOUPDATER", "DISABLE_TELEMETRY",
                          "DISABLE_ERROR_REPORTING"})
      fake(v, "1");
    unsetenv("ANTHROPIC_AUTH_TOKEN");
    unsetenv("CLAUDE_CODE_OAUTH_TOKEN");
    fs::create_directories(home.root / ".local" / "bin");
    fs::create_symlink(npmBin("claude"), home.root / ".local" / "bin" / "claude");
  }
};

}  // namespace

TEST_F(ClaudeCodeHelper, AskReadAnswerRememberAndResume) {
  if (!fs::exists(npmBin("claude")) || !onPath("node")) FAIL() << "Claude Code is not set up: run ./nest";
  isolateNetwork();

  fs::path work = home.root / "Documents";
  fs::create_directories(work);
  spit(work / "notes.md", "Buy milk.\n");
  Json script = Json::array(
      {{{"tool_use", {{"name", "Read"}, {"input", {{"file_path", (work / "notes.md").string()}}}}}},
       {{"text", "Your notes say **buy milk**.\nREMEMBER: keeps a shopping list in notes.md"}, {"delay", 4}}});
  spit(home.root / "script.json", script.dump());
  ModelServer model(home.root / "script.json");
  std::string port = model.port();
  ASSERT_FALSE(port.empty()) << model.requests();

  // The agent inherits this environment: the model server is its API and its only way out.
  for (const auto& [name, value] : model.agentEnvironment()) fake(name, value);
  quietClaudeCode();

  bare();
  app->ask("What do my notes say?", false);
  auto task = app->helper.asking();
  ASSERT_TRUE(task);
  int pgid = task->pid();
  ASSERT_TRUE(liveUntil([&] { return app->helper.gotAnswer(); }, 240)) << model.requests() << logText();
  ASSERT_TRUE(finish(task, 120));
  EXPECT_TRUE(groupGone(pgid));

  auto s = says();
  auto has = [&](const std::string& call) { return std::find(s.begin(), s.end(), call) != s.end(); };
  EXPECT_TRUE(has(host::sayCall("On it!", 60000)));
  EXPECT_TRUE(has(host::sayCall("Reading notes.md…", 60000))) << testing::PrintToString(s);
  EXPECT_EQ(s.back(), host::sayCall("Your notes say buy milk.", 7000)) << testing::PrintToString(s) << logText();
  std::vector<std::string> moods;
  for (const auto& c : page().evaluated) {
    if (c.rfind("nestkin.mood(", 0) == 0) moods.push_back(c);
  }
  EXPECT_NE(std::find(moods.begin(), moods.end(), host::moodCall("search")), moods.end()) << "search while reading";
  EXPECT_EQ(moods.back(), host::moodCall("done"));

  EXPECT_EQ(app->memory.memories(), (std::vector<std::string>{"- keeps a shopping list in notes.md"}));
  EXPECT_EQ(slurp(app->memory.recentFile()), "You: What do my notes say?\nPebble: Your notes say **buy milk**.\n");
  auto session = app->defaults.string("session");
  ASSERT_TRUE(session);
  EXPECT_EQ(app->defaults.string("sessionFolder"), work.string());
  EXPECT_NE(model.requests().find("turn 1"), std::string::npos) << "the file's text went back to the model";

  // The next question continues the conversation: the model sees the earlier turns.
  app->ask("And what else?", false);
  task = app->helper.asking();
  ASSERT_TRUE(task);
  ASSERT_TRUE(waitUntil([&] { return app->helper.gotAnswer(); }, 240)) << model.requests() << logText();
  ASSERT_TRUE(finish(task, 120));
  EXPECT_NE(model.requests().find("turn 2"), std::string::npos) << model.requests();
  EXPECT_EQ(model.requests().find("CONNECT"), std::string::npos) << "a request tried to leave:\n" << model.requests();
  for (const auto& line : logLines()) {
    EXPECT_EQ(line.find("notes say?"), std::string::npos) << line;
    EXPECT_EQ(line.find("sk-ant-test"), std::string::npos) << line;
  }
}

// The real Claude Code exits with status 143 after SIGTERM rather than dying by it: a task this
// program ended (from the menu, at the time limit, or for a newer question) is still no failure.
TEST_F(ClaudeCodeHelper, AStoppedTaskIsNeverAFailure) {
  if (!fs::exists(npmBin("claude")) || !onPath("node")) FAIL() << "Claude Code is not set up: run ./nest";
  isolateNetwork();
  // A model that takes its time: the agent is waiting for it when it is stopped.
  spit(home.root / "script.json", Json::array({{{"text", "Too late."}, {"delay", 600}}}).dump());
  ModelServer model(home.root / "script.json");
  std::string port = model.port();
  ASSERT_FALSE(port.empty()) << model.requests();
  for (const auto& [name, value] : model.agentEnvironment()) fake(name, value);
  quietClaudeCode();

  enum class How { menu, limit, replaced };
  for (How how : {How::menu, How::limit, How::replaced}) {
    SCOPED_TRACE(how == How::menu ? "menu" : how == How::limit ? "limit" : "replaced");
    bare();
    // Requests of the agent's own loop (side questions get no turn).
    auto asked = [&] {
      std::string r = model.requests();
      std::size_t count = 0;
      for (auto at = r.find("/v1/messages turn "); at != std::string::npos; at = r.find("/v1/messages turn ", at + 1))
        ++count;
      return count;
    };
    auto waiting = [&](std::size_t n) { return asked() >= n; };
    std::size_t seen = asked();
    app->ask("What's the weather like?", false);
    auto task = app->helper.asking();
    ASSERT_TRUE(task);
    int pgid = task->pid();
    ASSERT_TRUE(liveUntil([&] { return waiting(seen + 1); }, 240)) << model.requests() << logText();
    std::shared_ptr<platform::ChildProcess> second;
    if (how == How::menu) app->stopTask();
    if (how == How::limit) clock().advance(900.0);
    if (how == How::replaced) {
      app->ask("And tomorrow?", false);
      second = app->helper.asking();
      ASSERT_TRUE(second);
    }
    ASSERT_TRUE(finish(task, 120));
    if (second) {
      ASSERT_TRUE(liveUntil([&] { return waiting(seen + 2); }, 240)) << model.requests() << logText();
      app->stopTask();
      ASSERT_TRUE(finish(second, 120));
    }
    EXPECT_TRUE(groupGone(pgid));
    std::string log = logText();
    EXPECT_EQ(log.find("helper ended without an answer"), std::string::npos) << log;
    EXPECT_NE(log.find("helper stopped"), std::string::npos) << log;
    auto s = says();
    EXPECT_EQ(std::count(s.begin(), s.end(), host::sayCall("I couldn't reach Claude just then. Try again in a minute?", 7000)),
              0);
    if (how != How::limit) {
      EXPECT_EQ(s.back(), host::sayCall("OK, I stopped.", 3000));
    } else {
      EXPECT_EQ(s.back(), host::sayCall("I stopped: that took longer than 15 minutes. Try asking for a smaller piece of "
                                        "it?",
                                        7000));
    }
    app.reset();
    spit(globals().supportDir / "desktop.log", "");
  }
}

}  // namespace nk::test
