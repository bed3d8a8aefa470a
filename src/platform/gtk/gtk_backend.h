#pragma once
#include <memory>

#include "platform/backend.h"

namespace nk::platform::gtk {

// Nothing when GTK cannot open a display.
std::unique_ptr<Backend> makeGtkBackend(int& argc, char**& argv, const BackendConfig& config);

}  // namespace nk::platform::gtk
