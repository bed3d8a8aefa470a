// What the voice asks of the rest of the program.
#include "app/nestkin.h"

namespace nk {

nk::voice::VoiceHooks Nestkin::voiceHooks() {
  nk::voice::VoiceHooks hooks;
  hooks.page = [this](const std::string& call) { js(call); };
  hooks.listening = [this] { want("listen", std::nullopt, true); };
  hooks.busy = [this] { return asking != nullptr; };
  hooks.settle = [this] { settle(now()); };
  hooks.failed = [this](const std::string& sentence) { reply(sentence, false); };
  hooks.showPet = [this] {
    if (panel) panel->show();
  };
  hooks.focusAskBox = [this] {
    if (!panel) return;
    panel->show();
    if (!panel->isKey()) previousApp = platform.desktop().frontmostApp();
    panel->setTyping(true);
    panel->makeKey();
  };
  hooks.handsFree = [this] { return handsFree(); };
  hooks.ask = [this](const std::string& question) {
    closeChat();
    ask(question, true);
  };
  hooks.talking = [this](double seconds) { play("talk", seconds); };
  return hooks;
}

}  // namespace nk
