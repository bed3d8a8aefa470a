// The end of a task: the Gemini end-of-task text (standard output), standard error and the exit
// status to the answer, as the main thread gets them. The input is output, a 0xFE byte, then
// standard error; the first byte picks the brain and the way the process ended.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nk;
  if (size == 0) return 0;
  auto& ready = fuzz::readyApp();
  Nestkin& app = *ready.app;
  static const char* brains[] = {"gemini", "claude", "codex"};
  unsigned pick = data[0];
  std::string_view rest = fuzz::bytes(data + 1, size - 1);
  auto cut = rest.find('\xFE');
  std::string out = repairUtf8(rest.substr(0, cut));
  std::string err = cut == std::string_view::npos ? std::string() : repairUtf8(rest.substr(cut + 1));
  auto task = std::make_shared<fuzz::StandInChild>(false);
  app.helper.follow(task, brains[pick % 3]);
  platform::ProcessEnd end;
  end.bySignal = (pick / 3) % 4 == 3;
  end.status = end.bySignal ? 15 : static_cast<int>((pick / 3) % 4);
  app.helper.helperEnded(task, end, out, err);
  ready.clock().advance(1.0);
  ready.forget();
  return 0;
}
