// End to end: the real Claude Code CLI with the plugin installed by the two setup commands,
// against a scripted model on 127.0.0.1, feeding a running pet.
#include <cstdlib>

#include "follow_support.h"

namespace nk::test {

namespace {

class ClaudeCodeEndToEnd : public AppTest {};

TEST_F(ClaudeCodeEndToEnd, ThePetFollowsARealSession) {
  if (!fs::exists(agentBin() / "claude") || !commandFound("node")) FAIL() << "the Claude Code CLI is not set up: run ./nest";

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
      {"PATH", agentBin().string() + ":" + std::getenv("PATH")},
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
  ScriptedModel model(scratch, script);
  ASSERT_TRUE(model.ok()) << model.requests();
  quiet["ANTHROPIC_BASE_URL"] = model.url();
  quiet["ANTHROPIC_API_KEY"] = "sk-ant-test-dummy";
  model.route(quiet);

  // Install the plugin with exactly what "Copy Claude Code setup commands" puts on the clipboard.
  make();
  app->follower.copySetup("claude");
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
  EXPECT_EQ(session.status, 0) << session.out << session.err << "\nmodel server:\n" << model.requests();
  EXPECT_NE(session.out.find("under the sofa"), std::string::npos) << session.out;
  EXPECT_NE(model.requests().find("turn 1"), std::string::npos) << "the tool result came back to the model";
  EXPECT_EQ(model.requests().find("CONNECT"), std::string::npos) << "a request tried to leave:\n" << model.requests();

  // The hook log: the session's events, in order, one valid line each.
  std::vector<std::pair<std::string, std::string>> events;
  for (const auto& l : linesOf(slurp(globals().moodLog))) {
    Json j = Json::parse(l, nullptr, false);
    ASSERT_TRUE(j.is_object()) << l;
    ASSERT_TRUE(j["at"].is_number()) << l;
    std::string tool = j.value("tool", std::string());
    events.emplace_back(j.value("event", std::string()) + (tool.empty() ? "" : " " + tool), j.value("mood", std::string()));
  }
  // A tool's line names the tool; its mood is the pet's to pick.
  std::vector<std::pair<std::string, std::string>> expected = {{"SessionStart", "hello"},
                                                               {"UserPromptSubmit", "think"},
                                                               {"PreToolUse Read", ""},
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
