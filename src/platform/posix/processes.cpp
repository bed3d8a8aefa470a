#include "platform/posix/processes.h"

namespace nk::platform {

namespace {
// Placeholder until the real spawner lands: every start fails with a clear error.
class NoProcesses final : public Processes {
 public:
  std::shared_ptr<ChildProcess> spawn(const ProcessSpec&, ProcessHandlers, std::string* error) override {
    if (error) *error = "child processes are not available yet";
    return nullptr;
  }
};
}  // namespace

std::unique_ptr<Processes> makePosixProcesses() { return std::make_unique<NoProcesses>(); }

}  // namespace nk::platform
