// A message body the stage page posts, to the dispatcher. Messages that start an agent or the
// microphone are left out: they would start real processes and devices, not parse anything.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nk;
  auto& ready = fuzz::readyApp();
  auto body = parseJson(fuzz::bytes(data, size), JsonLimits{platform::maxStageMessage, JsonLimits{}.maxDepth});
  if (!body) return 0;
  if (body->is_object()) {
    auto type = body->find("type");
    if (type != body->end() && type->is_string()) {
      const auto& t = type->get_ref<const std::string&>();
      if (t == "ask" || t == "listenStart" || t == "listenEnd" || t == "talkButton") return 0;
    }
  }
  ready.app->didReceiveScriptMessage(*body);
  ready.clock().advance(0.5);
  ready.forget();
  return 0;
}
