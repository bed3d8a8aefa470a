// How the helper's objects are wired into the application object: what they ask of the pet,
// the page, idle life and voice.
#include "app/globals.h"
#include "app/nestkin.h"
#include "stage/host_calls.h"

namespace nk {

HelperPlaces Nestkin::helperPlaces() {
  const Globals& g = globals();
  return {g.home, g.supportDir, g.configDir, g.runtimeDir};
}

TaskRunnerNeeds Nestkin::taskRunnerNeeds() {
  TaskRunnerNeeds n;
  n.want = [this](const std::string& m, bool now) { behaviour.want(m, std::nullopt, now); };
  n.play = [this](const std::string& m, double hold) { behaviour.play(m, hold); };
  n.page = [this](const std::string& call) { js(call); };
  n.speak = [this](const std::string& text) { voice.speak(text); };
  n.settle = [this] { behaviour.settle(now()); };
  n.taskBegan = [this] {
    behaviour.taskBegan();
    platform.speechOut().stop();
  };
  n.quietHooks = [this](Date until) { follower.hushUntil(until); };
  n.quit = [this] { quit(); };
  n.exitStatus = [this](int status) { exitStatus = status; };
  n.petName = [this] { return pet() ? pet()->name : std::string(); };
  return n;
}

LinkSettingsNeeds Nestkin::linkSettingsNeeds() {
  LinkSettingsNeeds n;
  n.petName = [this] { return pet() ? pet()->name : std::string("Nestkin"); };
  n.say = [this](const std::string& text) {
    helper.holdBubble(addSeconds(now(), 15.0));
    js(host::sayCall(text, 15000));
  };
  n.linked = [this](const std::string& answer) { helper.reply(answer, true); };
  return n;
}

void Nestkin::openMemories() {
  std::error_code ec;
  if (!std::filesystem::exists(memory.memoryFile(), ec)) memory.remember({});
  openOrTell(memory.memoryFile(), "my memory file");
}

}  // namespace nk
