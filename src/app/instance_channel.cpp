#include "app/instance_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace nk {

namespace {

struct Request {
  OtherStart what;
  const char* line;    // sent by the second start
  const char* answer;  // the running copy's answer once it took the request
};
constexpr Request requests[] = {{OtherStart::show, "show\n", "shown\n"}, {OtherStart::link, "link\n", "linking\n"}};

// The socket's address; false when the path does not fit.
bool addressOf(const std::filesystem::path& path, sockaddr_un& addr) {
  std::string text = path.string();
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (text.empty() || text.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return true;
}

// Reads what arrives within `ms` milliseconds, up to `limit` bytes or a line feed.
std::string readLine(int fd, int ms, std::size_t limit = 64) {
  std::string out;
  while (out.size() < limit && out.find('\n') == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) break;
    char buf[64];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

bool writeAll(int fd, const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    ssize_t n = ::send(fd, text, left, MSG_NOSIGNAL);
    if (n <= 0) return false;
    text += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

InstanceChannel::InstanceChannel(std::filesystem::path path, platform::Loop& loop,
                                 std::function<void(OtherStart)> onRequest)
    : path_(std::move(path)), loop_(loop), onRequest_(std::move(onRequest)) {
  sockaddr_un addr;
  if (!addressOf(path_, addr)) return;
  // The lock is held: whatever socket is there was left by a copy that has ended.
  ::unlink(path_.c_str());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  mode_t old = ::umask(0077);
  bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::umask(old);
  if (!bound || ::listen(fd, 4) != 0 || ::pipe2(stopFds_, O_CLOEXEC) != 0) {
    ::close(fd);
    return;
  }
  listenFd_ = fd;
  thread_ = std::thread([this] { serve(); });
}

InstanceChannel::~InstanceChannel() {
  if (thread_.joinable()) {
    char c = 0;
    while (::write(stopFds_[1], &c, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  for (int fd : stopFds_) {
    if (fd >= 0) ::close(fd);
  }
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    ::unlink(path_.c_str());
  }
}

void InstanceChannel::serve() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopFds_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    int c = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    // Only this user's own programs may ask.
    ucred peer{};
    socklen_t len = sizeof peer;
    bool ours = ::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == ::getuid();
    std::string line = ours ? readLine(c, 1000) : std::string();
    for (const auto& r : requests) {
      if (line != r.line) continue;
      loop_.post([onRequest = onRequest_, what = r.what] { onRequest(what); });
      writeAll(c, r.answer);
    }
    ::close(c);
  }
}

bool askRunningCopy(const std::filesystem::path& path, OtherStart what) {
  const Request* request = nullptr;
  for (const auto& r : requests) {
    if (r.what == what) request = &r;
  }
  if (!request) return false;
  sockaddr_un addr;
  if (!addressOf(path, addr)) return false;
  // Only a socket of this user's: nobody else's program gets asked anything.
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::getuid()) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool taken = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
               writeAll(fd, request->line) && readLine(fd, 3000) == request->answer;
  ::close(fd);
  return taken;
}

}  // namespace nk
