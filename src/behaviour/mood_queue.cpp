// The mood queue: every request for a mood goes through want or play; only applyNext changes it.
#include "app/globals.h"
#include "base/log.h"
#include "behaviour/behaviour.h"
#include "stage/host_calls.h"

namespace nk {

void MoodQueue::add(std::string mood, std::optional<std::pair<std::string, double>> then) {
  if (!entries_.empty()) {
    const QueueEntry& last = entries_.back();
    // A waiting request is replaced unless it is an important, different mood.
    if (!(important.count(last.mood) && last.mood != mood)) entries_.pop_back();
  }
  entries_.push_back({std::move(mood), std::move(then)});
  // Keep the head (shown next) and the last two.
  if (entries_.size() > 3) entries_.erase(entries_.begin() + 1, entries_.end() - 2);
}

std::optional<QueueEntry> MoodQueue::take() {
  if (entries_.empty()) return std::nullopt;
  QueueEntry entry = std::move(entries_.front());
  entries_.erase(entries_.begin());
  return entry;
}

void Behaviour::want(const std::string& wanted, std::optional<std::pair<std::string, double>> then, bool immediately) {
  std::string m = wanted;  // the caller's string may live in the queue we are about to change
  followUp_.cancel();
  if (immediately) queue_.clear();
  queue_.add(std::move(m), std::move(then));
  schedule(immediately);
}

void Behaviour::schedule(bool immediately) {
  applyTimer_.cancel();
  if (queue_.empty()) return;
  if (!immediately) {
    double minimum = roaming.count(mood_) ? 4.0 : 2.5;
    double left = minimum - secondsBetween(moodSince_, now());
    if (left > 0) {
      // The timer goes with this object, so its call never outlives it.
      applyTimer_ = platform::Timer(loop_, loop_.after(left, [this] {
        applyTimer_.release();
        applyNext();
      }));
      return;
    }
  }
  applyNext();
}

void Behaviour::applyNext() {
  auto entry = queue_.take();
  if (!entry) return;
  if (entry->mood != mood_) {
    mood_ = entry->mood;
    moodSince_ = now();
    if (hooks_.showMood) hooks_.showMood(mood_);
    calm_.told(host::moodFps(mood_));
    log("mood " + logValue(mood_));
  }
  if (!queue_.empty()) {
    schedule(false);  // the entry's follow-up is dropped
    return;
  }
  if (entry->next) {
    // Plain copies: a lambda cannot capture a structured binding under every compiler the build uses.
    std::string next = entry->next->first;
    double delay = entry->next->second;
    followUp_ = platform::Timer(loop_, loop_.after(delay, [this, next] {
      followUp_.release();
      want(next);
    }));
  }
}

void Behaviour::play(const std::string& wanted, double hold) {
  if (wanted == "sleep") {
    if (hooks_.agentLetGo) hooks_.agentLetGo();
    nap();
    return;
  }
  if (life_.napEnds) {
    life_.napEnds.reset();
    life_.awakeSince = now();
  }
  life_.activityEnds.reset();
  want(wanted, std::nullopt, true);
  life_.pinnedUntil = addSeconds(now(), hold);
  attention(life_.pinnedUntil);
}

void Behaviour::showing(const std::string& shown, Date since) {
  mood_ = shown;
  moodSince_ = since;
}

void Behaviour::pinFor(double seconds) { life_.pinnedUntil = addSeconds(now(), seconds); }

}  // namespace nk
