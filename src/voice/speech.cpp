// Speaking replies out loud.
#include <algorithm>
#include <cstdlib>

#include "base/text.h"
#include "voice/voice.h"

namespace nk::voice {

namespace {
// The user's language as a BCP 47 code (en-US) from the locale environment.
std::string languageCode() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (!v || !*v) continue;
    std::string s(v);
    s = s.substr(0, s.find_first_of(".@"));
    if (s == "C" || s == "POSIX") break;
    std::replace(s.begin(), s.end(), '_', '-');
    return s;
  }
  return "en-US";
}
}  // namespace

void Voice::speak(const std::string& text) {
  out_.stop();
  out_.speak(text, languageCode());
  hooks_.talking(std::clamp(static_cast<double>(graphemeCount(text)) / 14.0, 3.0, 15.0));
}

}  // namespace nk::voice
