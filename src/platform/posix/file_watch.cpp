#include "platform/posix/file_watch.h"

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace nk::platform {

namespace {

namespace fs = std::filesystem;

// What the watching thread and the calls it posts share: a posted call may run after the watch
// is gone, and then does nothing.
struct Shared {
  std::function<void()> changed;
  std::function<void()> lost;
  bool alive = true;                // main thread only
  std::atomic<bool> posted{false};  // a `changed` call waits in the main loop
};

class InotifyWatch final : public FileWatch {
 public:
  InotifyWatch(Loop& loop, fs::path file, int fd, int stop, int dirWd, std::shared_ptr<Shared> shared)
      : loop_(loop), file_(std::move(file)), name_(file_.filename().string()), fd_(fd), stop_(stop),
        dirWd_(dirWd), shared_(std::move(shared)) {
    watchLinkTarget();
  }
  InotifyWatch(const InotifyWatch&) = delete;
  InotifyWatch& operator=(const InotifyWatch&) = delete;

  void start() { thread_ = std::thread([this] { run(); }); }

  ~InotifyWatch() override {
    shared_->alive = false;
    std::uint64_t one = 1;
    if (thread_.joinable()) {
      (void)!::write(stop_, &one, sizeof one);
      thread_.join();
    }
    ::close(fd_);
    ::close(stop_);
  }

 private:
  // The folder's watch sees writes to the file itself; a file that is a link is written through
  // its target, which only a watch of the target sees.
  void watchLinkTarget() {
    std::error_code ec;
    bool link = fs::is_symlink(file_, ec);
    if (fileWd_ >= 0 && !link) {
      ::inotify_rm_watch(fd_, fileWd_);
      fileWd_ = -1;
    }
    if (link) fileWd_ = ::inotify_add_watch(fd_, file_.c_str(), IN_MODIFY);
  }

  void post() {
    if (shared_->posted.exchange(true)) return;
    loop_.post([s = shared_] {
      s->posted = false;
      if (s->alive) s->changed();
    });
  }

  void run() {
    alignas(inotify_event) char buf[8192];
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[1].revents) return;
      bool touched = false, relink = false, gone = false;
      for (;;) {
        ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // EAGAIN: everything queued was read
        for (char* p = buf; p < buf + n;) {
          auto* ev = reinterpret_cast<inotify_event*>(p);
          p += sizeof(inotify_event) + ev->len;
          if (ev->mask & IN_Q_OVERFLOW) {
            // Events were dropped: whatever they were, the file may have changed.
            touched = relink = true;
          } else if (ev->wd == dirWd_) {
            if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
              gone = true;
            } else if (ev->len && name_ == ev->name) {
              touched = true;
              if (ev->mask & (IN_CREATE | IN_MOVED_TO)) relink = true;
            }
          } else if (ev->wd == fileWd_) {
            if (ev->mask & IN_IGNORED) fileWd_ = -1;
            else touched = true;
          }
        }
      }
      if (relink) watchLinkTarget();
      if (touched) post();
      if (gone) break;
    }
    // The folder is gone (or the kernel failed us): nothing more will be seen.
    post();
    loop_.post([s = shared_] {
      if (s->alive) s->lost();
    });
  }

  Loop& loop_;
  fs::path file_;
  std::string name_;
  int fd_;
  int stop_;
  int dirWd_;
  int fileWd_ = -1;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

class InotifyWatcher final : public FileWatcher {
 public:
  explicit InotifyWatcher(Loop& loop) : loop_(loop) {}

  std::unique_ptr<FileWatch> watch(const fs::path& file, std::function<void()> changed,
                                   std::function<void()> lost) override {
    fs::path folder = file.parent_path();
    if (folder.empty()) folder = ".";
    int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return nullptr;
    int dirWd = ::inotify_add_watch(fd, folder.c_str(),
                                    IN_ONLYDIR | IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                                        IN_DELETE_SELF | IN_MOVE_SELF);
    int stop = dirWd >= 0 ? ::eventfd(0, EFD_CLOEXEC) : -1;
    if (stop < 0) {
      ::close(fd);
      return nullptr;
    }
    auto shared = std::make_shared<Shared>();
    shared->changed = std::move(changed);
    shared->lost = std::move(lost);
    auto w = std::make_unique<InotifyWatch>(loop_, file, fd, stop, dirWd, std::move(shared));
    try {
      w->start();
    } catch (const std::system_error&) {
      return nullptr;  // no thread to be had
    }
    return w;
  }

 private:
  Loop& loop_;
};

}  // namespace

std::unique_ptr<FileWatcher> makeInotifyWatcher(Loop& loop) { return std::make_unique<InotifyWatcher>(loop); }

}  // namespace nk::platform
