// Runs the built program itself in a temporary home.
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support.h"

namespace nk::test {

namespace {

struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the program to its end with the given environment additions.
ProgramRun runProgram(const std::vector<std::string>& args, const TempHome& home) {
  auto outFile = home.root / "out.txt", errFile = home.root / "err.txt";
  std::string cmd = "NESTKIN_BACKEND=headless '" NESTKIN_BINARY "'";
  for (const auto& a : args) cmd += " '" + a + "'";
  cmd += " >'" + outFile.string() + "' 2>'" + errFile.string() + "' </dev/null";
  ProgramRun r;
  int rc = std::system(cmd.c_str());
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = slurp(outFile);
  r.err = slurp(errFile);
  return r;
}

pid_t startProgram(const std::vector<std::string>& args, const fs::path& errFile = {}) {
  pid_t pid = fork();
  if (pid == 0) {
    setenv("NESTKIN_BACKEND", "headless", 1);
    std::vector<char*> argv{const_cast<char*>(NESTKIN_BINARY)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    freopen("/dev/null", "w", stdout);
    if (!errFile.empty()) freopen(errFile.c_str(), "w", stderr);
    execv(NESTKIN_BINARY, argv.data());
    _exit(127);
  }
  return pid;
}

bool waitForText(const fs::path& file, const std::string& text, double seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (slurp(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace

TEST(Program, HelpListsTheOptions) {
  TempHome home;
  ProgramRun r = runProgram({"--help"}, home);
  EXPECT_EQ(r.status, 0);
  for (const char* opt : {"--pet", "--quick", "--shoot", "--ask", "--show", "--link", "--menu-test", "--add"})
    EXPECT_NE(r.out.find(opt), std::string::npos) << opt;
}

TEST(Program, VersionIsTheProjectsVersion) {
  TempHome home;
  ProgramRun r = runProgram({"--version"}, home);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "nestkin " NESTKIN_VERSION "\n");
  EXPECT_FALSE(fs::exists(home.root / "data" / "Nestkin"));
}

TEST(Program, WithoutADisplayTheRunEndsWithALogLineAndAFailure) {
  TempHome home;
  std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY -u NESTKIN_BACKEND '" NESTKIN_BINARY "' --menu-test "
                    ">/dev/null 2>&1 </dev/null";
  int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_NE(WEXITSTATUS(rc), 0);
  EXPECT_NE(slurp(home.root / "data" / "Nestkin" / "desktop.log").find(" cannot open the display\n"),
            std::string::npos);
}

// The program users install carries no test backend: asked for one, it says so and does nothing.
TEST(Program, TheShippedProgramHasNoHeadlessBackend) {
  TempHome home;
  const fs::path shipped = fs::path(NESTKIN_BINARY).parent_path() / "nestkin";
  ASSERT_TRUE(fs::exists(shipped)) << shipped;
  auto errFile = home.root / "err.txt";
  std::string cmd = "NESTKIN_BACKEND=headless '" + shipped.string() + "' >/dev/null 2>'" + errFile.string() +
                    "' </dev/null";
  int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 2);
  EXPECT_EQ(slurp(errFile), "nestkin: NESTKIN_BACKEND=headless needs the test build of the program\n");
}

TEST(Program, BadOptionsGetOneLineAndStatusTwo) {
  TempHome home;
  for (auto args : std::vector<std::vector<std::string>>{{"--frobnicate"}, {"stray"}}) {
    ProgramRun r = runProgram(args, home);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(home.root / "data" / "Nestkin")) << "a bad start touches nothing";
  }
}

TEST(Program, StartsLogsAndStopsCleanly) {
  TempHome home;
  auto logFile = home.root / "data" / "Nestkin" / "desktop.log";
  pid_t pid = startProgram({"--quick"});
  ASSERT_TRUE(waitForText(logFile, "started with Pebble", 20)) << slurp(logFile);

  // A second start says so and leaves the running pet's files alone.
  auto before = slurp(logFile);
  ProgramRun second = runProgram({}, home);
  EXPECT_EQ(second.status, 0);
  EXPECT_NE(second.out.find("already running"), std::string::npos);
  EXPECT_EQ(slurp(logFile).substr(0, before.size()), before);

  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Program, NoResourcesStopsAtOnce) {
  TempHome home;
  setenv("NESTKIN_RESOURCES", (home.root / "nowhere").c_str(), 1);
  ProgramRun r = runProgram({}, home);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("resources"), std::string::npos);
}

// An option that needs a value but comes last counts as absent: a clear line on standard error,
// and the pet starts as usual.
TEST(Program, AnOptionWithoutItsValueIsLeftOut) {
  for (const char* option : {"--pet", "--ask", "--add"}) {
    SCOPED_TRACE(option);
    TempHome home;
    auto logFile = home.root / "data" / "Nestkin" / "desktop.log";
    auto errFile = home.root / "err.txt";
    pid_t pid = startProgram({"--quick", option}, errFile);
    ASSERT_TRUE(waitForText(logFile, "started with Pebble", 20)) << slurp(logFile);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string err = slurp(errFile);
    EXPECT_NE(err.find(std::string(option) + " needs a value"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

// A one-off job asked of a second copy is not done: the copy says what to do and fails, so a
// script does not take it for success; it leaves the running pet's files alone.
TEST(Program, ASecondCopyCannotDoAOneOffJob) {
  TempHome home;
  auto logFile = home.root / "data" / "Nestkin" / "desktop.log";
  pid_t pid = startProgram({"--quick"});
  ASSERT_TRUE(waitForText(logFile, "started with Pebble", 20)) << slurp(logFile);
  auto before = slurp(logFile);
  for (auto args : std::vector<std::vector<std::string>>{{"--shoot"}, {"--ask", "hello?"}, {"--menu-test"},
                                                         {"--menu-test", "--add", "/tmp/pet.zip"}}) {
    SCOPED_TRACE(args[0]);
    ProgramRun r = runProgram(args, home);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("already running"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Quit"), std::string::npos) << "says what to do: " << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(slurp(logFile).substr(0, before.size()), before);
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}

// "--link" given to a second copy is done by the running pet: its helper settings open and the
// link is tested there, and the second copy says so.
TEST(Program, ASecondCopyHandsTheLinkTestToTheRunningPet) {
  TempHome home;
  auto logFile = home.root / "data" / "Nestkin" / "desktop.log";
  pid_t pid = startProgram({"--quick"});
  ASSERT_TRUE(waitForText(logFile, "started with Pebble", 20)) << slurp(logFile);
  ProgramRun r = runProgram({"--link"}, home);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("helper settings are open"), std::string::npos) << r.out;
  EXPECT_TRUE(waitForText(logFile, "started again: testing the link", 20)) << slurp(logFile);
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}

}  // namespace nk::test
