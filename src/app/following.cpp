// Following the agents, wired to the rest of the program: what the hook log's reader and the
// follower ask of it, and the menu's switch.
#include "app/globals.h"
#include "app/nestkin.h"

namespace nk {

HookLogHooks Nestkin::hookLogHooks() {
  HookLogHooks hooks;
  hooks.paused = [this] { return moodSheet.shooting(); };
  hooks.wanted = [this] { return reactToClaude() && !helper.asking() && follower.listening(now()); };
  hooks.event = [this](const Json& event) { follower.hook(event, now()); };
  return hooks;
}

FollowerHooks Nestkin::followerHooks() {
  FollowerHooks hooks;
  hooks.tookOver = [this] {
    behaviour.agentEvent();
  };
  hooks.want = [this](const std::string& mood, std::optional<std::pair<std::string, double>> then) {
    behaviour.want(mood, std::move(then));
  };
  hooks.nap = [this] { behaviour.nap(); };
  hooks.page = [this](const std::string& call) { js(call); };
  return hooks;
}

void Nestkin::toggleClaude() {
  bool on = !reactToClaude();
  defaults.set(key::reactToClaude, on);
  if (on) return;
  follower.quiet();
  behaviour.settle(now());
}

}  // namespace nk
