#pragma once
// A local socket beside the instance lock: a second start asks the running copy to do what it was
// started for (show the pet, open the helper settings and test the link).
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/loop.h"

namespace nk {

// What a second start may ask of the running copy.
enum class OtherStart { show, link };

class InstanceChannel {
 public:
  // Listens at `path` (only the lock's holder may). `onRequest` runs on the main loop.
  InstanceChannel(std::filesystem::path path, platform::Loop& loop, std::function<void(OtherStart)> onRequest);
  ~InstanceChannel();
  InstanceChannel(const InstanceChannel&) = delete;
  InstanceChannel& operator=(const InstanceChannel&) = delete;

 private:
  void serve();
  std::filesystem::path path_;
  platform::Loop& loop_;
  std::function<void(OtherStart)> onRequest_;
  int listenFd_ = -1;
  int stopFds_[2] = {-1, -1};
  std::thread thread_;
};

// Asks the copy that holds the lock to do `what`; true when it took the request.
bool askRunningCopy(const std::filesystem::path& path, OtherStart what);

}  // namespace nk
