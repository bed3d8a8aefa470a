// One line of an agent's standard output, for each brain: the first byte picks the brain, the
// rest is the line as the reading thread hands it on.
#include "fuzz_support.h"
#include "helper/task.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nk;
  if (size == 0) return 0;
  auto& ready = fuzz::readyApp();
  Nestkin& app = *ready.app;
  static const char* brains[] = {"claude", "codex", "gemini"};
  auto task = std::make_shared<fuzz::StandInChild>(true);
  app.helper.follow(task, brains[data[0] % 3]);
  Box box;
  eachLine(box, fuzz::bytes(data + 1, size - 1), [&](std::string_view line) {
    if (auto event = parseJson(line)) app.helper.aiEvent(*event, task);
  });
  ready.clock().advance(0.5);
  app.helper.stopTask();
  ready.forget();
  return 0;
}
