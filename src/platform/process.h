#pragma once
// Child processes started from an argument vector, never through a shell.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nk::platform {

struct ProcessSpec {
  std::string executable;                 // full path
  std::vector<std::string> args;          // not counting the executable
  std::optional<std::map<std::string, std::string>> environment;  // absent: inherit
  std::string workingDirectory;           // empty: inherit
  std::string stdinFile;                  // read as standard input; empty: the null device
  // Stopping it also stops what it started: terminate() signals the whole group, and whatever
  // is left of the group when the process ends is stopped too (SIGTERM, then SIGKILL).
  bool ownProcessGroup = true;
  bool captureStdout = true;
  bool captureStderr = true;
};

struct ProcessEnd {
  int status = 0;         // exit status, or the signal number when bySignal
  bool bySignal = false;
  // The owner asked it to stop (terminate()): however it then ended, that was the reason. Agents
  // differ in how they die of SIGTERM (some exit 143 or 1), so the status cannot tell.
  bool stopped = false;
  // It was still there after the grace period that followed the stop, and was killed (SIGKILL).
  bool killed = false;
};

class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  virtual int pid() const = 0;
  // SIGTERM to the process (and its group when it has its own); what is left of them after
  // `stopGraceSeconds` gets SIGKILL. The end then reports `stopped` (and `killed`).
  virtual void terminate() = 0;
  virtual bool running() const = 0;
};

constexpr double stopGraceSeconds = 3.0;

struct ProcessHandlers {
  // Called on a background thread, in order, with each chunk as it arrives.
  std::function<void(std::string_view)> onStdout;
  std::function<void(std::string_view)> onStderr;
  // Called once on a background thread when the process has ended, after the output still in
  // the pipes has been taken (at most briefly: a pipe held open by a grandchild is given up).
  // When the ChildProcess is destroyed first, the process is stopped and no handler runs again.
  std::function<void(ProcessEnd)> onExit;
};

class Processes {
 public:
  virtual ~Processes() = default;
  // Stdin is `stdinFile` or /dev/null. Returns nothing (and sets `error`) when it cannot be started.
  virtual std::shared_ptr<ChildProcess> spawn(const ProcessSpec& spec, ProcessHandlers handlers,
                                              std::string* error) = 0;
  // The user's login shell (a full path; /bin/sh when the user database names none that can run),
  // for asking what a login session would find on its PATH.
  virtual std::string loginShell() const = 0;
};

}  // namespace nk::platform
