// How far the helper reaches: the files it makes for a task are private and go with the task, no
// text can grow its agents' command lines past what the kernel takes, what comes back from an
// agent is checked before it is used again, and files the user linked stay linked.
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "base/text.h"
#include "helper/secrets.h"
#include "helper/task.h"
#include "helper_support.h"
#include "platform/posix/groups.h"
#include "ui/link_window.h"

namespace nk::test {

namespace {

class HelperReach : public HelperTest {
 protected:
  // A fake agent of the test's own, beside the shared helpers of the fixtures.
  fs::path script(const std::string& cmd, const std::string& body) {
    auto bin = home.root / ".local" / "bin";
    fs::create_directories(bin);
    fs::copy_file(agentsFolder() / "common.sh", bin / "common.sh", fs::copy_options::overwrite_existing);
    spit(bin / cmd, "#!/bin/sh\n. \"$(dirname \"$0\")/common.sh\"\nrecord \"$@\"\n" + body);
    fs::permissions(bin / cmd, fs::perms::owner_all);
    return bin / cmd;
  }
  std::string mode(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return "missing";
    char buf[8];
    std::snprintf(buf, sizeof buf, "%o", st.st_mode & 07777);
    return buf;
  }
  std::string lastSay() {
    auto s = says();
    return s.empty() ? std::string() : s.back();
  }
};

// Can the user `nobody` open this file for reading? Asked from a child that becomes that user.
bool readableByAnotherUser(const fs::path& file) {
  passwd* pw = ::getpwnam("nobody");
  if (!pw) return false;
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(pw->pw_gid) != 0 || ::setuid(pw->pw_uid) != 0) ::_exit(3);
    int fd = ::open(file.c_str(), O_RDONLY);
    ::_exit(fd >= 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// The Codex answer file lives in a folder of the task's own, which no other local user can enter,
// even under a runtime folder that others could look into, and it goes when the task ends.
TEST_F(HelperReach, AnswerFilesArePrivateAndGoWithTheTask) {
  bool root = ::geteuid() == 0 && ::getpwnam("nobody");
  char tmpl[] = "/tmp/nestkin-runtime-XXXXXX";
  fs::path runtime = ::mkdtemp(tmpl);
  fs::permissions(runtime, fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);  // 0755
  fake("XDG_RUNTIME_DIR", runtime.string());
  std::string error;
  ASSERT_TRUE(locatePaths(globals(), "", error));
  ASSERT_EQ(globals().runtimeDir, runtime / "nestkin");

  // The agent writes its answer, then waits until the test has looked at it.
  script("codex",
         "f=\"$(after --output-last-message \"$@\")\"\n"
         "printf 'The answer is 42.' > \"$f\"\n"
         "printf '%s' \"$f\" > \"$HOME/answer-path\"\n"
         "while [ ! -e \"$HOME/go\" ]; do sleep 0.05; done\n");
  bare();
  app->defaults.set("brain", "codex");
  app->ask("What is the answer?", false);
  auto task = app->helper.asking();
  ASSERT_TRUE(task);
  ASSERT_TRUE(waitUntil([&] { return fs::exists(home.root / "answer-path"); }, 30));
  fs::path answer = slurp(home.root / "answer-path");
  fs::path folder = answer.parent_path();
  EXPECT_EQ(folder.parent_path(), runtime / "nestkin");
  EXPECT_EQ(mode(folder), "700");
  EXPECT_EQ(mode(answer), "600");
  if (root) {
    EXPECT_FALSE(readableByAnotherUser(answer)) << "another local user read the answer";
  }
  spit(home.root / "go", "");
  ASSERT_TRUE(finish(task));
  EXPECT_EQ(lastSay(), host::sayCall("The answer is 42.", 7000));
  clock().advance(1.0);
  EXPECT_FALSE(fs::exists(folder)) << "the task's folder goes after its end";
  app.reset();
  fs::remove_all(runtime);
  if (!root) GTEST_SKIP() << "not root: the check with a second local user (nobody) was left out";
}

// A fact, an answer or a pet name far longer than one argument may be: each next task still
// starts and succeeds, with every argument under the kernel's limit and the trimming logged.
TEST_F(HelperReach, NoTextSwitchesTheHelperOff) {
  const std::string huge(300000, 'x');
  struct Case {
    const char* name;
    const char* brain;
    std::function<void(Nestkin&)> grow;
    const char* logged;
  } cases[] = {
      {"a long fact", "claude", [&](Nestkin& n) { n.memory.remember({"likes " + huge}); }, "fact trimmed to 1000 bytes"},
      {"many long facts written by hand", "codex",
       [&](Nestkin& n) {
         std::string text = "# header\n";
         for (int i = 0; i < 80; ++i) text += "- fact " + std::to_string(i) + " " + std::string(5000, 'f') + "\n";
         spit(n.memory.memoryFile(), text);
       },
       "persona: kept the newest"},
      {"a long answer in the conversation", "gemini",
       [&](Nestkin& n) {
         n.memory.noteRecent("Pebble", huge);
         setModified(n.memory.recentFile(), n.now());
       },
       "conversation line trimmed to 2000 bytes"},
      {"a conversation edited by hand", "codex",
       [&](Nestkin& n) {
         spit(n.memory.recentFile(), "You: " + huge + "\nPebble: hi\n" + std::string(100, 'y') + "\n");
         setModified(n.memory.recentFile(), n.now());
       },
       "persona: conversation trimmed"},
      {"a long pet name", "claude",
       [&](Nestkin& n) {
         Pet renamed = *n.pet();
         renamed.name = huge;
         n.pets.choose(renamed);
       },
       "persona: pet name trimmed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    install(std::string(c.brain) == "claude" ? "claude-stream" : c.brain, c.brain);
    fake("FAKE_ANSWER", "All done.");
    fake("FAKE_OUT", R"({"response":"All done."})");
    bare();
    app->defaults.set("brain", c.brain);
    c.grow(*app);
    app->ask("Are you still there?", false);
    auto task = app->helper.asking();
    ASSERT_TRUE(task) << logText();
    ASSERT_TRUE(finish(task));
    EXPECT_TRUE(logHas(c.logged)) << logText();
    EXPECT_FALSE(logHas("helper ended without an answer")) << logText();
    auto args = agentArgs();
    ASSERT_FALSE(args.empty());
    for (const auto& a : args) EXPECT_LT(a.size(), 131072u);
    auto s = says();
    ASSERT_GE(s.size(), 2u);
    EXPECT_EQ(s.back().find("I couldn't reach"), std::string::npos) << s.back();
    EXPECT_EQ(s.back().find("Try the Test button"), std::string::npos) << s.back();
    app.reset();
    spit(globals().supportDir / "desktop.log", "");
    fs::remove(globals().supportDir / "memory.md");
    fs::remove(globals().supportDir / "recent.md");
  }
}

// A question too long for one argument reaches the agent whole, on its standard input.
TEST_F(HelperReach, ALongQuestionGoesOnStandardInput) {
  script("claude",
         "cat > \"$HOME/agent-stdin\"\n"
         "printf '{\"type\":\"result\",\"subtype\":\"success\",\"is_error\":false,\"result\":\"Read it all.\"}\\n'\n");
  bare();
  std::string question = "Please summarise: " + std::string(200000, 'q');
  app->ask(question, false);
  auto task = app->helper.asking();
  ASSERT_TRUE(task);
  ASSERT_TRUE(finish(task));
  EXPECT_EQ(slurp(home.root / "agent-stdin"), question);
  for (const auto& a : agentArgs()) EXPECT_LT(a.size(), 131072u);
  EXPECT_EQ(lastSay(), host::sayCall("Read it all.", 7000));
  EXPECT_TRUE(logHas("prompt given on standard input"));
  // A short one keeps the null device.
  app->ask("short?", false);
  task = app->helper.asking();
  ASSERT_TRUE(finish(task));
  EXPECT_EQ(slurp(home.root / "agent-stdin"), "");
}

// A session id that is not of the shape Claude Code issues is never stored nor passed back: the
// next task starts a new conversation.
TEST_F(HelperReach, AForgedSessionIdIsDropped) {
  install("claude-stream", "claude");
  fake("FAKE_SESSION", "--dangerously-skip-permissions");
  bare();
  app->ask("Hello?", false);
  auto first = app->helper.asking();
  ASSERT_TRUE(first);
  ASSERT_TRUE(finish(first));
  EXPECT_FALSE(app->defaults.object("session"));
  EXPECT_TRUE(logHas("session id of an unexpected shape ignored"));
  app->ask("Again?", false);
  auto second = app->helper.asking();
  ASSERT_TRUE(second);
  ASSERT_TRUE(finish(second));
  auto args = agentArgs();
  EXPECT_EQ(std::find(args.begin(), args.end(), "--resume"), args.end());
  EXPECT_EQ(std::find(args.begin(), args.end(), "--dangerously-skip-permissions"), args.end());
}

// Memory and conversation files kept elsewhere and linked in stay links; what they point to is
// what changes, as with the settings file.
TEST_F(HelperReach, LinkedMemoryAndConversationStayLinked) {
  auto dotfiles = home.root / "dotfiles";
  spit(dotfiles / "memory.md", "- has a dotfiles folder\n");
  spit(dotfiles / "recent.md", "You: hi\n");
  bare();
  fs::create_directories(app->memory.memoryFile().parent_path());
  fs::create_symlink(dotfiles / "memory.md", app->memory.memoryFile());
  fs::create_symlink(dotfiles / "recent.md", app->memory.recentFile());
  app->memory.remember({"likes tea"});
  app->memory.noteRecent("Pebble", "Hello!");
  EXPECT_TRUE(fs::is_symlink(app->memory.memoryFile()));
  EXPECT_TRUE(fs::is_symlink(app->memory.recentFile()));
  EXPECT_NE(slurp(dotfiles / "memory.md").find("- has a dotfiles folder\n- likes tea\n"), std::string::npos);
  EXPECT_EQ(slurp(dotfiles / "recent.md"), "You: hi\nPebble: Hello!\n");
}

// Something that is not a file under the settings' name is left alone, with a line in the log,
// and the program runs on the defaults.
TEST_F(HelperReach, ASettingsFolderIsLeftAlone) {
  auto settings = globals().configDir / "settings.json";
  spit(settings / "inside" / "keep.txt", "mine");
  start();
  EXPECT_TRUE(logHas("settings not saved: ")) << logText();
  app->setSizeName("Large");
  EXPECT_EQ(app->sizeName(), "Medium");
  EXPECT_TRUE(fs::is_directory(settings));
  EXPECT_EQ(slurp(settings / "inside" / "keep.txt"), "mine");
}

// Temporaries of writes a killed run left beside a linked file's target, in the mood sheet's
// folders and beside the start-at-login entry go at the next start; other files stay.
TEST_F(HelperReach, StartCleansTemporariesWhereverOurWritesGo) {
  auto dotfiles = home.root / "dotfiles";
  spit(dotfiles / "memory.md", "- x\n");
  fs::create_directories(globals().supportDir);
  fs::create_symlink(dotfiles / "memory.md", globals().supportDir / "memory.md");
  const std::vector<fs::path> ours = {dotfiles / ".memory.md.AbC123",
                                      globals().supportDir / "shots" / "pebble" / ".sheet.png.Xy12Zq",
                                      globals().supportDir / "shots" / "pebble" / ".walk.png.Xy12Zr",
                                      globals().configDir.parent_path() / "autostart" / ".nestkin.desktop.Qw12Er"};
  const std::vector<fs::path> others = {dotfiles / ".bashrc.AbC123", dotfiles / "notes.md",
                                        globals().configDir.parent_path() / "autostart" / ".other.desktop.Qw12Er"};
  for (const auto& f : ours) spit(f, "half");
  for (const auto& f : others) spit(f, "keep");
  start();
  for (const auto& f : ours) EXPECT_FALSE(fs::exists(f)) << f;
  for (const auto& f : others) EXPECT_TRUE(fs::exists(f)) << f;
  EXPECT_TRUE(fs::is_symlink(globals().supportDir / "memory.md"));
}

// The secret places in the form each agent understands.
TEST(Secrets, EachAgentGetsTheListInItsOwnForm) {
  auto claude = claudePrivatePatterns({"/home/u/.local/share/Nestkin"});
  for (const char* p : {"~/.ssh/**", "~/.gnupg/**", "~/.password-store/**", "~/.local/share/keyrings/**",
                        "~/.mozilla/**", "~/.config/google-chrome/**", "~/.config/chromium/**", "~/.git-credentials",
                        "~/.netrc", "~/.docker/config.json", "~/.kube/**", "~/.aws/**", "~/.config/gh/**",
                        "~/.bash_history", "~/.zsh_history", "//home/u/.local/share/Nestkin/**"})
    EXPECT_NE(std::find(claude.begin(), claude.end(), p), claude.end()) << p;

  std::string codex = codexFilesystem(true, {"/home/u/.local/share/Nestkin"});
  EXPECT_EQ(codex.rfind("{\":root\"=\"read\", \":project_roots\"={\".\"=\"write\"}", 0), 0u) << codex;
  EXPECT_NE(codex.find("\"~/.ssh\"=\"none\""), std::string::npos);
  EXPECT_NE(codex.find("\"/home/u/.local/share/Nestkin\"=\"none\""), std::string::npos);
  EXPECT_NE(codexFilesystem(false, {}).find("{\".\"=\"read\"}"), std::string::npos);

  // The policy's pattern, as Gemini CLI applies it: a regular expression over the arguments' JSON.
  std::string policy = geminiPolicy({"/home/u/.local/share/Nestkin"});
  EXPECT_NE(policy.find("decision = \"deny\""), std::string::npos);
  EXPECT_NE(policy.find("\"read_file\""), std::string::npos);
  EXPECT_NE(policy.find("\"run_shell_command\""), std::string::npos);
  if (!fs::exists("/usr/bin/node")) GTEST_SKIP() << "no node to try the pattern with";
  TempHome home;
  spit(home.root / "policy.toml", policy);
  // The pattern line, unescaped as TOML does, tried on arguments as Gemini CLI writes them.
  spit(home.root / "try.js", R"(
const fs = require('fs');
const line = fs.readFileSync(process.argv[2], 'utf8').split('\n').find((l) => l.startsWith('argsPattern = '));
const pattern = JSON.parse(line.slice('argsPattern = '.length));
const re = new RegExp(pattern);
const cases = JSON.parse(process.argv[3]);
console.log(JSON.stringify(cases.map((args) => re.test(JSON.stringify(args)))));
)");
  Json cases = Json::array({{{"file_path", "/home/u/.ssh/id_ed25519"}},
                            {{"file_path", "~/.git-credentials"}},
                            {{"file_path", ".local/share/keyrings/login.keyring"}},
                            {{"command", "cat ~/.bash_history"}},
                            {{"file_path", "/home/u/.local/share/Nestkin/memory.md"}},
                            {{"file_path", "/home/u/Documents/notes.md"}},
                            {{"file_path", "/home/u/Documents/my.ssh.notes"}},
                            {{"command", "ls -la"}}});
  std::string out;
  FILE* p = ::popen(("node '" + (home.root / "try.js").string() + "' '" + (home.root / "policy.toml").string() +
                     "' '" + cases.dump() + "'")
                        .c_str(),
                    "r");
  ASSERT_TRUE(p);
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  ::pclose(p);
  EXPECT_EQ(trimmed(out), "[true,true,true,true,true,false,false,false]");
}

// The settings window says, in plain words, what a chosen folder exposes.
TEST(Secrets, TheSettingsWindowWarnsOfFoldersThatHoldSecrets) {
  TempHome home;
  fs::path h = home.root;
  spit(h / ".ssh" / "id_ed25519", "key");
  spit(h / "work" / "notes.md", "notes");
  spit(h / "dots" / "x", "");
  EXPECT_EQ(folderWarnings({h / "work"}, h), "");
  std::string atHome = folderWarnings({h}, h);
  EXPECT_NE(atHome.find("Careful: ~ is your whole home folder."), std::string::npos) << atHome;
  EXPECT_NE(folderWarnings({h.parent_path()}, h).find("whole home folder"), std::string::npos);
  std::string ssh = folderWarnings({h / ".ssh"}, h);
  EXPECT_NE(ssh.find("Careful: ~/.ssh holds private files (~/.ssh)."), std::string::npos) << ssh;
  spit(h / ".config" / "gh" / "hosts.yml", "token");
  std::string config = folderWarnings({h / ".config"}, h);
  EXPECT_NE(config.find("(~/.config/gh)"), std::string::npos) << config;
}

// A killed run listed its agents' groups: the next start ends the ones that are still the same
// processes and leaves a process that merely reuses a listed number alone.
TEST_F(HelperReach, TheNextStartEndsWhatAKilledRunLeft) {
  auto startGroup = [] {
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setpgid(0, 0);
      execl("/bin/sh", "sh", "-c", "sleep 100000 & exec sleep 100000", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::setpgid(pid, pid);
    return pid;
  };
  pid_t left = startGroup(), other = startGroup();
  ASSERT_TRUE(waitUntil([&] { return liveInGroup(left) == 2 && liveInGroup(other) == 2; }, 10));
  fs::create_directories(globals().runtimeDir);
  spit(globals().runtimeDir / "agents", std::to_string(left) + " " + std::to_string(platform::processStartTime(left)) +
                                             "\n" + std::to_string(other) + " 12345\n");
  spit(globals().runtimeDir / "task-abc123" / "answer.txt", "old answer");
  start();
  EXPECT_TRUE(logHas("ended 1 agent(s) an earlier run left running")) << logText();
  EXPECT_TRUE(groupGone(left));
  EXPECT_EQ(liveInGroup(other), 2) << "a reused number is not ours";
  EXPECT_FALSE(fs::exists(globals().runtimeDir / "task-abc123"));
  ::kill(-other, SIGKILL);
  for (pid_t p : {left, other}) ::waitpid(p, nullptr, 0);
}

}  // namespace nk::test
