#include "helper/brains.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <unistd.h>

#include <algorithm>

#include "base/json.h"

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

// Asks the user's login shell where `cmd` is.
std::optional<std::string> askLoginShell(const std::string& cmd, platform::Processes& processes) {
  platform::ProcessSpec spec;
  spec.executable = processes.loginShell();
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
  auto child = processes.spawn(spec, std::move(h), nullptr);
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

std::optional<std::string> findExecutable(const std::string& cmd, const fs::path& home, platform::Processes& processes) {
  if (!plainName(cmd)) return std::nullopt;
  std::vector<fs::path> candidates = {
      home / ".local/bin" / cmd, home / ".npm-global/bin" / cmd, home / ".bun/bin" / cmd, home / ".volta/bin" / cmd,
      fs::path("/opt/homebrew/bin") / cmd, fs::path("/usr/local/bin") / cmd,
  };
  if (cmd == "claude") candidates.push_back(home / ".claude/local/claude");
  for (const auto& c : candidates) {
    if (isExecutableFile(c)) return c.string();
  }
  return askLoginShell(cmd, processes);
}

Brains::Brains(const Settings& settings, platform::Loop& loop, platform::Processes& processes, fs::path home,
               Background inBackground)
    : settings_(settings),
      loop_(loop),
      processes_(processes),
      home_(std::move(home)),
      inBackground_(std::move(inBackground)),
      all_{
          {"claude", "Claude", "claude", "curl -fsSL https://claude.ai/install.sh | bash",
           "Needs a paid Claude plan (Pro or Max). The most careful choice: it can't look outside your folders."},
          {"codex", "ChatGPT (Codex)", "codex", "npm install -g @openai/codex",
           "Needs a ChatGPT plan (Plus or Pro) and Node.js (nodejs.org) for the install line."},
          {"gemini", "Gemini", "gemini", "npm install -g @google/gemini-cli",
           "Needs a Google account (Gemini has a free tier) and Node.js (nodejs.org) for the install line."},
      } {}

const Brain& Brains::chosen() const {
  auto id = settings_.get(key::brain);
  for (const auto& b : all_) {
    if (id && b.id == *id) return b;
  }
  return all_.front();
}

const Brain* Brains::named(const std::string& name) const {
  for (const auto& b : all_) {
    if (b.name == name) return &b;
  }
  return nullptr;
}

std::optional<std::string> Brains::findNow() const { return findExecutable(chosen().cmd, home_, processes_); }

void Brains::search(std::function<void(const std::optional<std::string>&)> then) {
  std::uint64_t search = ++searches_;
  const Brain& b = chosen();
  std::weak_ptr<int> alive = alive_;
  platform::Loop& mainLoop = loop_;
  platform::Processes& processes = processes_;
  inBackground_([this, alive, search, id = b.id, cmd = b.cmd, home = home_, then = std::move(then), &mainLoop,
                 &processes] {
    auto found = findExecutable(cmd, home, processes);
    mainLoop.post([this, alive, search, id, found, then] {
      if (alive.expired()) return;
      // A newer search, or another agent chosen meanwhile, makes this result stale.
      if (searches_ == search && chosen().id == id) bin_ = found;
      answered_ = std::max(answered_, search);
      if (then) then(found);
    });
  });
}

std::map<std::string, std::string> agentEnvironment(const std::string& bin, const fs::path& home) {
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
                (home / ".local/bin").string() + ":/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
  env["NESTKIN_HELPER"] = "1";
  return env;
}

}  // namespace nk
