// End to end: the real Codex and Gemini CLIs, connected with the commands `nestkin --setup` prints,
// each in its own project at the same time, feeding a running pet. Their model is a server on
// 127.0.0.1 that never answers, so each session stays where it asked its model; the events up to
// there come from the CLIs themselves.
#include <cstdlib>

#include "follow/agents.h"
#include "follow_support.h"

namespace nk::test {

namespace {

fs::path toolsBin() { return fs::path(NESTKIN_TESTS_DIR).parent_path() / "tools" / "node_modules" / ".bin"; }

bool waitFor(const std::function<bool()>& done, double seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

::testing::AssertionResult inOrder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
  std::size_t at = 0;
  for (const auto& w : wanted) {
    while (at < lines.size() && lines[at].find(w) == std::string::npos) ++at;
    if (at == lines.size()) return ::testing::AssertionFailure() << "\"" << w << "\" missing or out of order";
    ++at;
  }
  return ::testing::AssertionSuccess();
}

class AgentsEndToEnd : public AppTest {};

TEST_F(AgentsEndToEnd, ThePetFollowsCodexAndGeminiAtOnce) {
  if (!fs::exists(toolsBin() / "codex") || !fs::exists(toolsBin() / "gemini") ||
      std::system("command -v node >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "the Codex and Gemini CLIs are not set up";
  fs::path scratch = home.root / "scratch";
  fs::create_directories(scratch);

  // The model that never answers; it is also every CLI's proxy, so nothing leaves the machine.
  Child model({{"node", (fs::path(NESTKIN_TESTS_DIR) / "fixtures" / "model-server.js").string(), "--hold",
                "--stdin-lifetime"},
               {}, "", "", std::nullopt},
              scratch, /*keepStdinOpen=*/true);
  ASSERT_TRUE(waitFor([&] { return model.out().find('\n') != std::string::npos; }, 60)) << model.err();
  std::string url = "http://127.0.0.1:" + model.out().substr(0, model.out().find('\n'));
  std::map<std::string, std::optional<std::string>> env = {
      {"HOME", home.root.string()},
      {"CODEX_HOME", (home.root / ".codex").string()},
      {"GEMINI_CLI_HOME", std::nullopt},
      {"XDG_DATA_HOME", std::nullopt},
      {"HTTPS_PROXY", url}, {"HTTP_PROXY", url}, {"https_proxy", url}, {"http_proxy", url},
      {"NO_PROXY", "127.0.0.1,localhost"}, {"no_proxy", "127.0.0.1,localhost"},
      {"OPENAI_API_KEY", std::nullopt}, {"GOOGLE_API_KEY", std::nullopt},
      {"PATH", toolsBin().string() + ":" + std::getenv("PATH")},
  };

  // The pet, running: it makes the support folder the hooks write into.
  fs::path desktopLog = home.root / ".local/share/Nestkin/desktop.log";
  auto petEnv = env;
  petEnv["NESTKIN_BACKEND"] = "headless";
  Child pet({{NESTKIN_BINARY}, petEnv, "", home.root.string(), std::nullopt}, scratch);
  ASSERT_TRUE(waitFor([&] { return slurp(desktopLog).find("started with") != std::string::npos; }, 60))
      << slurp(desktopLog);

  // The person's own Gemini CLI settings, which connecting must keep.
  fs::create_directories(home.root / ".gemini");
  spit(home.root / ".gemini/settings.json", R"({"security": {"auth": {"selectedType": "gemini-api-key"}}})");

  // Connect both with exactly what --setup prints (while the pet runs), twice over.
  for (std::string agent : {"codex", "gemini"}) {
    SCOPED_TRACE(agent);
    ChildRun setup = runChild({{NESTKIN_BINARY, "--setup", agent}, env, "", home.root.string(), std::nullopt}, scratch);
    ASSERT_EQ(setup.status, 0) << setup.err;
    ASSERT_FALSE(setup.out.empty());
    for (int time = 0; time < 2; ++time) {
      ChildRun r = runChild({{"/bin/sh", "-c", setup.out}, env, "", home.root.string(), std::nullopt}, scratch);
      ASSERT_EQ(r.status, 0) << setup.out << r.out << r.err;
      EXPECT_NE(r.out.find(time == 0 ? "is connected" : "already connected"), std::string::npos) << r.out;
    }
  }
  EXPECT_EQ(Json::parse(slurp(home.root / ".gemini/settings.json"))["security"]["auth"]["selectedType"],
            "gemini-api-key");

  // Two sessions in two projects at once.
  fs::path demo = home.root / "demo-project";
  fs::path site = home.root / "site";
  fs::create_directories(demo);
  fs::create_directories(site);
  auto codexEnv = env;
  codexEnv["CODEX_API_KEY"] = "sk-test-dummy";
  codexEnv["OPENAI_BASE_URL"] = url + "/v1";
  // The person trusts hooks in Codex's /hooks; a test run vouches for them with the flag made for it.
  Child codex({{"codex", "exec", "--skip-git-repo-check", "--dangerously-bypass-hook-trust", "Fix the build"},
               codexEnv, "", demo.string(), std::nullopt},
              scratch);
  auto geminiEnv = env;
  geminiEnv["GEMINI_API_KEY"] = "dummy";
  geminiEnv["GOOGLE_GEMINI_BASE_URL"] = url;
  geminiEnv["GEMINI_CLI_TRUST_WORKSPACE"] = "true";
  Child gemini({{"gemini", "-p", "Tidy the site"}, geminiEnv, "", site.string(), std::nullopt}, scratch);

  std::vector<std::string> started = {"codex SessionStart -> hello", "codex UserPromptSubmit -> think"};
  std::vector<std::string> geminiStarted = {"gemini SessionStart -> hello", "gemini BeforeAgent -> think"};
  EXPECT_TRUE(waitFor(
      [&] {
        auto lines = linesOf(slurp(desktopLog));
        return inOrder(lines, started) && inOrder(lines, geminiStarted);
      },
      120))
      << slurp(desktopLog) << "\ncodex:\n" << codex.err() << "\ngemini:\n" << gemini.err() << "\nmodel:\n" << model.err();

  // Codex asks for permission, as its PermissionRequest hook tells it: the hook command from its
  // hooks.json, with the input Codex gives it, under the session Codex reported.
  std::string session;
  for (const auto& l : linesOf(slurp(home.root / ".local/share/Nestkin/mood.log"))) {
    Json j = Json::parse(l, nullptr, false);
    if (j.is_object() && j.value("agent", "") == "codex") session = j.value("session", "");
  }
  ASSERT_FALSE(session.empty());
  Json hooks = Json::parse(slurp(home.root / ".codex/hooks.json"));
  std::string command = hooks["hooks"]["PermissionRequest"][0]["hooks"][0]["command"];
  Json input = {{"session_id", session}, {"cwd", demo.string()}, {"hook_event_name", "PermissionRequest"},
                {"tool_name", "Bash"}, {"tool_input", {{"command", "make"}}}};
  ChildRun asked = runChild({{"/bin/sh", "-c", command}, env, input.dump(), demo.string(), std::nullopt}, scratch);
  EXPECT_EQ(asked.status, 0);
  EXPECT_TRUE(waitFor(
      [&] { return slurp(desktopLog).find("bubble: Codex is waiting for you in demo-project") != std::string::npos; },
      60))
      << slurp(desktopLog);

  // The sessions end: the bubble goes with Codex's, and the pet sleeps once both are over.
  codex.stop();
  EXPECT_TRUE(waitFor(
      [&] {
        return inOrder(linesOf(slurp(desktopLog)),
                       {"bubble: Codex is waiting", "codex SessionEnd -> sleep", "bubble: no session waits"});
      },
      60))
      << slurp(desktopLog) << "\ncodex:\n" << codex.err();
  gemini.stop();
  EXPECT_TRUE(waitFor([&] { return slurp(desktopLog).find("gemini SessionEnd -> sleep") != std::string::npos; }, 60))
      << slurp(desktopLog);
  pet.stop();
  model.stop();
}

}  // namespace

}  // namespace nk::test
