// The clean-ups every reply gets before the pet shows and remembers it.
#include "fuzz_support.h"
#include "helper/replies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nk;
  std::string text = repairUtf8(fuzz::bytes(data, size));
  std::string clean = cleanReply(text);
  if (!validUtf8(clean)) std::abort();
  auto& ready = fuzz::readyApp();
  ready.app->helper.finishAnswer(text);
  ready.clock().advance(1.0);
  ready.forget();
  return 0;
}
