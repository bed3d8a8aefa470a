#pragma once
// Desktop test helpers: a private X server, child processes with pipes, xdotool.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace nk::desk {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Starts a program from an argument vector with the given stdin/stdout descriptors (-1: /dev/null),
// in a process group of its own. It ends when this test program does, however that ends: a crashed
// test must not leave an X server behind (one holding the test's output open keeps CTest waiting
// for it until the test's time runs out).
inline pid_t spawnArgs(const std::vector<std::string>& args, int in = -1, int out = -1, bool quietErrors = false) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  bool quiet = quietErrors && std::getenv("NESTKIN_TEST_VERBOSE") == nullptr;
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) _exit(127);  // the test ended before the line above
  setpgid(0, 0);
  int null = open("/dev/null", O_RDWR);
  dup2(in >= 0 ? in : null, 0);
  if (out >= 0) dup2(out, 1);
  if (quiet) dup2(null, 2);
  if (null > 2) close(null);
  execvp(argv[0], argv.data());
  _exit(127);
}

// Waits for a child; its exit status, or -1 when it had to be killed after `seconds`.
inline int waitChild(pid_t pid, double seconds) {
  auto end = Clock::now() + std::chrono::milliseconds(int(seconds * 1000));
  int status = 0;
  while (Clock::now() < end) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(-pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

inline int run(const std::vector<std::string>& args, double seconds = 30) {
  pid_t pid = spawnArgs(args);
  return pid < 0 ? -1 : waitChild(pid, seconds);
}

// A private X server on a display number it picks itself (two servers started at once never take
// the same one); DISPLAY points at it while it lives.
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    // -noreset: otherwise the server resets when its last client leaves, and drops a client that
    // has connected but not yet been set up (a page driver started as the previous one ends).
    pid = spawnArgs({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                     "-noreset"},
                    -1, -1, true);
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
      stop();
      return;
    }
    display = ":" + number;
    setenv("DISPLAY", display.c_str(), 1);
  }
  ~Xvfb() { stop(); }
  bool ok() const { return pid > 0; }
  std::string display;

 private:
  pid_t pid = -1;
  void stop() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitChild(pid, 5);
    }
    pid = -1;
  }
};

// A temporary folder, removed with everything in it.
struct TempDir {
  TempDir() {
    char tmpl[] = "/tmp/nestkin-desk-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

// A child whose standard input and output are pipes; output is read line by line.
class Piped {
 public:
  explicit Piped(const std::vector<std::string>& args) {
    // Writing to a child that has ended (or is ending) fails quietly; the test's own checks say
    // what the child did. Otherwise the write would kill the test program without a word.
    signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    fcntl(in[1], F_SETFD, FD_CLOEXEC);
    fcntl(out[0], F_SETFD, FD_CLOEXEC);
    pid = spawnArgs(args, in[0], out[1]);
    close(in[0]);
    close(out[1]);
    toChild = in[1];
    fromChild = out[0];
  }
  ~Piped() {
    send("Q");
    if (toChild >= 0) close(toChild);
    if (pid > 0 && waitChild(pid, 5) == -1) {}
    if (fromChild >= 0) close(fromChild);
  }
  bool ok() const { return pid > 0; }
  void send(const std::string& line) {
    if (toChild < 0) return;
    std::string l = line + "\n";
    if (write(toChild, l.data(), l.size()) < 0) {}
  }
  // The next line, or nothing after `seconds`.
  std::optional<std::string> line(double seconds) {
    auto end = Clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    for (;;) {
      if (auto nl = buffer.find('\n'); nl != std::string::npos) {
        std::string l = buffer.substr(0, nl);
        buffer.erase(0, nl + 1);
        return l;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0) return std::nullopt;
      pollfd p{fromChild, POLLIN, 0};
      if (poll(&p, 1, int(left)) <= 0) continue;
      char chunk[65536];
      ssize_t n = read(fromChild, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer.append(chunk, std::size_t(n));
    }
  }
  pid_t pid = -1;

 private:
  int toChild = -1, fromChild = -1;
  std::string buffer;
};

}  // namespace nk::desk
