// Starts a program and tells how long it takes until it has drawn something on screen: the time
// from exec until at least `pixels` pixels of a screen rectangle differ from what the rectangle
// showed before the start. Used by bench/desktop.sh for the start-to-first-frame figure.
//
//   first_frame_probe X Y W H PIXELS TIMEOUT_S -- PROGRAM [ARG ...]
//
// Prints "pid N" as soon as the program runs, then "first-frame-ms T" (or "first-frame-ms none" at
// the timeout), and leaves the program running.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<unsigned long> grab(Display* d, int x, int y, int w, int h) {
  std::vector<unsigned long> out;
  XImage* img = XGetImage(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes,
                          ZPixmap);
  if (!img) return out;
  out.reserve(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) out.push_back(XGetPixel(img, i, j) & 0xffffff);
  XDestroyImage(img);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 9 || std::string(argv[7]) != "--") {
    std::fprintf(stderr, "usage: first_frame_probe X Y W H PIXELS TIMEOUT_S -- PROGRAM [ARG ...]\n");
    return 2;
  }
  const int x = std::atoi(argv[1]), y = std::atoi(argv[2]), w = std::atoi(argv[3]), h = std::atoi(argv[4]);
  const long pixels = std::atol(argv[5]);
  const double timeout = std::atof(argv[6]);
  Display* d = XOpenDisplay(nullptr);
  if (!d || w <= 0 || h <= 0) {
    std::fprintf(stderr, "first_frame_probe: no display or an empty rectangle\n");
    return 2;
  }
  const std::vector<unsigned long> before = grab(d, x, y, w, h);
  if (before.empty()) return 2;

  // The program must not inherit the connection: a request from it would garble this one's.
  fcntl(ConnectionNumber(d), F_SETFD, FD_CLOEXEC);
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    execvp(argv[8], argv + 8);
    _exit(127);
  }
  std::printf("pid %d\n", static_cast<int>(pid));
  std::fflush(stdout);

  while (std::chrono::duration<double>(Clock::now() - start).count() < timeout) {
    std::vector<unsigned long> now = grab(d, x, y, w, h);
    long differ = 0;
    for (std::size_t i = 0; i < now.size() && i < before.size(); ++i) differ += now[i] != before[i];
    if (differ >= pixels) {
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
      std::printf("first-frame-ms %lld\n", static_cast<long long>(ms));
      std::fflush(stdout);
      XCloseDisplay(d);
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::printf("first-frame-ms none\n");
  XCloseDisplay(d);
  return 1;
}
