// What the voice asks of the rest of the program.
#include "app/nestkin.h"

namespace nk {

// Each closure captures this, so the hooks must not be called once this Nestkin object is gone.
nk::voice::VoiceHooks Nestkin::voiceHooks() {
  nk::voice::VoiceHooks hooks;
  hooks.page = [this](const std::string& call) { js(call); };
  // No follow-up mood is given, and the last argument drops waiting moods and skips the minimum
  // time, so the pet reacts at once.
  hooks.listening = [this] { behaviour.want("listen", std::nullopt, true); };
  hooks.busy = [this] { return helper.asking() != nullptr; };
  hooks.settle = [this] { behaviour.settle(now()); };
  hooks.failed = [this](const std::string& sentence) { helper.reply(sentence, false); };
  hooks.showPet = [this] {
    // Without a panel there is nothing to show.
    if (window.panel()) window.panel()->show();
  };
  hooks.focusAskBox = [this] {
    window.takeKeyboard();
  };
  hooks.handsFree = [this] { return handsFree(); };
  hooks.ask = [this](const std::string& question) {
    closeChat();
    ask(question, true);
  };
  hooks.talking = [this](double seconds) { behaviour.play("talk", seconds); };
  return hooks;
}

}  // namespace nk
