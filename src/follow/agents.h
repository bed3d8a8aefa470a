#pragma once
// The agents whose sessions the pet follows through their hooks, and how each one is connected.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nk {

struct FollowedAgent {
  std::string id;       // the "agent" of a hook line and the argument of --setup
  std::string logName;  // how the diagnostic log names its events
  std::string name;     // how the pet and the menu name it
  std::string cmd;      // its executable
};

// Claude Code, Codex and Gemini CLI, in that order.
const std::vector<FollowedAgent>& followedAgents();
const FollowedAgent* followedAgent(const std::string& id);

// Whether the agent's executable is on `path` (a PATH value) or in the usual per-user places:
// a quick look for the menu, without asking a login shell.
bool agentInstalled(const FollowedAgent& agent, const std::filesystem::path& home, const std::string& path);

// The shell commands, one a line, that connect `agent`: what --setup prints and the menu copies.
// `resources` holds the hook script and the Claude Code plugin; `program` is this program.
std::string setupCommands(const FollowedAgent& agent, const std::filesystem::path& resources,
                          const std::filesystem::path& program);

// The hook command an agent runs for one of its events.
std::string hookCommand(const std::filesystem::path& script, const std::string& agent, const std::string& event);

// Adds the pet's hooks for Codex (to `configDir`/hooks.json) or Gemini CLI (to
// `configDir`/settings.json), keeping everything already there. Hooks that are there already are
// not added again; a file that changes is first copied to "<name>.nestkin-backup". A file that
// is not plain JSON, or whose hooks have another shape, is left alone and the answer says why.
struct Connected {
  bool ok = false;
  bool changed = false;
  std::string message;  // one or two sentences for the person who ran the command
};
Connected connectAgent(const FollowedAgent& agent, const std::filesystem::path& script,
                       const std::filesystem::path& configDir);

// Takes out of the same file exactly the hooks connectAgent adds (a command running the hook
// script for this agent, wherever the script lies), and the lists and the "hooks" object it
// made that are left empty; everything else stays. A file that changes is first copied as
// connectAgent does; a file that is missing or holds none of the pet's hooks is left alone.
Connected disconnectAgent(const FollowedAgent& agent, const std::filesystem::path& configDir);

// The shell commands, one a line, that take Claude Code's plugin out again.
std::string claudeDisconnectCommands();

// Where the agent keeps the file connectAgent changes: $CODEX_HOME or ~/.codex, ~/.gemini.
std::filesystem::path agentConfigDir(const FollowedAgent& agent, const std::filesystem::path& home);

}  // namespace nk
