#include "helper/task_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/files.h"

namespace nk {

namespace fs = std::filesystem;

std::optional<TaskFolder> TaskFolder::make(const fs::path& runtimeDir) {
  if (!makePrivateFolder(runtimeDir)) return std::nullopt;
  std::string tmpl = (runtimeDir / "task-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return std::nullopt;  // made 0700
  TaskFolder folder;
  folder.path_ = tmpl;
  return folder;
}

std::optional<fs::path> TaskFolder::write(const std::string& name, const std::string& content) const {
  fs::path file = path_ / name;
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::nullopt;
  const char* p = content.data();
  std::size_t left = content.size();
  bool ok = true;
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    ::unlink(file.c_str());
    return std::nullopt;
  }
  return file;
}

void TaskFolder::remove() const {
  std::error_code ec;
  if (!path_.empty()) fs::remove_all(path_, ec);
}

}  // namespace nk
