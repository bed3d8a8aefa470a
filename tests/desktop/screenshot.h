#pragma once
// Screenshots of a test's X server, for tests that look at what is on screen.
#include <cstdio>
#include <string>

#include "session.h"

namespace nk::desktop {

// A screenshot of the whole screen, as rows of RGB pixels; also kept as a PNG to look at.
struct Shot {
  int width = 0;
  int height = 0;
  std::string rgb;
  struct Pixel {
    int r, g, b;
  };
  Pixel at(int x, int y) const {
    auto i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    return {static_cast<unsigned char>(rgb[i]), static_cast<unsigned char>(rgb[i + 1]),
            static_cast<unsigned char>(rgb[i + 2])};
  }
};

inline Shot screenshot(const std::string& display, const fs::path& png) {
  capture(display, {"import", "-window", "root", png.string()});
  std::string ppm = capture(display, {"convert", png.string(), "-depth", "8", "ppm:-"});
  Shot s;
  int maxval = 0;
  int used = 0;
  if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &s.width, &s.height, &maxval, &used) == 3 && maxval == 255) {
    s.rgb = ppm.substr(static_cast<std::size_t>(used) + 1);
    if (s.rgb.size() < static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height) * 3) s.width = s.height = 0;
  }
  return s;
}

}  // namespace nk::desktop
