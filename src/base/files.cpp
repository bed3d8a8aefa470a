/*
 * Reads and replaces whole files through POSIX descriptors and reports failure in the return
 * value. Reading starts in openRegularFile, and readFile then enforces the size limit; writing
 * fills a temporary file beside the target and renames it over. The rename replaces whatever has
 * the given name, even a symbolic link, so a caller that wants to keep the link passes the path
 * through writeTarget first. The functions share no state.
 */
#include "base/files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nk {

namespace fs = std::filesystem;

int openRegularFile(const fs::path& path) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer, for ever.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  // Testing the open descriptor, not the path, means the file checked is the one that gets read,
  // even if the name is replaced meanwhile.
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::optional<std::string> readFile(const fs::path& path, std::size_t maxBytes) {
  int fd = openRegularFile(path);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // Refuses an oversized file before reserving memory. The size is only a snapshot, so the loop
  // checks again and holds at most one 64 KiB buffer beyond the limit.
  if (fstat(fd, &st) != 0 || static_cast<std::uintmax_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return std::nullopt;
  }
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    if (out.size() > maxBytes) {  // it grew while being read
      ::close(fd);
      return std::nullopt;
    }
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

bool writeFileAtomically(const fs::path& path, const std::string& content, bool durable) {
  // Same folder because rename cannot cross file systems. For notes/a.json the template is
  // notes/.a.json.XXXXXX, and mkostemp writes the chosen name back into it.
  std::string tmpl = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  int fd = mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return false;
  fchmod(fd, 0600);
  const char* p = content.data();
  std::size_t left = content.size();
  bool ok = true;
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    // write may take only part of the data, so the loop goes on from where it stopped.
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // The flush must come before the rename, or a crash could leave the new name on incomplete data.
  if (ok && durable && fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(tmpl.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) ::unlink(tmpl.c_str());
  return ok;
}

fs::path writeTarget(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_symlink(path, ec)) return path;
  auto resolved = fs::weakly_canonical(path, ec);
  return ec ? path : resolved;
}

bool makePrivateFolder(const fs::path& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return true;
  // Ends the recursion at the root, whose parent is itself, and at a bare relative name.
  if (!path.has_parent_path() || path.parent_path() == path) return false;
  if (!makePrivateFolder(path.parent_path())) return false;
  // EEXIST is accepted because another process may have just made the folder; the last check still
  // refuses a plain file of that name.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return fs::is_directory(path, ec);
}

std::optional<Date> mtime(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  auto us = static_cast<long long>(st.st_mtim.tv_sec) * 1000000LL + st.st_mtim.tv_nsec / 1000;
  return Date{std::chrono::microseconds{us}};
}

}  // namespace nk
