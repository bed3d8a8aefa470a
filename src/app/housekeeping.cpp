#include "app/housekeeping.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "app/globals.h"
#include "platform/posix/groups.h"

namespace nk {

namespace fs = std::filesystem;

namespace {

// The files the program rewrites through a temporary ("." + name + "." + six random characters).
constexpr std::array<std::string_view, 4> rewritten = {"settings.json", "memory.md", "recent.md", "desktop.log"};

bool isRandomSuffix(std::string_view s) {
  if (s.size() != 6) return false;
  for (char c : s) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// chmod without following a link: a link planted in our folder must not make us change the
// mode of whatever it points to.
void setMode(const fs::path& path, mode_t mode) { ::fchmodat(AT_FDCWD, path.c_str(), mode, AT_SYMLINK_NOFOLLOW); }

void makePrivate(const fs::path& dir) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(dir, ec))) return;
  setMode(dir, 0700);
}

// "." + one of `names` + "." + six random characters, as writeFileAtomically names its temporaries;
// an empty list matches any name (a folder only this program writes).
bool isTemporaryOf(std::string_view name, const std::vector<std::string>& names) {
  if (name.size() < 9 || name[0] != '.' || name[name.size() - 7] != '.' || !isRandomSuffix(name.substr(name.size() - 6)))
    return false;
  std::string_view base = name.substr(1, name.size() - 8);
  if (names.empty()) return !base.empty();
  for (const auto& n : names) {
    if (base == n) return true;
  }
  return false;
}

void removeTemporaries(const fs::path& dir, const std::vector<std::string>& names) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    std::error_code ignored;
    if (isTemporaryOf(name, names) && fs::is_regular_file(it->symlink_status(ignored))) fs::remove(it->path(), ignored);
  }
}

const std::vector<std::string>& ownNames() {
  static const std::vector<std::string> names(rewritten.begin(), rewritten.end());
  return names;
}

}  // namespace

int endLeftAgents(const Globals& g) {
  if (!makePrivateFolder(g.runtimeDir)) return 0;
  setMode(g.runtimeDir, 0700);
  const fs::path list = g.runtimeDir / "agents";
  int ended = platform::endLeftGroups(list);
  std::error_code ec;
  for (fs::directory_iterator it(g.runtimeDir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    std::error_code ignored;
    auto status = it->symlink_status(ignored);
    // Task folders and pet packages being unpacked when the run was killed.
    bool leftFolder = name.rfind("task-", 0) == 0 || name.rfind("add-", 0) == 0;
    if (leftFolder && fs::is_directory(status)) fs::remove_all(it->path(), ignored);
    else if (name.rfind(".agents.", 0) == 0 && fs::is_regular_file(status)) fs::remove(it->path(), ignored);
  }
  platform::keepGroupListIn(list);
  return ended;
}

bool isOwnTemporary(const std::string& name) { return isTemporaryOf(name, ownNames()); }

void tidyOwnFiles(const Globals& g) {
  makePrivate(g.supportDir);
  makePrivate(g.configDir);
  removeTemporaries(g.supportDir, ownNames());
  removeTemporaries(g.configDir, ownNames());
  // Files kept elsewhere and linked in are rewritten beside what they lead to.
  for (const fs::path& file : {g.configDir / "settings.json", g.supportDir / "memory.md", g.supportDir / "recent.md"}) {
    fs::path target = writeTarget(file);
    if (target != file) removeTemporaries(target.parent_path(), {target.filename().string()});
  }
  // The start-at-login entry, and the mood sheet's pictures (a folder only this program writes).
  removeTemporaries(g.configDir.parent_path() / "autostart", {"nestkin.desktop"});
  std::error_code shotsError;
  for (fs::directory_iterator it(g.supportDir / "shots", shotsError);
       !shotsError && it != fs::directory_iterator(); it.increment(shotsError)) {
    std::error_code ignored;
    if (fs::is_directory(it->symlink_status(ignored))) removeTemporaries(it->path(), {});
  }

  // Installed pets: private like the rest, and a half-made copy from an interrupted install goes.
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(g.userPetsDir, ec))) return;
  setMode(g.userPetsDir, 0700);
  for (fs::recursive_directory_iterator it(g.userPetsDir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::error_code ignored;
    auto status = it->symlink_status(ignored);
    std::string name = it->path().filename().string();
    if (it.depth() == 0 && fs::is_directory(status) &&
        (name.rfind(".adding-", 0) == 0 || name.rfind(".replaced-", 0) == 0)) {
      it.disable_recursion_pending();
      fs::remove_all(it->path(), ignored);
      continue;
    }
    if (fs::is_directory(status)) setMode(it->path(), 0700);
    else if (fs::is_regular_file(status)) setMode(it->path(), 0600);
  }
}

}  // namespace nk
