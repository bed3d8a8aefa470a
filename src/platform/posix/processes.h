#pragma once
// Real child processes for every backend: posix_spawn, non-blocking pipes read off the main thread.
#include <memory>

#include "platform/process.h"

namespace nk::platform {

std::unique_ptr<Processes> makePosixProcesses();

}  // namespace nk::platform
