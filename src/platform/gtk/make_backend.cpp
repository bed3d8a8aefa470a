// Making a backend by name, for programs other than the main one (test drivers, benchmarks).
#include <chrono>
#include <cstring>

#include "platform/backend.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/headless/headless.h"

namespace nk::platform {

std::unique_ptr<Backend> makeBackend(const char* name, int& argc, char**& argv) {
  if (name && std::strcmp(name, "headless") == 0) {
    auto headless = std::make_unique<headless::HeadlessBackend>(
        std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()));
    headless->clock().setRealTime(true);
    return headless;
  }
  return gtk::makeGtkBackend(argc, argv);
}

}  // namespace nk::platform
