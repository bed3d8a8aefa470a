#pragma once
// Running real child processes for the tests that follow agents: the hook script, the scripted
// model server, the agent CLIs and the pet itself.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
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
  // Writes to the child's standard input (kept open): keys typed into a terminal program.
  bool write(const std::string& text) {
    return stdinWrite >= 0 && ::write(stdinWrite, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }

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

// The agent CLIs ./nest installs from npm.
inline fs::path agentBin() { return fs::path(NESTKIN_TESTS_DIR).parent_path() / "tools" / "node_modules" / ".bin"; }

inline bool commandFound(const std::string& name) {
  return std::system(("command -v '" + name + "' >/dev/null 2>&1").c_str()) == 0;
}

// Polls `done` every 50 ms for at most `seconds`.
inline bool waitFor(const std::function<bool()>& done, double seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// Whether `wanted` appear in `lines` in that order (each as part of a line).
inline ::testing::AssertionResult inOrder(const std::vector<std::string>& lines,
                                          const std::vector<std::string>& wanted) {
  std::size_t at = 0;
  for (const auto& w : wanted) {
    while (at < lines.size() && lines[at].find(w) == std::string::npos) ++at;
    if (at == lines.size()) return ::testing::AssertionFailure() << "\"" << w << "\" missing or out of order";
    ++at;
  }
  return ::testing::AssertionSuccess();
}

// tests/fixtures/model-server.js on a free port of 127.0.0.1, answering with a script (a JSON list
// of turns) or, without one, holding every request. It ends with its test.
class ScriptedModel {
 public:
  ScriptedModel(const fs::path& scratch, const std::optional<Json>& script) {
    std::vector<std::string> argv{"node", (fs::path(NESTKIN_TESTS_DIR) / "fixtures" / "model-server.js").string()};
    if (script) {
      static int serial = 0;
      fs::path file = scratch / ("script-" + std::to_string(++serial) + ".json");
      spit(file, script->dump());
      argv.push_back(file.string());
    } else {
      argv.push_back("--hold");
    }
    argv.push_back("--stdin-lifetime");
    child_ = std::make_unique<Child>(ChildSpec{argv, {}, "", "", std::nullopt}, scratch, /*keepStdinOpen=*/true);
    waitFor([&] { return child_->out().find('\n') != std::string::npos; }, 60);
    std::string out = child_->out();
    if (out.find('\n') != std::string::npos) url_ = "http://127.0.0.1:" + out.substr(0, out.find('\n'));
  }
  bool ok() const { return !url_.empty(); }
  const std::string& url() const { return url_; }
  // One line per request and per tool result that came back (see model-server.js).
  std::string requests() const { return child_->err(); }
  void stop() { child_->stop(); }
  // The model as an agent's only way out: every proxy points here, and the server refuses and logs
  // what would leave the machine.
  void route(std::map<std::string, std::optional<std::string>>& env) const {
    for (const char* proxy : {"HTTPS_PROXY", "HTTP_PROXY", "https_proxy", "http_proxy"}) env[proxy] = url_;
    env["NO_PROXY"] = "127.0.0.1,localhost";
    env["no_proxy"] = "127.0.0.1,localhost";
  }

 private:
  std::unique_ptr<Child> child_;
  std::string url_;
};

}  // namespace nk::test
