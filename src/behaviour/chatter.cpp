// Chatter lines: a time-of-day remark now and then, otherwise the twelve lines from a bag.
#include "behaviour/chatter.h"

#include <ctime>
#include <utility>

#include "app/globals.h"
#include "behaviour/behaviour.h"

namespace nk {

namespace {

const char* timeOfDayLine(int hour) {
  if (hour >= 5 && hour <= 10) return "Good morning! Big day today?";
  if (hour >= 11 && hour <= 13) return "Is it lunch time? It feels like lunch time.";
  if (hour >= 14 && hour <= 16) return "Afternoon slump? Get up and walk around with me.";
  if (hour >= 17 && hour <= 21) return "Don't forget dinner. I never forget dinner.";
  return "It's late! Bedtime soon? I'm already yawning.";
}

// The hour (0 to 23) of a moment in the user's time zone.
int localHour(Date d) {
  auto secs = std::chrono::floor<std::chrono::seconds>(d.time_since_epoch()).count();
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm local{};
  if (!localtime_r(&t, &local)) return 12;
  return local.tm_hour;
}

}  // namespace

std::string Chatter::nextLine(Date t, Random& random) {
  if (secondsBetween(timeLineAt, t) > 1800) {
    timeLineAt = t;
    return timeOfDayLine(localHour(t));
  }
  if (lineBag.empty()) {
    lineBag = lines;
    // A uniform (Fisher-Yates) shuffle.
    for (std::size_t i = lineBag.size() - 1; i > 0; --i) std::swap(lineBag[i], lineBag[random.index(i + 1)]);
  }
  std::string line = std::move(lineBag.back());
  lineBag.pop_back();
  return line;
}

std::string Behaviour::nextLine() { return chatter_.nextLine(now(), *globals().random); }

}  // namespace nk
