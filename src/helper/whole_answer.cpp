#include "helper/whole_answer.h"

namespace nk {

namespace {
// A bubble that stays while it is read may outlive its duration; a day is beyond any reading.
constexpr double grace = 24 * 3600.0;
}  // namespace

void WholeAnswer::shown(const std::string& text, Date until) {
  text_ = text;
  until_ = until;
}

bool WholeAnswer::open(platform::Desktop& desktop, const std::string& onShow, const std::string& petName,
                       Date now) const {
  if (text_.empty() || onShow != text_ || secondsBetween(until_, now) > grace) return false;
  desktop.showText(petName.empty() ? "Nestkin's answer" : petName + "\u2019s answer", text_);
  return true;
}

}  // namespace nk
