// Noticing new hook lines without reading the file four times a second.
#include "follow/hook_watch.h"

#include "base/log.h"

namespace nk {

HookWatch::HookWatch(platform::Backend& platform, std::function<void()> check)
    : platform_(platform), check_(std::move(check)) {}

void HookWatch::start(const std::filesystem::path& file) {
  file_ = file;
  if (tryWatch()) return;
  log("hook log: not watched, looked at four times a second");
  pollTimer_ = platform::Timer(platform_.loop(), platform_.loop().every(pollSeconds, [this, alive = std::weak_ptr(alive_)] {
    if (alive.lock()) poll();
  }));
}

bool HookWatch::tryWatch() {
  std::weak_ptr<bool> alive = alive_;
  watch_ = platform_.fileWatcher().watch(
      file_,
      [this, alive] {
        if (alive.lock()) check_();
      },
      [this, alive] {
        if (!alive.lock()) return;
        // The folder went away: look on the timer, and watch again once it is back.
        log("hook log: watch lost, looked at four times a second");
        watch_.reset();
        polls_ = 0;
        pollTimer_ = platform::Timer(platform_.loop(), platform_.loop().every(pollSeconds, [this, alive] {
          if (alive.lock()) poll();
        }));
      });
  return watch_ != nullptr;
}

void HookWatch::poll() {
  // Watching may work later (the folder made again, inotify's limits freed by other programs).
  if (++polls_ >= pollsPerRetry) {
    polls_ = 0;
    if (tryWatch()) {
      log("hook log: watched again");
      pollTimer_.cancel();
      check_();  // whatever was written while nobody watched
      return;
    }
  }
  check_();
}

}  // namespace nk
