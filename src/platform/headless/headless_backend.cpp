#include "platform/headless/headless.h"
#include "platform/posix/processes.h"

namespace nk::platform::headless {

void RecordingWebView::evaluateWithResult(const std::string& js,
                                          std::function<void(std::optional<std::string>)> done) {
  evaluated.push_back(js);
  auto result = resultFor ? resultFor(js) : std::nullopt;
  loop_.post([done = std::move(done), result] { done(result); });
}

void RecordingWebView::compileContentRules(const std::string&, const std::string& json,
                                           std::function<void(std::optional<std::string>)> done) {
  compiledRules.push_back(json);
  auto error = ruleError;
  // Compiling finishes later, as it does in a real web engine.
  loop_.post([done = std::move(done), error] { done(error); });
}

void RecordingWebView::loadHTML(const std::string& html) {
  loadedHTML = html;
  int load = ++loads;
  if (answersReady) {
    loop_.post([this, load] {
      if (load == loads) post(nlohmann::json{{"type", "ready"}, {"ok", true}});
    });
  }
}

HeadlessBackend::HeadlessBackend(Date start) : loop_(start), processes_(makePosixProcesses()) {}

std::unique_ptr<PetWindow> HeadlessBackend::makeWindow(Rect frame) {
  auto w = std::make_unique<MemoryWindow>(loop_, frame);
  w->recorder().ruleError = ruleError;
  w->recorder().answersReady = pageAnswers;
  window_ = w.get();
  return w;
}

}  // namespace nk::platform::headless
