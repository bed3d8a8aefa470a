#pragma once
// Watching files with Linux's inotify, for every backend: a thread that sleeps until the kernel
// reports a change and then posts one call to the main loop.
#include <memory>

#include "platform/file_watch.h"
#include "platform/loop.h"

namespace nk::platform {

std::unique_ptr<FileWatcher> makeInotifyWatcher(Loop& loop);

}  // namespace nk::platform
