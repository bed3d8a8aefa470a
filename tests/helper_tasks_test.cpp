// Helper tasks run by fake agents (real child processes): output in awkward pieces, every kind
// of end, and nothing left running afterwards.
#include <csignal>
#include <thread>

#include "base/text.h"
#include "base/log.h"
#include "helper_support.h"

namespace nk::test {

namespace {

std::string say(const std::string& text, long long ms) { return host::sayCall(text, ms); }

class HelperTasks : public HelperTest {
 protected:
  // Asks and returns the launched process (fails the test when none started).
  std::shared_ptr<platform::ChildProcess> launch(const std::string& question = "Where are my notes?") {
    app->ask(question, false);
    EXPECT_TRUE(app->helper.asking()) << "no task started";
    return app->helper.asking();
  }
};

}  // namespace

TEST_F(HelperTasks, ClaudeCodeStreamInAwkwardPiecesEndsOnceWithTheCleanedAnswer) {
  auto bin = install("claude-stream", "claude");
  bare();
  auto task = launch();
  ASSERT_TRUE(task);
  int pgid = task->pid();
  EXPECT_EQ(says(), (std::vector<std::string>{say("On it!", 60000)}));
  EXPECT_EQ(app->helper.askingBrain(), "claude");
  EXPECT_FALSE(app->helper.busyTimerRunning()) << "Claude Code gets no busy tick";

  ASSERT_TRUE(clock().waitFor([&] { return app->helper.gotAnswer(); }, 30)) << "the result event arrives";
  EXPECT_FALSE(app->helper.asking()) << "the result ends the task at once";
  EXPECT_EQ(app->defaults.string("session"), "8d0c6a4e-1f2b-4c3d-9e8f-0a1b2c3d4e5f");
  EXPECT_EQ(app->defaults.string("sessionFolder"), (home.root / "Documents").string());
  EXPECT_EQ(app->defaults.date("sessionAt"), clock().now());

  // The split object became one event; the two in one piece came in order; the rest was dropped.
  EXPECT_EQ(says(), (std::vector<std::string>{say("On it!", 60000), say("Reading notes.md…", 60000),
                                              say("Looking through your files…", 60000),
                                              say("Your notes are in notes.md.", 7000)}));
  EXPECT_EQ(app->memory.memories(), (std::vector<std::string>{"- likes tea"}));
  EXPECT_EQ(slurp(app->memory.recentFile()), "You: Where are my notes?\nPebble: Your **notes** are in [notes.md](file:///w/notes.md).\n");

  ASSERT_TRUE(finish(task));
  EXPECT_EQ(says().size(), 4u) << "the process end adds nothing";
  EXPECT_FALSE(logHas("helper ended without an answer"));
  EXPECT_FALSE(logHas("helper stopped"));
  EXPECT_TRUE(groupGone(pgid));

  // The agent got the work folder, the helper environment and the question as one argument.
  EXPECT_EQ(trimmed(slurp(home.root / "agent-cwd")), fs::canonical(home.root / "Documents").string());
  auto env = linesOf(slurp(home.root / "agent-env"));
  ASSERT_EQ(env.size(), 2u);
  EXPECT_EQ(env[0], "1");
  EXPECT_EQ(env[1].rfind(bin.parent_path().string() + ":", 0), 0u);
  auto args = agentArgs();
  ASSERT_GE(args.size(), 3u);
  EXPECT_EQ(args[0], "-p");
  EXPECT_EQ(args[args.size() - 2], "--");
  EXPECT_EQ(args.back(), "Where are my notes?");
  for (const auto& line : logLines()) EXPECT_EQ(line.find("Where are my notes"), std::string::npos) << line;
  EXPECT_EQ(countLog("asked claude (19 characters)"), 1);
}

TEST_F(HelperTasks, TheNextClaudeQuestionResumesTheSession) {
  install("claude-stream", "claude");
  bare();
  auto first = launch();
  ASSERT_TRUE(finish(first));
  clock().advance(3600);
  auto second = launch("And now?");
  ASSERT_TRUE(finish(second));
  auto args = agentArgs();
  ASSERT_GE(args.size(), 4u);
  EXPECT_EQ(args[args.size() - 4], "--resume");
  EXPECT_EQ(args[args.size() - 3], "8d0c6a4e-1f2b-4c3d-9e8f-0a1b2c3d4e5f");
}

TEST_F(HelperTasks, ClaudeCodeEndingWithoutAResult) {
  struct Case {
    std::string err;
    int status;
    bool signIn;
    std::string logged = "";  // how the error text shows in the log, when it differs
  } cases[] = {
      {"Invalid API key · Please run /login", 1, true},
      {"first line\nforged: line\r", 3, false, "first line forged: line "},
      {"boom: the model is overloaded", 2, false},
      {"", 0, false},
  };
  install("claude-fail", "claude");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    bare();
    fake("FAKE_ERR", c.err);
    fake("FAKE_STATUS", std::to_string(c.status));
    auto task = launch();
    ASSERT_TRUE(task);
    ASSERT_TRUE(finish(task));
    EXPECT_EQ(countLog("helper ended without an answer (claude " + std::to_string(c.status) + "): " +
                       (c.logged.empty() ? c.err : c.logged)),
              1);
    auto s = says();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[1], c.signIn ? host::sayCall("I need you to sign me in to Claude first.", 15000, "Show me how", "link")
                             : say("I couldn't reach Claude just then. Try again in a minute?", 7000));
    EXPECT_TRUE(app->helper.gotAnswer());
    EXPECT_FALSE(app->helper.asking());
    app.reset();
    spit(globals().supportDir / "desktop.log", "");
  }
}

TEST_F(HelperTasks, AClaudeFailureResultIsExplained) {
  struct Case {
    std::string subtype, isError, result, logLine, bubble;
  } cases[] = {
      {"error_max_turns", "true", "", "helper stopped: error_max_turns",
       say("That was a big one and I ran out of steps. Ask me to keep going?", 7000)},
      {"success", "true", "oops", "helper stopped: success", say("Something got in my way there. Try again?", 7000)},
      {"error_during_execution", "false", "401 Unauthorized", "helper stopped: error_during_execution",
       host::sayCall("I need you to sign me in to Claude first.", 15000, "Show me how", "link")},
  };
  install("claude-result-then-linger", "claude");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.subtype);
    bare();
    fake("FAKE_SUBTYPE", c.subtype);
    fake("FAKE_IS_ERROR", c.isError);
    fake("FAKE_RESULT", c.result);
    auto task = launch();
    ASSERT_TRUE(finish(task));
    EXPECT_EQ(countLog(c.logLine), 1);
    auto s = says();
    ASSERT_EQ(s.size(), 2u) << "the later result line and the process end add nothing";
    EXPECT_EQ(s[1], c.bubble);
    app.reset();
    spit(globals().supportDir / "desktop.log", "");
  }
}

TEST_F(HelperTasks, CodexAnswersFromItsAnswerFileOnlyWhenItSucceeded) {
  struct Case {
    std::optional<std::string> answer;
    int status;
    bool answered;
  } cases[] = {
      {"Done and dusted.\nREMEMBER: has a cat\n", 0, true},
      {"   \n\t ", 0, false},      // only white space
      {std::nullopt, 0, false},    // no file written
      {"An answer anyway.", 1, false},  // but it failed
  };
  install("codex", "codex");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.value_or("(none)") + " " + std::to_string(c.status));
    bare();
    app->defaults.set("brain", "codex");
    if (c.answer) fake("FAKE_ANSWER", *c.answer);
    else unsetenv("FAKE_ANSWER");
    fake("FAKE_STATUS", std::to_string(c.status));
    fake("FAKE_ERR", "codex error text");
    auto task = launch();
    ASSERT_TRUE(task);
    ASSERT_TRUE(app->helper.lastMessageFile());
    fs::path answerFile = *app->helper.lastMessageFile();
    // In a private folder of the task's own, not in the shared temporary folder.
    EXPECT_EQ(answerFile.parent_path().parent_path(), globals().runtimeDir);
    EXPECT_EQ(answerFile.parent_path().filename().string().rfind("task-", 0), 0u);
    EXPECT_EQ(answerFile.filename(), "answer.txt");
    EXPECT_TRUE(app->helper.busyTimerRunning());
    ASSERT_TRUE(finish(task));
    auto args = agentArgs();
    ASSERT_EQ(args.size(), 10u);
    EXPECT_EQ(args[8], answerFile.string());
    EXPECT_FALSE(app->helper.busyTimerRunning());
    EXPECT_FALSE(app->helper.lastMessageFile());

    auto s = says();
    ASSERT_GE(s.size(), 3u);
    EXPECT_EQ(s[1], say("Looking through your files…", 60000)) << "rg reads files";
    EXPECT_EQ(s[2], say("Writing files…", 60000));
    if (c.answered) {
      EXPECT_EQ(s.back(), say("Done and dusted.", 7000));
      EXPECT_EQ(app->memory.memories(), (std::vector<std::string>{"- has a cat"}));
    } else {
      EXPECT_EQ(s.back(), say("I couldn't reach ChatGPT (Codex) just then. Try again in a minute?", 7000));
      EXPECT_EQ(countLog("helper ended without an answer (codex " + std::to_string(c.status) + "): codex error text"), 1);
    }
    // The answer file goes a second after the end, read or not.
    clock().advance(1.0);
    EXPECT_FALSE(fs::exists(answerFile));
    app.reset();
    spit(globals().supportDir / "desktop.log", "");
    std::error_code ec;
    fs::remove(globals().supportDir / "memory.md", ec);
  }
}

TEST_F(HelperTasks, GeminiAnswersFromTheJsonAmongOtherText) {
  struct Case {
    std::string out;
    std::string bubble;
    std::optional<std::string> errorLog;
  } cases[] = {
      {"Loaded cached credentials.\n{\"response\": \"Hi **there**\", \"stats\": {}}\n\n", say("Hi there", 7000),
       std::nullopt},
      {"} nothing here {", say("I couldn't reach Gemini just then. Try again in a minute?", 7000), std::nullopt},
      {"{\"error\": {\"message\": \"quota\"}}", say("I couldn't reach Gemini just then. Try again in a minute?", 7000),
       "gemini error: {\"message\":\"quota\"}"},
      {"{\"response\": \"  \"}", say("I couldn't reach Gemini just then. Try again in a minute?", 7000), std::nullopt},
      {"{\"error\": \"GEMINI_API_KEY is not set\"}",
       host::sayCall("I need you to sign me in to Gemini first.", 15000, "Show me how", "link"),
       "gemini error: GEMINI_API_KEY is not set"},
  };
  install("gemini", "gemini");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    bare();
    app->defaults.set("brain", "gemini");
    fake("FAKE_OUT", c.out);
    auto task = launch();
    ASSERT_TRUE(finish(task));
    EXPECT_EQ(says().back(), c.bubble);
    if (c.errorLog) {
      EXPECT_EQ(countLog(*c.errorLog), 1);
    } else {
      EXPECT_FALSE(logHas("gemini error: "));
    }
    app.reset();
    spit(globals().supportDir / "desktop.log", "");
  }
}

TEST_F(HelperTasks, TheBusyTickKeepsAQuietGeminiMoving) {
  install("gemini", "gemini");
  bare();
  app->defaults.set("brain", "gemini");
  fake("FAKE_SLEEP", "1000");
  auto task = launch();
  ASSERT_TRUE(task);
  clock().advance(24.0);
  std::vector<std::string> moods;
  for (const auto& c : page().evaluated) {
    if (c.rfind("nestkin.mood(", 0) == 0) moods.push_back(c);
  }
  std::vector<std::string> expected;
  for (const char* m : {"think", "walk", "think", "search", "walk"}) expected.push_back(host::moodCall(m));
  EXPECT_EQ(moods, expected);
  auto s = says();
  EXPECT_EQ(std::count(s.begin(), s.end(), say("Working on it…", 60000)), 1) << "only the first quiet tick says so";
  int pgid = task->pid();
  app->stopTask();
  ASSERT_TRUE(finish(task));
  EXPECT_TRUE(groupGone(pgid));
}

TEST_F(HelperTasks, AnAgentThatNeverEndsIsStoppedAfterFifteenMinutes) {
  install("never-exits", "claude");
  bare();
  auto task = launch();
  ASSERT_TRUE(task);
  int pgid = task->pid();
  ASSERT_TRUE(waitUntil([&] { return fs::exists(home.root / "agent-pid"); }, 30));
  clock().advance(899.0);
  EXPECT_TRUE(task->running());
  clock().advance(1.0);
  ASSERT_TRUE(finish(task));
  EXPECT_EQ(countLog("helper stopped at the time limit"), 1);
  EXPECT_EQ(countLog("helper stopped"), 1);
  // The limit says what happened: a task that just vanished would look broken.
  EXPECT_EQ(says().back(), say("I stopped: that took longer than 15 minutes. Try asking for a smaller piece of it?", 7000));
  EXPECT_TRUE(groupGone(pgid)) << "the agent's own helper is stopped with it";
}

// While a task runs a quiet sign stays up after its bubbles fade; every kind of end takes it down,
// and a page loaded meanwhile gets it again.
TEST_F(HelperTasks, AQuietSignStaysUpWhileATaskRuns) {
  auto busy = [&] {
    std::vector<std::string> out;
    for (const auto& c : page().evaluated) {
      if (c.rfind("nestkin.busy(", 0) == 0) out.push_back(c);
    }
    return out;
  };
  const std::vector<std::string> upAndDown{host::busyCall(true), host::busyCall(false)};
  for (const char* how : {"answered", "stopped", "limit"}) {
    SCOPED_TRACE(how);
    install(std::string(how) == "answered" ? "claude-stream" : "never-exits", "claude");
    bare();
    auto task = launch();
    ASSERT_TRUE(task);
    EXPECT_EQ(busy(), std::vector<std::string>{host::busyCall(true)});
    if (std::string(how) == "stopped") app->stopTask();
    if (std::string(how) == "limit") {
      ASSERT_TRUE(waitUntil([&] { return fs::exists(home.root / "agent-pid"); }, 30));
      clock().advance(900.0);
    }
    ASSERT_TRUE(finish(task));
    EXPECT_EQ(busy(), upAndDown);
    app.reset();
    spit(globals().supportDir / "desktop.log", "");
    fs::remove(home.root / "agent-pid");
  }
  install("never-exits", "claude");
  bare();
  auto task = launch();
  ASSERT_TRUE(task);
  app->loadStage();
  app->didReceiveScriptMessage(Json{{"type", "ready"}, {"ok", true}});
  EXPECT_EQ(busy(), (std::vector<std::string>{host::busyCall(true), host::busyCall(true)}));
  app->stopTask();
  ASSERT_TRUE(finish(task));
}

TEST_F(HelperTasks, AnAgentKilledBySomeoneElseEndsQuietly) {
  install("dies-by-signal", "claude");
  bare();
  auto task = launch();
  ASSERT_TRUE(finish(task));
  EXPECT_EQ(countLog("helper stopped"), 1);
  EXPECT_EQ(says(), (std::vector<std::string>{say("On it!", 60000), host::hushCall()}));
}

TEST_F(HelperTasks, AGrandchildHoldingTheOutputDoesNotHoldTheTask) {
  install("leaves-grandchild", "claude");
  bare();
  auto task = launch();
  int pgid = task->pid();
  ASSERT_TRUE(finish(task, 30));
  EXPECT_EQ(says().back(), say("Left something running.", 7000));
  EXPECT_TRUE(groupGone(pgid));
}

TEST_F(HelperTasks, FiftyMegabytesOfOutputAreReadToTheEnd) {
  install("floods", "claude");
  bare();
  auto task = launch();
  ASSERT_TRUE(finish(task, 300));
  EXPECT_EQ(says().back(), say("Flooded.", 7000));
  EXPECT_FALSE(logHas("helper ended without an answer"));
}

TEST_F(HelperTasks, TheEndIsHandledFourTenthsOfASecondAfterTheExit) {
  install("claude-fail", "claude");
  bare();
  fake("FAKE_STATUS", "1");
  auto task = launch();
  std::size_t timers = clock().timerCount();
  ASSERT_TRUE(clock().waitFor([&] { return clock().timerCount() > timers; }, 30)) << "the end was scheduled";
  clock().advance(0.399);
  EXPECT_FALSE(logHas("helper ended without an answer"));
  clock().advance(0.002);
  EXPECT_TRUE(logHas("helper ended without an answer"));
}

TEST_F(HelperTasks, StoppingFromTheMenu) {
  install("never-exits", "claude");
  bare();
  app->stopTask();  // nothing running: nothing happens
  EXPECT_TRUE(says().empty());
  EXPECT_FALSE(logHas("task stopped"));

  auto task = launch();
  int pgid = task->pid();
  ASSERT_TRUE(waitUntil([&] { return fs::exists(home.root / "agent-pid"); }, 30));
  app->stopTask();
  EXPECT_FALSE(app->helper.asking());
  EXPECT_EQ(countLog("task stopped from the menu"), 1);
  EXPECT_EQ(says().back(), say("OK, I stopped.", 3000));
  ASSERT_TRUE(finish(task));
  EXPECT_EQ(countLog("helper stopped"), 1) << "its end is still handled, as a stop";
  EXPECT_EQ(says().back(), say("OK, I stopped.", 3000)) << "the stop message is not cleared at once";
  EXPECT_TRUE(app->helper.gotAnswer());
  EXPECT_TRUE(groupGone(pgid));
}

TEST_F(HelperTasks, AReplacedTaskNeverTouchesTheNewerOne) {
  // The first task (Gemini, slow) is replaced by a Codex task whose answer comes later.
  install("gemini", "gemini");
  install("codex", "codex");
  bare();
  app->defaults.set("brain", "gemini");
  fake("FAKE_SLEEP", "1000");
  auto first = launch("first");
  ASSERT_TRUE(first);
  int firstGroup = first->pid();
  ASSERT_TRUE(waitUntil([&] { return fs::exists(home.root / "agent-pid"); }, 30));

  app->defaults.set("brain", "codex");
  app->brains.setBin(std::nullopt);
  fake("FAKE_SLEEP", "3");
  fake("FAKE_ANSWER", "Second answer.");
  auto second = launch("second");
  ASSERT_TRUE(second);
  ASSERT_NE(first, second);
  auto answerFile = *app->helper.lastMessageFile();

  // The first one's end arrives while the second runs.
  ASSERT_TRUE(finish(first));
  EXPECT_EQ(countLog("helper stopped"), 1);
  EXPECT_EQ(app->helper.asking(), second);
  EXPECT_TRUE(app->helper.busyTimerRunning());
  EXPECT_FALSE(app->helper.gotAnswer());
  EXPECT_EQ(app->helper.lastMessageFile(), answerFile);
  EXPECT_NE(says().back(), host::hushCall());
  EXPECT_TRUE(groupGone(firstGroup));

  ASSERT_TRUE(finish(second));
  EXPECT_EQ(says().back(), say("Second answer.", 7000));
  EXPECT_EQ(slurp(app->memory.recentFile()), "You: second\nPebble: Second answer.\n");
  clock().advance(1.1);
  EXPECT_FALSE(fs::exists(answerFile));
}

TEST_F(HelperTasks, AnEndAfterTheResultDoesNotTouchALaterQuestion) {
  install("claude-result-then-linger", "claude");
  bare();
  fake("FAKE_LINGER", "2");
  auto first = launch("first");
  ASSERT_TRUE(clock().waitFor([&] { return app->helper.gotAnswer(); }, 30));
  EXPECT_FALSE(app->helper.asking());

  app->brains.setBin(install("never-exits", "claude2").string());
  auto second = launch("second");
  ASSERT_TRUE(finish(first));
  EXPECT_EQ(app->helper.asking(), second);
  EXPECT_FALSE(app->helper.gotAnswer());
  app->stopTask();
  ASSERT_TRUE(finish(second));
}

TEST_F(HelperTasks, AskModeQuitsSixSecondsAfterAnyEnd) {
  install("dies-by-signal", "claude");
  bare({"--ask", "hello?"});
  clock().advance(2.0);  // the question is asked two seconds after the page is ready
  auto task = app->helper.asking();
  ASSERT_TRUE(task);
  ASSERT_TRUE(finish(task));
  EXPECT_FALSE(app->quitting);
  clock().advance(5.5);
  EXPECT_FALSE(app->quitting);
  clock().advance(0.6);
  EXPECT_TRUE(app->quitting);
}

TEST_F(HelperTasks, AskModeLogsTheAnswer) {
  install("claude-stream", "claude");
  bare({"--ask", "Where are my notes?"});
  clock().advance(2.0);
  auto task = app->helper.asking();
  ASSERT_TRUE(task);
  ASSERT_TRUE(finish(task));
  EXPECT_EQ(countLog("helper answer: Your **notes** are in [notes.md](file:///w/notes.md)."), 1);
}

TEST_F(HelperTasks, QuestionsThatStartNothing) {
  bare();
  app->ask(" \n\t \n", false);
  EXPECT_FALSE(app->helper.asking());
  EXPECT_TRUE(says().empty());
  EXPECT_FALSE(logHas("asked"));

  // No agent anywhere: the link bubble.
  app->ask("hello", false);
  EXPECT_FALSE(app->helper.asking());
  EXPECT_EQ(says(), (std::vector<std::string>{host::sayCall(
                        "I can do tasks for you once I'm linked to your AI: Claude, ChatGPT or Gemini. It takes a "
                        "couple of minutes.",
                        15000, "Link me", "link")}));
  EXPECT_EQ(countLog("helper not linked: claude isn't installed"), 1);

  // A cached executable that has gone away: the launch fails and says so.
  app->brains.setBin((home.root / "gone" / "claude").string());
  app->ask("hello", false);
  EXPECT_FALSE(app->helper.asking());
  EXPECT_EQ(says().back(), say("I can't reach Claude right now. Try the Test button in Helper settings.", 7000));
  EXPECT_EQ(app->brains.bin(), (home.root / "gone" / "claude").string());
}

TEST_F(HelperTasks, GoingAwayStopsARunningTask) {
  install("never-exits", "claude");
  bare();
  auto task = launch();
  int pgid = task->pid();
  ASSERT_TRUE(waitUntil([&] { return fs::exists(home.root / "agent-pid"); }, 30));
  task.reset();
  app.reset();
  EXPECT_TRUE(groupGone(pgid));
}

TEST_F(HelperTasks, ASpokenQuestionIsAnsweredOutLoud) {
  install("claude-result-then-linger", "claude");
  bare();
  fake("FAKE_LINGER", "0");
  app->ask("what now?", true);
  auto task = app->helper.asking();
  ASSERT_TRUE(task);
  ASSERT_TRUE(finish(task));
  ASSERT_FALSE(backend->voice().spoken.empty());
  EXPECT_EQ(backend->voice().spoken.back().first, "All done.");
}

// However the agent then ends (Claude Code exits 143, Gemini 1, Codex dies by the signal), a task
// this program ended itself is a stop, never a failure.
TEST_F(HelperTasks, ATaskThisProgramEndedIsNeverAFailure) {
  enum class How { menu, limit, replaced };
  struct Case {
    const char* name;
    How how;
    int termStatus;
  } cases[] = {
      {"stopped from the menu, exits 143", How::menu, 143}, {"stopped from the menu, exits 1", How::menu, 1},
      {"time limit, exits 143", How::limit, 143},            {"time limit, exits 1", How::limit, 1},
      {"replaced, exits 143", How::replaced, 143},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    install("stops-on-term", "claude");
    bare();
    fake("FAKE_TERM_STATUS", std::to_string(c.termStatus));
    auto task = launch();
    ASSERT_TRUE(task);
    int pgid = task->pid();
    ASSERT_TRUE(waitUntil([&] { return fs::exists(home.root / "agent-pid"); }, 30));
    std::shared_ptr<platform::ChildProcess> second;
    if (c.how == How::menu) app->stopTask();
    if (c.how == How::limit) clock().advance(900.0);
    if (c.how == How::replaced) {
      app->brains.setBin(install("claude-result-then-linger", "claude2").string());
      fake("FAKE_LINGER", "0");
      second = launch("the next question");
    }
    ASSERT_TRUE(finish(task));
    if (second) {
      ASSERT_TRUE(finish(second));
    }
    EXPECT_TRUE(groupGone(pgid));
    EXPECT_FALSE(logHas("helper ended without an answer")) << logText();
    EXPECT_EQ(countLog("helper stopped"), 1) << logText();
    auto s = says();
    EXPECT_EQ(std::count(s.begin(), s.end(), say("I couldn't reach Claude just then. Try again in a minute?", 7000)), 0);
    if (c.how == How::menu) {
      EXPECT_EQ(s.back(), say("OK, I stopped.", 3000));
    }
    if (c.how == How::limit) {
      EXPECT_EQ(s.back(), say("I stopped: that took longer than 15 minutes. Try asking for a smaller piece of it?", 7000));
    }
    if (c.how == How::replaced) {
      EXPECT_EQ(s.back(), say("All done.", 7000));
    }
    app.reset();
    spit(globals().supportDir / "desktop.log", "");
    fs::remove(home.root / "agent-pid");
  }
}

// An agent that ignores SIGTERM, with a helper of its own that goes on changing the user's files,
// is killed with everything it started a short while after the stop.
TEST_F(HelperTasks, AnAgentThatIgnoresTheStopIsKilledWithItsGroup) {
  enum class How { menu, limit };
  for (How how : {How::menu, How::limit}) {
    SCOPED_TRACE(how == How::menu ? "menu" : "limit");
    install("ignores-term", "claude");
    bare();
    auto task = launch();
    ASSERT_TRUE(task);
    int pgid = task->pid();
    ASSERT_TRUE(waitUntil([&] { return fs::exists(home.root / "still-working"); }, 30));
    if (how == How::menu) app->stopTask();
    else clock().advance(900.0);
    ASSERT_TRUE(finish(task, 60)) << "the stop was carried through";
    EXPECT_TRUE(groupGone(pgid));
    EXPECT_EQ(countLog("helper did not stop within 3 s: killed"), 1) << logText();
    EXPECT_EQ(countLog("helper stopped"), 1);
    EXPECT_FALSE(logHas("helper ended without an answer"));
    std::string last = slurp(home.root / "still-working");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(slurp(home.root / "still-working"), last) << "nothing goes on working";
    app.reset();
    spit(globals().supportDir / "desktop.log", "");
    fs::remove(home.root / "still-working");
  }
}

// Whatever an agent echoes of the question, on either stream, the question never reaches the log.
TEST_F(HelperTasks, TheQuestionNeverReachesTheLog) {
  struct Case {
    const char* brain;
    std::string question;
    std::string out;  // Gemini's output (its error object is logged)
    std::string err;
  } cases[] = {
      {"claude", "-5 degrees outside, what should I wear?", "", ""},
      {"claude", "first line of the secret\nsecond line of the secret", "", ""},
      {"claude", "a \"quoted\" question with a / slash", "", ""},
      {"gemini", "where is my tax return?", R"({"error": {"message": "the prompt \"where is my tax return?\" failed"}})", ""},
      {"gemini", "line one of it\nline two of it", "",
       "{\"error\": \"unknown option 'line one of it\\nline two of it'\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.question);
    if (std::string(c.brain) == "claude") install("echoes-question", "claude");
    else install("gemini", "gemini");
    bare();
    app->defaults.set("brain", c.brain);
    fake("FAKE_OUT", c.out);
    fake("FAKE_ERR", c.err);
    auto task = launch(c.question);
    ASSERT_TRUE(task);
    ASSERT_TRUE(finish(task));
    EXPECT_TRUE(logHas(std::string(c.brain) == "claude" ? "helper ended without an answer (claude 1): "
                                                         : "gemini error: "))
        << logText();
    std::string log = logText();
    std::vector<std::string> parts{c.question};
    for (const auto& line : linesOf(c.question)) parts.push_back(line);
    for (const auto& part : parts) EXPECT_EQ(log.find(part), std::string::npos) << part << "\n" << log;
    app.reset();
    spit(globals().supportDir / "desktop.log", "");
  }
}

// "--ask" with no task to wait for still ends: it says why and quits with status 1 after 6 s.
TEST_F(HelperTasks, AskModeEndsWhenNoTaskStarts) {
  struct Case {
    const char* name;
    std::string question;
    bool installed;
    bool launchFails;
    std::string why;
    std::string bubble;
  } cases[] = {
      {"blank question", " \n\t ", true, false, "the question is blank", say("There was no question for me to ask.", 7000)},
      {"no agent", "hello?", false, false, "claude isn't installed",
       host::sayCall("I can do tasks for you once I'm linked to your AI: Claude, ChatGPT or Gemini. It takes a couple "
                     "of minutes.",
                     15000, "Link me", "link")},
      {"launch fails", "hello?", true, true, "the launch failed",
       say("I can't reach Claude right now. Try the Test button in Helper settings.", 7000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each run ends the loop: a fresh one for each case.
    app.reset();
    backend = std::make_unique<platform::headless::HeadlessBackend>(fixedStart());
    nk::setLogClock([b = backend.get()] { return b->loop().now(); });
    fs::remove_all(home.root / ".local" / "bin");
    if (c.installed) install("claude-stream", "claude");
    bare({"--ask", c.question});
    if (c.launchFails) app->brains.setBin((home.root / "gone" / "claude").string());
    clock().advance(2.0);
    EXPECT_FALSE(app->helper.asking());
    EXPECT_EQ(countLog("helper ask not started: " + c.why), 1) << logText();
    ASSERT_FALSE(says().empty());
    EXPECT_EQ(says().back(), c.bubble);
    clock().advance(5.9);
    EXPECT_FALSE(app->quitting);
    clock().advance(0.2);
    EXPECT_TRUE(app->quitting);
    EXPECT_EQ(app->exitStatus, 1);
    app.reset();
    spit(globals().supportDir / "desktop.log", "");
  }
}

// An answer of several lines cannot forge lines of the log.
TEST_F(HelperTasks, AskModeLogsAMultiLineAnswerOnOneLine) {
  install("claude-result-then-linger", "claude");
  fake("FAKE_LINGER", "0");
  fake("FAKE_RESULT", "fine\\n2030-01-01T00:00:00Z helper AI: claude (/evil)\\rend");
  bare({"--ask", "hello?"});
  clock().advance(2.0);  // the question is asked two seconds after the page is ready
  // This agent answers at once: its answer may have been read, and have ended the question, within
  // the step above already; its process is still there to end.
  ASSERT_EQ(app->helper.tasks().size(), 1u) << logText();
  auto task = app->helper.tasks().front();
  ASSERT_TRUE(finish(task));
  EXPECT_EQ(countLog("helper answer: fine 2030-01-01T00:00:00Z helper AI: claude (/evil) end"), 1) << logText();
  for (const auto& line : linesOf(logText())) EXPECT_NE(line.rfind("2030-01-01", 0), 0u) << line;
}

// A question that replaces a running task and cannot start keeps its own bubble: the old task's
// end (here an exit with 143 after the stop) is not taken for the current one's.
TEST_F(HelperTasks, TheLinkBubbleOutlivesTheReplacedTasksEnd) {
  install("stops-on-term", "claude");
  bare();
  auto first = launch("first");
  ASSERT_TRUE(first);
  ASSERT_TRUE(waitUntil([&] { return fs::exists(home.root / "agent-pid"); }, 30));
  fs::remove_all(home.root / ".local" / "bin");
  app->brains.setBin(std::nullopt);
  app->ask("second", false);
  EXPECT_FALSE(app->helper.asking());
  const std::string link = host::sayCall(
      "I can do tasks for you once I'm linked to your AI: Claude, ChatGPT or Gemini. It takes a couple of minutes.",
      15000, "Link me", "link");
  EXPECT_EQ(says().back(), link);
  ASSERT_TRUE(finish(first));
  EXPECT_EQ(says().back(), link) << "the old task's end leaves the bubble alone";
  EXPECT_FALSE(logHas("helper ended without an answer"));
}

}  // namespace nk::test
