#pragma once
// The clean-up every reply gets before the pet shows it.
#include <string>

namespace nk {

// Markdown links become their text; emphasis marks, code quotes, heading marks and list bullets
// go; white space is trimmed from both ends.
std::string cleanReply(const std::string& text);

}  // namespace nk
