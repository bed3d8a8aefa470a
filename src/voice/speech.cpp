// Speaking replies out loud.
#include <algorithm>
#include <cstdlib>

#include "app/nestkin.h"
#include "base/text.h"

namespace nk {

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

void Nestkin::speak(const std::string& text) {
  platform.speechOut().stop();
  platform.speechOut().speak(text, languageCode());
  double hold = std::clamp(static_cast<double>(graphemeCount(text)) / 14.0, 3.0, 15.0);
  behaviour.play("talk", hold);
}

}  // namespace nk
