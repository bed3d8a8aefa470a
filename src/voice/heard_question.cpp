#include "voice/heard_question.h"

namespace nk::voice {

void HeardQuestion::offer(const std::string& text, bool handsFree, std::function<void(const std::string&)> ask) {
  offered_ = true;
  countdown_.cancel();
  if (!handsFree) return;
  countdown_ = platform::Timer(loop_, loop_.after(double(countdownSeconds), [this, text, ask = std::move(ask)] {
                                 countdown_.release();
                                 offered_ = false;
                                 ask(text);
                               }));
}

void HeardQuestion::drop() {
  offered_ = false;
  countdown_.cancel();
}

bool HeardQuestion::take() {
  bool was = offered_;
  drop();
  return was;
}

}  // namespace nk::voice
