#pragma once
// How the pet reaches the screen: straight on X11, as a Wayland overlay layer where the compositor
// offers the layer-shell protocol, else through XWayland. Chosen once, before GTK opens a display.
#include <string>

namespace nk::platform::gtk {

enum class DisplayPath { X11, LayerShell, XWayland, WaylandWindow };

struct DisplayChoice {
  DisplayPath path = DisplayPath::X11;
  std::string why;  // one sentence for the log
};

// Looks at the session and, under Wayland, asks the compositor which protocols it offers; sets
// GDK_BACKEND for the path taken. A GDK_BACKEND the user set is followed.
DisplayChoice chooseDisplayPath();

// The path chosen at start-up.
DisplayPath displayPath();

// Whether the Wayland compositor at `display` (empty: $WAYLAND_DISPLAY) offers zwlr_layer_shell_v1;
// false when it cannot be reached.
bool compositorOffersLayerShell(const std::string& display);

}  // namespace nk::platform::gtk
