// Making the behaviour object: everything starts at the loop's present.
#include "behaviour/behaviour.h"

namespace nk {

Behaviour::Behaviour(platform::Loop& loop, platform::Screens& screens, Hooks hooks)
    : loop_(loop), screens_(screens), hooks_(std::move(hooks)) {
  Date t = now();
  moodSince_ = t;
  life_.nextActivity = t;
  life_.awakeSince = t;
  calm_ = Calm(t);
}

}  // namespace nk
