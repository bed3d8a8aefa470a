// Hook events of Claude Code, Codex and Gemini CLI to moods and sessions, the "waiting for you"
// bubble and the setup commands.
#include "follow/follower.h"

#include <algorithm>
#include <cmath>

#include "app/globals.h"
#include "base/log.h"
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

Follower::Follower(platform::Desktop& desktop, std::filesystem::path resources, FollowerHooks hooks)
    : desktop_(desktop), resources_(std::move(resources)), hooks_(std::move(hooks)) {}

void Follower::hook(const Json& event, Date now) {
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
  const Session* self = sessions_.note(agent->id, id, folder, pid, wanted, now);

  hooks_.tookOver();

  // A session waiting for the person outranks every other: while one waits, the events of the
  // others are only noted.
  const Session* urgent = sessions_.mostUrgent();
  if (urgent && urgent != self) {
    lastEvent_ = now;
    std::string shown = urgent->mood == "done" || urgent->mood == "hello" ? "listen" : urgent->mood;
    if (urgent->state == SessionState::waiting || wanted == "sleep") {
      mood_ = shown;
      hooks_.want(shown, std::nullopt);
      showWaiting();
      return;
    }
  }

  if (wanted == "sleep") {
    lastEvent_.reset();
    hooks_.nap();
    showWaiting();
    return;
  }
  lastEvent_ = now;
  if (wanted == "done" || wanted == "hello") {
    mood_ = "listen";
    hooks_.want(wanted, std::make_pair(std::string("listen"), 3.6));
  } else {
    mood_ = wanted;
    hooks_.want(wanted, std::nullopt);
  }
  showWaiting();
}

void Follower::backlog(const Json& last, Date now, double quiet) {
  auto at = last.find("at");
  if (at == last.end() || !at->is_number()) return;
  double age = secondsSince1970(now) - at->get<double>();
  if (!(std::fabs(age) < quiet)) return;
  auto mood = last.find("mood");
  if (mood != last.end() && mood->is_string() && mood->get_ref<const std::string&>() == "sleep") return;
  hook(last, now);
}

void Follower::showWaiting() {
  const Session* urgent = sessions_.mostUrgent();
  if (urgent && urgent->state == SessionState::waiting) {
    std::pair<std::string, std::string> key{urgent->agent, urgent->id};
    if (sessions_.bubble == key) return;
    sessions_.bubble = key;
    log("bubble: " + printable(waitingText(*urgent)));
    // Up to a day: it goes when the session moves on.
    hooks_.page(host::sayCall(waitingText(*urgent), 86400000, "Show me", "waiting"));
    return;
  }
  if (sessions_.bubble) {
    sessions_.bubble.reset();
    log("bubble: no session waits");
    hooks_.page(host::hushCall());
  }
}

void Follower::tick(Date now, double quiet) {
  // A waiting session lasts as long as its agent; an hour at the most.
  sessions_.expire(now, quiet, 3600.0);
  if (sessions_.bubble) {
    const Session* s = sessions_.find(sessions_.bubble->first, sessions_.bubble->second);
    if (!s || s->state != SessionState::waiting || s != sessions_.mostUrgent()) showWaiting();
  }
}

void Follower::raiseWaiting() {
  if (!sessions_.bubble) return;
  auto key = *sessions_.bubble;
  if (raiseSession(key.first, key.second)) return;
  // The bubble went with the click; it stays until the session moves on.
  sessions_.bubble.reset();
  showWaiting();
}

bool Follower::raiseSession(const std::string& agent, const std::string& id) {
  const Session* s = sessions_.find(agent, id);
  if (!s) return false;
  std::string who = followedAgent(agent) ? followedAgent(agent)->logName : agent;
  if (s->pid <= 1) {
    log("session window: " + who + " named no process");
    return false;
  }
  for (long pid : lineage(s->pid)) {
    if (auto window = desktop_.windowOfProcess(pid)) {
      desktop_.activate(*window);
      log("session window: raised the window of process " + std::to_string(pid) + " for " + who);
      return true;
    }
  }
  log("session window: no window found for " + who + " (process " + std::to_string(s->pid) +
      "); this desktop may not let the pet bring windows forward");
  return false;
}

void Follower::copySetup(const std::string& id) {
  const FollowedAgent* agent = followedAgent(id);
  if (!agent) return;
  std::error_code ec;
  auto resources = std::filesystem::absolute(resources_, ec);
  if (ec) resources = resources_;
  // The program as it lies on disk now, so the commands run this very copy.
  auto program = std::filesystem::canonical("/proc/self/exe", ec);
  if (ec) program = "nestkin";
  desktop_.setClipboard(setupCommands(*agent, resources, program));
}

}  // namespace nk
