// The program as a command-line tool, run to its end in a temporary home: its standard output and
// error and its exit status for each way of starting it, with the real Claude Code against the
// scripted model server where a question is asked.
#include <sys/wait.h>

#include <regex>
#include <sstream>

#include "app/options.h"
#include "helper_support.h"
#include "model_server.h"

namespace nk::test {

namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// The program, headless, to its end.
Outcome runNestkin(const std::vector<std::string>& args, const TempHome& home) {
  auto outFile = home.root / "out.txt", errFile = home.root / "err.txt";
  std::string cmd = "NESTKIN_BACKEND=headless '" NESTKIN_BINARY "'";
  for (const auto& a : args) cmd += " '" + a + "'";
  cmd += " >'" + outFile.string() + "' 2>'" + errFile.string() + "' </dev/null";
  Outcome r;
  int rc = std::system(cmd.c_str());
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = slurp(outFile);
  r.err = slurp(errFile);
  return r;
}

class CommandLine : public HelperTest {
 protected:
  // The real Claude Code in a home's .local/bin, where the executable search looks first.
  bool linkClaude(const fs::path& root) {
    if (!fs::exists(npmBin("claude")) || !fs::exists("/usr/bin/node")) return false;
    fs::create_directories(root / ".local" / "bin");
    fs::create_symlink(npmBin("claude"), root / ".local" / "bin" / "claude");
    for (const char* v : {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "DISABLE_AUTOUPDATER", "DISABLE_TELEMETRY",
                          "DISABLE_ERROR_REPORTING"})
      fake(v, "1");
    unsetenv("ANTHROPIC_AUTH_TOKEN");
    unsetenv("CLAUDE_CODE_OAUTH_TOKEN");
    return true;
  }
};

}  // namespace

// "--ask" prints the answer on standard output and succeeds; every way of getting no answer fails
// with one line on standard error that says why. The argument after "--ask" is the question
// whatever it looks like.
TEST_F(CommandLine, AskAnswersOnStandardOutputOrSaysWhyNot) {
  if (!fs::exists(npmBin("claude")) || !fs::exists("/usr/bin/node")) GTEST_SKIP() << "Claude Code is not set up";
  isolateNetwork();
  spit(home.root / "script.json",
       Json::array({{{"text", "Your notes say **buy milk**.\nREMEMBER: keeps notes in notes.md"}}}).dump());
  ModelServer model(home.root / "script.json");
  ASSERT_FALSE(model.port().empty()) << model.requests();
  for (const auto& [name, value] : model.agentEnvironment()) fake(name, value);

  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool installed;  // Claude Code is there
    bool signedIn;   // it has a key for the model
    int status;
    std::string out;  // exactly
    std::string err;  // a part of it; empty: nothing at all
  };
  const std::vector<Case> cases = {
      {"an answer", {"--ask", "What do my notes say?"}, true, true, 0, "Your notes say **buy milk**.\n", ""},
      {"a question that looks like an option", {"--ask", "--version"}, true, true, 0,
       "Your notes say **buy milk**.\n", ""},
      {"a question after other options", {"--quick", "--ask", "--help"}, true, true, 0,
       "Your notes say **buy milk**.\n", ""},
      {"not signed in", {"--ask", "What do my notes say?"}, true, false, 1, "",
       "nestkin: Claude needs you to sign in first: run claude in a terminal"},
      {"no agent installed", {"--ask", "What do my notes say?"}, false, true, 1, "",
       "nestkin: nothing was asked: claude isn't installed"},
      {"a blank question", {"--ask", "   "}, true, true, 1, "", "nestkin: nothing was asked: the question is blank"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempHome run;  // a fresh home for each: no stored conversation, no agent unless linked
    if (c.installed) {
      ASSERT_TRUE(linkClaude(run.root));
    }
    if (c.signedIn) fake("ANTHROPIC_API_KEY", "sk-ant-test-dummy");
    else unsetenv("ANTHROPIC_API_KEY");
    Outcome r = runNestkin(c.args, run);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
  }
  EXPECT_EQ(model.requests().find("CONNECT"), std::string::npos) << "a request tried to leave:\n" << model.requests();
}

// --help lists every option of the table on one line of its own, and the manual page lists the
// same options with the same words.
TEST(CommandLineHelp, HelpAndTheManualPageListEveryOption) {
  TempHome home;
  Outcome r = runNestkin({"--help"}, home);
  EXPECT_EQ(r.status, 0);
  std::vector<std::string> helpLines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) helpLines.push_back(line);

  std::string manual = slurp(fs::path(NESTKIN_TESTS_DIR).parent_path() / "dist" / "nestkin.1");
  // A line such as .B \-\-quick or .BI \-\-pet " ID", then the help line.
  std::map<std::string, std::pair<std::string, std::string>> manOptions;  // name: value, help
  std::regex head(R"re(^\.BI? ((?:\\-)+[a-z\\-]+)(?: " ([A-Z]+)")?$)re");
  std::istringstream man(manual);
  std::vector<std::string> manLines;
  for (std::string line; std::getline(man, line);) manLines.push_back(line);
  for (std::size_t i = 0; i + 1 < manLines.size(); ++i) {
    std::smatch m;
    if (!std::regex_match(manLines[i], m, head)) continue;
    std::string name = std::regex_replace(m[1].str(), std::regex(R"(\\-)"), "-");
    std::string help = std::regex_replace(manLines[i + 1], std::regex(R"(\\-)"), "-");
    manOptions[name] = {m[2].str(), help};
  }

  for (const auto& row : optionTable) {
    SCOPED_TRACE(row.name);
    std::string left = std::string(row.name) + (row.value ? std::string(" ") + row.value : "");
    auto line = std::find_if(helpLines.begin(), helpLines.end(), [&](const std::string& l) {
      return l.rfind("  " + left + " ", 0) == 0;
    });
    ASSERT_NE(line, helpLines.end()) << r.out;
    EXPECT_NE(line->find(row.help), std::string::npos) << *line;
    ASSERT_TRUE(manOptions.count(row.name)) << "the manual page lacks it";
    EXPECT_EQ(manOptions[row.name].first, row.value ? row.value : "");
    EXPECT_EQ(manOptions[row.name].second, row.help);
  }
  EXPECT_EQ(manOptions.size(), optionTable.size()) << "the manual page has options the program does not";
}

// Reading the arguments: the value after an option that takes one is never an option itself.
TEST(CommandLineOptions, TheValueAfterAnOptionIsNeverAnOption) {
  using Job = std::optional<std::pair<std::string, std::string>>;
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> ask;
    bool help, version, quick;
    Job agentJob = std::nullopt;
    std::optional<std::string> pet = std::nullopt;
  };
  const std::vector<Case> cases = {
      {{"nestkin", "--ask", "--version"}, "--version", false, false, false},
      {{"nestkin", "--ask", "--help", "--quick"}, "--help", false, false, true},
      {{"nestkin", "--pet", "--ask", "--help"}, std::nullopt, true, false, false, std::nullopt, "--ask"},
      {{"nestkin", "--version", "--ask", "hi"}, "hi", false, true, false},
      {{"nestkin", "--ask"}, std::nullopt, false, false, false},
      {{"nestkin", "--quick", "--ask", "--ask"}, "--ask", false, false, true},
      {{"nestkin", "--setup", "codex"}, std::nullopt, false, false, false, Job{{"--setup", "codex"}}},
      {{"nestkin", "--connect", "gemini", "--setup", "codex"}, std::nullopt, false, false, false,
       Job{{"--connect", "gemini"}}},
      {{"nestkin", "--pet", "--setup", "--setup", "claude"}, std::nullopt, false, false, false,
       Job{{"--setup", "claude"}}, "--setup"},
      {{"nestkin", "--ask", "--setup", "--quick"}, "--setup", false, false, true},
      {{"nestkin", "--disconnect", "codex", "--connect", "gemini"}, std::nullopt, false, false, false,
       Job{{"--disconnect", "codex"}}},
      {{"nestkin", "--setup"}, std::nullopt, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Options o = readOptions(c.args);
    EXPECT_EQ(o.ask, c.ask);
    EXPECT_EQ(o.help, c.help);
    EXPECT_EQ(o.version, c.version);
    EXPECT_EQ(o.quick, c.quick);
    EXPECT_EQ(o.agentJob, c.agentJob);
    EXPECT_EQ(o.pet, c.pet);
  }
}

TEST(CommandLineOptions, EachOptionLandsInItsField) {
  Options o = readOptions({"nestkin", "--pet", "mochi", "--ask", "what now?", "--add", "/tmp/p.zip", "--shoot",
                           "--show", "--link", "--menu-test", "--quick"});
  EXPECT_EQ(o.pet, "mochi");
  EXPECT_EQ(o.ask, "what now?");
  EXPECT_EQ(o.add, "/tmp/p.zip");
  EXPECT_TRUE(o.shoot && o.show && o.link && o.menuTest && o.quick);
  EXPECT_FALSE(o.help || o.version || o.agentJob);
  Options none = readOptions({"nestkin"});
  EXPECT_FALSE(none.pet || none.ask || none.add || none.agentJob);
  EXPECT_FALSE(none.shoot || none.show || none.link || none.menuTest || none.quick || none.help || none.version);
}

}  // namespace nk::test
