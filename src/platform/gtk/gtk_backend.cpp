#include "platform/gtk/gtk_backend.h"

namespace nk::platform::gtk {

// Seam: the desktop backend arrives with the desktop work.
std::unique_ptr<Backend> makeGtkBackend(int&, char**&) { return nullptr; }

}  // namespace nk::platform::gtk
