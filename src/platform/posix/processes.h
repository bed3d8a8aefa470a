#pragma once
// Real child processes for every backend: fork and exec (a child with a group of its own waits
// until that group is registered), non-blocking pipes read off the main thread.
#include <memory>

#include "platform/process.h"

namespace nk::platform {

std::unique_ptr<Processes> makePosixProcesses();

}  // namespace nk::platform
