#pragma once
// Being told when a file changes, so that a reader need not keep looking at it.
#include <filesystem>
#include <functional>
#include <memory>

namespace nk::platform {

// A watch lasts as long as this object: destroying it stops the watch, and no call comes after.
class FileWatch {
 public:
  virtual ~FileWatch() = default;
};

class FileWatcher {
 public:
  virtual ~FileWatcher() = default;
  // Watches `file`, which need not exist yet (its folder must). `changed` runs on the main thread
  // soon after the file was written, created, replaced or removed: once for any number of changes
  // made before it runs. `lost` runs once, on the main thread, when the watch can see no more
  // changes (its folder was removed or moved); no call follows it. nullptr when files cannot be
  // watched here: the caller must look for itself.
  virtual std::unique_ptr<FileWatch> watch(const std::filesystem::path& file, std::function<void()> changed,
                                           std::function<void()> lost) = 0;
};

}  // namespace nk::platform
