// Wiring the behaviour to the page, the window and the agents followed, and the once-a-second tick
// that coordinates them.
#include "app/globals.h"
#include "app/nestkin.h"
#include "base/log.h"
#include "stage/host_calls.h"

namespace nk {

Behaviour::Hooks Nestkin::behaviourHooks() {
  Behaviour::Hooks h;
  h.pace = [this] { return pace(); };
  h.showMood = [this](const std::string& m) { js(host::moodCall(m)); };
  h.drawsLive = [this] { return page.ready() && !moodSheet.shooting(); };
  h.drawAt = [this](int fps) { js(host::fpsCall(fps)); };
  h.followsPointer = [this] { return !moodSheet.shooting() && page.ready() && window.panel() && window.panel()->visible() && !window.drag(); };
  h.frame = [this] { return window.panel()->frame(); };
  h.look = [this](std::optional<Point> at) { js(at ? host::lookCall(at->x, at->y) : host::lookNullCall()); };
  h.agentMood = [this]() -> std::optional<std::string> {
    if (!follower.lastEvent()) return std::nullopt;
    return follower.mood();
  };
  h.agentHolds = [this](Date t) {
    if (!follower.lastEvent()) return false;
    double limit = quietLimit * pace();
    if (secondsBetween(*follower.lastEvent(), t) > limit) {
      follower.quiet();
      log("claude code quiet for " + std::to_string(static_cast<long long>(limit)) + " s");
      behaviour.nap();
    }
    return true;
  };
  h.agentLetGo = [this] { follower.quiet(); };
  h.attended = [this] { window.updatePolling(); };
  return h;
}

void Nestkin::tick() {
  // The window reports its own show and hide; this catches any change it could not see.
  window.updatePolling();
  follower.tick(now(), quietLimit * pace());
  Date t = now();
  // A task, a listening turn or an answer on screen keep the pet at its full rate (a pinned mood
  // counted when it was played).
  if (helper.asking() || voice.inTurn()) behaviour.attention();
  if (t < helper.answerUntil()) behaviour.attention(helper.answerUntil());
  // Otherwise calm may begin, or a settled idle pose slow down.
  behaviour.paceDrawing();
  if (moodSheet.shooting() || helper.asking()) return;
  behaviour.tick(t);
}

}  // namespace nk
