// Hook events of Claude Code, Codex and Gemini CLI to moods and sessions, the switch for following
// along, the "waiting for you" bubble and the setup commands.
#include <algorithm>

#include "app/globals.h"
#include "base/log.h"
#include "app/nestkin.h"
#include "follow/agents.h"
#include "follow/tool_moods.h"
#include "stage/host_calls.h"

namespace nk {

namespace {

// Event and tool names come from outside; a control character must not break the log's
// one-entry-per-line shape.
std::string printable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) out += "\xEF\xBF\xBD";
    else out += static_cast<char>(c);
  }
  return out;
}

std::string stringField(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

void Nestkin::hook(const Json& event) {
  if (!event.is_object()) return;
  // Lines without an agent come from Claude Code's plugin as it was before it named one.
  const FollowedAgent* agent = followedAgent("claude");
  auto agentField = event.find("agent");
  if (agentField != event.end()) {
    if (!agentField->is_string() || !(agent = followedAgent(agentField->get<std::string>()))) return;
  }
  std::string tool;
  if (auto t = event.find("tool"); t != event.end() && t->is_string()) tool = t->get<std::string>();
  std::string wanted;
  auto moodField = event.find("mood");
  if (moodField != event.end()) {
    if (!moodField->is_string()) return;
    wanted = moodField->get<std::string>();
  } else if (agentField != event.end()) {
    // A tool event: the hook passes the tool's name and the pet's one tool table decides.
    wanted = toolStep(tool, Json::object()).mood;
  }
  if (std::find(moodIds.begin(), moodIds.end(), wanted) == moodIds.end()) return;

  std::string name = "?";
  if (auto e = event.find("event"); e != event.end() && e->is_string()) name = printable(e->get<std::string>());
  log(agent->logName + " " + name + (tool.empty() ? "" : " " + printable(tool)) + " -> " + wanted);

  std::string id = stringField(event, "session");
  std::string folder = stringField(event, "cwd");
  long pid = 0;
  if (auto p = event.find("pid"); p != event.end() && p->is_number_integer()) pid = p->get<long>();
  const Session* self = sessions.note(agent->id, id, folder, pid, wanted, now());

  behaviour.agentEvent();

  // A session waiting for the person outranks every other: while one waits, the events of the
  // others are only noted.
  const Session* urgent = sessions.mostUrgent();
  if (urgent && urgent != self) {
    lastHook = now();
    std::string shown = urgent->mood == "done" || urgent->mood == "hello" ? "listen" : urgent->mood;
    if (urgent->state == SessionState::waiting || wanted == "sleep") {
      claudeMood = shown;
      behaviour.want(shown);
      showWaiting();
      return;
    }
  }

  if (wanted == "sleep") {
    lastHook.reset();
    behaviour.nap();
    showWaiting();
    return;
  }
  lastHook = now();
  if (wanted == "done" || wanted == "hello") {
    claudeMood = "listen";
    behaviour.want(wanted, std::make_pair(std::string("listen"), 3.6));
  } else {
    claudeMood = wanted;
    behaviour.want(wanted);
  }
  showWaiting();
}

void Nestkin::showWaiting() {
  const Session* urgent = sessions.mostUrgent();
  if (urgent && urgent->state == SessionState::waiting) {
    std::pair<std::string, std::string> key{urgent->agent, urgent->id};
    if (sessions.bubble == key) return;
    sessions.bubble = key;
    log("bubble: " + printable(waitingText(*urgent)));
    // Up to a day: it goes when the session moves on.
    js(host::sayCall(waitingText(*urgent), 86400000, "Show me", "waiting"));
    return;
  }
  if (sessions.bubble) {
    sessions.bubble.reset();
    log("bubble: no session waits");
    js(host::hushCall());
  }
}

void Nestkin::followTick() {
  // A waiting session lasts as long as its agent; an hour at the most.
  sessions.expire(now(), quietLimit * pace(), 3600.0);
  if (sessions.bubble) {
    const Session* s = sessions.find(sessions.bubble->first, sessions.bubble->second);
    if (!s || s->state != SessionState::waiting || s != sessions.mostUrgent()) showWaiting();
  }
}

void Nestkin::raiseWaiting() {
  if (!sessions.bubble) return;
  auto key = *sessions.bubble;
  if (raiseSession(key.first, key.second)) return;
  // The bubble went with the click; it stays until the session moves on.
  sessions.bubble.reset();
  showWaiting();
}

bool Nestkin::raiseSession(const std::string& agent, const std::string& id) {
  const Session* s = sessions.find(agent, id);
  if (!s) return false;
  std::string who = followedAgent(agent) ? followedAgent(agent)->logName : agent;
  if (s->pid <= 1) {
    log("session window: " + who + " named no process");
    return false;
  }
  for (long pid : lineage(s->pid)) {
    if (auto window = platform.desktop().windowOfProcess(pid)) {
      platform.desktop().activate(*window);
      log("session window: raised the window of process " + std::to_string(pid) + " for " + who);
      return true;
    }
  }
  log("session window: no window found for " + who + " (process " + std::to_string(s->pid) +
      "); this desktop may not let the pet bring windows forward");
  return false;
}

void Nestkin::toggleClaude() {
  bool on = !reactToClaude();
  defaults.set(key::reactToClaude, on);
  if (on) return;
  lastHook.reset();
  behaviour.settle(now());
}

void Nestkin::copySetup() { copySetupFor("claude"); }

void Nestkin::copySetupFor(const std::string& id) {
  const FollowedAgent* agent = followedAgent(id);
  if (!agent) return;
  std::error_code ec;
  auto resources = std::filesystem::absolute(globals().resources, ec);
  if (ec) resources = globals().resources;
  // The program as it lies on disk now, so the commands run this very copy.
  auto program = std::filesystem::canonical("/proc/self/exe", ec);
  if (ec) program = "nestkin";
  platform.desktop().setClipboard(setupCommands(*agent, resources, program));
}

}  // namespace nk
