#include "platform/gtk/display_path.h"

#include <wayland-client.h>

#include <cstdlib>
#include <cstring>

namespace nk::platform::gtk {

namespace {

DisplayPath chosen = DisplayPath::X11;

bool set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

void onGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
  if (std::strcmp(interface, "zwlr_layer_shell_v1") == 0) *static_cast<bool*>(data) = true;
}
void onGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registryListener{onGlobal, onGlobalRemove};

}  // namespace

bool compositorOffersLayerShell(const std::string& display) {
  wl_display* d = wl_display_connect(display.empty() ? nullptr : display.c_str());
  if (!d) return false;
  bool offered = false;
  wl_registry* registry = wl_display_get_registry(d);
  wl_registry_add_listener(registry, &registryListener, &offered);
  wl_display_roundtrip(d);
  wl_registry_destroy(registry);
  wl_display_disconnect(d);
  return offered;
}

DisplayChoice chooseDisplayPath() {
  DisplayChoice c;
  const char* session = std::getenv("XDG_SESSION_TYPE");
  bool wayland = set("WAYLAND_DISPLAY") || (session && std::strcmp(session, "wayland") == 0);
  const char* forced = std::getenv("GDK_BACKEND");
  if (!wayland) {
    c = {DisplayPath::X11, "an X11 session"};
  } else if (forced && *forced) {
    bool x11 = std::strncmp(forced, "x11", 3) == 0;
    bool layer = !x11 && compositorOffersLayerShell("");
    c.path = x11 ? DisplayPath::XWayland : layer ? DisplayPath::LayerShell : DisplayPath::WaylandWindow;
    c.why = std::string("GDK_BACKEND is set to ") + forced;
  } else if (compositorOffersLayerShell("")) {
    setenv("GDK_BACKEND", "wayland", 1);
    c = {DisplayPath::LayerShell, "the compositor offers the layer-shell protocol"};
  } else if (set("DISPLAY")) {
    // Without the layer shell a Wayland window can neither stay above others nor say where it
    // goes; an X11 window through XWayland can ask for both.
    setenv("GDK_BACKEND", "x11", 1);
    c = {DisplayPath::XWayland, "the compositor offers no layer-shell protocol"};
  } else {
    setenv("GDK_BACKEND", "wayland", 1);
    c = {DisplayPath::WaylandWindow, "the compositor offers no layer-shell protocol and there is no XWayland"};
  }
  chosen = c.path;
  return c;
}

DisplayPath displayPath() { return chosen; }

}  // namespace nk::platform::gtk
