// Whatever ends the program, its agent ends too, with everything the agent started; and the
// program ends promptly when asked, even in the middle of a flood of hook events.
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "process_support.h"

namespace nk::test {

namespace {

pid_t startProgram(const std::vector<std::string>& args, const fs::path& errFile) {
  pid_t pid = fork();
  if (pid == 0) {
    setenv("NESTKIN_BACKEND", "headless", 1);
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);  // a crash here is on purpose: no core file
    std::vector<char*> argv{const_cast<char*>(NESTKIN_BINARY)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (!freopen("/dev/null", "w", stdout) || !freopen(errFile.c_str(), "w", stderr)) _exit(126);
    execv(NESTKIN_BINARY, argv.data());
    _exit(127);
  }
  return pid;
}

bool waitFor(const std::function<bool()>& done, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Waits for the program's end; nothing when it has not ended in time (it is then killed).
std::optional<int> ended(pid_t pid, double seconds) {
  int status = 0;
  bool done = waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, seconds);
  if (done) return status;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return std::nullopt;
}

// A fake Claude Code that starts a helper of its own, and neither of them stops on SIGTERM.
void installStubbornAgent(const fs::path& home) {
  auto bin = home / ".local" / "bin";
  fs::create_directories(bin);
  spit(bin / "claude",
       "#!/bin/sh\n"
       "trap '' TERM HUP INT QUIT\n"
       "sleep 100000 &\n"
       "echo $$ > \"$HOME/agent-pid\"\n"
       "while :; do sleep 1; done\n");
  fs::permissions(bin / "claude", fs::perms::owner_all);
}

}  // namespace

TEST(ProgramSignals, NoAgentOutlivesTheProgram) {
  struct Case {
    const char* name;
    std::vector<int> signals;  // sent in order
    bool clean;                // the program ends by itself, status 0
  } cases[] = {
      {"SIGTERM", {SIGTERM}, true},
      {"SIGINT", {SIGINT}, true},
      {"SIGHUP (its terminal closed)", {SIGHUP}, true},
      {"SIGQUIT", {SIGQUIT}, true},
      {"SIGALRM", {SIGALRM}, true},
      {"SIGUSR1 is ignored, then SIGTERM", {SIGUSR1, SIGUSR2, SIGTERM}, true},
      {"kill -9", {SIGKILL}, false},
      {"a crash", {SIGSEGV}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    installStubbornAgent(home.root);
    auto logFile = home.root / "data" / "Nestkin" / "desktop.log";
    pid_t pid = startProgram({"--ask", "Are you there?"}, home.root / "err.txt");
    ASSERT_TRUE(waitFor([&] { return !slurp(home.root / "agent-pid").empty(); }, 60)) << slurp(logFile);
    int pgid = std::stoi(slurp(home.root / "agent-pid"));
    ASSERT_TRUE(waitFor([&] { return liveInGroup(pgid) >= 2; }, 10));
    for (int sig : c.signals) ::kill(pid, sig);
    auto status = ended(pid, 30);
    ASSERT_TRUE(status) << "the program did not end";
    if (c.clean) {
      EXPECT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
      // An --ask that was stopped before its answer came fails, as a command-line tool does.
      EXPECT_EQ(WEXITSTATUS(*status), 1);
    } else {
      EXPECT_TRUE(WIFSIGNALED(*status));
    }
    EXPECT_TRUE(waitFor([&] { return liveInGroup(pgid) == 0; }, 10)) << "the agent's group is still running";
  }
}

// A flood of hook events does not hold up a SIGTERM.
TEST(ProgramSignals, SigtermEndsTheProgramDuringAHookFlood) {
  TempHome home;
  auto support = home.root / "data" / "Nestkin";
  auto logFile = support / "desktop.log";
  pid_t pid = startProgram({}, home.root / "err.txt");
  ASSERT_TRUE(waitFor([&] { return slurp(logFile).find("started with") != std::string::npos; }, 60));
  std::string lines;
  for (int i = 0; i < 100000; ++i)
    lines += R"({"event":"PreToolUse","tool":"Read","mood":"search","at":)" + std::to_string(1.7e9 + i) + "}\n";
  {
    std::ofstream out(support / "mood.log", std::ios::app | std::ios::binary);
    out << lines;
  }
  ::kill(pid, SIGTERM);
  auto status = ended(pid, 10);
  ASSERT_TRUE(status) << "still running 10 s after SIGTERM";
  EXPECT_TRUE(WIFEXITED(*status));
}

}  // namespace nk::test
