#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>

#include "base/files.h"
#include "pets/install.h"

namespace nk {

namespace fs = std::filesystem;

namespace {

// No pet needs folders this deep; one entry must not make thousands of folders (the entry count
// bounds the files, not the folders a single long path makes on its way).
constexpr std::size_t maxDepth = 16;
constexpr std::size_t maxNameBytes = 1024;

// A relative path of plain names only: no root, no "..", nothing empty once normalised, not
// deeper than a pet needs.
bool safeRelative(const std::string& name) {
  if (name.empty() || name.size() > maxNameBytes || name.front() == '/' || name.find('\\') != std::string::npos)
    return false;
  fs::path p(name);
  std::size_t depth = 0;
  for (const auto& part : p) {
    if (part == "..") return false;
    if (!part.empty() && part != ".") ++depth;
  }
  return depth <= maxDepth && !p.lexically_normal().empty();
}

}  // namespace

bool unpackZip(const fs::path& archivePath, const fs::path& into, std::string& error, UnpackLimits limits) {
  archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  struct Closer {
    archive* a;
    ~Closer() { archive_read_free(a); }
  } closer{a};
  // Only a regular file: a FIFO picked by mistake must not hang the program.
  int archiveFd = openRegularFile(archivePath);
  if (archiveFd < 0) {
    error = "cannot read the archive";
    return false;
  }
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } fdCloser{archiveFd};
  struct stat archiveStat {};
  if (::fstat(archiveFd, &archiveStat) != 0 ||
      static_cast<std::uintmax_t>(archiveStat.st_size) > limits.maxArchiveBytes) {
    error = "the archive is too large";
    return false;
  }
  if (archive_read_open_fd(a, archiveFd, 1 << 16) != ARCHIVE_OK) {
    error = "cannot read the archive";
    return false;
  }
  std::uintmax_t total = 0;
  std::size_t entries = 0;
  archive_entry* entry = nullptr;
  for (;;) {
    int r = archive_read_next_header(a, &entry);
    if (r == ARCHIVE_EOF) return true;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      error = "damaged archive";
      return false;
    }
    if (++entries > limits.maxEntries) {
      error = "too many entries";
      return false;
    }
    const char* raw = archive_entry_pathname(entry);
    std::string name = raw ? raw : "";
    if (!safeRelative(name)) {
      error = "refused entry " + name;
      return false;
    }
    auto type = archive_entry_filetype(entry);
    if (archive_entry_hardlink(entry) || archive_entry_symlink(entry) || (type != AE_IFREG && type != AE_IFDIR)) {
      error = "refused link or special entry " + name;
      return false;
    }
    fs::path target = into / fs::path(name).lexically_normal();
    std::error_code ec;
    if (type == AE_IFDIR) {
      fs::create_directories(target, ec);
      if (ec) {
        error = "cannot create " + name;
        return false;
      }
      continue;
    }
    fs::create_directories(target.parent_path(), ec);
    // O_EXCL|O_NOFOLLOW: never write through something already there.
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      error = "cannot write " + name;
      return false;
    }
    char buf[65536];
    for (;;) {
      la_ssize_t n = archive_read_data(a, buf, sizeof buf);
      if (n == 0) break;
      if (n < 0) {
        ::close(fd);
        error = "damaged entry " + name;
        return false;
      }
      total += static_cast<std::uintmax_t>(n);
      if (total > limits.maxBytes) {
        ::close(fd);
        error = "the archive unpacks too large";
        return false;
      }
      if (::write(fd, buf, static_cast<std::size_t>(n)) != n) {
        ::close(fd);
        error = "cannot write " + name;
        return false;
      }
    }
    ::close(fd);
  }
}

bool copyPackage(const fs::path& from, const fs::path& to, std::string& error, UnpackLimits limits) {
  std::error_code ec;
  fs::create_directories(to, ec);
  if (!ec) fs::permissions(to, fs::perms::owner_all, ec);
  if (ec) {
    error = "cannot create " + to.string();
    return false;
  }
  std::uintmax_t total = 0;
  std::size_t entries = 0;
  fs::recursive_directory_iterator it(from, fs::directory_options::none, ec);
  if (ec) {
    error = "cannot read " + from.string();
    return false;
  }
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) {
      error = "cannot read " + from.string();
      return false;
    }
    if (++entries > limits.maxEntries) {
      error = "too many files";
      return false;
    }
    auto status = it->symlink_status(ec);
    fs::path target = to / fs::relative(it->path(), from, ec);
    if (fs::is_symlink(status)) continue;  // a link could reach anywhere on the disk
    if (fs::is_directory(status)) {
      fs::create_directories(target, ec);
      if (!ec) fs::permissions(target, fs::perms::owner_all, ec);
    } else if (fs::is_regular_file(status)) {
      total += fs::file_size(it->path(), ec);
      if (total > limits.maxBytes) {
        error = "the package is too large";
        return false;
      }
      fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, ec);
      // The package's own modes (often world-readable, sometimes executable) do not come along.
      if (!ec) fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, ec);
    }
    if (ec) {
      error = "cannot copy " + it->path().string();
      return false;
    }
  }
  return true;
}

std::string newUuid() {
  std::random_device rd;
  unsigned char b[16];
  for (auto& c : b) c = static_cast<unsigned char>(rd());
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  char out[37];
  std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return out;
}

bool validPetId(const std::string& id) {
  if (id.empty() || id.size() > 40) return false;
  for (char c : id) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

}  // namespace nk
