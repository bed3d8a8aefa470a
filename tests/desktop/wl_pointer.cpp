// A virtual pointer for the Wayland desktop tests: a headless compositor has no input devices, so
// this program makes one through the wlr virtual-pointer protocol and moves and clicks it as told
// on its standard input, one command a line ("move X Y" in layout pixels, "down"/"up" for the left
// button, "mdown"/"mup" for the middle one, "rdown"/"rup" for the right). It answers "ok" once the compositor has taken each.
#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace {

// The protocol's two interfaces, written out by hand (the requests this program sends only).
extern const wl_interface virtualPointerInterface;
const wl_interface* createTypes[] = {&wl_seat_interface, &virtualPointerInterface};
const wl_message managerRequests[] = {{"create_virtual_pointer", "?on", createTypes}, {"destroy", "", nullptr}};
const wl_interface managerInterface = {"zwlr_virtual_pointer_manager_v1", 1, 2, managerRequests, 0, nullptr};
const wl_interface* noTypes[] = {nullptr, nullptr, nullptr, nullptr, nullptr};
const wl_message pointerRequests[] = {
    {"motion", "uff", noTypes},      {"motion_absolute", "uuuuu", noTypes}, {"button", "uuu", noTypes},
    {"axis", "uuf", noTypes},        {"frame", "", noTypes},                {"axis_source", "u", noTypes},
    {"axis_stop", "uu", noTypes},    {"axis_discrete", "uufi", noTypes},    {"destroy", "", noTypes}};
const wl_interface virtualPointerInterface = {"zwlr_virtual_pointer_v1", 1, 9, pointerRequests, 0, nullptr};

enum : uint32_t { motionAbsolute = 1, button = 2, frame = 4, destroyPointer = 8 };

wl_proxy* manager = nullptr;
wl_seat* seat = nullptr;

void onGlobal(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  if (std::strcmp(interface, managerInterface.name) == 0) {
    manager = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &managerInterface, 1));
  } else if (std::strcmp(interface, "wl_seat") == 0 && !seat) {
    seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  }
}
void onRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener listener{onGlobal, onRemove};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: wl_pointer WIDTH HEIGHT (the layout's size)\n", stderr);
    return 2;
  }
  uint32_t width = static_cast<uint32_t>(std::stoul(argv[1]));
  uint32_t height = static_cast<uint32_t>(std::stoul(argv[2]));
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    std::fputs("wl_pointer: no Wayland display\n", stderr);
    return 1;
  }
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &listener, nullptr);
  wl_display_roundtrip(display);
  if (!manager) {
    std::fputs("wl_pointer: the compositor offers no virtual pointer\n", stderr);
    return 1;
  }
  auto* pointer = wl_proxy_marshal_constructor(manager, 0, &virtualPointerInterface, seat, nullptr);
  wl_display_roundtrip(display);
  std::cout << "ok" << std::endl;
  uint32_t time = 1;
  for (std::string command; std::cin >> command;) {
    time += 10;
    if (command == "move") {
      uint32_t x = 0;
      uint32_t y = 0;
      std::cin >> x >> y;
      wl_proxy_marshal(pointer, motionAbsolute, time, x, y, width, height);
    } else {
      // BTN_LEFT, BTN_RIGHT and BTN_MIDDLE from linux/input-event-codes.h.
      uint32_t code = command[0] == 'r' ? 0x111u : command[0] == 'm' ? 0x112u : 0x110u;
      bool down = command.find("down") != std::string::npos;
      wl_proxy_marshal(pointer, button, time, code, down ? 1u : 0u);
    }
    wl_proxy_marshal(pointer, frame);
    wl_display_roundtrip(display);
    std::cout << "ok" << std::endl;
  }
  wl_proxy_marshal(pointer, destroyPointer);
  wl_proxy_destroy(pointer);
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return 0;
}
