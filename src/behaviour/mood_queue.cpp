// The mood queue: every request for a mood goes through want or play; only applyNext changes it.
#include "app/globals.h"
#include "base/log.h"
#include "app/nestkin.h"
#include "stage/host_calls.h"

namespace nk {

void Nestkin::want(const std::string& wanted, std::optional<std::pair<std::string, double>> then, bool immediately) {
  std::string m = wanted;  // the caller's string may live in the queue we are about to change
  followUp.cancel();
  if (immediately) queue.clear();
  if (!queue.empty()) {
    const QueueEntry& last = queue.back();
    // A waiting request is replaced unless it is an important, different mood.
    if (!(important.count(last.mood) && last.mood != m)) queue.pop_back();
  }
  queue.push_back({std::move(m), std::move(then)});
  // Keep the head (shown next) and the last two.
  if (queue.size() > 3) queue.erase(queue.begin() + 1, queue.end() - 2);
  schedule(immediately);
}

void Nestkin::schedule(bool immediately) {
  applyTimer.cancel();
  if (queue.empty()) return;
  if (!immediately) {
    double minimum = roaming.count(mood) ? 4.0 : 2.5;
    double left = minimum - secondsBetween(moodSince, now());
    if (left > 0) {
      applyTimer = platform::Timer(loop(), loop().after(left, [self = weak()] {
        auto s = self.lock();
        if (!s) return;
        s->applyTimer.release();
        s->applyNext();
      }));
      return;
    }
  }
  applyNext();
}

void Nestkin::applyNext() {
  if (queue.empty()) return;
  QueueEntry entry = std::move(queue.front());
  queue.erase(queue.begin());
  if (entry.mood != mood) {
    mood = entry.mood;
    moodSince = now();
    js(host::moodCall(mood));
    calm.told(host::moodFps(mood));
    log("mood " + logValue(mood));
  }
  if (!queue.empty()) {
    schedule(false);  // the entry's follow-up is dropped
    return;
  }
  if (entry.next) {
    // Plain copies: a lambda cannot capture a structured binding under every compiler the build uses.
    std::string next = entry.next->first;
    double delay = entry.next->second;
    followUp = platform::Timer(loop(), loop().after(delay, [self = weak(), next] {
      auto s = self.lock();
      if (!s) return;
      s->followUp.release();
      s->want(next);
    }));
  }
}

void Nestkin::play(const std::string& wanted, double hold) {
  if (wanted == "sleep") {
    follower.quiet();
    nap();
    return;
  }
  if (napEnds) {
    napEnds.reset();
    awakeSince = now();
  }
  activityEnds.reset();
  want(wanted, std::nullopt, true);
  pinnedUntil = addSeconds(now(), hold);
  attention(pinnedUntil);
}

}  // namespace nk
