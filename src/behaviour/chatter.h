#pragma once
// Chatter lines: a time-of-day remark now and then, otherwise the twelve lines from a bag.
#include <string>
#include <vector>

#include "base/random.h"
#include "base/types.h"

namespace nk {

// The lines not yet said this cycle, and when the last time-of-day line was said: plain data with
// the rule that draws the next line.
struct Chatter {
  static inline const std::vector<std::string> lines = {
      "Hi! I was just thinking about you.",
      "You're doing great. Snack later?",
      "I'm guarding the desktop. Nothing gets past me.",
      "Had some water lately? I just did.",
      "Stretch break? I'll do a big one too.",
      "Stroke me with your pointer. Go on.",
      "Ball? Did somebody say ball?",
      "Need a hand? Click my talk button.",
      "Wake me if anything exciting happens.",
      "Best desk in the house. Best person too.",
      "Rest your eyes for a sec. I'll keep watch.",
      "I'll be right here. Napping, probably."};

  std::vector<std::string> lineBag;
  Date timeLineAt = distantPast;

  std::string nextLine(Date now, Random& random);
};

}  // namespace nk
