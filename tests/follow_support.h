#pragma once
// Running real child processes for the Claude Code following tests: the plugin's hook script,
// the model server, the Claude Code CLI and the pet itself.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

namespace nk::test {

struct ChildRun {
  bool exited = false;  // ended by itself within the wait
  int status = -1;      // exit status, or -signal
  std::string out;
  std::string err;
};

struct ChildSpec {
  std::vector<std::string> argv;
  std::map<std::string, std::optional<std::string>> env;  // changes to this process's environment
  std::string input;                                      // standard input (from a file)
  std::string dir;                                        // working directory, empty: this one
  std::optional<uid_t> user;                              // run as this user (tests run as root)
};

// A started child with its output going to files in `scratch`.
class Child {
 public:
  Child(const ChildSpec& spec, const fs::path& scratch, bool keepStdinOpen = false) {
    static int serial = 0;
    std::string tag = std::to_string(getpid()) + "-" + std::to_string(++serial);
    outFile = scratch / ("out-" + tag);
    errFile = scratch / ("err-" + tag);
    fs::path inFile = scratch / ("in-" + tag);
    spit(inFile, spec.input);
    int inPipe[2] = {-1, -1};
    if (keepStdinOpen && pipe(inPipe) != 0) return;
    pid = fork();
    if (pid == 0) {
      int in = keepStdinOpen ? inPipe[0] : open(inFile.c_str(), O_RDONLY);
      int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      if (keepStdinOpen) close(inPipe[1]);
      setpgid(0, 0);
      for (const auto& [name, value] : spec.env) {
        if (value) setenv(name.c_str(), value->c_str(), 1);
        else unsetenv(name.c_str());
      }
      if (!spec.dir.empty() && chdir(spec.dir.c_str()) != 0) _exit(126);
      if (spec.user && (setgid(*spec.user) != 0 || setuid(*spec.user) != 0)) _exit(126);
      std::vector<char*> argv;
      for (const auto& a : spec.argv) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    if (keepStdinOpen) {
      close(inPipe[0]);
      stdinWrite = inPipe[1];
    }
  }
  ~Child() {
    stop();
    if (stdinWrite >= 0) close(stdinWrite);
    std::error_code ec;
    fs::remove(outFile, ec);
    fs::remove(errFile, ec);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Waits up to `seconds` for the end; the run so far either way.
  ChildRun wait(double seconds) {
    ChildRun r;
    for (int i = 0; pid > 0 && i < seconds * 50 && !ended; ++i) {
      int st = 0;
      if (waitpid(pid, &st, WNOHANG) == pid) {
        ended = true;
        status = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    r.exited = ended;
    r.status = status;
    r.out = slurp(outFile);
    r.err = slurp(errFile);
    return r;
  }
  // SIGTERM to the child's process group, then SIGKILL if it lingers.
  void stop() {
    if (pid <= 0 || ended) return;
    kill(-pid, SIGTERM);
    if (!wait(10).exited) {
      kill(-pid, SIGKILL);
      wait(10);
    }
  }
  std::string out() const { return slurp(outFile); }
  std::string err() const { return slurp(errFile); }

  pid_t pid = -1;
  int stdinWrite = -1;

 private:
  fs::path outFile, errFile;
  bool ended = false;
  int status = -1;
};

inline ChildRun runChild(const ChildSpec& spec, const fs::path& scratch, double seconds = 60) {
  Child child(spec, scratch);
  return child.wait(seconds);
}

}  // namespace nk::test
