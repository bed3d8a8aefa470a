#include "app/point_text.h"

#include <cstdio>
#include <cstdlib>

namespace nk {

namespace {
std::string num(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}
}  // namespace

std::string pointText(Point p) { return "{" + num(p.x) + ", " + num(p.y) + "}"; }

std::string rectText(Rect r) {
  return "{" + pointText(r.origin) + ", {" + num(r.size.width) + ", " + num(r.size.height) + "}}";
}

Point pointFromText(const std::string& text) {
  double values[2] = {0, 0};
  int found = 0;
  const char* p = text.c_str();
  while (*p && found < 2) {
    if ((*p >= '0' && *p <= '9') || ((*p == '-' || *p == '+' || *p == '.') && p[1] >= '0' && p[1] <= '9') ||
        (*p == '-' && p[1] == '.' && p[2] >= '0' && p[2] <= '9')) {
      char* end = nullptr;
      values[found++] = std::strtod(p, &end);
      p = end;
    } else {
      ++p;
    }
  }
  return {values[0], values[1]};
}

}  // namespace nk
