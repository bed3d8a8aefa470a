// One hook line, as Claude Code's plugin writes them, to the pet's mood.
#include "follow/hook_log.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nk;
  auto& ready = fuzz::readyApp();
  if (auto event = hookObject(fuzz::bytes(data, size))) {
    ready.app->follower.hook(*event, ready.app->now());
    ready.clock().advance(0.5);
  }
  ready.forget();
  return 0;
}
