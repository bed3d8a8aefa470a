#include "platform/posix/processes.h"

#include "platform/posix/groups.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <algorithm>
#include <poll.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace nk::platform {

namespace {

using Clock = std::chrono::steady_clock;

// How long output is still taken after the process itself has ended: a pipe that stays quiet
// this long is given up (a grandchild may hold it open), and no pipe is drained longer than the cap.
constexpr int drainIdleMs = 100;
constexpr auto drainCap = std::chrono::milliseconds(1000);
// An abandoned process gets this long after SIGTERM before SIGKILL.
constexpr int abandonGraceMs = 500;

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

int openPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#endif
  return -1;
}

// State shared by the handle and its reader thread; the thread keeps it alive until it ends.
struct State {
  pid_t pid = -1;
  bool group = false;
  int outFd = -1;
  int errFd = -1;
  int pidFd = -1;
  int wakeRead = -1;
  int wakeWrite = -1;
  ProcessHandlers handlers;

  std::atomic<bool> exited{false};   // the process has ended (maybe not yet reaped)
  std::atomic<bool> abandoned{false};
  std::atomic<bool> stopRequested{false};  // terminate() was called
  bool killed = false;                     // reader thread only
  std::mutex reapMutex;              // signals are never sent to a reaped (reusable) pid
  bool reaped = false;

  ~State() {
    closeFd(outFd);
    closeFd(errFd);
    closeFd(pidFd);
    closeFd(wakeRead);
    closeFd(wakeWrite);
  }

  void signal(int sig) {
    std::lock_guard lock(reapMutex);
    if (reaped) return;
    if (group) ::kill(-pid, sig);
    else ::kill(pid, sig);
  }

  // The leader's end without reaping it, so that its pid (and group id) stays reserved.
  bool hasExited(bool block) {
    siginfo_t info{};
    int flags = WEXITED | WNOWAIT | (block ? 0 : WNOHANG);
    for (;;) {
      int rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, flags);
      if (rc == 0) return info.si_pid == pid;
      if (errno == EINTR) continue;
      return true;  // ECHILD: nothing left to wait for
    }
  }

  ProcessEnd reap() {
    int status = 0;
    ProcessEnd end;
    std::lock_guard lock(reapMutex);
    for (;;) {
      pid_t r = ::waitpid(pid, &status, 0);
      if (r == pid) break;
      if (r < 0 && errno == EINTR) continue;
      reaped = true;
      end.status = -1;
      return end;
    }
    reaped = true;
    if (WIFSIGNALED(status)) {
      end.bySignal = true;
      end.status = WTERMSIG(status);
    } else if (WIFEXITED(status)) {
      end.status = WEXITSTATUS(status);
    }
    return end;
  }

  // Reads what one pipe has now. False at end of file or on an error (the pipe is closed).
  bool readSome(int& fd, const std::function<void(std::string_view)>& handler, char* buf, std::size_t size) {
    for (;;) {
      ssize_t n = ::read(fd, buf, size);
      if (n > 0) {
        if (handler && !abandoned) handler(std::string_view(buf, static_cast<std::size_t>(n)));
        return true;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      closeFd(fd);
      return false;
    }
  }

  // Polls the pipes, the process and the wake pipe. Returns the poll result; fills `ready`.
  struct Ready {
    bool out = false, err = false, exit = false, wake = false;
  };
  int waitReady(int timeoutMs, bool watchExit, Ready& ready) {
    pollfd fds[4];
    int n = 0, iOut = -1, iErr = -1, iPid = -1, iWake = -1;
    if (outFd >= 0) { iOut = n; fds[n++] = {outFd, POLLIN, 0}; }
    if (errFd >= 0) { iErr = n; fds[n++] = {errFd, POLLIN, 0}; }
    if (watchExit && pidFd >= 0) { iPid = n; fds[n++] = {pidFd, POLLIN, 0}; }
    if (wakeRead >= 0) { iWake = n; fds[n++] = {wakeRead, POLLIN, 0}; }
    int rc = ::poll(fds, static_cast<nfds_t>(n), timeoutMs);
    ready = {};
    if (rc <= 0) return rc;
    auto hit = [&](int i) { return i >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0; };
    ready.out = hit(iOut);
    ready.err = hit(iErr);
    ready.exit = hit(iPid);
    ready.wake = hit(iWake);
    return rc;
  }

  void drainWake() {
    char bytes[64];
    while (::read(wakeRead, bytes, sizeof bytes) > 0) {
    }
  }

  void run() {
    static constexpr std::size_t bufSize = 65536;
    auto buf = std::make_unique<char[]>(bufSize);
    bool ended = false;
    std::optional<Clock::time_point> killAt;  // set once a stop was asked for
    constexpr auto grace = std::chrono::milliseconds(static_cast<int>(stopGraceSeconds * 1000));

    // While the process runs: output as it comes, until the process ends or the owner goes.
    while (!ended && !abandoned) {
      if (stopRequested && !killAt) killAt = Clock::now() + grace;
      // Without a pidfd the end is checked for every 20 ms; after a stop, the grace period is watched.
      int timeout = pidFd >= 0 ? -1 : 20;
      if (killAt && !killed) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*killAt - Clock::now()).count();
        int ms = static_cast<int>(std::max<long long>(0, left)) + 1;
        timeout = timeout < 0 ? ms : std::min(timeout, ms);
      }
      Ready r;
      int rc = waitReady(timeout, true, r);
      if (rc < 0 && errno != EINTR) break;
      if (r.wake) {
        drainWake();
        if (abandoned) break;
      }
      if (r.out) readSome(outFd, handlers.onStdout, buf.get(), bufSize);
      if (r.err) readSome(errFd, handlers.onStderr, buf.get(), bufSize);
      if (r.exit || (pidFd < 0 && hasExited(false))) ended = hasExited(true);
      if (!ended && killAt && !killed && Clock::now() >= *killAt) {
        // It ignored the stop: nothing it started may go on working either.
        if (group) {
          signal(SIGKILL);
        } else {
          std::lock_guard lock(reapMutex);
          if (!reaped) ::kill(pid, SIGKILL);
        }
        killed = true;
      }
    }

    if (abandoned) {
      // The owner is gone: stop the process (and its group) and say nothing more.
      if (!ended) {
        signal(SIGTERM);
        for (int waited = 0; waited < abandonGraceMs && !hasExited(false); waited += 10)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (group) signal(SIGKILL);
      else if (!hasExited(false)) signal(SIGKILL);
      exited = true;
      if (group) groupEnded(pid);
      reap();
      handlers = {};
      return;
    }

    exited = true;
    // What the process started must not outlive it: its group is asked to stop.
    if (group) signal(SIGTERM);

    // Take what is left in the pipes, without waiting on a pipe someone else still holds.
    auto deadline = Clock::now() + drainCap;
    while ((outFd >= 0 || errFd >= 0) && !abandoned && Clock::now() < deadline) {
      Ready r;
      int rc = waitReady(drainIdleMs, false, r);
      if (rc == 0) break;
      if (r.wake) {
        drainWake();
        if (abandoned) break;
      }
      if (rc < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (r.out) readSome(outFd, handlers.onStdout, buf.get(), bufSize);
      if (r.err) readSome(errFd, handlers.onStderr, buf.get(), bufSize);
    }
    if (group) {
      signal(SIGKILL);
      groupEnded(pid);
    }
    ProcessEnd end = reap();
    end.stopped = stopRequested;
    end.killed = killed;
    closeFd(outFd);
    closeFd(errFd);
    closeFd(pidFd);

    if (handlers.onExit && !abandoned) handlers.onExit(end);
    // Handlers may hold what holds this process: let them go here, once they can no longer run.
    handlers = {};
  }
};

class PosixChild final : public ChildProcess {
 public:
  explicit PosixChild(std::shared_ptr<State> state) : state_(std::move(state)) {
    thread_ = std::thread([s = state_] { s->run(); });
  }
  ~PosixChild() override {
    state_->abandoned = true;
    char c = 1;
    ssize_t ignored = ::write(state_->wakeWrite, &c, 1);
    (void)ignored;
    if (thread_.get_id() == std::this_thread::get_id()) {
      // Let go from within a handler: the thread finishes on its own.
      thread_.detach();
    } else if (thread_.joinable()) {
      thread_.join();
    }
  }
  int pid() const override { return state_->pid; }
  void terminate() override {
    state_->stopRequested = true;
    state_->signal(SIGTERM);
    // Wakes the reader thread, which then watches the grace period.
    char c = 2;
    ssize_t ignored = ::write(state_->wakeWrite, &c, 1);
    (void)ignored;
  }
  bool running() const override { return !state_->exited; }

 private:
  std::shared_ptr<State> state_;
  std::thread thread_;
};

class PosixProcesses final : public Processes {
 public:
  std::shared_ptr<ChildProcess> spawn(const ProcessSpec& spec, ProcessHandlers handlers,
                                      std::string* error) override {
    auto fail = [&](const std::string& what, int err) -> std::shared_ptr<ChildProcess> {
      if (error) *error = what + (err ? std::string(": ") + std::strerror(err) : std::string());
      return nullptr;
    };
    if (spec.executable.empty() || spec.executable.front() != '/')
      return fail("not a full path: " + spec.executable, 0);

    auto state = std::make_shared<State>();
    state->group = spec.ownProcessGroup;
    int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1}, wake[2] = {-1, -1};
    auto closeAll = [&] {
      for (int* p : {outPipe, errPipe}) {
        closeFd(p[0]);
        closeFd(p[1]);
      }
    };
    if ((spec.captureStdout && ::pipe2(outPipe, O_CLOEXEC) != 0) ||
        (spec.captureStderr && ::pipe2(errPipe, O_CLOEXEC) != 0) || ::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
      int err = errno;
      closeAll();
      closeFd(wake[0]);
      closeFd(wake[1]);
      return fail("cannot make pipes", err);
    }
    state->wakeRead = wake[0];
    state->wakeWrite = wake[1];

    std::vector<std::string> argStore;
    argStore.reserve(spec.args.size() + 1);
    argStore.push_back(spec.executable);
    for (const auto& a : spec.args) argStore.push_back(a);
    std::vector<char*> argv;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStore;
    std::vector<char*> envp;
    char** envArg = environ;
    if (spec.environment) {
      for (const auto& [k, v] : *spec.environment) envStore.push_back(k + "=" + v);
      for (auto& e : envStore) envp.push_back(e.data());
      envp.push_back(nullptr);
      envArg = envp.data();
    }

    // The child reports a failure before or at exec through this pipe; exec closes it.
    int report[2] = {-1, -1};
    if (::pipe2(report, O_CLOEXEC) != 0) {
      int err = errno;
      closeAll();
      closeFd(wake[0]);
      closeFd(wake[1]);
      state->wakeRead = state->wakeWrite = -1;
      return fail("cannot make pipes", err);
    }
    // A child of its own group waits here until its group is on the keeper's list: a program
    // killed between this fork and that registration must not leave an agent nobody will stop.
    int go[2] = {-1, -1};
    if (spec.ownProcessGroup && ::pipe2(go, O_CLOEXEC) != 0) {
      int err = errno;
      closeFd(report[0]);
      closeFd(report[1]);
      closeAll();
      closeFd(wake[0]);
      closeFd(wake[1]);
      state->wakeRead = state->wakeWrite = -1;
      return fail("cannot make pipes", err);
    }
    const char* workDir = spec.workingDirectory.empty() ? nullptr : spec.workingDirectory.c_str();
    const char* inFile = spec.stdinFile.empty() ? "/dev/null" : spec.stdinFile.c_str();
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) {
      // Only what is safe after fork in a threaded program from here to exec.
      ::close(report[0]);
      if (spec.ownProcessGroup) ::setpgid(0, 0);
      // The child never outlives this program: the kernel kills it when the program is gone.
      // (It is tied to the thread that forks, so children are started from threads that wait
      // for them: the main thread, or a worker that waits for its child's end.)
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      if (spec.ownProcessGroup) {
        // Nothing but end of file comes if the program goes first (or the kernel's signal ends us).
        ::close(go[1]);
        char c = 0;
        ssize_t n;
        do {
          n = ::read(go[0], &c, 1);
        } while (n < 0 && errno == EINTR);
        if (n != 1) ::_exit(127);
      }
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      int input = ::open(inFile, O_RDONLY | O_NOFOLLOW);
      int nullOut = ::open("/dev/null", O_WRONLY);
      bool ok = input >= 0 && nullOut >= 0 && ::dup2(input, 0) == 0;
      ok = ok && ::dup2(spec.captureStdout ? outPipe[1] : nullOut, 1) == 1;
      ok = ok && ::dup2(spec.captureStderr ? errPipe[1] : nullOut, 2) == 2;
      if (ok && workDir && ::chdir(workDir) != 0) ok = false;
      if (ok) ::execve(argv[0], argv.data(), envArg);
      int err = errno;
      ssize_t ignored = ::write(report[1], &err, sizeof err);
      (void)ignored;
      ::_exit(127);
    }
    int forkErr = errno;
    closeFd(report[1]);
    closeFd(outPipe[1]);
    closeFd(errPipe[1]);
    if (pid < 0) {
      closeFd(go[0]);
      closeFd(go[1]);
      closeFd(report[0]);
      closeAll();
      return fail("cannot start " + spec.executable, forkErr);
    }
    if (spec.ownProcessGroup) {
      // Made from this side too, so the group exists before anything signals it; the child can
      // start nothing of its own until the keeper knows the group.
      ::setpgid(pid, pid);
      groupStarted(pid);
      const char c = 1;
      ssize_t sent;
      do {
        sent = ::write(go[1], &c, 1);
      } while (sent < 0 && errno == EINTR);
      // The reading end is let go only now: a child that is already gone costs no SIGPIPE.
      closeFd(go[0]);
      closeFd(go[1]);
    }
    int childErr = 0;
    ssize_t got;
    do {
      got = ::read(report[0], &childErr, sizeof childErr);
    } while (got < 0 && errno == EINTR);
    closeFd(report[0]);
    if (got == static_cast<ssize_t>(sizeof childErr)) {
      if (spec.ownProcessGroup) groupEnded(pid);
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      closeAll();
      return fail("cannot start " + spec.executable, childErr);
    }

    state->pid = pid;
    state->outFd = outPipe[0];
    state->errFd = errPipe[0];
    for (int fd : {state->outFd, state->errFd}) {
      if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    state->pidFd = openPidFd(pid);
    state->handlers = std::move(handlers);
    return std::make_shared<PosixChild>(std::move(state));
  }

  std::string loginShell() const override {
    struct passwd pw {};
    struct passwd* found = nullptr;
    std::vector<char> buf(16384);
    if (getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_shell &&
        found->pw_shell[0] == '/' && ::access(found->pw_shell, X_OK) == 0)
      return found->pw_shell;
    return "/bin/sh";
  }
};

}  // namespace

std::unique_ptr<Processes> makePosixProcesses() { return std::make_unique<PosixProcesses>(); }

}  // namespace nk::platform
