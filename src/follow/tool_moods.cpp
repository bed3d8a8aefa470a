#include "follow/tool_moods.h"

#include <vector>

namespace nk {

namespace {

// The last path component of a path, as a file URL would give it.
std::string fileName(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  auto slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// The file a tool works on, as its input names it; Gemini CLI calls the key "absolute_path" or
// "file_path", notebooks use "notebook_path".
std::string fileOf(const Json& input) {
  for (const char* key : {"file_path", "notebook_path", "absolute_path"}) {
    auto it = input.find(key);
    if (it != input.end() && it->is_string()) return fileName(it->get<std::string>());
  }
  return "a file";
}

bool oneOf(const std::string& name, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (name == n) return true;
  }
  return false;
}

}  // namespace

ToolStep toolStep(const std::string& name, const Json& input) {
  // Claude Code's names first on each row, then Gemini CLI's, then Codex's.
  if (oneOf(name, {"Read", "NotebookRead", "read_file", "read_many_files"}))
    return {"search", "Reading " + fileOf(input) + "\u2026"};
  if (oneOf(name, {"Glob", "Grep", "LS", "glob", "grep_search", "search_file_content", "list_directory"}))
    return {"search", "Looking through your files\u2026"};
  if (oneOf(name, {"WebSearch", "google_web_search", "web_search"})) return {"search", "Searching the web\u2026"};
  if (oneOf(name, {"WebFetch", "web_fetch"})) return {"fetch", "Fetching a page\u2026"};
  if (oneOf(name, {"Edit", "MultiEdit", "Write", "NotebookEdit", "write_file", "replace"}))
    return {"walk", "Writing " + fileOf(input) + "\u2026"};
  if (name == "apply_patch") return {"walk", "Writing files\u2026"};
  if (oneOf(name, {"Bash", "run_shell_command", "shell", "local_shell", "exec_command"}))
    return {"walk", "Running a command\u2026"};
  if (oneOf(name, {"TodoWrite", "write_todos", "update_plan"})) return {"think", "Making a plan\u2026"};
  if (name == "ToolSearch") return {"think", "Thinking\u2026"};
  if (oneOf(name, {"Task", "Agent"})) return {"walk", "Getting some help with that\u2026"};
  // The agent waits for the person's answer: the pet listens with them.
  if (oneOf(name, {"AskUserQuestion", "ask_user"})) return {"listen", "Asking you something\u2026"};
  // MCP tools reach into another app: "mcp__github__create_issue" (Claude Code, Codex) or
  // "mcp_github_create_issue" (Gemini CLI); the app is the second piece between underscores.
  if (name.rfind("mcp_", 0) == 0) {
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : name) {
      if (c == '_') {
        if (!piece.empty()) pieces.push_back(piece);
        piece.clear();
      } else {
        piece += c;
      }
    }
    if (!piece.empty()) pieces.push_back(piece);
    return {"fetch", "Checking " + (pieces.size() >= 2 ? pieces[1] : std::string("your apps")) + "\u2026"};
  }
  return {"walk", "Working on it\u2026"};
}

}  // namespace nk
