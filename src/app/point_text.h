#pragma once
// Points and rectangles as text, in the forms "{x, y}" and "{{x, y}, {w, h}}".
#include <string>

#include "base/types.h"

namespace nk {

std::string pointText(Point p);
std::string rectText(Rect r);
// Reads the first two numbers of the text; missing numbers read as 0.
Point pointFromText(const std::string& text);

}  // namespace nk
