// Assembling and loading the stage page; host calls and their queue until the page is ready.
#include "stage/page.h"

#include "base/files.h"
#include "app/globals.h"
#include "base/json.h"
#include "app/nestkin.h"
#include "stage/page_config.h"

namespace nk {

namespace {
// A file's text; empty when it cannot be read or is not UTF-8.
std::string textOf(const std::filesystem::path& path) {
  auto bytes = readFile(path);
  if (!bytes || !validUtf8(*bytes)) return {};
  return std::move(*bytes);
}
}  // namespace

namespace stage {

Page::Page(platform::Loop& loop, std::function<void()> unresponsive)
    : loop_(loop), unresponsive_(std::move(unresponsive)) {}

void Page::load(const PageContent& content, const std::filesystem::path& resources) {
  ready_ = false;
  pending_.clear();
  // A new page starts the watchdog's count afresh.
  forgetPings();
  web_->removeAllUserScripts();

  std::string statement = configStatement(pageConfig(content.name, content.options, content.mood));

  using platform::ScriptWorld;
  // The page's own world gets only the configuration; the pet's downloaded code runs in a world
  // of its own (it shares the DOM but cannot post to the host), fed by the pet runtime.
  web_->addUserScript(statement, ScriptWorld::Page);
  web_->addUserScript(statement, ScriptWorld::Pet);
  web_->addUserScript(textOf(resources / "three.min.js"), ScriptWorld::Pet);
  for (const auto& file : petRuntimeFiles) web_->addUserScript(textOf(resources / file), ScriptWorld::Pet);
  web_->addUserScript(textOf(content.petDir / "stage.js"), ScriptWorld::Pet);
  web_->loadHTML(textOf(resources / "stage.html"));
}

void Page::js(const std::string& code) {
  if (ready_) {
    web_->evaluate(code);
    return;
  }
  // A page that never gets ready must not make the queue grow without end: the oldest calls
  // go first (the newest say what the page should show now).
  if (pending_.size() >= maxPending) pending_.erase(pending_.begin(), pending_.begin() + (pending_.size() - maxPending + 1));
  pending_.push_back(code);
}

void Page::opened(const std::string& first) {
  ready_ = true;
  web_->evaluate(first);
  std::vector<std::string> queued;
  queued.swap(pending_);
  for (const auto& code : queued) web_->evaluate(code);
}

}  // namespace stage

void Nestkin::loadStage() {
  page.load({pet()->name, pet()->options, pet()->dir, behaviour.mood()}, globals().resources);
}

void Nestkin::js(const std::string& code) { page.js(code); }

}  // namespace nk
