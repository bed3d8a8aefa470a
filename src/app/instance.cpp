#include "app/instance.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "base/files.h"

namespace nk {

bool takeInstanceLock(const std::filesystem::path& supportDir) {
  makePrivateFolder(supportDir);
  int fd = ::open((supportDir / ".instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return true;  // cannot lock at all: do not stand in the user's way
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(fd);
    // Only a lock held by another process means another pet; a file system without locks
    // (ENOLCK) must not keep the user's pet from starting.
    return err != EWOULDBLOCK;
  }
  return true;  // the descriptor stays open, holding the lock, until the process ends
}

}  // namespace nk
