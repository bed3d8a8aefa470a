#pragma once
// When to look at the hook log: when the platform says the file changed, or, where files cannot
// be watched, four times a second.
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/backend.h"

namespace nk {

class HookWatch {
 public:
  // `check` reads whatever is new in the file; it runs on the main thread.
  HookWatch(platform::Backend& platform, std::function<void()> check);
  HookWatch(const HookWatch&) = delete;
  HookWatch& operator=(const HookWatch&) = delete;

  // Starts watching `file` (or looking at it on a timer). Call before the first read, so that
  // nothing written after it goes unnoticed.
  void start(const std::filesystem::path& file);
  // True while the platform tells of changes; false while the file is looked at on a timer.
  bool watching() const { return watch_ != nullptr; }

  static constexpr double pollSeconds = 0.25;
  // While looking on the timer, how often to try watching again.
  static constexpr int pollsPerRetry = 20;

 private:
  bool tryWatch();
  void poll();

  platform::Backend& platform_;
  std::function<void()> check_;
  std::filesystem::path file_;
  std::unique_ptr<platform::FileWatch> watch_;
  platform::Timer pollTimer_;
  int polls_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace nk
