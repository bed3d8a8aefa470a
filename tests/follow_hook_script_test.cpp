// The hook script, run for real as the agents run it: sh, the agent and event names, the hook
// input on standard input.
#include <sys/stat.h>

#include <ctime>
#include <memory>
#include <set>

#include "follow_support.h"

namespace nk::test {

namespace {

fs::path hookScript() { return sourceResources() / "claude-plugin" / "hooks" / "mood-log.sh"; }

Json toolInput(const std::string& event, const std::string& tool) {
  Json in = {{"session_id", "s1"}, {"cwd", "/tmp"}, {"hook_event_name", event}};
  if (!tool.empty()) {
    in["tool_name"] = tool;
    in["tool_input"] = {{"file_path", "/tmp/x"}};
  }
  return in;
}

class HookScript : public ::testing::Test {
 protected:
  TempHome home;
  fs::path data = home.root / "data";
  fs::path support = data / "Nestkin";
  fs::path moodLog = support / "mood.log";

  void SetUp() override { ASSERT_TRUE(makePrivateFolder(support)); }

  ChildSpec spec(const std::string& event, const std::string& input, const std::string& agent = "") {
    std::vector<std::string> argv = {"sh", hookScript().string()};
    if (!agent.empty()) argv.insert(argv.end(), {"--agent", agent});
    argv.push_back(event);
    return {argv, {{"XDG_DATA_HOME", data.string()}}, input, "", std::nullopt};
  }
  // Runs the hook; it must leave Claude Code undisturbed whatever happens.
  ChildRun run(const ChildSpec& s) {
    ChildRun r = runChild(s, home.root, 60);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "") << "Claude Code reads a hook's standard output";
    EXPECT_EQ(r.err, "");
    return r;
  }
  // The lines of mood.log, each of which must be a valid hook line.
  std::vector<Json> lines() {
    std::vector<Json> out;
    for (const auto& l : linesOf(slurp(moodLog))) {
      Json j = Json::parse(l, nullptr, false);  // strict: invalid UTF-8 fails
      EXPECT_TRUE(j.is_object()) << l;
      if (!j.is_object()) continue;
      // A tool event names the tool and leaves its mood to the pet's tool table.
      auto isString = [&](const char* key) { return j.contains(key) && j.at(key).is_string(); };
      EXPECT_TRUE(isString("mood") != isString("tool")) << l;
      EXPECT_TRUE(isString("agent")) << l;
      EXPECT_TRUE(j["event"].is_string()) << l;
      EXPECT_TRUE(j["at"].is_number()) << l;
      EXPECT_NEAR(j["at"].get<double>(), static_cast<double>(std::time(nullptr)), 120.0) << l;
      out.push_back(j);
    }
    return out;
  }
};

TEST_F(HookScript, EveryEventOfTheMapping) {
  struct Case {
    std::string agent;  // empty: as Claude Code's plugin calls it
    std::string event;
    std::string tool;
    std::string mood;  // empty: a tool event, whose mood the pet picks
  };
  std::vector<Case> cases = {
      {"", "SessionStart", "", "hello"},          {"", "UserPromptSubmit", "", "think"},
      {"", "PreToolUse", "Read", ""},             {"", "PreToolUse", "AskUserQuestion", ""},
      {"", "PermissionRequest", "Bash", "listen"}, {"", "Notification", "", "listen"},
      {"", "Stop", "", "done"},                   {"", "SessionEnd", "", "sleep"},
      {"codex", "SessionStart", "", "hello"},     {"codex", "UserPromptSubmit", "", "think"},
      {"codex", "PreToolUse", "Bash", ""},        {"codex", "PermissionRequest", "Bash", "listen"},
      {"codex", "Stop", "", "done"},              {"codex", "SessionEnd", "", "sleep"},
      {"gemini", "SessionStart", "", "hello"},    {"gemini", "BeforeAgent", "", "think"},
      {"gemini", "BeforeTool", "read_file", ""},  {"gemini", "Notification", "", "listen"},
      {"gemini", "AfterAgent", "", "done"},       {"gemini", "SessionEnd", "", "sleep"},
  };
  for (const auto& c : cases) run(spec(c.event, toolInput(c.event, c.tool).dump(), c.agent));
  auto got = lines();
  ASSERT_EQ(got.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].agent + " " + cases[i].event + " " + cases[i].tool);
    EXPECT_EQ(got[i]["agent"], cases[i].agent.empty() ? "claude" : cases[i].agent);
    EXPECT_EQ(got[i]["event"], cases[i].event);
    EXPECT_EQ(got[i]["session"], "s1");
    EXPECT_EQ(got[i]["cwd"], "/tmp");
    EXPECT_TRUE(got[i]["pid"].is_number_integer());
    if (cases[i].mood.empty()) {
      EXPECT_EQ(got[i]["tool"], cases[i].tool);
      EXPECT_FALSE(got[i].contains("mood"));
    } else {
      EXPECT_EQ(got[i]["mood"], cases[i].mood);
      EXPECT_FALSE(got[i].contains("tool"));
    }
  }
  struct stat st {};
  ASSERT_EQ(stat(moodLog.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the log is private to the user";
}

TEST_F(HookScript, EventsItDoesNotKnowWriteNothing) {
  for (std::string event : {"PostToolUse", "SubagentStop", "", "Stop; touch pwned"}) run(spec(event, "{}"));
  // Another agent's event names, and agents it does not know.
  run(spec("BeforeTool", "{}", "codex"));
  run(spec("PreToolUse", "{}", "gemini"));
  run(spec("Stop", "{}", "claude\",\"mood\":\"sleep"));
  run(spec("Stop", "{}", "$(touch pwned)"));
  run({{"sh", hookScript().string(), "--agent"}, {{"XDG_DATA_HOME", data.string()}}, "{}", home.root.string(), std::nullopt});
  run({{"sh", hookScript().string(), "--agent", "codex"}, {{"XDG_DATA_HOME", data.string()}}, "{}", home.root.string(),
       std::nullopt});
  EXPECT_FALSE(fs::exists(moodLog));
  EXPECT_FALSE(fs::exists(home.root / "pwned"));
}

TEST_F(HookScript, SessionAndFolderAreCopiedSafely) {
  struct Case {
    const char* name;
    std::string inputText;
    std::string session;  // as the line must carry it (empty: absent)
    std::string cwd;
  };
  std::vector<Case> cases = {
      {"plain", R"({"session_id":"abc-1","cwd":"/home/u/demo-project"})", "abc-1", "/home/u/demo-project"},
      {"quotes and controls", R"({"session_id":"a\"b\u0001","cwd":"/x/\"y\"\n"})", "a\"b\x01", "/x/\"y\"\n"},
      {"a nested cwd after the real one", R"({"cwd":"/real","tool_input":{"cwd":"/evil"}})", "", "/real"},
      {"the key inside a value", R"({"prompt":"say \"cwd\": \"/evil\"","cwd":"/real"})", "", "/real"},
      {"not strings", R"({"session_id":7,"cwd":null})", "", ""},
      {"a very long folder", "{\"cwd\":\"/" + std::string(5000, 'd') + "\"}", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove(moodLog, ec);
    run(spec("Stop", c.inputText, "codex"));
    auto got = lines();
    ASSERT_EQ(got.size(), 1u) << slurp(moodLog);
    EXPECT_EQ(got[0].value("session", std::string()), c.session);
    if (std::string(c.name) == "a very long folder") {
      std::string cwd = got[0].value("cwd", std::string());
      EXPECT_GT(cwd.size(), 900u);
      EXPECT_LT(cwd.size(), 1100u) << "cut to about a kilobyte";
    } else {
      EXPECT_EQ(got[0].value("cwd", std::string()), c.cwd);
    }
  }
}

TEST_F(HookScript, HostileToolNamesAreEscaped) {
  struct Case {
    const char* name;
    std::string inputText;  // the hook input as Claude Code would send it (or worse)
    std::string tool;       // the tool the line must name
  };
  auto input = [](const std::string& tool) { return toolInput("PreToolUse", tool).dump(); };
  std::vector<Case> cases = {
      {"quotes", input("say \"hi\" 'there'"), "say \"hi\" 'there'"},
      {"backslashes", input("C:\\tools\\\\x\\"), "C:\\tools\\\\x\\"},
      {"control characters", input("a\x01" "b\tc\nd\re\x1f\x7f"), "a\x01" "b\tc\nd\re\x1f\x7f"},
      {"non-ASCII", input("Überprüfen 検索 😀"), "Überprüfen 検索 😀"},
      {"slashes and escapes", R"({"tool_name":"a\/b\u00e9\ud83d\ude00\n"})", "a/bé😀\n"},
      {"a lone surrogate", R"({"tool_name":"x\ud800y"})", "x\xEF\xBF\xBDy"},
      {"raw invalid UTF-8", "{\"tool_name\":\"x\xff\xc3\x28y\"}", "x\xEF\xBF\xBD\xEF\xBF\xBD(y"},
      {"raw control bytes", "{\"tool_name\":\"x\x02y\"}", "x\x02y"},
      {"the key inside a value",
       R"({"tool_input":{"command":"echo \"tool_name\": \"Evil\""},"tool_name":"Bash"})", "Bash"},
      {"spread over lines", "{\n  \"tool_name\" :\n \"Read\"\n}\n", ""},
      {"no tool name", R"({"hook_event_name":"PreToolUse"})", ""},
      {"not JSON at all", "\x01\x02 garbage \"tool_name", ""},
      {"empty input", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove(moodLog, ec);
    run(spec("PreToolUse", c.inputText));
    auto got = lines();
    ASSERT_EQ(got.size(), 1u) << slurp(moodLog);
    EXPECT_EQ(got[0].value("tool", std::string()), c.tool);
    EXPECT_FALSE(got[0].contains("mood"));
  }
}

TEST_F(HookScript, ALongToolNameIsCutAtACharacterBoundary) {
  std::string tool;
  for (int i = 0; i < 300; ++i) tool += "é\"";
  run(spec("PreToolUse", toolInput("PreToolUse", tool).dump()));
  auto got = lines();
  ASSERT_EQ(got.size(), 1u);
  std::string written = got[0]["tool"];
  EXPECT_GT(written.size(), 100u);
  EXPECT_LT(written.size(), 300u);
  EXPECT_EQ(tool.substr(0, written.size()), written);
}

TEST_F(HookScript, AHugeInputIsReadToItsEnd) {
  Json in = toolInput("PreToolUse", "Write");
  in["tool_input"] = {{"file_path", "/tmp/big"}, {"content", std::string(4 * 1024 * 1024, 'x')}};
  run(spec("PreToolUse", in.dump()));
  auto got = lines();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["tool"], "Write");
}

TEST_F(HookScript, WhereTheSupportFolderIs) {
  struct Case {
    const char* name;
    std::map<std::string, std::optional<std::string>> env;
    fs::path folder;  // where the line lands
  };
  std::vector<Case> cases = {
      {"XDG_DATA_HOME", {{"XDG_DATA_HOME", data.string()}}, support},
      {"XDG_DATA_HOME unset", {{"XDG_DATA_HOME", std::nullopt}}, home.root / ".local/share/Nestkin"},
      {"XDG_DATA_HOME empty", {{"XDG_DATA_HOME", ""}}, home.root / ".local/share/Nestkin"},
      {"XDG_DATA_HOME relative", {{"XDG_DATA_HOME", "data"}}, home.root / ".local/share/Nestkin"},
  };
  ASSERT_TRUE(makePrivateFolder(home.root / ".local/share/Nestkin"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove(support / "mood.log", ec);
    fs::remove(home.root / ".local/share/Nestkin/mood.log", ec);
    ChildSpec s = spec("Stop", "{}");
    s.env = c.env;
    s.dir = home.root.string();
    run(s);
    EXPECT_EQ(linesOf(slurp(c.folder / "mood.log")).size(), 1u);
  }
}

TEST_F(HookScript, AMissingSupportFolderIsNotCreated) {
  for (const char* where : {"nowhere", "data"}) {
    SCOPED_TRACE(where);
    fs::remove_all(support);
    ChildSpec s = spec("SessionStart", "{}");
    s.env["XDG_DATA_HOME"] = (home.root / where).string();
    run(s);
    EXPECT_FALSE(fs::exists(home.root / where / "Nestkin"));
  }
  ChildSpec s = spec("SessionStart", "{}");
  s.env = {{"XDG_DATA_HOME", std::nullopt}, {"HOME", std::nullopt}};
  run(s);
}

TEST_F(HookScript, AMoodLogItCannotWriteIsLeftAlone) {
  // Tests may run as root, who may write anything: then the hook runs as nobody.
  std::optional<uid_t> user;
  if (geteuid() == 0) {
    user = 65534;
    ASSERT_EQ(chmod(home.root.c_str(), 0711), 0);
    ASSERT_EQ(chmod(data.c_str(), 0711), 0);
    ASSERT_EQ(chown(support.c_str(), *user, *user), 0);
  }
  spit(moodLog, "{\"mood\":\"think\"}\n");
  if (user) {
    ASSERT_EQ(chown(moodLog.c_str(), *user, *user), 0);
  }
  ASSERT_EQ(chmod(moodLog.c_str(), 0400), 0);
  ChildSpec s = spec("PreToolUse", toolInput("PreToolUse", "Read").dump());
  s.user = user;
  run(s);
  EXPECT_EQ(slurp(moodLog), "{\"mood\":\"think\"}\n");
  chmod(moodLog.c_str(), 0600);
}

TEST_F(HookScript, ALogThatIsNotARegularFileIsLeftAlone) {
  ASSERT_EQ(mkfifo(moodLog.c_str(), 0600), 0);
  run(spec("Stop", "{}"));  // opening a FIFO to write would wait for a reader forever
  fs::remove(moodLog);
  fs::create_directory(moodLog);
  run(spec("Stop", "{}"));
  EXPECT_TRUE(fs::is_directory(moodLog));
}

TEST_F(HookScript, AnInputThatNeverEndsMeetsTheTimeLimit) {
  // Claude Code never leaves standard input open, but if it did the hook must still end.
  Child child(spec("PreToolUse", ""), home.root, /*keepStdinOpen=*/true);
  std::string partial = R"({"tool_name":"Read", "tool_input": {)";
  ASSERT_EQ(write(child.stdinWrite, partial.data(), partial.size()), static_cast<ssize_t>(partial.size()));
  ChildRun r = child.wait(60);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  for (const auto& l : linesOf(slurp(moodLog))) EXPECT_TRUE(Json::parse(l, nullptr, false).is_object()) << l;
}

TEST_F(HookScript, ParallelSessionsNeverTearALine) {
  std::vector<std::unique_ptr<Child>> children;
  for (int i = 0; i < 24; ++i) {
    std::string tool = "Tool" + std::to_string(i) + std::string(150, 'x');
    children.push_back(std::make_unique<Child>(spec("PreToolUse", toolInput("PreToolUse", tool).dump()), home.root));
  }
  for (auto& c : children) {
    ChildRun r = c->wait(60);
    EXPECT_EQ(r.status, 0);
  }
  auto got = lines();
  EXPECT_EQ(got.size(), children.size());
  std::set<std::string> tools;
  for (const auto& j : got) tools.insert(j.value("tool", std::string()));
  EXPECT_EQ(tools.size(), children.size());
}

}  // namespace

}  // namespace nk::test
