#pragma once
// The whole text of the latest reply: a bubble shows what fits above the pet, and its "Show all"
// button opens the rest in a small window of its own.
#include <string>

#include "platform/desktop.h"
#include "base/types.h"

namespace nk {

class WholeAnswer {
 public:
  // A reply is shown until `until`.
  void shown(const std::string& text, Date until);
  // Opens the latest reply in a window when `onShow` (what the page says its bubble holds) is that
  // reply; false otherwise (another bubble, nothing replied, or asked a day after the reply).
  bool open(platform::Desktop& desktop, const std::string& onShow, const std::string& petName, Date now) const;

 private:
  std::string text_;
  Date until_ = distantPast;
};

}  // namespace nk
