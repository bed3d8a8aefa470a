// Assembling and loading the stage page; host calls and their queue until the page is ready.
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

void Nestkin::loadStage() {
  ready = false;
  pending.clear();
  // A new page starts the watchdog's count afresh.
  ++pingGeneration;
  pingSentAt.reset();
  web->removeAllUserScripts();

  std::string statement = stage::configStatement(stage::pageConfig(pet()->name, pet()->options, mood));

  using platform::ScriptWorld;
  const auto& resources = globals().resources;
  // The page's own world gets only the configuration; the pet's downloaded code runs in a world
  // of its own (it shares the DOM but cannot post to the host), fed by the pet runtime.
  web->addUserScript(statement, ScriptWorld::Page);
  web->addUserScript(statement, ScriptWorld::Pet);
  web->addUserScript(textOf(resources / "three.min.js"), ScriptWorld::Pet);
  for (const auto& file : stage::petRuntimeFiles) web->addUserScript(textOf(resources / file), ScriptWorld::Pet);
  web->addUserScript(textOf(pet()->dir / "stage.js"), ScriptWorld::Pet);
  web->loadHTML(textOf(resources / "stage.html"));
}

void Nestkin::js(const std::string& code) {
  if (ready) {
    web->evaluate(code);
    return;
  }
  // A page that never gets ready must not make the queue grow without end: the oldest calls
  // go first (the newest say what the page should show now).
  if (pending.size() >= maxPending) pending.erase(pending.begin(), pending.begin() + (pending.size() - maxPending + 1));
  pending.push_back(code);
}

}  // namespace nk
