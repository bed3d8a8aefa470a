#include "follow/agents.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "app/files.h"
#include "app/json.h"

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

Connected connectAgent(const FollowedAgent& agent, const fs::path& script, const fs::path& configDir) {
  Connected out;
  if (agent.id != "codex" && agent.id != "gemini") {
    out.message = "Nothing to connect for " + agent.name + " this way.";
    return out;
  }
  fs::path file = configDir / (agent.id == "codex" ? "hooks.json" : "settings.json");
  std::error_code ec;
  // A file kept elsewhere and linked here (a dotfiles folder) is changed where it really is.
  if (fs::is_symlink(file, ec)) {
    fs::path real = fs::canonical(file, ec);
    if (!ec) file = real;
  }
  const std::string shown = tilde(file);

  Ordered doc = Ordered::object();
  bool existed = fs::exists(file, ec);
  std::string before;
  if (existed) {
    auto text = readFile(file, 16u << 20);
    if (!text) {
      out.message = "Could not read " + shown + ", so nothing was changed.";
      return out;
    }
    before = *text;
    bool blank = before.find_first_not_of(" \t\r\n") == std::string::npos;
    if (!blank) {
      if (!parseJson(before)) {
        out.message = shown + " is not plain JSON (comments, perhaps), so nothing was changed. Add the hooks by "
                      "hand, or tidy the file and run this again.";
        return out;
      }
      doc = Ordered::parse(before, nullptr, false);
      if (!doc.is_object()) {
        out.message = shown + " does not hold a JSON object, so nothing was changed.";
        return out;
      }
    }
  }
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
  if (!makePrivateFolder(file.parent_path())) {
    out.message = "Could not make the folder " + tilde(file.parent_path()) + ".";
    out.changed = false;
    return out;
  }
  // An earlier copy is never overwritten: the first one holds the file as the person had it.
  fs::path backup = file;
  backup += ".nestkin-backup";
  for (int n = 1; existed && fs::exists(backup, ec) && n < 1000; ++n) {
    backup = file;
    backup += ".nestkin-backup." + std::to_string(n);
  }
  if (existed && !writeFileAtomically(backup, before)) {
    out.message = "Could not keep a copy of " + shown + ", so nothing was changed.";
    out.changed = false;
    return out;
  }
  if (!writeFileAtomically(file, doc.dump(2) + "\n")) {
    out.message = "Could not write " + shown + "; it is unchanged.";
    out.changed = false;
    return out;
  }
  out.ok = true;
  out.message = agent.name + " is connected: Nestkin's hooks were added to " + shown + ".";
  if (existed) out.message += " The file as it was is kept in " + tilde(backup) + ".";
  if (agent.id == "codex") {
    out.message += "\nCodex runs a new hook only once you trust it: start Codex, type /hooks and trust Nestkin's.";
  } else {
    out.message += "\nStart a new Gemini CLI session to use them.";
  }
  return out;
}

}  // namespace nk
