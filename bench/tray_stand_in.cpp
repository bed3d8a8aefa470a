// Owns the screen's system tray selection and nothing more, so that the program under a bench
// believes a tray is there and may start hidden (without one it always shows the pet).
//
//   tray_stand_in     runs until killed
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

int main() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "tray_stand_in: no display\n");
    return 1;
  }
  std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(d));
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), -1, -1, 1, 1, 0, 0, 0);
  XSetSelectionOwner(d, XInternAtom(d, name.c_str(), False), w, CurrentTime);
  XSync(d, False);
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);  // requests to dock go unanswered
  }
}
