#pragma once
// Support for tests that drive the real desktop: a private Xvfb server, the real program started
// against a temporary home and a resources folder of the test's own, and the X11 tools that look
// at and click on its windows. Everything started here is stopped when its owner goes away.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "app/settings.h"
#include "stage/page_config.h"

namespace nk::desktop {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline fs::path testsDir() { return fs::path(NESTKIN_TESTS_DIR); }

inline void spit(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

inline std::string slurp(const fs::path& p) { return readFile(p).value_or(""); }

// The user that programs are started as, where a test needs an unprivileged one (a Wayland
// compositor refuses to run as root); nothing starts them as this process's own user.
struct RunAs {
  uid_t uid = 0;
  gid_t gid = 0;
};
inline std::optional<RunAs>& runAs() {
  static std::optional<RunAs> who;
  return who;
}

// In a child about to start a program: becomes runAs()'s user, if one is set.
inline void becomeRunAsUser() {
  if (!runAs()) return;
  if (setgroups(0, nullptr) != 0 || setgid(runAs()->gid) != 0 || setuid(runAs()->uid) != 0) _exit(126);
}

// Gives a file tree to runAs()'s user, if one is set.
inline void handToRunAsUser(const fs::path& root) {
  if (!runAs()) return;
  std::error_code ec;
  if (lchown(root.c_str(), runAs()->uid, runAs()->gid) != 0) return;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (lchown(it->path().c_str(), runAs()->uid, runAs()->gid) != 0) return;
  }
}

// Starts `argv` with `env` added to this process's environment; `setsid` puts it in a session
// (and process group) of its own so that everything it starts can be stopped together.
// `stdinFd`, when given, is what it reads.
inline pid_t launch(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                    int stdoutFd = -1, int keepFd = -1, int stderrFd = -1, int stdinFd = -1) {
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid != 0) return pid;
  setsid();
  for (const auto& [k, v] : env) {
    if (v.empty()) unsetenv(k.c_str());
    else setenv(k.c_str(), v.c_str(), 1);
  }
  int null = open("/dev/null", O_RDWR);
  dup2(stdinFd >= 0 ? stdinFd : null, 0);
  dup2(stdoutFd >= 0 ? stdoutFd : null, 1);
  if (stderrFd >= 0) dup2(stderrFd, 2);
  else if (std::getenv("NESTKIN_TEST_VERBOSE") == nullptr) dup2(null, 2);
  for (int fd = 3; fd < 1024; ++fd) {
    if (fd != keepFd) close(fd);
  }
  becomeRunAsUser();
  // Ends when the test program does, however that ends (set after the change of user, which
  // clears it): a crashed test leaves no X server or compositor behind.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) _exit(127);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

// Stops a process and its group: SIGTERM to the process (which ends its own helpers), SIGKILL
// when it has not gone within `grace`, then SIGKILL to whatever is left in its group.
inline void stopGroup(pid_t pid, std::chrono::milliseconds grace = 5000ms) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  auto until = std::chrono::steady_clock::now() + grace;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  // Whatever the program started in its group goes too.
  kill(-pid, SIGKILL);
}

// Polls `done` every 50 ms for at most `limit`.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 60000ms) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// A private X server on a display number it picks itself.
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = launch({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                   "-noreset"},
                  {}, -1, fds[1]);
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~Xvfb() { stopGroup(pid_); }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  const std::string& display() const { return display_; }
  bool ok() const { return !display_.empty(); }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Runs `argv` with `env` added to this process's environment, waits for it to end and gives what
// it printed.
inline std::string output(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  int fds[2];
  if (pipe(fds) != 0) return "";
  pid_t pid = launch(argv, env, fds[1]);
  close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return out;
}

// Runs a tool on the test's display and returns what it printed.
inline std::string capture(const std::string& display, const std::vector<std::string>& argv) {
  return output(argv, {{"DISPLAY", display}});
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Where an X window is and how big, from xwininfo.
struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
  bool mapped = false;
};

inline Geometry geometry(const std::string& display, const std::string& window) {
  Geometry g;
  for (const auto& l : lines(capture(display, {"xwininfo", "-id", window}))) {
    auto value = [&](const char* key) { return std::atoi(l.substr(l.find(key) + std::strlen(key)).c_str()); };
    if (l.find("Absolute upper-left X:") != std::string::npos) g.x = value("X:");
    if (l.find("Absolute upper-left Y:") != std::string::npos) g.y = value("Y:");
    if (l.find("Width:") != std::string::npos) g.width = value("Width:");
    if (l.find("Height:") != std::string::npos) g.height = value("Height:");
    if (l.find("Map State: IsViewable") != std::string::npos) g.mapped = true;
  }
  return g;
}

// A resources folder for the program: one test pet, the test's own stage page and an empty 3D
// library.
inline fs::path makeResources(const fs::path& dir, const std::string& page, const std::string& petOptions = "{}") {
  spit(dir / "pets" / "testpet" / "pet.json", R"({"id":"testpet","name":"Testy","options":)" + petOptions + "}");
  spit(dir / "pets" / "testpet" / "stage.js", "// the test pet draws nothing\n");
  spit(dir / "three.min.js", "");
  for (const auto& file : stage::petRuntimeFiles) spit(dir / file, "");
  spit(dir / "stage.html", page);
  return dir;
}

inline std::string testPage(const std::string& name) { return slurp(testsDir() / "desktop" / "pages" / name); }

// The real program, with the GTK backend, in a temporary home on the given display.
class Program {
 public:
  // `env` adds to or overrides the environment below.
  Program(const std::string& display, const fs::path& resources, const std::map<std::string, std::string>& settings = {},
          std::vector<std::string> args = {}, const std::map<std::string, std::string>& env = {})
      : display_(display), resources_(resources), extraEnv_(env) {
    char tmpl[] = "/tmp/nestkin-desktop-XXXXXX";
    root_ = mkdtemp(tmpl);
    configFile_ = root_ / "config" / "Nestkin" / "settings.json";
    Settings store(configFile_);
    for (const auto& [k, v] : settings) {
      if (v == "true" || v == "false") store.set(k, v == "true");  // a switch, as the program stores it
      else store.set(k, v);
    }
    std::vector<std::string> argv{NESTKIN_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    handToRunAsUser(root_);
    int err = open((root_ / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_ = launch(argv, environment(), -1, -1, err);
    if (err >= 0) close(err);
  }
  // What the program is started with: a home of its own and no session bus.
  std::map<std::string, std::string> environment() const {
    std::map<std::string, std::string> vars{{"DISPLAY", display_},
                         {"HOME", root_.string()},
                         {"XDG_DATA_HOME", (root_ / "data").string()},
                         {"XDG_CONFIG_HOME", (root_ / "config").string()},
                         {"XDG_CACHE_HOME", (root_ / "cache").string()},
                         {"XDG_RUNTIME_DIR", ""},
                         {"NESTKIN_RESOURCES", resources_.string()},
                         {"NESTKIN_BACKEND", ""},
                         {"WAYLAND_DISPLAY", ""},
                         {"GDK_BACKEND", ""},
                         // No session bus: nothing may start one that outlives the test.
                         {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root_ / "no-bus").string()},
                         {"NO_AT_BRIDGE", "1"}};
    for (const auto& [k, v] : extraEnv_) vars[k] = v;
    return vars;
  }
  // Ends this run and starts the program again in the same home, with `args`.
  void restart(std::vector<std::string> args) {
    stop();
    std::vector<std::string> argv{NESTKIN_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    int err = open((root_ / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    pid_ = launch(argv, environment(), -1, -1, err);
    if (err >= 0) close(err);
  }
  // Starts the program once more in the same home, waits for that start to end and gives its output.
  std::string startAgain(const std::vector<std::string>& args = {}) const {
    std::vector<std::string> argv{NESTKIN_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return output(argv, environment());
  }
  // What the program wrote to its standard error.
  std::string errors() const { return slurp(root_ / "stderr.txt"); }
  ~Program() {
    stop();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  void stop() {
    stopGroup(pid_);
    pid_ = -1;
  }
  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
  // The exit status once the program has ended by itself within `limit`; nothing when it is still
  // running then (it is left running) or was ended by a signal.
  std::optional<int> waitExit(std::chrono::milliseconds limit) {
    std::optional<int> code;
    bool ended = waitUntil([&] {
      int status = 0;
      if (pid_ <= 0 || waitpid(pid_, &status, WNOHANG) != pid_) return false;
      if (WIFEXITED(status)) code = WEXITSTATUS(status);
      return true;
    }, limit);
    if (ended) {
      kill(-pid_, SIGKILL);  // whatever it left behind in its group
      pid_ = -1;
    }
    return code;
  }

  // The log's lines without their time stamps.
  std::vector<std::string> log() const {
    std::vector<std::string> out;
    for (auto& l : lines(slurp(root_ / "data" / "Nestkin" / "desktop.log"))) {
      out.push_back(l.size() > 21 ? l.substr(21) : l);
    }
    return out;
  }
  std::size_t count(const std::string& line) const {
    std::size_t n = 0;
    for (const auto& l : log()) n += l == line;
    return n;
  }
  bool waitForLine(const std::string& line, std::size_t times = 1, std::chrono::milliseconds limit = 60000ms) const {
    return waitUntil([&] { return count(line) >= times; }, limit);
  }
  // What the test page noted ("stage error: " lines), in order.
  std::vector<std::string> notes() const {
    std::vector<std::string> out;
    const std::string prefix = "stage error: ";
    for (const auto& l : log()) {
      if (l.rfind(prefix, 0) == 0) out.push_back(l.substr(prefix.size()));
    }
    return out;
  }
  bool waitForNote(const std::string& note, std::size_t times = 1, std::chrono::milliseconds limit = 60000ms) const {
    return waitForLine("stage error: " + note, times, limit);
  }
  Settings settings() const { return Settings(configFile_); }

  // The pet window's X id, once it is on screen.
  std::string window() const {
    std::string found;
    waitUntil([&] {
      auto ids = lines(capture(display_, {"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(pid_),
                                          "--name", "^Nestkin$"}));
      if (!ids.empty()) found = ids.front();
      return !found.empty();
    });
    return found;
  }
  const fs::path& root() const { return root_; }

 private:
  std::string display_;
  fs::path resources_;
  std::map<std::string, std::string> extraEnv_;
  fs::path root_;
  fs::path configFile_;
  pid_t pid_ = -1;
};

// The program's pop-up menus on screen (a menu, its open submenus, a combo box's list), once there
// are at least `count`; nothing when there are not within `limit`.
inline std::vector<std::string> popUps(const Program& nk, const std::string& display, std::size_t count = 1,
                                       std::chrono::milliseconds limit = 20000ms) {
  std::vector<std::string> found;
  waitUntil([&] {
    found.clear();
    for (const auto& id : lines(capture(display, {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(nk.pid())}))) {
      std::string type = capture(display, {"xprop", "-id", id, "_NET_WM_WINDOW_TYPE"});
      if (type.find("POPUP_MENU") != std::string::npos || type.find("DROPDOWN_MENU") != std::string::npos ||
          type.find("_COMBO") != std::string::npos)
        found.push_back(id);
    }
    return found.size() >= count;
  }, limit);
  if (found.size() < count) found.clear();
  return found;
}

// Puts the pointer at (dx, dy) from the window's top-left corner until the page says it is over
// the pet, reading the window's place afresh each time: a window manager may still be placing the
// window when the page has loaded. Gives the place used; a failure says what the program logged.
inline std::optional<Geometry> pointAtPet(const Program& nk, const std::string& display, const std::string& win,
                                          int dx, int dy) {
  auto over = [&] {
    auto notes = nk.notes();
    for (auto it = notes.rbegin(); it != notes.rend(); ++it) {
      if (it->rfind("hit ", 0) == 0) return *it == "hit true";
    }
    return false;
  };
  Geometry g;
  for (int attempt = 0; attempt < 8; ++attempt) {
    g = geometry(display, win);
    capture(display, {"xdotool", "mousemove", std::to_string(g.x + dx), std::to_string(g.y + dy)});
    if (waitUntil(over, 8000ms)) return g;
  }
  std::string said;
  for (const auto& l : nk.log()) said += l + "\n";
  ADD_FAILURE() << "the page never saw the pointer over the pet at " << g.x + dx << "," << g.y + dy << "; the log:\n"
                << said;
  return std::nullopt;
}

}  // namespace nk::desktop
