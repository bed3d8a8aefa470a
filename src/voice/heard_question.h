#pragma once
// A question heard but not asked yet. Recognisers mishear, and a misheard request must not reach
// an agent that may change files: the words wait in the ask box, where the person can correct
// them, until the person sends them, or, hands-free, until a short countdown runs out that any
// key, click or the talk key stops.
#include <functional>
#include <string>

#include "platform/loop.h"

namespace nk::voice {

class HeardQuestion {
 public:
  // How long the hands-free countdown shows before the words are asked.
  static constexpr int countdownSeconds = 3;

  explicit HeardQuestion(platform::Loop& loop) : loop_(loop) {}

  // Offers `text`; hands-free, `ask` runs with it once the countdown runs out (and the offer ends).
  void offer(const std::string& text, bool handsFree, std::function<void(const std::string&)> ask);
  bool offered() const { return offered_; }
  bool counting() const { return countdown_.armed(); }
  // Stops the countdown; the words stay offered for the person to send or change.
  void hold() { countdown_.cancel(); }
  // Forgets the offer (the box was closed, or another turn began).
  void drop();
  // The person sent the ask box: whether it held an offer (the question then counts as spoken).
  // The offer ends either way.
  bool take();

 private:
  platform::Loop& loop_;
  bool offered_ = false;
  platform::Timer countdown_;
};

}  // namespace nk::voice
