#pragma once
// A local socket beside the instance lock: a second start asks the running copy to show its pet.
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/loop.h"

namespace nk {

class InstanceChannel {
 public:
  // Listens at `path` (only the lock's holder may). `onShow` runs on the main loop.
  InstanceChannel(std::filesystem::path path, platform::Loop& loop, std::function<void()> onShow);
  ~InstanceChannel();
  InstanceChannel(const InstanceChannel&) = delete;
  InstanceChannel& operator=(const InstanceChannel&) = delete;

 private:
  void serve();
  std::filesystem::path path_;
  platform::Loop& loop_;
  std::function<void()> onShow_;
  int listenFd_ = -1;
  int stopFds_[2] = {-1, -1};
  std::thread thread_;
};

// Asks the copy that holds the lock to show its pet; true when it took the request.
bool askRunningCopyToShow(const std::filesystem::path& path);

}  // namespace nk
