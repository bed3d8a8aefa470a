#include "app/housekeeping.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string>
#include <string_view>

#include "app/globals.h"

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

void removeTemporaries(const fs::path& dir) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    std::error_code ignored;
    if (isOwnTemporary(name) && fs::is_regular_file(it->symlink_status(ignored))) fs::remove(it->path(), ignored);
  }
}

}  // namespace

bool isOwnTemporary(const std::string& name) {
  for (auto own : rewritten) {
    // "." + own + "." + XXXXXX
    if (name.size() == own.size() + 8 && name[0] == '.' && std::string_view(name).substr(1, own.size()) == own &&
        name[own.size() + 1] == '.' && isRandomSuffix(std::string_view(name).substr(own.size() + 2)))
      return true;
  }
  return false;
}

void tidyOwnFiles(const Globals& g) {
  makePrivate(g.supportDir);
  makePrivate(g.configDir);
  removeTemporaries(g.supportDir);
  removeTemporaries(g.configDir);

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
