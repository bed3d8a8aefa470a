#include "platform/headless/headless.h"
#include "platform/posix/file_watch.h"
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

const LinkRow* MemoryLinkWindow::row(const std::string& text) const {
  for (const auto& r : spec.rows) {
    if (r.text == text) return &r;
  }
  return nullptr;
}

bool MemoryLinkWindow::press(const std::string& title) {
  for (auto& r : spec.rows) {
    for (auto& b : r.buttons) {
      if (b.title == title && b.action) {
        b.action();
        return true;
      }
    }
  }
  return false;
}

bool MemoryLinkWindow::tick(const std::string& title) {
  for (auto& r : spec.rows) {
    if (r.kind == LinkRowKind::Check && r.text == title && r.toggle) {
      r.on = !r.on;
      r.toggle(r.on);
      return true;
    }
  }
  return false;
}

bool MemoryLinkWindow::choose(const std::string& title) {
  for (auto& r : spec.rows) {
    if (r.kind == LinkRowKind::Choice && r.choose) {
      r.choose(title);
      return true;
    }
  }
  return false;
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

HeadlessBackend::HeadlessBackend(Date start) : loop_(start), processes_(makePosixProcesses()), files_(loop_) {}

SwitchableFileWatcher::SwitchableFileWatcher(Loop& loop) : inotify_(makeInotifyWatcher(loop)) {}

std::unique_ptr<FileWatch> SwitchableFileWatcher::watch(const std::filesystem::path& file,
                                                        std::function<void()> changed, std::function<void()> lost) {
  ++watches;
  if (!real) return nullptr;
  return inotify_->watch(file, std::move(changed), std::move(lost));
}

std::unique_ptr<PetWindow> HeadlessBackend::makeWindow(Rect frame) {
  auto w = std::make_unique<MemoryWindow>(loop_, frame);
  w->recorder().ruleError = ruleError;
  w->recorder().answersReady = pageAnswers;
  window_ = w.get();
  return w;
}

}  // namespace nk::platform::headless
