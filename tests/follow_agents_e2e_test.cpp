// End to end: the real Codex and Gemini CLIs, connected with the commands `nestkin --setup` prints,
// each in its own project at the same time, feeding a running pet. Each talks to a scripted model
// on 127.0.0.1 in its own API, runs real tools and asks the person for permission itself: Codex
// from `codex exec` (which then turns the request down, as nobody can answer there), Gemini CLI
// from its interactive terminal interface (its one-shot mode never asks), run under a pseudo
// terminal where the test types the person's answer.
#include <cstdlib>

#include "follow/agents.h"
#include "follow_support.h"

namespace nk::test {

namespace {

class AgentsEndToEnd : public AppTest {};

TEST_F(AgentsEndToEnd, ThePetFollowsCodexAndGeminiAtOnce) {
  if (!fs::exists(agentBin() / "codex") || !fs::exists(agentBin() / "gemini") || !commandFound("node") ||
      !commandFound("script"))
    FAIL() << "the Codex and Gemini CLIs are not set up: run ./nest";
  fs::path scratch = home.root / "scratch";
  fs::create_directories(scratch);
  // Codex will not set up its sandbox helper inside the system's temporary folder, where this
  // home is; a temporary folder of the home's own moves it out of the way.
  fs::create_directories(home.root / "tmp");

  std::map<std::string, std::optional<std::string>> env = {
      {"HOME", home.root.string()},
      {"CODEX_HOME", (home.root / ".codex").string()},
      {"GEMINI_CLI_HOME", std::nullopt},
      {"XDG_DATA_HOME", std::nullopt},
      {"TMPDIR", (home.root / "tmp").string()},
      {"OPENAI_API_KEY", std::nullopt}, {"GOOGLE_API_KEY", std::nullopt},
      {"PATH", agentBin().string() + ":" + std::getenv("PATH")},
  };

  // The pet, running: it makes the support folder the hooks write into.
  fs::path desktopLog = home.root / ".local/share/Nestkin/desktop.log";
  auto petEnv = env;
  petEnv["NESTKIN_BACKEND"] = "headless";
  Child pet({{NESTKIN_BINARY}, petEnv, "", home.root.string(), std::nullopt}, scratch);
  ASSERT_TRUE(waitFor([&] { return slurp(desktopLog).find("started with") != std::string::npos; }, 60))
      << slurp(desktopLog);

  // The person's own Gemini CLI settings, which connecting must keep: no update checks, no usage
  // statistics (both would try to leave the machine).
  fs::create_directories(home.root / ".gemini");
  spit(home.root / ".gemini/settings.json", R"({"security": {"auth": {"selectedType": "gemini-api-key"}},
    "general": {"enableAutoUpdate": false, "enableAutoUpdateNotification": false},
    "privacy": {"usageStatisticsEnabled": false}})");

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
  Json geminiSettings = Json::parse(slurp(home.root / ".gemini/settings.json"));
  EXPECT_EQ(geminiSettings["security"]["auth"]["selectedType"], "gemini-api-key");
  EXPECT_EQ(geminiSettings["general"]["enableAutoUpdate"], false);

  // Two projects, each with a note to read.
  fs::path demo = home.root / "demo-project";
  fs::path site = home.root / "site";
  spit(demo / "note.txt", "The ball is under the sofa.\n");
  spit(site / "note.txt", "Pebble likes the sun.\n");

  // Gemini CLI: read the note, then a shell command it must ask the person about, then answer.
  ScriptedModel geminiModel(
      scratch, Json::array({{{"tool_use", {{"name", "read_file"}, {"input", {{"file_path", "note.txt"}}}}}},
                            {{"tool_use",
                              {{"name", "run_shell_command"},
                               {"input", {{"command", "touch tidied.txt"}, {"description", "Mark the site tidied"}}}}}},
                            {{"text", "The site is tidy."}}}));
  ASSERT_TRUE(geminiModel.ok()) << geminiModel.requests();
  auto geminiEnv = env;
  geminiModel.route(geminiEnv);
  geminiEnv["GEMINI_API_KEY"] = "dummy";
  geminiEnv["GOOGLE_GEMINI_BASE_URL"] = geminiModel.url();
  geminiEnv["GEMINI_CLI_TRUST_WORKSPACE"] = "true";
  geminiEnv["TERM"] = "xterm-256color";
  geminiEnv["SHELL"] = "/bin/sh";
  // Its interactive interface, in a pseudo terminal whose keyboard is this test.
  Child gemini({{"script", "-qfec", "gemini -i 'Tidy the site'", "/dev/null"}, geminiEnv, "", site.string(),
                std::nullopt},
               scratch, /*keepStdinOpen=*/true);
  std::vector<std::string> geminiAsks = {"gemini SessionStart -> hello", "gemini BeforeAgent -> think",
                                         "gemini BeforeTool read_file -> search", "gemini BeforeTool run_shell_command -> walk",
                                         "gemini Notification -> listen",
                                         "bubble: Gemini CLI is waiting for you in site"};
  ASSERT_TRUE(waitFor([&] { return inOrder(linesOf(slurp(desktopLog)), geminiAsks); }, 180))
      << inOrder(linesOf(slurp(desktopLog)), geminiAsks) << "\n" << slurp(desktopLog) << "\nmodel:\n"
      << geminiModel.requests();
  EXPECT_NE(geminiModel.requests().find("Pebble likes the sun."), std::string::npos) << geminiModel.requests();

  // Meanwhile Codex works in the other project: reads the note with a shell command, then asks to
  // run one outside its sandbox.
  ScriptedModel codexModel(
      scratch, Json::array({{{"tool_use", {{"name", "exec_command"}, {"input", {{"cmd", "cat note.txt"}}}}}},
                            {{"tool_use",
                              {{"name", "exec_command"},
                               {"input",
                                {{"cmd", "touch fixed.txt"},
                                 {"sandbox_permissions", "require_escalated"},
                                 {"justification", "May I mark the build fixed?"}}}}}},
                            {{"text", "The note says the ball is under the sofa."}}}));
  ASSERT_TRUE(codexModel.ok()) << codexModel.requests();
  auto codexEnv = env;
  codexModel.route(codexEnv);
  codexEnv["CODEX_API_KEY"] = "sk-test-dummy";
  // A provider of the test's own: plain HTTP to the scripted model. A model name Codex does not
  // know gets the classic tools (a shell command is one call, not a program).
  std::string provider = "model_providers.scripted={name=\"scripted\",base_url=\"" + codexModel.url() +
                         "/v1\",env_key=\"CODEX_API_KEY\",wire_api=\"responses\",supports_websockets=false,"
                         "request_max_retries=0,stream_max_retries=0}";
  // The person trusts hooks in Codex's /hooks; a test run vouches for them with the flag made for it.
  ChildRun codex = runChild({{"codex", "exec", "--skip-git-repo-check", "--dangerously-bypass-hook-trust", "-m",
                              "scripted-model", "-c", "model_provider=scripted", "-c", provider, "-c",
                              "check_for_update_on_startup=false", "Fix the build"},
                             codexEnv, "", demo.string(), std::nullopt},
                            scratch, 240);
  ASSERT_TRUE(codex.exited) << codex.err;
  EXPECT_EQ(codex.status, 0) << codex.err << "\nmodel:\n" << codexModel.requests();
  EXPECT_NE(codex.out.find("under the sofa"), std::string::npos) << codex.out;
  // The note came back to the model; the command that needed permission never ran.
  EXPECT_NE(codexModel.requests().find("The ball is under the sofa."), std::string::npos) << codexModel.requests();
  EXPECT_FALSE(fs::exists(demo / "fixed.txt"));

  // The newest waiting session has the bubble; once Codex's turn is over Gemini CLI's is back.
  std::vector<std::string> codexTurn = {"codex SessionStart -> hello",      "codex UserPromptSubmit -> think",
                                        "codex PreToolUse Bash -> walk",    "codex PreToolUse Bash -> walk",
                                        "codex PermissionRequest -> listen", "bubble: Codex is waiting for you in demo-project",
                                        "codex Stop -> done",               "bubble: Gemini CLI is waiting for you in site",
                                        "codex SessionEnd -> sleep"};
  EXPECT_TRUE(waitFor([&] { return inOrder(linesOf(slurp(desktopLog)), codexTurn); }, 60))
      << inOrder(linesOf(slurp(desktopLog)), codexTurn) << "\n" << slurp(desktopLog);
  // Gemini CLI still waits, so Codex's end does not put the pet to sleep.
  EXPECT_EQ(slurp(desktopLog).find("bubble: no session waits"), std::string::npos) << slurp(desktopLog);

  // The person allows Gemini CLI's command (Enter takes "Allow once"): the turn ends and the
  // bubble goes.
  ASSERT_TRUE(gemini.write("\r"));
  std::vector<std::string> geminiDone = {"gemini Notification -> listen", "gemini AfterAgent -> done",
                                         "bubble: no session waits"};
  EXPECT_TRUE(waitFor([&] { return inOrder(linesOf(slurp(desktopLog)), geminiDone); }, 120))
      << inOrder(linesOf(slurp(desktopLog)), geminiDone) << "\n" << slurp(desktopLog) << "\nmodel:\n"
      << geminiModel.requests();
  EXPECT_TRUE(fs::exists(site / "tidied.txt"));
  EXPECT_EQ(geminiModel.requests().find("CONNECT"), std::string::npos) << geminiModel.requests();

  // Closing Gemini CLI's terminal ends its session.
  gemini.stop();
  EXPECT_TRUE(waitFor([&] { return slurp(desktopLog).find("gemini SessionEnd -> sleep") != std::string::npos; }, 60))
      << slurp(desktopLog);
  pet.stop();
}

}  // namespace

}  // namespace nk::test
