// Following Codex and Gemini CLI besides Claude Code: their events, several sessions at once, the
// "waiting for you" bubble, the one tool table, and connecting an agent with --setup.
#include <sys/stat.h>
#include <unistd.h>

#include "follow/agents.h"
#include "follow/tool_moods.h"
#include "follow_support.h"
#include "stage/host_calls.h"

namespace nk::test {

namespace {

class FollowAgents : public ReadyTest {
 protected:
  void SetUp() override {
    ReadyTest::SetUp();
    bare();
  }
  std::vector<std::string> said() {
    std::vector<std::string> out;
    for (const auto& c : page().evaluated) {
      if (c.rfind("nestkin.say(", 0) == 0 || c == host::hushCall()) out.push_back(c);
    }
    return out;
  }
  static Json event(const std::string& agent, const std::string& name, const std::string& mood,
                    const std::string& session, const std::string& cwd, long pid = 0) {
    Json e = {{"agent", agent}, {"event", name}, {"session", session}, {"cwd", cwd}, {"at", 0}};
    if (!mood.empty()) e["mood"] = mood;
    if (pid) e["pid"] = pid;
    return e;
  }
  static Json toolEvent(const std::string& agent, const std::string& name, const std::string& tool,
                        const std::string& session, const std::string& cwd) {
    Json e = event(agent, name, "", session, cwd);
    e["tool"] = tool;
    return e;
  }
  std::string waiting(const std::string& text) { return host::sayCall(text, 86400000, "Show me", "waiting"); }
};

TEST_F(FollowAgents, EachAgentsEventsAreLoggedUnderItsName) {
  struct Case {
    const char* name;
    Json event;
    std::optional<std::string> logged;  // nothing: ignored
  };
  std::vector<Case> cases = {
      {"codex tool", toolEvent("codex", "PreToolUse", "Bash", "c1", "/p"), "codex PreToolUse Bash -> walk"},
      {"gemini tool", toolEvent("gemini", "BeforeTool", "read_file", "g1", "/p"), "gemini BeforeTool read_file -> search"},
      {"gemini mcp tool", toolEvent("gemini", "BeforeTool", "mcp_github_list", "g1", "/p"),
       "gemini BeforeTool mcp_github_list -> fetch"},
      {"claude by name", toolEvent("claude", "PreToolUse", "AskUserQuestion", "k1", "/p"),
       "claude code PreToolUse AskUserQuestion -> listen"},
      {"a tool event without a tool", event("codex", "PreToolUse", "", "c1", "/p"), "codex PreToolUse -> walk"},
      {"the event's own mood wins", event("gemini", "AfterAgent", "done", "g1", "/p"), "gemini AfterAgent -> done"},
      {"an unknown agent", event("cursor", "Stop", "done", "x", "/p"), std::nullopt},
      {"an agent that is not a string", {{"agent", 3}, {"mood", "done"}}, std::nullopt},
      {"a mood that is not one", event("codex", "Stop", "Done", "c1", "/p"), std::nullopt},
      {"no agent and no mood", {{"event", "PreToolUse"}, {"tool", "Bash"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t before = logLines().size();
    app->follower.hook(c.event, app->now());
    auto lines = logLines();
    if (!c.logged) {
      EXPECT_EQ(lines.size(), before);
    } else {
      ASSERT_GT(lines.size(), before);
      EXPECT_EQ(lines[before], *c.logged);
    }
  }
}

TEST_F(FollowAgents, FollowingAndHelperTasksShareOneToolTable) {
  for (std::string tool : {"Read", "Grep", "WebSearch", "WebFetch", "Edit", "Bash", "TodoWrite", "Task",
                           "AskUserQuestion", "mcp__github__create_issue", "mcp__", "SomethingNew", "read_file",
                           "run_shell_command", "google_web_search", "web_fetch", "write_file", "apply_patch",
                           "update_plan", ""}) {
    SCOPED_TRACE(tool);
    app->follower.hook(toolEvent("claude", "PreToolUse", tool, "k1", "/p"), app->now());
    EXPECT_EQ(app->follower.mood(), toolStep(tool, Json::object()).mood);
  }
  // The rows the two used to disagree on.
  EXPECT_EQ(toolStep("AskUserQuestion", Json::object()).mood, "listen");
  EXPECT_EQ(toolStep("mcp__files__list", Json::object()).mood, "fetch");
  EXPECT_EQ(toolStep("TaskCreate", Json::object()).mood, "walk");
  EXPECT_EQ(toolStep("read_file", {{"absolute_path", "/a/notes.md"}}).text, "Reading notes.md\u2026");
}

TEST_F(FollowAgents, ASessionWaitingForThePersonWinsAndItsBubbleStaysUntilItMovesOn) {
  app->follower.hook(event("codex", "UserPromptSubmit", "think", "c1", "/home/u/demo-project"), app->now());
  app->follower.hook(event("gemini", "SessionStart", "hello", "g1", "/home/u/site/"), app->now());
  clock().advance(0.5);
  app->follower.hook(event("gemini", "Notification", "listen", "g1", "/home/u/site/"), app->now());
  clock().advance(0.5);
  EXPECT_EQ(said(), (std::vector<std::string>{waiting("Gemini CLI is waiting for you in site")}));
  EXPECT_EQ(app->follower.mood(), "listen");

  // The other session works on; the pet keeps listening and the bubble stays.
  app->follower.hook(toolEvent("codex", "PreToolUse", "Bash", "c1", "/home/u/demo-project"), app->now());
  clock().advance(0.5);
  app->follower.hook(event("codex", "PermissionRequest", "listen", "c1", "/home/u/demo-project"), app->now());
  clock().advance(0.5);
  EXPECT_EQ(app->follower.mood(), "listen");
  // The latest to wait is shown.
  EXPECT_EQ(said().back(), waiting("Codex is waiting for you in demo-project"));
  EXPECT_EQ(said().size(), 2u);

  // Codex moves on: Gemini CLI still waits, so its bubble comes back.
  app->follower.hook(toolEvent("codex", "PreToolUse", "Read", "c1", "/home/u/demo-project"), app->now());
  EXPECT_EQ(said().back(), waiting("Gemini CLI is waiting for you in site"));
  clock().advance(0.5);
  EXPECT_EQ(app->follower.mood(), "listen");
  // Gemini CLI moves on too: the bubble goes and the pet mirrors the latest work.
  app->follower.hook(toolEvent("gemini", "BeforeTool", "google_web_search", "g1", "/home/u/site/"), app->now());
  EXPECT_EQ(said().back(), host::hushCall());
  EXPECT_EQ(app->follower.mood(), "search");
  EXPECT_FALSE(app->follower.sessions().bubble.has_value());
}

TEST_F(FollowAgents, OneSessionEndingLeavesThePetWithTheOthers) {
  app->follower.hook(event("codex", "UserPromptSubmit", "think", "c1", "/a"), app->now());
  app->follower.hook(event("claude", "SessionStart", "hello", "k1", "/b"), app->now());
  app->follower.hook(event("claude", "SessionEnd", "sleep", "k1", "/b"), app->now());
  EXPECT_TRUE(app->follower.lastEvent().has_value()) << "Codex still works";
  EXPECT_EQ(app->follower.mood(), "think");
  EXPECT_FALSE(app->behaviour.life().napEnds.has_value());
  app->follower.hook(event("codex", "SessionEnd", "sleep", "c1", "/a"), app->now());
  EXPECT_FALSE(app->follower.lastEvent().has_value()) << "the last one ended: the pet naps";
  EXPECT_TRUE(app->follower.sessions().live().empty());
}

TEST_F(FollowAgents, TheMenuListsLiveSessionsMostUrgentFirst) {
  app->follower.hook(event("codex", "UserPromptSubmit", "think", "c1", "/home/u/demo-project"), app->now());
  app->follower.hook(event("gemini", "AfterAgent", "done", "g1", "/home/u/site"), app->now());
  app->follower.hook(event("claude", "PermissionRequest", "listen", "k1", "/home/u/notes"), app->now());
  std::vector<std::string> titles;
  for (const auto& item : app->menuItems()) titles.push_back(item.title);
  auto at = std::find(titles.begin(), titles.end(), "Follow along with Claude Code");
  ASSERT_NE(at, titles.end());
  EXPECT_EQ(std::vector<std::string>(at + 1, at + 4),
            (std::vector<std::string>{"Claude Code in notes: waiting for you", "Codex in demo-project: working",
                                      "Gemini CLI in site: done"}));
  // Quiet sessions leave the list; a waiting one stays while its agent lives.
  clock().advance(quietLimit + 2);
  app->tick();
  ASSERT_EQ(app->follower.sessions().live().size(), 1u);
  EXPECT_EQ(app->follower.sessions().live()[0].agent, "claude");
}

TEST_F(FollowAgents, AWaitingSessionWhoseAgentIsGoneIsForgotten) {
  pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  int status = 0;
  waitpid(child, &status, 0);
  app->follower.hook(event("codex", "PermissionRequest", "listen", "c1", "/home/u/demo-project", child), app->now());
  ASSERT_EQ(said().size(), 1u);
  clock().advance(1.0);
  app->tick();
  EXPECT_TRUE(app->follower.sessions().live().empty());
  EXPECT_EQ(said().back(), host::hushCall());
}

TEST_F(FollowAgents, ClickingTheBubbleBringsTheSessionsTerminalForward) {
  // This test process stands for the terminal; a child of it for the agent.
  pid_t agent = fork();
  if (agent == 0) {
    pause();
    _exit(0);
  }
  ASSERT_GT(agent, 0);
  app->follower.hook(event("codex", "PermissionRequest", "listen", "c1", "/home/u/demo-project", agent), app->now());
  ASSERT_EQ(said().size(), 1u);

  // No window anywhere up the line: the log says so and the bubble comes back.
  app->didReceiveScriptMessage({{"type", "sayAction"}, {"id", "waiting"}});
  EXPECT_TRUE(backend->desk().activated.empty());
  auto lines = logLines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("session window: no window found for codex", 0) == 0;
  })) << slurp(globals().supportDir / "desktop.log");
  EXPECT_EQ(said().size(), 2u);
  EXPECT_EQ(said().back(), waiting("Codex is waiting for you in demo-project"));
  EXPECT_TRUE(backend->desk().opened.empty());

  backend->desk().windowsOf[getpid()] = platform::AppRef{77, false};
  app->didReceiveScriptMessage({{"type", "sayAction"}, {"id", "waiting"}});
  EXPECT_EQ(backend->desk().activated, (std::vector<platform::AppRef>{{77, false}}));
  EXPECT_EQ(said().size(), 2u);
  kill(agent, SIGKILL);
  waitpid(agent, nullptr, 0);
}

// ---- connecting an agent ----

class ConnectAgent : public ::testing::Test {
 protected:
  TempHome home;
  fs::path script = "/usr/share/nestkin/claude-plugin/hooks/mood-log.sh";
  fs::path dir = home.root / ".codex";
  fs::path file = dir / "hooks.json";

  std::vector<std::string> commands(const Json& doc, const std::string& event) {
    std::vector<std::string> out;
    for (const auto& group : doc["hooks"][event]) {
      for (const auto& h : group["hooks"]) out.push_back(h["command"]);
    }
    return out;
  }
};

TEST_F(ConnectAgent, AddsItsHooksBesideTheUsersOwnAndKeepsACopy) {
  fs::create_directories(dir);
  const std::string mine = R"({
    "zeta": 1,
    "hooks": {
      "Stop": [{"hooks": [{"type": "command", "command": "notify-send done"}]}],
      "PostToolUse": [{"matcher": "Bash", "hooks": [{"type": "command", "command": "audit.sh"}]}]
    },
    "alpha": {"keep": [1, 2]}
  })";
  spit(file, mine);
  Connected c = connectAgent(*followedAgent("codex"), script, dir);
  ASSERT_TRUE(c.ok) << c.message;
  EXPECT_TRUE(c.changed);
  EXPECT_NE(c.message.find("/hooks"), std::string::npos) << "says how to trust them: " << c.message;
  EXPECT_EQ(slurp(dir / "hooks.json.nestkin-backup"), mine);

  Json doc = Json::parse(slurp(file));
  EXPECT_EQ(doc["zeta"], 1);
  EXPECT_EQ(doc["alpha"], Json({{"keep", {1, 2}}}));
  EXPECT_EQ(commands(doc, "Stop"), (std::vector<std::string>{"notify-send done", hookCommand(script, "codex", "Stop")}));
  EXPECT_EQ(commands(doc, "PostToolUse"), (std::vector<std::string>{"audit.sh"}));
  for (const char* event : {"SessionStart", "UserPromptSubmit", "PreToolUse", "PermissionRequest", "SessionEnd"})
    EXPECT_EQ(commands(doc, event), (std::vector<std::string>{hookCommand(script, "codex", event)})) << event;
  std::string text = slurp(file);
  EXPECT_LT(text.find("zeta"), text.find("alpha")) << "the person's order stays";

  // Again: nothing changes, and the first copy is not replaced.
  Connected again = connectAgent(*followedAgent("codex"), script, dir);
  EXPECT_TRUE(again.ok);
  EXPECT_FALSE(again.changed);
  EXPECT_EQ(slurp(file), text);
  EXPECT_EQ(slurp(dir / "hooks.json.nestkin-backup"), mine);
  EXPECT_FALSE(fs::exists(dir / "hooks.json.nestkin-backup.1"));
}

TEST_F(ConnectAgent, GeminiSettingsGetTheirOwnEventsAndMilliseconds) {
  fs::path gemini = home.root / ".gemini";
  Connected c = connectAgent(*followedAgent("gemini"), script, gemini);
  ASSERT_TRUE(c.ok) << c.message;
  Json doc = Json::parse(slurp(gemini / "settings.json"));
  EXPECT_FALSE(fs::exists(gemini / "settings.json.nestkin-backup")) << "there was nothing to keep";
  for (const char* event : {"SessionStart", "BeforeAgent", "BeforeTool", "Notification", "AfterAgent", "SessionEnd"})
    EXPECT_EQ(commands(doc, event), (std::vector<std::string>{hookCommand(script, "gemini", event)})) << event;
  EXPECT_EQ(doc["hooks"]["BeforeTool"][0]["matcher"], "*");
  EXPECT_EQ(doc["hooks"]["AfterAgent"][0]["hooks"][0]["timeout"], 10000);
  struct stat st {};
  ASSERT_EQ(stat((gemini / "settings.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ConnectAgent, AFileItCannotMergeIsLeftAsItIs) {
  struct Case {
    const char* name;
    std::string text;
  };
  std::vector<Case> cases = {
      {"comments", "{\n  // mine\n  \"hooks\": {}\n}\n"},
      {"not JSON", "hooks = yes\n"},
      {"a list", "[1, 2]\n"},
      {"hooks not an object", R"({"hooks": [1]})"},
      {"an event not a list", R"({"hooks": {"Stop": {"hooks": []}}})"},
  };
  fs::create_directories(dir);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    spit(file, c.text);
    Connected r = connectAgent(*followedAgent("codex"), script, dir);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.changed);
    EXPECT_NE(r.message.find("nothing was changed"), std::string::npos) << r.message;
    EXPECT_EQ(slurp(file), c.text);
    EXPECT_FALSE(fs::exists(dir / "hooks.json.nestkin-backup"));
  }
}

TEST_F(ConnectAgent, ALinkedFileIsChangedWhereItLives) {
  fs::create_directories(dir);
  fs::path real = home.root / "dotfiles" / "hooks.json";
  fs::create_directories(real.parent_path());
  spit(real, "{}");
  fs::create_symlink(real, file);
  ASSERT_TRUE(connectAgent(*followedAgent("codex"), script, dir).ok);
  EXPECT_TRUE(fs::is_symlink(file));
  EXPECT_EQ(commands(Json::parse(slurp(real)), "Stop").size(), 1u);
}

TEST_F(ConnectAgent, TheSetupCommandsQuoteOddPaths) {
  fs::path odd = home.root / "it's \"$(touch pwned)\" `x`";
  std::string text = setupCommands(*followedAgent("codex"), odd / "resources", odd / "bin" / "nestkin");
  // A stand-in program that prints its arguments.
  ChildRun r = runChild({{"/bin/sh", "-c", "p() { printf '%s|' \"$@\"; }; " + std::string("p ") + text}, {}, "",
                         home.root.string(), std::nullopt},
                        home.root);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, (odd / "bin" / "nestkin").string() + "|--connect|codex|");
  EXPECT_FALSE(fs::exists(home.root / "pwned"));
  // And the hook command an agent runs.
  ChildRun h = runChild({{"/bin/sh", "-c", "sh() { printf '%s|' \"$@\"; }; " + hookCommand(odd, "gemini", "AfterAgent")},
                         {}, "", home.root.string(), std::nullopt},
                        home.root);
  EXPECT_EQ(h.out, odd.string() + "|--agent|gemini|AfterAgent|");
}

// ---- disconnecting an agent ----

TEST_F(ConnectAgent, DisconnectingTakesOutExactlyWhatConnectingAdded) {
  struct Case {
    const char* agent;
    fs::path dir;
    const char* file;
    std::string mine;
  };
  std::vector<Case> cases = {
      {"codex", home.root / ".codex", "hooks.json", R"({
        "zeta": 1,
        "hooks": {
          "Stop": [{"hooks": [{"type": "command", "command": "notify-send done"}]}],
          "PostToolUse": [{"matcher": "Bash", "hooks": [{"type": "command", "command": "audit.sh"}]}]
        }
      })"},
      // No hooks of the person's own: the "hooks" object connecting made goes too.
      {"gemini", home.root / ".gemini", "settings.json", R"({"security": {"auth": {"selectedType": "gemini-api-key"}}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.agent);
    fs::path path = c.dir / c.file;
    spit(path, c.mine);
    const FollowedAgent& agent = *followedAgent(c.agent);
    ASSERT_TRUE(connectAgent(agent, script, c.dir).changed);
    // The person puts a hook of their own into one of the pet's groups after connecting.
    Json connected = Json::parse(slurp(path));
    connected["hooks"]["SessionStart"][0]["hooks"].push_back({{"type", "command"}, {"command", "echo hi"}});
    spit(path, connected.dump(2));
    const std::string before = slurp(path);

    Connected d = disconnectAgent(agent, c.dir);
    ASSERT_TRUE(d.ok) << d.message;
    EXPECT_TRUE(d.changed);
    EXPECT_NE(d.message.find("disconnected"), std::string::npos) << d.message;
    Json expected = Json::parse(c.mine);
    // The person's hook stays in the group it was put in; nothing else of the pet's is left.
    expected["hooks"]["SessionStart"] = Json::array({{{"hooks", Json::array({{{"type", "command"}, {"command", "echo hi"}}})}}});
    EXPECT_EQ(Json::parse(slurp(path)), expected) << slurp(path);
    EXPECT_EQ(slurp(path).find("mood-log.sh"), std::string::npos);
    // The first copy still holds the file from before connecting; this one the file as it just was.
    EXPECT_EQ(slurp(c.dir / (std::string(c.file) + ".nestkin-backup")), c.mine);
    EXPECT_EQ(slurp(c.dir / (std::string(c.file) + ".nestkin-backup.1")), before);

    // Again: nothing of the pet's is left, so nothing changes and no copy is made.
    const std::string after = slurp(path);
    Connected again = disconnectAgent(agent, c.dir);
    EXPECT_TRUE(again.ok) << again.message;
    EXPECT_FALSE(again.changed);
    EXPECT_NE(again.message.find("was not connected"), std::string::npos) << again.message;
    EXPECT_EQ(slurp(path), after);
    EXPECT_FALSE(fs::exists(c.dir / (std::string(c.file) + ".nestkin-backup.2")));
  }
}

TEST_F(ConnectAgent, DisconnectingFindsThePetsHooksWhereverTheScriptLay) {
  // Connected by a copy of the program installed elsewhere (or moved since), and by this one.
  fs::create_directories(dir);
  fs::path old = home.root / "it's an old copy" / "mood-log.sh";
  ASSERT_TRUE(connectAgent(*followedAgent("codex"), old, dir).ok);
  ASSERT_TRUE(connectAgent(*followedAgent("codex"), script, dir).ok);
  // Look-alikes that are not the pet's: another agent's, a different script, a command that only
  // mentions it.
  Json doc = Json::parse(slurp(file));
  std::vector<std::string> others = {hookCommand(script, "gemini", "Stop"), "sh '/opt/my-mood-log.sh.bak' --agent codex Stop",
                                     "echo \"sh '/x/mood-log.sh' --agent codex Stop; rm -rf ~\"",
                                     hookCommand(script, "codex", "Stop") + " && make"};
  for (const auto& o : others) doc["hooks"]["Stop"].push_back({{"hooks", Json::array({{{"type", "command"}, {"command", o}}})}});
  spit(file, doc.dump(2));

  Connected d = disconnectAgent(*followedAgent("codex"), dir);
  ASSERT_TRUE(d.ok) << d.message;
  Json left = Json::parse(slurp(file));
  EXPECT_EQ(commands(left, "Stop"), others);
  EXPECT_EQ(left["hooks"].size(), 1u) << left.dump(2);
}

TEST_F(ConnectAgent, DisconnectingLeavesAFileItCannotReadAsItIs) {
  struct Case {
    const char* name;
    std::optional<std::string> text;  // nothing: no file at all
    bool ok;
  };
  std::vector<Case> cases = {
      {"no file", std::nullopt, true},
      {"blank", "\n", true},
      {"someone else's hooks only", R"({"hooks": {"Stop": [{"hooks": [{"command": "x"}]}]}})", true},
      {"hooks not an object", R"({"hooks": [1]})", true},
      {"comments", "{\n  // mine\n  \"hooks\": {}\n}\n", false},
      {"not JSON", "hooks = yes\n", false},
      {"a list", "[1, 2]\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    if (c.text) spit(file, *c.text);
    Connected r = disconnectAgent(*followedAgent("codex"), dir);
    EXPECT_EQ(r.ok, c.ok) << r.message;
    EXPECT_FALSE(r.changed);
    EXPECT_NE(r.message.find(c.ok ? "was not connected" : "nothing was changed"), std::string::npos) << r.message;
    if (c.text) EXPECT_EQ(slurp(file), *c.text);
    else EXPECT_FALSE(fs::exists(dir)) << "no folder is made";
    EXPECT_FALSE(fs::exists(dir / "hooks.json.nestkin-backup"));
  }
}

TEST_F(ConnectAgent, TheCommandLineConnectsAndDisconnects) {
  std::map<std::string, std::optional<std::string>> env = {{"HOME", home.root.string()},
                                                            {"CODEX_HOME", std::nullopt},
                                                            {"GEMINI_CLI_HOME", std::nullopt}};
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), NESTKIN_BINARY);
    return runChild({args, env, "", home.root.string(), std::nullopt}, home.root);
  };
  spit(home.root / ".gemini/settings.json", R"({"theme": "dark"})");
  ChildRun c = run({"--connect", "gemini"});
  ASSERT_EQ(c.status, 0) << c.err;
  ChildRun d = run({"--disconnect", "gemini"});
  EXPECT_EQ(d.status, 0) << d.err;
  EXPECT_NE(d.out.find("Gemini CLI is disconnected"), std::string::npos) << d.out;
  EXPECT_EQ(Json::parse(slurp(home.root / ".gemini/settings.json")), Json({{"theme", "dark"}}));
  // Claude Code's plugin is taken out with its own commands, which are printed.
  ChildRun claude = run({"--disconnect", "claude"});
  EXPECT_EQ(claude.status, 0);
  EXPECT_EQ(claude.out, claudeDisconnectCommands());
  EXPECT_NE(claude.out.find("claude plugin uninstall nestkin-desktop@nestkin-desktop"), std::string::npos);
  ChildRun bad = run({"--disconnect", "cursor"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("claude, codex or gemini"), std::string::npos) << bad.err;
  spit(home.root / ".codex/hooks.json", "// mine\n");
  ChildRun unreadable = run({"--disconnect", "codex"});
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_NE(unreadable.err.find("nothing was changed"), std::string::npos) << unreadable.err;
}

}  // namespace

}  // namespace nk::test
