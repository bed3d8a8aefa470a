#include "platform/posix/groups.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace nk::platform {

namespace fs = std::filesystem;

namespace {

// How long the keeper lets the groups stop on SIGTERM before it kills them.
constexpr int keeperGraceMs = 2000;
constexpr int keeperMaxGroups = 4096;

struct Registry {
  std::mutex lock;
  fs::path listFile;
  std::vector<std::pair<int, unsigned long long>> groups;  // pgid, leader's start time
  int keeperFd = -1;
};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: children may end during exit
  return *r;
}

void pause(int ms) {
  timespec t{ms / 1000, (ms % 1000) * 1000000L};
  while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

// The keeper: forked, never exec'd, so it calls only what is safe after fork in a threaded program
// (system calls, no allocation, no locks). Each message is one int: +pgid started, -pgid ended.
// When the other end closes (the program is gone, however it went), what is left is ended.
[[noreturn]] void keeperMain(int fd) {
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, nullptr);
  // Out of the program's group and terminal: what ends the program must not end its keeper.
  ::setsid();
  if (fd > 3) ::syscall(SYS_close_range, 3u, static_cast<unsigned>(fd - 1), 0u);
  ::syscall(SYS_close_range, static_cast<unsigned>(fd + 1), ~0u, 0u);
  for (int i = 0; i < 3; ++i) {
    if (i != fd) ::close(i);
  }
  static int groups[keeperMaxGroups];
  int count = 0;
  for (;;) {
    int32_t message = 0;
    ssize_t n = ::read(fd, &message, sizeof message);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof message)) break;
    if (message > 0) {
      if (count < keeperMaxGroups) groups[count++] = message;
    } else if (message < 0) {
      for (int i = 0; i < count; ++i) {
        if (groups[i] == -message) {
          groups[i] = groups[--count];
          break;
        }
      }
    }
  }
  for (int i = 0; i < count; ++i) ::kill(-groups[i], SIGTERM);
  for (int waited = 0; waited < keeperGraceMs; waited += 50) {
    bool any = false;
    for (int i = 0; i < count && !any; ++i) any = ::kill(-groups[i], 0) == 0;
    if (!any) break;
    pause(50);
  }
  for (int i = 0; i < count; ++i) ::kill(-groups[i], SIGKILL);
  ::_exit(0);
}

// Starts the keeper once; the caller holds the registry's lock.
void ensureKeeper(Registry& r) {
  if (r.keeperFd >= 0) return;
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pair[0]);
    keeperMain(pair[1]);
  }
  ::close(pair[1]);
  if (pid < 0) {
    ::close(pair[0]);
    return;
  }
  r.keeperFd = pair[0];
  // The keeper's own end is not ours to reap: it outlives us by design. Its zombie (should it
  // end first) is harmless, and a SIGCHLD for it wakes no one.
}

void tellKeeper(Registry& r, int32_t message) {
  if (r.keeperFd < 0) return;
  ssize_t n;
  do {
    n = ::send(r.keeperFd, &message, sizeof message, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(sizeof message)) {
    ::close(r.keeperFd);
    r.keeperFd = -1;
  }
}

// Rewrites the list atomically (a temporary beside it, then rename), private to the user.
void writeList(const Registry& r) {
  if (r.listFile.empty()) return;
  std::string text;
  for (const auto& [pgid, start] : r.groups) text += std::to_string(pgid) + " " + std::to_string(start) + "\n";
  if (text.empty()) {
    std::error_code ec;
    fs::remove(r.listFile, ec);
    return;
  }
  std::string tmpl = (r.listFile.parent_path() / ("." + r.listFile.filename().string() + ".XXXXXX")).string();
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return;
  ::fchmod(fd, 0600);
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(tmpl.c_str(), r.listFile.c_str()) != 0) ::unlink(tmpl.c_str());
}

}  // namespace

unsigned long long processStartTime(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  // After the name: state is field 3; the start time is field 22.
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
    if (i == 22) return std::strtoull(field.c_str(), nullptr, 10);
  }
  return 0;
}

void keepGroupListIn(const fs::path& file) {
  Registry& r = registry();
  std::lock_guard lock(r.lock);
  r.listFile = file;
  writeList(r);
}

void groupStarted(int pgid) {
  if (pgid <= 0) return;
  unsigned long long start = processStartTime(pgid);
  Registry& r = registry();
  std::lock_guard lock(r.lock);
  ensureKeeper(r);
  tellKeeper(r, pgid);
  r.groups.emplace_back(pgid, start);
  writeList(r);
}

void groupEnded(int pgid) {
  if (pgid <= 0) return;
  Registry& r = registry();
  std::lock_guard lock(r.lock);
  tellKeeper(r, -pgid);
  auto it = std::find_if(r.groups.begin(), r.groups.end(), [&](const auto& g) { return g.first == pgid; });
  if (it == r.groups.end()) return;
  r.groups.erase(it);
  writeList(r);
}

int endLeftGroups(const fs::path& file) {
  std::ifstream in(file);
  int ended = 0;
  long long pgid = 0;
  unsigned long long start = 0;
  while (in >> pgid >> start) {
    if (pgid <= 1 || pgid > INT32_MAX || pgid == ::getpid() || pgid == ::getpgrp()) continue;
    int id = static_cast<int>(pgid);
    // A leader that is there with another start time is a new process under an old number. With
    // the leader gone, the number stays reserved while any member of its group lives, so what is
    // left in that group is the old task's.
    unsigned long long now = processStartTime(id);
    if (now != 0 && now != start) continue;
    if (::kill(-id, 0) != 0) continue;
    if (::kill(-id, SIGKILL) == 0) ++ended;
  }
  in.close();
  std::error_code ec;
  fs::remove(file, ec);
  return ended;
}

}  // namespace nk::platform
