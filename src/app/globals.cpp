#include "app/globals.h"
#include "base/log.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace nk {

const std::vector<std::string> moodIds = {"hello", "idle", "listen", "think", "search",
                                          "walk",  "fetch", "talk",  "done",  "sleep"};
const std::set<std::string> roaming = {"search", "walk", "fetch"};

Globals& globals() {
  static Globals g;
  return g;
}

double rand(double lo, double hi) { return globals().random->closed(lo, hi); }

double SystemRandom::closed(double lo, double hi) {
  std::lock_guard lock(mutex_);
  if (hi <= lo) return lo;
  // Draw over [lo, nextafter(hi)) so that hi itself is possible.
  std::uniform_real_distribution<double> d(lo, std::nextafter(hi, hi + 1));
  double v = d(engine_);
  return v > hi ? hi : v;
}

double SystemRandom::halfOpen(double total) {
  std::lock_guard lock(mutex_);
  std::uniform_real_distribution<double> d(0, total);
  return d(engine_);
}

std::size_t SystemRandom::index(std::size_t n) {
  std::lock_guard lock(mutex_);
  std::uniform_int_distribution<std::size_t> d(0, n - 1);
  return d(engine_);
}

namespace {
namespace fs = std::filesystem;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

bool isDir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}
}  // namespace

bool locatePaths(Globals& g, const std::string& programPath, std::string& error) {
  std::string homeText = env("HOME");
  if (homeText.empty()) {
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) homeText = pw->pw_dir;
  }
  if (homeText.empty()) {
    error = "no home folder";
    return false;
  }
  g.home = homeText;

  if (auto seed = env("NESTKIN_SEED"); !seed.empty()) {
    char* end = nullptr;
    unsigned long long n = std::strtoull(seed.c_str(), &end, 10);
    if (end && *end == '\0') g.random = std::make_shared<SystemRandom>(n);
  }

  // Resources: the override, then the installed copy beside the program, then the source tree.
  std::vector<fs::path> candidates;
  if (auto over = env("NESTKIN_RESOURCES"); !over.empty()) {
    candidates.push_back(over);
  } else {
    std::error_code ec;
    fs::path self = fs::canonical("/proc/self/exe", ec);
    if (ec && !programPath.empty()) self = fs::absolute(programPath, ec);
    if (!self.empty()) candidates.push_back(self.parent_path().parent_path() / "share" / "nestkin");
    candidates.push_back(NESTKIN_INSTALLED_RESOURCES);
    candidates.push_back(NESTKIN_SOURCE_RESOURCES);
  }
  g.resources.clear();
  for (const auto& c : candidates) {
    if (isDir(c) && isDir(c / "pets")) {
      g.resources = c;
      break;
    }
  }
  if (g.resources.empty()) {
    error = "no resources folder (looked in " + candidates.front().string() + ")";
    return false;
  }

  fs::path data = env("XDG_DATA_HOME");
  if (data.empty() || data.is_relative()) data = g.home / ".local" / "share";
  fs::path config = env("XDG_CONFIG_HOME");
  if (config.empty() || config.is_relative()) config = g.home / ".config";
  g.supportDir = data / "Nestkin";
  g.userPetsDir = g.supportDir / "pets";
  g.moodLog = g.supportDir / "mood.log";
  g.configDir = config / "Nestkin";
  setLogFile(g.supportDir / "desktop.log");
  fs::path runtime = env("XDG_RUNTIME_DIR");
  g.runtimeDir = !runtime.empty() && runtime.is_absolute() && isDir(runtime) ? runtime / "nestkin" : g.supportDir / "run";
  return true;
}

}  // namespace nk
