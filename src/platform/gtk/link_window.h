#pragma once
// The helper settings window as a GTK 3 window built from the program's rows.
#include <memory>

#include "platform/link_window.h"

namespace nk::platform::gtk {

std::unique_ptr<LinkWindow> makeGtkLinkWindow(LinkWindowSpec spec);

}  // namespace nk::platform::gtk
