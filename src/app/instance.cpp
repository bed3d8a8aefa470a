#include "app/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "app/files.h"

namespace nk {

bool takeInstanceLock(const std::filesystem::path& supportDir) {
  makePrivateFolder(supportDir);
  int fd = ::open((supportDir / ".instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return true;  // cannot lock at all: do not stand in the user's way
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  return true;  // the descriptor stays open, holding the lock, until the process ends
}

}  // namespace nk
