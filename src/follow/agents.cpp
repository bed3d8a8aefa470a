#include "follow/agents.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "base/files.h"
#include "base/json.h"

namespace nk {

namespace fs = std::filesystem;

namespace {

using Ordered = nlohmann::ordered_json;

// Text for a POSIX shell: single quotes, with each single quote closed, escaped and reopened.
std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// Inside double quotes a path holding " $ ` or \ must stay a path and never become a command.
std::string doubleQuoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '$' || c == '`' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

struct HookEvent {
  const char* name;
  const char* matcher;  // nullptr: the event has no matcher
};

// The events each agent's hooks are registered for: the ones the hook script knows.
std::vector<HookEvent> eventsOf(const std::string& agent) {
  if (agent == "codex") {
    return {{"SessionStart", nullptr}, {"UserPromptSubmit", nullptr}, {"PreToolUse", nullptr},
            {"PermissionRequest", nullptr}, {"Stop", nullptr}, {"SessionEnd", nullptr}};
  }
  return {{"SessionStart", nullptr}, {"BeforeAgent", nullptr}, {"BeforeTool", "*"},
          {"Notification", nullptr}, {"AfterAgent", nullptr}, {"SessionEnd", nullptr}};
}

bool hasCommand(const Ordered& groups, const std::string& command) {
  for (const auto& group : groups) {
    if (!group.is_object()) continue;
    auto hooks = group.find("hooks");
    if (hooks == group.end() || !hooks->is_array()) continue;
    for (const auto& h : *hooks) {
      if (h.is_object() && h.contains("command") && h["command"] == command) return true;
    }
  }
  return false;
}

std::string tilde(const fs::path& path) {
  const char* home = std::getenv("HOME");
  std::string p = path.string();
  if (home && *home) {
    std::string h = home;
    if (p.rfind(h + "/", 0) == 0) return "~" + p.substr(h.size());
  }
  return p;
}

}  // namespace

const std::vector<FollowedAgent>& followedAgents() {
  static const std::vector<FollowedAgent> agents = {
      {"claude", "claude code", "Claude Code", "claude"},
      {"codex", "codex", "Codex", "codex"},
      {"gemini", "gemini", "Gemini CLI", "gemini"},
  };
  return agents;
}

const FollowedAgent* followedAgent(const std::string& id) {
  for (const auto& a : followedAgents()) {
    if (a.id == id) return &a;
  }
  return nullptr;
}

bool agentInstalled(const FollowedAgent& agent, const fs::path& home, const std::string& path) {
  std::vector<fs::path> dirs = {home / ".local/bin", home / ".npm-global/bin", home / ".bun/bin",
                                home / ".volta/bin", "/usr/local/bin"};
  if (agent.id == "claude") dirs.push_back(home / ".claude/local");
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    if (!dir.empty() && dir.front() == '/') dirs.emplace_back(dir);
    start = end + 1;
  }
  for (const auto& dir : dirs) {
    fs::path file = dir / agent.cmd;
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::string hookCommand(const fs::path& script, const std::string& agent, const std::string& event) {
  return "sh " + shellQuoted(script.string()) + " --agent " + agent + " " + event;
}

std::string setupCommands(const FollowedAgent& agent, const fs::path& resources, const fs::path& program) {
  if (agent.id == "claude") {
    return "claude plugin marketplace add " + doubleQuoted((resources / "claude-plugin").string()) +
           "\nclaude plugin install nestkin-desktop@nestkin-desktop\n";
  }
  return shellQuoted(program.string()) + " --connect " + agent.id + "\n";
}

fs::path agentConfigDir(const FollowedAgent& agent, const fs::path& home) {
  if (agent.id == "codex") {
    const char* codexHome = std::getenv("CODEX_HOME");
    if (codexHome && *codexHome == '/') return codexHome;
    return home / ".codex";
  }
  const char* geminiHome = std::getenv("GEMINI_CLI_HOME");
  if (geminiHome && *geminiHome == '/') return fs::path(geminiHome) / ".gemini";
  return home / ".gemini";
}

namespace {

// The agent's settings file, read for a change: the JSON object (or an empty one when the file is
// missing or blank), or a message saying why it is left alone.
struct SettingsFile {
  fs::path file;
  std::string shown;
  bool existed = false;
  std::string before;
  Ordered doc = Ordered::object();
};

std::optional<std::string> readSettings(const FollowedAgent& agent, const fs::path& configDir, SettingsFile& out) {
  out.file = configDir / (agent.id == "codex" ? "hooks.json" : "settings.json");
  std::error_code ec;
  // A file kept elsewhere and linked here (a dotfiles folder) is changed where it really is.
  if (fs::is_symlink(out.file, ec)) {
    fs::path real = fs::canonical(out.file, ec);
    if (!ec) out.file = real;
  }
  out.shown = tilde(out.file);
  out.existed = fs::exists(out.file, ec);
  if (!out.existed) return std::nullopt;
  auto text = readFile(out.file, 16u << 20);
  if (!text) return "Could not read " + out.shown + ", so nothing was changed.";
  out.before = *text;
  if (out.before.find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;
  if (!parseJson(out.before)) {
    return out.shown + " is not plain JSON (comments, perhaps), so nothing was changed. Change the hooks by "
                       "hand, or tidy the file and run this again.";
  }
  out.doc = Ordered::parse(out.before, nullptr, false);
  if (!out.doc.is_object()) return out.shown + " does not hold a JSON object, so nothing was changed.";
  return std::nullopt;
}

// Keeps a copy of the file as it was (an earlier copy is never overwritten: the first one holds
// the file as the person had it), then writes the new one in one step. The backup's path, or a
// message saying why nothing was changed.
std::optional<std::string> writeSettings(const SettingsFile& settings, fs::path& backup) {
  if (!makePrivateFolder(settings.file.parent_path())) {
    return "Could not make the folder " + tilde(settings.file.parent_path()) + ".";
  }
  std::error_code ec;
  backup = settings.file;
  backup += ".nestkin-backup";
  for (int n = 1; settings.existed && fs::exists(backup, ec) && n < 1000; ++n) {
    backup = settings.file;
    backup += ".nestkin-backup." + std::to_string(n);
  }
  if (settings.existed && !writeFileAtomically(backup, settings.before)) {
    return "Could not keep a copy of " + settings.shown + ", so nothing was changed.";
  }
  if (!writeFileAtomically(settings.file, settings.doc.dump(2) + "\n")) {
    return "Could not write " + settings.shown + "; it is unchanged.";
  }
  return std::nullopt;
}

// Whether `command` is one hookCommand makes for `agent`, with the hook script in any folder.
bool isOurCommand(const Ordered& command, const std::string& agent) {
  if (!command.is_string()) return false;
  const std::string& c = command.get_ref<const std::string&>();
  const std::string script = "/mood-log.sh' --agent " + agent + " ";
  if (c.rfind("sh '", 0) != 0) return false;
  auto at = c.rfind(script);
  if (at == std::string::npos) return false;
  std::string event = c.substr(at + script.size());
  if (event.empty()) return false;
  for (char ch : event) {
    if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'))) return false;
  }
  return true;
}

}  // namespace

Connected connectAgent(const FollowedAgent& agent, const fs::path& script, const fs::path& configDir) {
  Connected out;
  if (agent.id != "codex" && agent.id != "gemini") {
    out.message = "Nothing to connect for " + agent.name + " this way.";
    return out;
  }
  SettingsFile settings;
  if (auto why = readSettings(agent, configDir, settings)) {
    out.message = *why;
    return out;
  }
  const std::string& shown = settings.shown;
  Ordered& doc = settings.doc;
  if (!doc.contains("hooks")) doc["hooks"] = Ordered::object();
  Ordered& hooks = doc["hooks"];
  if (!hooks.is_object()) {
    out.message = "The \"hooks\" in " + shown + " are not a JSON object, so nothing was changed.";
    return out;
  }
  for (const auto& event : eventsOf(agent.id)) {
    if (!hooks.contains(event.name)) hooks[event.name] = Ordered::array();
    if (!hooks[event.name].is_array()) {
      out.message = std::string("The \"") + event.name + "\" hooks in " + shown +
                    " are not a JSON list, so nothing was changed.";
      return out;
    }
  }
  for (const auto& event : eventsOf(agent.id)) {
    std::string command = hookCommand(script, agent.id, event.name);
    Ordered& groups = hooks[event.name];
    if (hasCommand(groups, command)) continue;
    Ordered hook = {{"type", "command"}, {"command", command}};
    if (agent.id == "gemini") {
      hook["name"] = "nestkin";
      hook["timeout"] = 10000;  // milliseconds
    } else {
      hook["timeout"] = 10;  // seconds
    }
    Ordered group = Ordered::object();
    if (event.matcher) group["matcher"] = event.matcher;
    group["hooks"] = Ordered::array({hook});
    groups.push_back(group);
    out.changed = true;
  }
  if (!out.changed) {
    out.ok = true;
    out.message = agent.name + " was already connected: " + shown + " has Nestkin's hooks.";
    return out;
  }
  fs::path backup;
  if (auto why = writeSettings(settings, backup)) {
    out.message = *why;
    out.changed = false;
    return out;
  }
  out.ok = true;
  out.message = agent.name + " is connected: Nestkin's hooks were added to " + shown + ".";
  if (settings.existed) out.message += " The file as it was is kept in " + tilde(backup) + ".";
  if (agent.id == "codex") {
    out.message += "\nCodex runs a new hook only once you trust it: start Codex, type /hooks and trust Nestkin's.";
  } else {
    out.message += "\nStart a new Gemini CLI session to use them.";
  }
  return out;
}

Connected disconnectAgent(const FollowedAgent& agent, const fs::path& configDir) {
  Connected out;
  if (agent.id != "codex" && agent.id != "gemini") {
    out.message = "Nothing to disconnect for " + agent.name + " this way.";
    return out;
  }
  SettingsFile settings;
  if (auto why = readSettings(agent, configDir, settings)) {
    out.message = *why;
    return out;
  }
  Ordered& doc = settings.doc;
  auto hooks = doc.find("hooks");
  if (hooks != doc.end() && hooks->is_object()) {
    for (auto event = hooks->begin(); event != hooks->end();) {
      bool touched = false;
      if (event->is_array()) {
        Ordered kept = Ordered::array();
        for (const auto& group : *event) {
          auto inner = group.is_object() ? group.find("hooks") : group.end();
          if (!group.is_object() || inner == group.end() || !inner->is_array()) {
            kept.push_back(group);
            continue;
          }
          Ordered keptHooks = Ordered::array();
          for (const auto& h : *inner) {
            if (h.is_object() && h.contains("command") && isOurCommand(h["command"], agent.id)) touched = true;
            else keptHooks.push_back(h);
          }
          // A group that held only the pet's hooks goes with them; the person's stay as they were.
          if (keptHooks.empty() && !inner->empty()) continue;
          Ordered g = group;
          g["hooks"] = keptHooks;
          kept.push_back(g);
        }
        if (touched) {
          out.changed = true;
          *event = kept;
        }
      }
      if (touched && event->empty()) event = hooks->erase(event);
      else ++event;
    }
    if (out.changed && hooks->empty()) doc.erase("hooks");
  }
  if (!out.changed) {
    out.ok = true;
    out.message = agent.name + " was not connected: " + (settings.existed ? settings.shown + " has none of Nestkin's hooks."
                                                                          : settings.shown + " does not exist.");
    return out;
  }
  fs::path backup;
  if (auto why = writeSettings(settings, backup)) {
    out.message = *why;
    out.changed = false;
    return out;
  }
  out.ok = true;
  out.message = agent.name + " is disconnected: Nestkin's hooks were taken out of " + settings.shown +
                ". The file as it was is kept in " + tilde(backup) + ".";
  return out;
}

std::string claudeDisconnectCommands() {
  return "claude plugin uninstall nestkin-desktop@nestkin-desktop\nclaude plugin marketplace remove nestkin-desktop\n";
}

}  // namespace nk
