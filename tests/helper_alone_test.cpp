// The helper's objects made alone on the headless backend, without the application object: what
// each asks of the rest of the program goes through its needs, and the link test gives verdicts.
#include <mutex>

#include "helper/brains.h"
#include "helper/link_test.h"
#include "helper/memory.h"
#include "helper/task_runner.h"
#include "helper_support.h"

namespace nk::test {

namespace {

// What a task runner asked of the rest of the program, in order.
struct Asked {
  // Each mood call becomes one string, so a test can check kind, argument and order with a single
  // comparison.
  std::vector<std::string> moods;  // "want think!" (at once), "want walk", "play done 3.4"
  std::vector<std::string> page;
  std::vector<std::string> spoken;
  int began = 0;
  int settled = 0;
  int quits = 0;
  // Stays empty until the runner reports a status, so a status of 0 can be told from none at all.
  std::optional<int> exitStatus;
  std::optional<Date> quietUntil;
};

class HelperAlone : public HelperTest {
 protected:
  std::optional<Settings> settings;
  std::optional<Brains> brains;
  std::optional<Memory> memory;
  std::optional<TaskRunner> runner;
  Asked asked;

  // The objects as the program wires them, with searches run on this thread.
  void makeAll(bool forCommandLine = false) {
    // The order matters: the brains are given the settings, and the runner is given the settings,
    // brains and memory, so each must exist before the next is made.
    settings.emplace(globals().configDir / "settings.json");
    // The last argument runs the search work before search() returns. The answer is still handled
    // later, on the loop, which leaves a test room to change the settings in between.
    brains.emplace(*settings, backend->loop(), backend->processes(), globals().home,
                   [](std::function<void()> work) { work(); });
    memory.emplace(globals().supportDir);
    // The callbacks hold a pointer to the fixture and write into asked, so the runner must not
    // outlive the fixture.
    TaskRunnerNeeds n;
    n.want = [this](const std::string& m, bool now) { asked.moods.push_back("want " + m + (now ? "!" : "")); };
    n.play = [this](const std::string& m, double hold) {
      // Three characters are enough for holds under ten seconds: 3.4 prints as "3.400000" and is
      // kept as "3.4", while 12.5 would be cut to "12.".
      asked.moods.push_back("play " + m + " " + std::to_string(hold).substr(0, 3));
    };
    n.page = [this](const std::string& call) { asked.page.push_back(call); };
    n.speak = [this](const std::string& text) { asked.spoken.push_back(text); };
    n.settle = [this] { ++asked.settled; };
    n.taskBegan = [this] { ++asked.began; };
    n.quietHooks = [this](Date until) { asked.quietUntil = until; };
    n.quit = [this] { ++asked.quits; };
    n.exitStatus = [this](int status) { asked.exitStatus = status; };
    n.petName = [] { return std::string("Pebble"); };
    const Globals& g = globals();
    runner.emplace(backend->loop(), backend->processes(), HelperPlaces{g.home, g.supportDir, g.configDir, g.runtimeDir},
                   *settings, *brains, *memory, forCommandLine, n);
  }

  void TearDown() override {
    // The runner goes before the base class tears down, while the backend whose loop and processes
    // it was given is still there.
    runner.reset();
    HelperTest::TearDown();
  }

  // Waits (real time) until the runner has handled the end of every task it launched.
  bool allEnded(double realSeconds = 60) {
    return waitUntil(
        [&] {
          // Agents are real processes but the loop's clock is virtual, so each poll also moves it
          // 0.4 s; otherwise timers that the runner waits on would not fall due.
          clock().advance(0.4);
          return runner->tasks().empty();
        },
        realSeconds);
  }
};

}  // namespace

TEST_F(HelperAlone, ATaskTellsTheRestOfTheProgramThroughItsNeedsAlone) {
  install("claude-stream", "claude");
  makeAll();
  // The outer spaces are there on purpose: lastAsk and the recent file must both hold the trimmed
  // question.
  runner->ask("  where are my notes?  ", false);
  ASSERT_TRUE(runner->asking()) << runner->notStarted();
  EXPECT_EQ(asked.began, 1);
  ASSERT_FALSE(asked.moods.empty());
  EXPECT_EQ(asked.moods.front(), "want think!");
  // Compares the whole list, so an extra call, or busy sent ahead of the bubble, fails the test
  // too.
  EXPECT_EQ(asked.page, (std::vector<std::string>{host::sayCall("On it!", 60000), host::busyCall(true)}));
  EXPECT_EQ(runner->lastAsk(), "where are my notes?");
  EXPECT_EQ(brains->bin(), (home.root / ".local/bin/claude").string()) << "found when asked";

  ASSERT_TRUE(waitUntil([&] { return runner->gotAnswer(); }, 30));
  EXPECT_FALSE(runner->asking());
  // The recorded time is fixed but the right side follows the clock, so nothing may advance the
  // clock between the answer and this check.
  EXPECT_EQ(asked.quietUntil, addSeconds(clock().now(), 3.0));
  EXPECT_EQ(asked.moods.back(), "play done 3.4");
  // The bubble gets plain words: "**notes**" becomes "notes" and the link is reduced to its text,
  // "notes.md". The recent file, checked below, keeps the markup as the agent wrote it.
  EXPECT_EQ(asked.page.back(), host::sayCall("Your notes are in notes.md.", 7000));
  EXPECT_EQ(memory->memories(), (std::vector<std::string>{"- likes tea"}));
  EXPECT_EQ(slurp(memory->recentFile()), "You: where are my notes?\nPebble: Your **notes** are in [notes.md](file:///w/notes.md).\n");
  EXPECT_EQ(settings->string("session"), "8d0c6a4e-1f2b-4c3d-9e8f-0a1b2c3d4e5f");
  EXPECT_TRUE(asked.spoken.empty());

  // The answer closes the question before the task is over. Only when the process's end has been
  // handled does the page hear that the pet is no longer busy, which is why that call is looked
  // for after this wait.
  ASSERT_TRUE(allEnded());
  EXPECT_EQ(asked.page.back(), host::busyCall(false));
  EXPECT_EQ(asked.quits, 0) << "only a command-line question ends the program";
}

TEST_F(HelperAlone, ACommandLineQuestionThatStartsNothingEndsTheProgramAsAFailure) {
  // No agent is installed in this test, so the search finds nothing and the question fails before
  // any task begins.
  makeAll(true);
  runner->commandLine().expect();
  std::FILE* err = std::tmpfile();
  // Sends the error text to a temporary file instead of the test run's own output.
  runner->commandLine().err = err;
  runner->askFromCommandLine("anything");
  EXPECT_FALSE(runner->asking());
  EXPECT_EQ(runner->notStarted(), "claude isn't installed");
  // The status is reported at once, but the request to quit comes later: not yet at 5.9 s, and
  // once by 6.1 s.
  EXPECT_EQ(asked.exitStatus, 1);
  EXPECT_EQ(asked.began, 0);
  clock().advance(5.9);
  EXPECT_EQ(asked.quits, 0);
  clock().advance(0.2);
  EXPECT_EQ(asked.quits, 1);
  std::fclose(err);
}

TEST_F(HelperAlone, GoingAwayStopsTheTaskAndNothingReachesTheRestAfterwards) {
  install("never-exits", "claude");
  makeAll();
  runner->ask("wait forever", false);
  ASSERT_TRUE(runner->asking());
  // The child leads its own process group, so its pid also names the group. It has to be read now,
  // since the runner is gone when the group is checked.
  int pgid = runner->asking()->pid();
  // Waits for the file that shows the script is really running; otherwise the runner might be
  // destroyed before there is an agent to stop.
  ASSERT_TRUE(waitUntil([&] { return fs::exists(home.root / "agent-pid"); }, 30));
  // A copy, not a reference: the callbacks would change the original if anything still came
  // through.
  auto before = asked;
  runner.reset();
  EXPECT_TRUE(groupGone(pgid));
  // Goes past the task's time limit, so a timer left behind by the runner would fire here and show
  // up in the lists.
  clock().advance(TaskWatch::limit + 10.0);
  EXPECT_EQ(asked.page, before.page) << "no end, no busy tick, no time limit";
  EXPECT_EQ(asked.moods, before.moods);
}

TEST_F(HelperAlone, ASearchAnswersOnlyForTheAgentStillChosen) {
  auto bin = install("claude-stream", "claude");
  makeAll();
  std::vector<std::optional<std::string>> found;
  brains->search([&](const std::optional<std::string>& f) { found.push_back(f); });
  // The search has already found Claude's executable, but its answer is still waiting on the loop
  // when the choice changes.
  settings->set(key::brain, std::string("codex"));  // chosen before the answer is handled
  ASSERT_TRUE(waitUntil([&] { return brains->answered() == brains->searches(); }, 20));
  EXPECT_EQ(found, (std::vector<std::optional<std::string>>{bin.string()})) << "the caller hears what was found";
  EXPECT_FALSE(brains->bin()) << "but it is not Codex's executable";

  // Without the setting the choice falls back to Claude, so the next answers count again.
  settings->remove(key::brain);
  brains->search();
  brains->search();
  // One search from before and the two just made: waiting for all three means that no late answer
  // can change the result after the check.
  ASSERT_TRUE(waitUntil([&] { return brains->answered() == 2 + 1; }, 20));
  EXPECT_EQ(brains->bin(), bin.string());
}

namespace {

// The backend's processes, with a record of what was started through them.
struct RecordingProcesses final : platform::Processes {
  explicit RecordingProcesses(platform::Processes& real) : real(real) {}
  std::shared_ptr<platform::ChildProcess> spawn(const platform::ProcessSpec& spec, platform::ProcessHandlers handlers,
                                                std::string* error) override {
    // Guards the list against starts from several threads. It is held through the real start as
    // well, so starts go one at a time.
    std::lock_guard lock(m);
    // Recorded before the real start, so an attempt that fails is counted too.
    started.push_back(spec);
    return real.spawn(spec, std::move(handlers), error);
  }
  std::string loginShell() const override { return real.loginShell(); }
  platform::Processes& real;
  std::mutex m;
  std::vector<platform::ProcessSpec> started;
};

}  // namespace

TEST_F(HelperAlone, TheSearchAsksTheLoginShellThroughThePlatformsProcesses) {
  RecordingProcesses processes(backend->processes());
  EXPECT_FALSE(findExecutable("nothing-like-this", home.root, processes));
  ASSERT_EQ(processes.started.size(), 1u);
  EXPECT_EQ(processes.started[0].executable, backend->processes().loginShell());
  // A login shell reads the user's profile, so "command -v" also finds programs in folders that
  // only the profile adds to the path.
  EXPECT_EQ(processes.started[0].args, (std::vector<std::string>{"-lc", "command -v nothing-like-this"}));
  EXPECT_TRUE(processes.started[0].ownProcessGroup);

  auto bin = install("claude-stream", "claude");
  EXPECT_EQ(findExecutable("claude", home.root, processes), bin.string());
  EXPECT_EQ(processes.started.size(), 1u) << "found in the install folders: no shell asked";
  // The shell would read "a;b" as two commands, so such a name must be turned down before anything
  // is started.
  EXPECT_FALSE(findExecutable("a;b", home.root, processes));
  EXPECT_EQ(processes.started.size(), 1u) << "no shell for a name that is not plain";
}

TEST_F(HelperAlone, ThePersonaIsMadeFromItsPartsAlone) {
  Memory m(globals().supportDir);
  m.remember({"likes tea"});
  m.noteRecent("You", "hi");
  Date now = fixedStart();
  // The age of the conversation is judged by the file's modification time against the time passed
  // in. The file was just written in real time, so it is set to the fixed start to make the two
  // comparable.
  setModified(m.recentFile(), now);
  std::string with = m.persona({"Rocky", {"/w/a", "/w/b"}, now, true});
  // rfind with position 0 can match only at the very start, so this checks how the text begins.
  EXPECT_EQ(with.rfind("You are \"Rocky\" (the name your pet package gives you", 0), 0u) << with;
  EXPECT_NE(with.find("You work in their folders: /w/a, /w/b."), std::string::npos) << with;
  EXPECT_NE(with.find("What you remember about them:\n- likes tea"), std::string::npos);
  EXPECT_NE(with.find("Your conversation so far today:\nYou: hi\n"), std::string::npos);
  // Four hours after the file's time is past the three-hour limit, so the conversation must be
  // left out.
  std::string without = m.persona({"Rocky", {"/w/a"}, addSeconds(now, 4 * 3600.0), true});
  EXPECT_EQ(without.find("Your conversation so far"), std::string::npos) << "stale after three hours";
  m.forgetConversation();
  EXPECT_FALSE(fs::exists(m.recentFile()));
}

namespace {

// The link test alone: scripts of its own stand in for the agents.
class LinkTestAlone : public HelperTest {
 protected:
  std::vector<LinkVerdict> verdicts;
  std::unique_ptr<nk::LinkTest> test;

  void SetUp() override {
    HelperTest::SetUp();
    test = std::make_unique<nk::LinkTest>(backend->loop(), backend->processes(), globals().home,
                                          globals().runtimeDir);
  }
  void TearDown() override {
    // Dropped while the backend is still there, which stops the runs a failed test may have left.
    test.reset();
    HelperTest::TearDown();
  }
  fs::path script(const std::string& name, const std::string& body) {
    auto p = home.root / "agents" / name;
    spit(p, "#!/bin/sh\n" + body);
    // Replaces the file's permissions with read, write and execute for the owner, so that the
    // script can be started directly.
    fs::permissions(p, fs::perms::owner_all);
    return p;
  }
  Brain claude() { return Brain{"claude", "Claude", "claude", "", ""}; }
  bool verdict(double realSeconds = 30) {
    // Both conditions are needed: the verdict must have arrived and the run must be off the list,
    // or the next case would count the old run as its own.
    return waitUntil([&] { return !verdicts.empty() && test->running().empty(); }, realSeconds);
  }
};

}  // namespace

// The exit status outweighs the text: a greeting followed by status 2 is a failure, though its
// answer is still handed over. Status 0 with nothing printed fails as well.
TEST_F(LinkTestAlone, EachOutcomeIsAVerdictForTheCaller) {
  struct Case {
    const char* name;
    std::string body;
    LinkVerdict::Outcome outcome;
    std::string answer;
  } cases[] = {
      {"greets", "echo '  Woof, hello!  '\n", LinkVerdict::Outcome::Linked, "Woof, hello!"},
      {"silent", "exit 0\n", LinkVerdict::Outcome::Failed, ""},
      {"signed out", "echo 'Not logged in. Please run /login' >&2\nexit 1\n", LinkVerdict::Outcome::NotSignedIn, ""},
      {"fails", "echo 'boom' >&2\nexit 3\n", LinkVerdict::Outcome::Failed, ""},
      {"greets but fails", "echo hello\nexit 2\n", LinkVerdict::Outcome::Failed, "hello"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The list is shared by all cases, so an old verdict would end the next wait at once.
    verdicts.clear();
    auto bin = script("agent", c.body);
    test->run(claude(), bin.string(), "Pebble", [&](const LinkVerdict& v) { verdicts.push_back(v); });
    EXPECT_EQ(test->running().size(), 1u);
    ASSERT_TRUE(verdict());
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_EQ(verdicts[0].outcome, c.outcome);
    EXPECT_EQ(verdicts[0].answer, c.answer);
    EXPECT_EQ(verdicts[0].brain.id, "claude");
  }
}

TEST_F(LinkTestAlone, AnAgentThatCannotStartOrNeverEndsFails) {
  test->run(claude(), (home.root / "missing").string(), "Pebble", [&](const LinkVerdict& v) { verdicts.push_back(v); });
  EXPECT_TRUE(test->running().empty()) << "never started";
  // Moves no time; it only lets work already due on the loop run, since a failed start leaves no
  // process to wait for.
  clock().advance(0.0);
  ASSERT_TRUE(verdict());
  EXPECT_EQ(verdicts[0].outcome, LinkVerdict::Outcome::Failed);

  verdicts.clear();
  // Set before the run starts. The checks at 4.9 s and 5.1 s of virtual time then lie on either
  // side of the limit.
  test->limit = 5.0;
  // exec puts sleep in the shell's place, so the process that is stopped is the sleeping one
  // itself and not its parent.
  auto bin = script("sleeper", "echo 'hello anyway'\nexec sleep 60\n");
  test->run(claude(), bin.string(), "Pebble", [&](const LinkVerdict& v) { verdicts.push_back(v); });
  clock().advance(4.9);
  EXPECT_EQ(test->running().size(), 1u);
  clock().advance(0.2);
  ASSERT_TRUE(verdict());
  EXPECT_EQ(verdicts[0].outcome, LinkVerdict::Outcome::Failed) << "stopped at the limit, whatever it printed";
}

TEST_F(LinkTestAlone, NoVerdictComesOnceTheTestIsGone) {
  auto bin = script("slow", "sleep 0.3\necho hi\n");
  bool told = false;
  test->run(claude(), bin.string(), "Pebble", [&](const LinkVerdict&) { told = true; });
  // Read before the reset, because the list of runs goes away with the test object.
  int pgid = test->running().front()->pid();
  test.reset();
  EXPECT_TRUE(groupGone(pgid)) << "its runs go with it";
  // Gives any callback still queued on the loop its chance to run, so the check below means
  // something.
  clock().advance(1.0);
  EXPECT_FALSE(told);
}

}  // namespace nk::test
