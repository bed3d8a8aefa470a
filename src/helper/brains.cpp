// The agents the helper can use: the chosen one, finding its executable, its environment.
#include "helper/brains.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

#include "app/globals.h"
#include "base/json.h"
#include "app/nestkin.h"
#include "platform/posix/processes.h"

extern char** environ;

namespace nk {

namespace fs = std::filesystem;

namespace {

constexpr double shellLimit = 4.0;

bool isExecutableFile(const fs::path& p) {
  std::error_code ec;
  return ::access(p.c_str(), X_OK) == 0 && !fs::is_directory(p, ec);
}

// Only a plain program name may reach the login shell's command text.
bool plainName(const std::string& cmd) {
  if (cmd.empty()) return false;
  for (char c : cmd) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
              c == '.';
    if (!ok) return false;
  }
  return cmd != "." && cmd != "..";
}

std::string loginShell() {
  struct passwd pw {};
  struct passwd* found = nullptr;
  std::vector<char> buf(16384);
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_shell &&
      found->pw_shell[0] == '/' && isExecutableFile(found->pw_shell))
    return found->pw_shell;
  return "/bin/sh";
}

// Asks the user's login shell where `cmd` is.
std::optional<std::string> askLoginShell(const std::string& cmd) {
  platform::ProcessSpec spec;
  spec.executable = loginShell();
  spec.args = {"-lc", "command -v " + cmd};
  spec.captureStderr = false;
  spec.ownProcessGroup = true;

  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    std::string out;
    bool done = false;
    bool ok = false;
  };
  auto shared = std::make_shared<Shared>();
  platform::ProcessHandlers h;
  h.onStdout = [shared](std::string_view chunk) {
    std::lock_guard lock(shared->m);
    shared->out.append(chunk);
  };
  h.onExit = [shared](platform::ProcessEnd) {
    {
      std::lock_guard lock(shared->m);
      shared->done = true;
    }
    shared->cv.notify_all();
  };
  auto processes = platform::makePosixProcesses();
  auto child = processes->spawn(spec, std::move(h), nullptr);
  if (!child) return std::nullopt;

  std::unique_lock lock(shared->m);
  if (!shared->cv.wait_for(lock, std::chrono::milliseconds(static_cast<int>(shellLimit * 1000)),
                           [&] { return shared->done; })) {
    lock.unlock();
    child->terminate();
    return std::nullopt;
  }
  std::string text = repairUtf8(shared->out);
  lock.unlock();

  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    std::size_t end = lf == std::string::npos ? text.size() : lf;
    if (end > start) lines.push_back(text.substr(start, end - start));
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (!it->empty() && it->front() == '/' && isExecutableFile(*it)) return *it;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> findExecutable(const std::string& cmd, const fs::path& home) {
  if (!plainName(cmd)) return std::nullopt;
  std::vector<fs::path> candidates = {
      home / ".local/bin" / cmd, home / ".npm-global/bin" / cmd, home / ".bun/bin" / cmd, home / ".volta/bin" / cmd,
      fs::path("/opt/homebrew/bin") / cmd, fs::path("/usr/local/bin") / cmd,
  };
  if (cmd == "claude") candidates.push_back(home / ".claude/local/claude");
  for (const auto& c : candidates) {
    if (isExecutableFile(c)) return c.string();
  }
  return askLoginShell(cmd);
}

const Brain& Nestkin::brain() const {
  auto id = defaults.get(key::brain);
  for (const auto& b : brains) {
    if (id && b.id == *id) return b;
  }
  return brains.front();
}

std::optional<std::string> Nestkin::findAI(std::optional<std::string> cmd) const {
  return findExecutable(cmd.value_or(brain().cmd), globals().home);
}

std::map<std::string, std::string> Nestkin::aiEnv(const std::string& bin) const {
  std::map<std::string, std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq == std::string::npos) continue;
    env.emplace(entry.substr(0, eq), entry.substr(eq + 1));
  }
  fs::path exe(bin);
  std::error_code ec;
  fs::path resolved = fs::canonical(exe, ec);
  if (ec) resolved = exe;
  env["PATH"] = exe.parent_path().string() + ":" + resolved.parent_path().string() + ":" +
                (globals().home / ".local/bin").string() + ":/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
  env["NESTKIN_HELPER"] = "1";
  return env;
}

}  // namespace nk
