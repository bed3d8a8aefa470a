// Claude Code hook events to moods, the switch for following along, and the plugin's setup text.
#include <algorithm>

#include "app/globals.h"
#include "app/log.h"
#include "app/nestkin.h"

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

}  // namespace

void Nestkin::hook(const Json& event) {
  if (!event.is_object()) return;
  auto moodField = event.find("mood");
  if (moodField == event.end() || !moodField->is_string()) return;
  const std::string wanted = moodField->get<std::string>();
  if (std::find(moodIds.begin(), moodIds.end(), wanted) == moodIds.end()) return;

  std::string name = "?";
  if (auto e = event.find("event"); e != event.end() && e->is_string()) name = printable(e->get<std::string>());
  std::string tool;
  if (auto t = event.find("tool"); t != event.end() && t->is_string() && !t->get_ref<const std::string&>().empty())
    tool = " " + printable(t->get<std::string>());
  log("claude code " + name + tool + " -> " + wanted);

  attention();
  // The agent's mood overrides any pin, idle activity or nap.
  pinnedUntil.reset();
  activityEnds.reset();
  napEnds.reset();

  if (wanted == "sleep") {
    lastHook.reset();
    nap();
    return;
  }
  lastHook = now();
  if (wanted == "done" || wanted == "hello") {
    claudeMood = "listen";
    want(wanted, std::make_pair(std::string("listen"), 3.6));
  } else {
    claudeMood = wanted;
    want(wanted);
  }
}

void Nestkin::toggleClaude() {
  bool on = !reactToClaude();
  defaults.set("reactToClaude", on);
  if (on) return;
  lastHook.reset();
  settle(now());
}

void Nestkin::copySetup() {
  std::error_code ec;
  auto folder = std::filesystem::absolute(globals().resources / "claude-plugin", ec);
  if (ec) folder = globals().resources / "claude-plugin";
  // The user pastes this into a shell: inside the double quotes, a path holding " $ ` or \ must
  // stay a path and never become part of a command.
  std::string quoted;
  for (char c : folder.string()) {
    if (c == '"' || c == '$' || c == '`' || c == '\\') quoted += '\\';
    quoted += c;
  }
  platform.desktop().setClipboard("claude plugin marketplace add \"" + quoted +
                                  "\"\nclaude plugin install nestkin-desktop@nestkin-desktop\n");
}

}  // namespace nk
