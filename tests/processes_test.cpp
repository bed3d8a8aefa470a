// Real child processes: pipes, ends, process groups, and letting go of them.
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

#include "platform/posix/processes.h"
#include "process_support.h"

namespace nk::test {

namespace {

using platform::ProcessEnd;

// Everything one process reported, gathered from its reading thread.
struct Report {
  std::mutex m;
  std::condition_variable cv;
  std::string out;
  std::string err;
  std::vector<char> order;  // 'o', 'e', 'x' in the order the handlers ran
  int exits = 0;
  ProcessEnd end;

  platform::ProcessHandlers handlers() {
    platform::ProcessHandlers h;
    h.onStdout = [this](std::string_view s) {
      std::lock_guard l(m);
      out.append(s);
      order.push_back('o');
    };
    h.onStderr = [this](std::string_view s) {
      std::lock_guard l(m);
      err.append(s);
      order.push_back('e');
    };
    h.onExit = [this](ProcessEnd e) {
      {
        std::lock_guard l(m);
        ++exits;
        end = e;
        order.push_back('x');
      }
      cv.notify_all();
    };
    return h;
  }
  bool waitExit(double seconds) {
    std::unique_lock l(m);
    return cv.wait_for(l, std::chrono::milliseconds(static_cast<int>(seconds * 1000)), [&] { return exits > 0; });
  }
};

platform::ProcessSpec shell(const std::string& script) {
  platform::ProcessSpec spec;
  spec.executable = "/bin/sh";
  spec.args = {"-c", script};
  return spec;
}

class Processes : public ::testing::Test {
 protected:
  std::unique_ptr<platform::Processes> processes = platform::makePosixProcesses();
  TempHome home;
};

}  // namespace

TEST_F(Processes, OutputErrorAndStatusArriveInOrderAndTheEndOnce) {
  Report r;
  auto p = processes->spawn(shell("printf 'one\\n'; printf 'oops' >&2; sleep 0.2; printf 'two\\n'; exit 3"),
                            r.handlers(), nullptr);
  ASSERT_TRUE(p);
  ASSERT_TRUE(r.waitExit(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::lock_guard l(r.m);
  EXPECT_EQ(r.out, "one\ntwo\n");
  EXPECT_EQ(r.err, "oops");
  EXPECT_EQ(r.exits, 1);
  EXPECT_FALSE(r.end.bySignal);
  EXPECT_EQ(r.end.status, 3);
  EXPECT_EQ(r.order.back(), 'x');
  EXPECT_FALSE(p->running());
}

TEST_F(Processes, StdinIsEmptyAndEnvironmentAndFolderAreTheGivenOnes) {
  Report r;
  auto spec = shell("cat; echo \"[$ONLY]\"; echo \"[$HOME]\"; pwd");
  spec.environment = std::map<std::string, std::string>{{"ONLY", "this"}};
  spec.workingDirectory = home.root.string();
  auto p = processes->spawn(spec, r.handlers(), nullptr);
  ASSERT_TRUE(p);
  ASSERT_TRUE(r.waitExit(20));
  std::lock_guard l(r.m);
  EXPECT_EQ(r.out, "[this]\n[]\n" + fs::canonical(home.root).string() + "\n");
}

TEST_F(Processes, ArgumentsAreNeverInterpretedByAShell) {
  Report r;
  platform::ProcessSpec spec;
  spec.executable = "/bin/echo";
  spec.args = {"$(touch " + (home.root / "owned").string() + ")", "a;b", "`id`"};
  auto p = processes->spawn(spec, r.handlers(), nullptr);
  ASSERT_TRUE(p);
  ASSERT_TRUE(r.waitExit(20));
  std::lock_guard l(r.m);
  EXPECT_EQ(r.out, spec.args[0] + " a;b `id`\n");
  EXPECT_FALSE(fs::exists(home.root / "owned"));
}

TEST_F(Processes, StartFailuresAreReportedNotThrown) {
  for (std::string exe : {"/nowhere/agent", "relative/agent", ""}) {
    Report r;
    platform::ProcessSpec spec;
    spec.executable = exe;
    std::string error;
    EXPECT_FALSE(processes->spawn(spec, r.handlers(), &error)) << exe;
    EXPECT_FALSE(error.empty()) << exe;
  }
  Report r;
  auto spec = shell("true");
  spec.workingDirectory = (home.root / "missing").string();
  std::string error;
  EXPECT_FALSE(processes->spawn(spec, r.handlers(), &error));
}

TEST_F(Processes, AnEndBySignalIsReportedAsSuch) {
  Report r;
  auto p = processes->spawn(shell("kill -KILL $$"), r.handlers(), nullptr);
  ASSERT_TRUE(p);
  ASSERT_TRUE(r.waitExit(20));
  EXPECT_TRUE(r.end.bySignal);
  EXPECT_EQ(r.end.status, SIGKILL);
}

TEST_F(Processes, TerminateStopsTheWholeGroup) {
  Report r;
  auto p = processes->spawn(shell("sleep 300 & sleep 300 & wait"), r.handlers(), nullptr);
  ASSERT_TRUE(p);
  int pgid = p->pid();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(::getpgid(pgid), pgid) << "the child leads a group of its own";
  EXPECT_TRUE(p->running());
  p->terminate();
  ASSERT_TRUE(r.waitExit(20));
  EXPECT_TRUE(r.end.bySignal);
  EXPECT_EQ(r.end.status, SIGTERM);
  EXPECT_TRUE(groupGone(pgid));
}

TEST_F(Processes, AGrandchildHoldingThePipeDoesNotHoldTheEnd) {
  // The grandchild ignores SIGTERM and keeps the output pipe open for a long time.
  Report r;
  auto spec = shell("(trap '' TERM; touch held; exec sleep 120) & while [ ! -e held ]; do sleep 0.05; done; "
                    "echo early; exit 0");
  spec.workingDirectory = home.root.string();
  auto p = processes->spawn(spec, r.handlers(), nullptr);
  ASSERT_TRUE(p);
  int pgid = p->pid();
  ASSERT_TRUE(r.waitExit(30)) << "the end is noticed although the pipe stays open";
  {
    std::lock_guard l(r.m);
    EXPECT_EQ(r.out, "early\n");
    EXPECT_FALSE(r.end.bySignal);
    EXPECT_EQ(r.end.status, 0);
  }
  EXPECT_TRUE(groupGone(pgid)) << "what the process left behind is stopped with it";
}

TEST_F(Processes, FiftyMegabytesArriveWhole) {
  Report r;
  auto p = processes->spawn(shell("head -c 52428800 /dev/zero"), r.handlers(), nullptr);
  ASSERT_TRUE(p);
  ASSERT_TRUE(r.waitExit(120));
  std::lock_guard l(r.m);
  EXPECT_EQ(r.out.size(), 52428800u);
  EXPECT_EQ(r.exits, 1);
}

TEST_F(Processes, LettingGoOfARunningProcessStopsItWithoutHandlers) {
  Report r;
  auto p = processes->spawn(shell("trap '' TERM; sleep 300 & sleep 300"), r.handlers(), nullptr);
  ASSERT_TRUE(p);
  int pgid = p->pid();
  p.reset();  // must neither hang nor leave anything running
  EXPECT_TRUE(groupGone(pgid));
  std::lock_guard l(r.m);
  EXPECT_EQ(r.exits, 0);
}

TEST_F(Processes, TheLastOwnerMayBeAHandler) {
  // The end handler holds the only reference: it is let go on the reading thread itself.
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  auto holder = std::make_shared<std::shared_ptr<platform::ChildProcess>>();
  platform::ProcessHandlers h;
  h.onExit = [holder, &m, &cv, &done](ProcessEnd) {
    std::lock_guard l(m);
    done = true;
    cv.notify_all();
  };
  auto p = processes->spawn(shell("sleep 0.1"), std::move(h), nullptr);
  ASSERT_TRUE(p);
  *holder = p;  // process -> handlers -> holder -> process
  int pgid = p->pid();
  p.reset();
  holder.reset();
  std::unique_lock l(m);
  EXPECT_TRUE(cv.wait_for(l, std::chrono::seconds(20), [&] { return done; }));
  EXPECT_TRUE(groupGone(pgid));
}

TEST_F(Processes, WithoutAGroupOfItsOwnOnlyTheProcessIsSignalled) {
  Report r;
  platform::ProcessSpec spec;
  spec.executable = "/bin/sleep";
  spec.args = {"300"};
  spec.ownProcessGroup = false;
  auto p = processes->spawn(spec, r.handlers(), nullptr);
  ASSERT_TRUE(p);
  EXPECT_EQ(::getpgid(p->pid()), ::getpgid(0));
  p->terminate();
  ASSERT_TRUE(r.waitExit(20));
  EXPECT_TRUE(r.end.bySignal);
}

// A stop asked by the owner is reported as such however the process then ends; one that ignores
// it is killed with its whole group after the grace period.
TEST_F(Processes, AStopIsReportedAndCarriedThrough) {
  struct Case {
    const char* script;
    bool bySignal;
    int status;
    bool killed;
  } cases[] = {
      {"sleep 300 & wait", true, SIGTERM, false},
      {"trap 'exit 143' TERM; while :; do sleep 0.05; done", false, 143, false},
      {"trap 'exit 1' TERM; while :; do sleep 0.05; done", false, 1, false},
      {"trap '' TERM; (while :; do sleep 0.05; done) & while :; do sleep 0.05; done", true, SIGKILL, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    Report r;
    auto p = processes->spawn(shell(c.script), r.handlers(), nullptr);
    ASSERT_TRUE(p);
    int pgid = p->pid();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    p->terminate();
    ASSERT_TRUE(r.waitExit(30));
    std::lock_guard l(r.m);
    EXPECT_TRUE(r.end.stopped);
    EXPECT_EQ(r.end.bySignal, c.bySignal);
    EXPECT_EQ(r.end.status, c.status);
    EXPECT_EQ(r.end.killed, c.killed);
    EXPECT_TRUE(groupGone(pgid));
  }
}

TEST_F(Processes, AnEndOfItsOwnIsNotAStop) {
  Report r;
  auto p = processes->spawn(shell("exit 143"), r.handlers(), nullptr);
  ASSERT_TRUE(p);
  ASSERT_TRUE(r.waitExit(20));
  std::lock_guard l(r.m);
  EXPECT_FALSE(r.end.stopped);
  EXPECT_FALSE(r.end.killed);
  EXPECT_EQ(r.end.status, 143);
}

// A program killed the moment its child starts leaves nothing running: the child can start nothing
// of its own before its group is known to the keeper that outlives the program. The child here
// kills the program itself, as early as a child can, many times over.
TEST_F(Processes, AProgramKilledAsItsChildStartsLeavesNoGroupBehind) {
  auto pgidFile = home.root / "pgid";
  const std::string script = "echo $$ > '" + pgidFile.string() + "'; sleep 300 & kill -KILL $PPID; wait";
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove(pgidFile);
    std::vector<std::string> args{NESTKIN_SPAWN_PROBE, "/bin/sh", "-c", script};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t probe = -1;
    ASSERT_EQ(::posix_spawn(&probe, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    for (int waited = 0; ::waitpid(probe, &status, WNOHANG) != probe; waited += 10) {
      if (waited > 30000) {
        ::kill(probe, SIGKILL);
        ::waitpid(probe, &status, 0);
        FAIL() << "the child never ended the program";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    int pgid = std::stoi(slurp(pgidFile));
    bool gone = groupGone(pgid);
    if (!gone) ::kill(-pgid, SIGKILL);
    ASSERT_TRUE(gone) << "the child's group outlived the program";
  }
}

}  // namespace nk::test
