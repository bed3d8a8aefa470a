// End to end: the real Claude Code CLI with the plugin installed by the two setup commands,
// against a scripted model on 127.0.0.1, feeding a running pet.
#include <cstdlib>

#include "follow_support.h"

namespace nk::test {

namespace {

fs::path toolsBin() { return fs::path(NESTKIN_TESTS_DIR).parent_path() / "tools" / "node_modules" / ".bin"; }

bool onPath(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

bool waitFor(const std::function<bool()>& done, double seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// Positions of `wanted` in `lines`, in order; fails when one is missing or out of order.
::testing::AssertionResult inOrder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
  std::size_t at = 0;
  for (const auto& w : wanted) {
    while (at < lines.size() && lines[at].find(w) == std::string::npos) ++at;
    if (at == lines.size()) return ::testing::AssertionFailure() << "\"" << w << "\" missing or out of order";
    ++at;
  }
  return ::testing::AssertionSuccess();
}

class ClaudeCodeEndToEnd : public AppTest {};

TEST_F(ClaudeCodeEndToEnd, ThePetFollowsARealSession) {
  if (!fs::exists(toolsBin() / "claude") || !onPath("node")) FAIL() << "the Claude Code CLI is not set up: run ./nest";

  // Environment for everything below: nothing may reach beyond this machine. Requests that
  // ignore the base URL go to the model server as their proxy, which refuses and logs them.
  std::map<std::string, std::optional<std::string>> quiet = {
      {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
      {"DISABLE_AUTOUPDATER", "1"},
      {"DISABLE_TELEMETRY", "1"},
      {"DISABLE_ERROR_REPORTING", "1"},
      {"HTTPS_PROXY", "http://127.0.0.1:9"},
      {"HTTP_PROXY", "http://127.0.0.1:9"},
      {"https_proxy", "http://127.0.0.1:9"},
      {"http_proxy", "http://127.0.0.1:9"},
      {"NO_PROXY", "127.0.0.1,localhost"},
      {"no_proxy", "127.0.0.1,localhost"},
      {"ANTHROPIC_AUTH_TOKEN", std::nullopt},
      {"CLAUDE_CODE_OAUTH_TOKEN", std::nullopt},
      {"PATH", toolsBin().string() + ":" + std::getenv("PATH")},
  };
  fs::path scratch = home.root / "scratch";
  fs::create_directories(scratch);

  // The pet, running: it makes the support folder the plugin writes into.
  fs::path desktopLog = globals().supportDir / "desktop.log";
  Child pet({{NESTKIN_BINARY}, {{"NESTKIN_BACKEND", "headless"}}, "", home.root.string(), std::nullopt}, scratch);
  ASSERT_TRUE(waitFor([&] { return slurp(desktopLog).find("started with") != std::string::npos; }, 60))
      << slurp(desktopLog);

  // The scripted model: read a file, then answer.
  fs::path work = home.root / "project";
  fs::create_directories(work);
  spit(work / "note.txt", "The ball is under the sofa.\n");
  Json script = Json::array({{{"tool_use", {{"name", "Read"}, {"input", {{"file_path", (work / "note.txt").string()}}}}}},
                             {{"text", "The note says the ball is under the sofa."}}});
  spit(scratch / "script.json", script.dump());
  Child model({{"node", (fs::path(NESTKIN_TESTS_DIR) / "fixtures" / "model-server.js").string(),
                (scratch / "script.json").string(), "--stdin-lifetime"},
               quiet, "", "", std::nullopt},
              scratch, /*keepStdinOpen=*/true);
  ASSERT_TRUE(waitFor([&] { return model.out().find('\n') != std::string::npos; }, 60)) << model.err();
  std::string port = model.out().substr(0, model.out().find('\n'));
  quiet["ANTHROPIC_BASE_URL"] = "http://127.0.0.1:" + port;
  quiet["ANTHROPIC_API_KEY"] = "sk-ant-test-dummy";
  for (const char* proxy : {"HTTPS_PROXY", "HTTP_PROXY", "https_proxy", "http_proxy"}) quiet[proxy] = "http://127.0.0.1:" + port;

  // Install the plugin with exactly what "Copy Claude Code setup commands" puts on the clipboard.
  make();
  app->copySetup();
  std::string setup = backend->desktop().clipboard();
  auto commands = linesOf(setup);
  ASSERT_EQ(commands.size(), 2u) << setup;
  for (const auto& command : commands) {
    ChildRun r = runChild({{"/bin/sh", "-c", command}, quiet, "", home.root.string(), std::nullopt}, scratch, 180);
    ASSERT_EQ(r.status, 0) << command << "\n" << r.out << r.err;
  }

  ChildRun session = runChild({{"claude", "-p", "What does note.txt say?", "--allowedTools", "Read"},
                               quiet, "", work.string(), std::nullopt},
                              scratch, 300);
  ASSERT_TRUE(session.exited);
  EXPECT_EQ(session.status, 0) << session.out << session.err << "\nmodel server:\n" << model.err();
  EXPECT_NE(session.out.find("under the sofa"), std::string::npos) << session.out;
  EXPECT_NE(model.err().find("turn 1"), std::string::npos) << "the tool result came back to the model";
  EXPECT_EQ(model.err().find("CONNECT"), std::string::npos) << "a request tried to leave:\n" << model.err();

  // The hook log: the session's events, in order, one valid line each.
  std::vector<std::pair<std::string, std::string>> events;
  for (const auto& l : linesOf(slurp(globals().moodLog))) {
    Json j = Json::parse(l, nullptr, false);
    ASSERT_TRUE(j.is_object()) << l;
    ASSERT_TRUE(j["at"].is_number()) << l;
    std::string tool = j.value("tool", std::string());
    events.emplace_back(j.value("event", std::string()) + (tool.empty() ? "" : " " + tool), j.value("mood", std::string()));
  }
  std::vector<std::pair<std::string, std::string>> expected = {{"SessionStart", "hello"},
                                                               {"UserPromptSubmit", "think"},
                                                               {"PreToolUse Read", "search"},
                                                               {"Stop", "done"},
                                                               {"SessionEnd", "sleep"}};
  EXPECT_EQ(events, expected) << slurp(globals().moodLog);

  // The running pet followed along.
  std::vector<std::string> followed = {"claude code SessionStart -> hello", "claude code UserPromptSubmit -> think",
                                       "claude code PreToolUse Read -> search", "claude code Stop -> done",
                                       "claude code SessionEnd -> sleep"};
  EXPECT_TRUE(waitFor([&] { return slurp(desktopLog).find(followed.back()) != std::string::npos; }, 60));
  auto petLog = linesOf(slurp(desktopLog));
  EXPECT_TRUE(inOrder(petLog, followed)) << slurp(desktopLog);
  // Once the mood queue shows moods in the log, the session ends with the pet asleep.
  if (slurp(desktopLog).find(" mood ") != std::string::npos) {
    EXPECT_TRUE(waitFor(
        [&] { return inOrder(linesOf(slurp(desktopLog)), {"claude code SessionEnd -> sleep", " mood sleep"}); }, 60))
        << slurp(desktopLog);
  }

  pet.stop();
  model.stop();
}

}  // namespace

}  // namespace nk::test
