// The command lines the agents get, and when a Claude Code conversation is resumed.
#include "base/text.h"
#include "helper/secrets.h"
#include "helper/task.h"
#include "helper_support.h"

namespace nk::test {

namespace {

using Args = std::vector<std::string>;

const Args privateRules = {
    "Read(~/.ssh/**)",     "Edit(~/.ssh/**)",     "Write(~/.ssh/**)",     "Read(~/.aws/**)",    "Edit(~/.aws/**)",
    "Write(~/.aws/**)",    "Read(~/.gnupg/**)",   "Edit(~/.gnupg/**)",    "Write(~/.gnupg/**)", "Read(~/.config/**)",
    "Edit(~/.config/**)",  "Write(~/.config/**)", "Read(~/Library/**)",   "Edit(~/Library/**)", "Write(~/Library/**)",
    "Read(~/.claude/**)",  "Edit(~/.claude/**)",  "Write(~/.claude/**)",  "Read(~/.codex/**)",  "Edit(~/.codex/**)",
    "Write(~/.codex/**)",  "Read(~/.gemini/**)",  "Edit(~/.gemini/**)",   "Write(~/.gemini/**)"};

// The Read, Edit and Write rules for each pattern, in order.
Args rulesFor(const std::vector<std::string>& patterns) {
  Args out;
  for (const auto& p : patterns) {
    for (const char* tool : {"Read", "Edit", "Write"}) out.push_back(std::string(tool) + "(" + p + ")");
  }
  return out;
}

Args cat(std::initializer_list<Args> parts) {
  Args out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

LaunchPlan plan(const std::string& brain, std::vector<std::string> folders, bool canEdit, bool canRun,
                std::optional<std::string> resume = std::nullopt) {
  LaunchPlan p;
  p.brain = brain;
  p.question = "tidy my notes";
  p.persona = "PERSONA";
  p.folders = std::move(folders);
  p.privatePaths = {"~/.ssh/**",    "~/.aws/**",    "~/.gnupg/**", "~/.config/**",
                    "~/Library/**", "~/.claude/**", "~/.codex/**", "~/.gemini/**"};
  p.canEdit = canEdit;
  p.canRun = canRun;
  p.resume = std::move(resume);
  p.answerFile = "/tmp/nestkin-answer-X.txt";
  return p;
}

const Args base = {"Read(./**)", "Glob(./**)", "Grep(./**)", "WebSearch", "WebFetch", "TodoWrite"};
const Args baseEdit = {"Edit(./**)", "Write(./**)", "MultiEdit(./**)", "NotebookEdit(./**)"};
const Args tail = {"--max-turns", "40", "--output-format", "stream-json", "--verbose"};
// The question comes last, after the end of the options.
const Args question = {"--", "tidy my notes"};

}  // namespace

TEST(AgentArguments, ClaudeCode) {
  const std::string w = "/home/u/Documents", x = "/home/u/Projects";
  struct Case {
    const char* name;
    LaunchPlan plan;
    Args expected;
  } cases[] = {
      {"one folder, may edit, may not run", plan("claude", {w}, true, false),
       cat({{"-p", "--append-system-prompt", "PERSONA", "--allowedTools"}, base, baseEdit,
            {"--disallowedTools"}, privateRules, {"Bash", "--permission-mode", "acceptEdits"}, tail, question})},
      {"one folder, read only", plan("claude", {w}, false, false),
       cat({{"-p", "--append-system-prompt", "PERSONA", "--allowedTools"}, base,
            {"--disallowedTools"}, privateRules, {"Bash", "--permission-mode", "default"}, tail, question})},
      {"one folder, may run but not edit", plan("claude", {w}, false, true),
       cat({{"-p", "--append-system-prompt", "PERSONA", "--allowedTools"}, base, {"Bash"},
            {"--disallowedTools"}, privateRules, {"--permission-mode", "default"}, tail, question})},
      {"one folder, may edit and run", plan("claude", {w}, true, true),
       cat({{"-p", "--append-system-prompt", "PERSONA", "--allowedTools"}, base, baseEdit, {"Bash"},
            {"--disallowedTools"}, privateRules, {"--permission-mode", "acceptEdits"}, tail, question})},
      {"two folders", plan("claude", {w, x}, true, false),
       cat({{"-p", "--append-system-prompt", "PERSONA", "--allowedTools"}, base,
            {"Read(//home/u/Projects/**)", "Glob(//home/u/Projects/**)", "Grep(//home/u/Projects/**)"}, baseEdit,
            {"Edit(//home/u/Projects/**)", "Write(//home/u/Projects/**)", "MultiEdit(//home/u/Projects/**)"},
            {"--add-dir", x, "--disallowedTools"}, privateRules, {"Bash", "--permission-mode", "acceptEdits"}, tail, question})},
      {"resumed", plan("claude", {w}, false, false, "sess-9"),
       cat({{"-p", "--append-system-prompt", "PERSONA", "--allowedTools"}, base,
            {"--disallowedTools"}, privateRules, {"Bash", "--permission-mode", "default"}, tail,
            {"--resume", "sess-9"}, question})},
      {"an unknown brain is Claude Code", plan("other", {w}, false, false),
       cat({{"-p", "--append-system-prompt", "PERSONA", "--allowedTools"}, base,
            {"--disallowedTools"}, privateRules, {"Bash", "--permission-mode", "default"}, tail, question})},
  };
  for (const auto& c : cases) EXPECT_EQ(agentArguments(c.plan), c.expected) << c.name;
}

TEST(AgentArguments, CodexAndGemini) {
  const std::string w = "/home/u/Documents", x = "/home/u/Projects", y = "/srv/shared";
  struct Case {
    const char* name;
    LaunchPlan plan;
    Args expected;
  } cases[] = {
      {"codex may edit", plan("codex", {w, x}, true, true),
       {"exec", "--skip-git-repo-check", "-c", "default_permissions=\"nestkin\"", "-c",
        "permissions.nestkin.filesystem=" + codexFilesystem(true, {}), "--json", "--output-last-message",
        "/tmp/nestkin-answer-X.txt", "PERSONA"}},
      {"codex read only", plan("codex", {w}, false, true),
       {"exec", "--skip-git-repo-check", "-c", "default_permissions=\"nestkin\"", "-c",
        "permissions.nestkin.filesystem=" + codexFilesystem(false, {}), "--json", "--output-last-message",
        "/tmp/nestkin-answer-X.txt", "PERSONA"}},
      {"gemini yolo even without edit", plan("gemini", {w}, false, true),
       {"-p", "PERSONA", "--output-format", "json", "--approval-mode", "yolo"}},
      {"gemini auto edit", plan("gemini", {w}, true, false),
       {"-p", "PERSONA", "--output-format", "json", "--approval-mode", "auto_edit"}},
      {"gemini default", plan("gemini", {w}, false, false),
       {"-p", "PERSONA", "--output-format", "json", "--approval-mode", "default"}},
      {"gemini two folders", plan("gemini", {w, x}, true, false),
       {"-p", "PERSONA", "--output-format", "json", "--approval-mode", "auto_edit", "--include-directories", x}},
      {"gemini three folders", plan("gemini", {w, x, y}, true, false),
       {"-p", "PERSONA", "--output-format", "json", "--approval-mode", "auto_edit", "--include-directories",
        x + "," + y}},
  };
  for (const auto& c : cases) EXPECT_EQ(agentArguments(c.plan), c.expected) << c.name;
}

// What is too long for one argument is read from standard input, or, for Claude Code's persona,
// from a file; Gemini is also given its policy file.
TEST(AgentArguments, LongTextsGoByFile) {
  const std::string w = "/home/u/Documents";
  LaunchPlan claude = plan("claude", {w}, false, false);
  claude.promptOnStdin = true;
  claude.personaFile = "/run/t/persona.txt";
  auto a = agentArguments(claude);
  EXPECT_EQ(std::vector<std::string>(a.begin(), a.begin() + 4),
            (Args{"-p", "--append-system-prompt-file", "/run/t/persona.txt", "--allowedTools"}));
  EXPECT_EQ(a.back(), "--verbose") << "no question argument, no end of options";

  LaunchPlan codex = plan("codex", {w}, false, false);
  codex.promptOnStdin = true;
  EXPECT_EQ(agentArguments(codex).back(), "-");

  LaunchPlan gemini = plan("gemini", {w}, false, false);
  gemini.promptOnStdin = true;
  gemini.policyFile = "/run/t/policy.toml";
  EXPECT_EQ(agentArguments(gemini), (Args{"-p", "(Your owner's words are above.)", "--output-format", "json",
                                          "--approval-mode", "default", "--policy", "/run/t/policy.toml"}));
}

TEST(AgentArguments, ResumeOnlyAFreshSessionOfTheSameWorkFolder) {
  TempHome home;
  Settings s(home.root / "settings.json");
  Date now = fixedStart();
  const std::string w = "/home/u/Documents";
  const std::string s1 = "123e4567-e89b-12d3-a456-426614174000";
  struct Case {
    const char* name;
    std::optional<std::string> session;
    std::optional<double> ago;
    std::optional<std::string> folder;
    bool resumed;
  } cases[] = {
      {"2 hours old, same folder", s1, 7200, w, true},
      {"just under 3 hours", s1, 10799.9, w, true},
      {"3 hours old", s1, 10800, w, false},
      {"another folder", s1, 60, "/home/u/Projects", false},
      {"no sessionFolder", s1, 60, std::nullopt, false},
      {"no session", std::nullopt, 60, w, false},
      {"no sessionAt", s1, std::nullopt, w, false},
      // Only the shape Claude Code issues is ever passed back after --resume.
      {"an option", "--dangerously-skip-permissions", 60, w, false},
      {"a UUID with something after it", s1 + " --x", 60, w, false},
      {"a UUID without its dashes", "123e4567e89b12d3a456426614174000abcd", 60, w, false},
      {"empty", "", 60, w, false},
  };
  for (const auto& c : cases) {
    for (const char* k : {"session", "sessionAt", "sessionFolder"}) s.remove(k);
    if (c.session) s.set("session", *c.session);
    if (c.ago) s.set("sessionAt", addSeconds(now, -*c.ago));
    if (c.folder) s.set("sessionFolder", *c.folder);
    auto got = resumableSession(s, now, w);
    EXPECT_EQ(got.has_value(), c.resumed) << c.name;
    if (c.resumed) {
      EXPECT_EQ(got, c.session) << c.name;
    }
  }
  s.set("session", 5.0);
  s.set("sessionAt", now);
  s.set("sessionFolder", w);
  EXPECT_FALSE(resumableSession(s, now, w)) << "a session that is not a string";
}

class LaunchArguments : public HelperTest {};

TEST_F(LaunchArguments, SettingsReachTheCommandLine) {
  install("gemini", "claude");
  install("gemini", "gemini");
  bare();
  auto w = home.root / "work", x = home.root / "more" / "deep";
  setWorkFolders(app->defaults, {w, x});
  app->defaults.set("canEdit", false);
  app->defaults.set("canRun", true);
  app->defaults.set("session", "0f0e0d0c-0b0a-4908-8706-050403020100");
  app->defaults.set("sessionAt", addSeconds(clock().now(), -7200));
  app->defaults.set("sessionFolder", w.string());

  app->ask("  what is new?\n", false);
  ASSERT_TRUE(app->helper.asking());
  EXPECT_TRUE(fs::is_directory(x)) << "missing folders are made";
  auto task = app->helper.asking();
  ASSERT_TRUE(finish(task));
  std::string persona = app->helper.persona(false);
  Args expected = cat({{"-p", "--append-system-prompt", persona, "--allowedTools"}, base,
                       {"Read(/" + x.string() + "/**)", "Glob(/" + x.string() + "/**)", "Grep(/" + x.string() + "/**)"},
                       {"Bash", "--add-dir", x.string(), "--disallowedTools"},
                       rulesFor(claudePrivatePatterns({globals().supportDir, globals().configDir})),
                       {"--permission-mode", "default"}, tail, {"--resume", "0f0e0d0c-0b0a-4908-8706-050403020100"}, {"--", "what is new?"}});
  auto args = agentArgs();
  EXPECT_EQ(args, expected);
  EXPECT_EQ(trimmed(slurp(home.root / "agent-cwd")), fs::canonical(w).string());

  // Gemini gets the whole prompt as one argument, conversation included.
  app->defaults.set("brain", "gemini");
  app->brains.setBin(std::nullopt);
  app->memory.noteRecent("You", "earlier question");
  setModified(app->memory.recentFile(), clock().now());
  app->ask("and now?", false);
  task = app->helper.asking();
  ASSERT_TRUE(task);
  ASSERT_TRUE(finish(task));
  args = agentArgs();
  ASSERT_EQ(args.size(), 10u);
  EXPECT_EQ(args[1], app->helper.persona(true) + "\n\nYour owner says: and now?");
  EXPECT_NE(args[1].find("Your conversation so far today:\nYou: earlier question\n"), std::string::npos);
  EXPECT_EQ(args[5], "yolo");
  EXPECT_EQ(args[7], x.string());
  EXPECT_EQ(args[8], "--policy");
}

}  // namespace nk::test
