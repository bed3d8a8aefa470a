#include "helper/secrets.h"

#include <string_view>
#include <system_error>

namespace nk {

namespace fs = std::filesystem;

const std::vector<SecretPlace>& secretPlaces() {
  static const std::vector<SecretPlace> places = {
      {".ssh", true},
      {".gnupg", true},
      {".password-store", true},
      {".local/share/keyrings", true},
      {".mozilla", true},
      {".config/google-chrome", true},
      {".config/chromium", true},
      {".config/gh", true},
      {".kube", true},
      {".aws", true},
      {".docker/config.json", false},
      {".git-credentials", false},
      {".netrc", false},
      {".claude", true},
      {".codex/auth.json", false},
      {".gemini", true},
      // Shell and interpreter histories: typed passwords and tokens end up in them.
      {".bash_history", false},
      {".zsh_history", false},
      {".zhistory", false},
      {".histfile", false},
      {".local/share/fish/fish_history", false},
      {".python_history", false},
      {".node_repl_history", false},
      {".psql_history", false},
      {".mysql_history", false},
      {".sqlite_history", false},
  };
  return places;
}

std::vector<std::string> claudePrivatePatterns(const std::vector<fs::path>& ownFolders) {
  std::vector<std::string> out;
  for (const auto& place : secretPlaces()) out.push_back(std::string("~/") + place.path + (place.folder ? "/**" : ""));
  // Nothing in ~/.config is the agent's business (this program's settings are there too).
  out.push_back("~/.config/**");
  // An absolute path takes a second slash in Claude Code's rules.
  for (const auto& folder : ownFolders) out.push_back("/" + folder.string() + "/**");
  return out;
}

namespace {

std::string tomlString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) continue;  // no such path is worth keeping
    out += c;
  }
  return out + "\"";
}

// A regular expression (JavaScript) matching `text` literally.
std::string regexLiteral(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::string_view(".*+?^${}()|[]\\/").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::string codexFilesystem(bool canEdit, const std::vector<fs::path>& ownFolders) {
  std::string t = "{\":root\"=\"read\", \":project_roots\"={\".\"=" + std::string(canEdit ? "\"write\"" : "\"read\"") + "}";
  for (const auto& place : secretPlaces()) t += ", " + tomlString(std::string("~/") + place.path) + "=\"none\"";
  for (const auto& folder : ownFolders) t += ", " + tomlString(folder.string()) + "=\"none\"";
  return t + "}";
}

std::string geminiPolicy(const std::vector<fs::path>& ownFolders) {
  // A place is named when it stands as a path of its own in the arguments: absolute, under ~,
  // or relative to the home folder.
  std::string names;
  for (const auto& place : secretPlaces()) names += (names.empty() ? "" : "|") + regexLiteral(place.path);
  std::string pattern = "(?:^|[^A-Za-z0-9_.-])(?:" + names + ")(?:[/\"'\\s]|$)";
  for (const auto& folder : ownFolders) pattern += "|" + regexLiteral(folder.string());
  std::string policy =
      "# The user's secrets and this program's own files stay out of every tool's reach.\n"
      "[[rule]]\n"
      "toolName = [\"read_file\", \"read_many_files\", \"write_file\", \"replace\", \"edit\", \"glob\", "
      "\"grep_search\", \"search_file_content\", \"list_directory\", \"run_shell_command\"]\n"
      "argsPattern = " +
      tomlString(pattern) +
      "\n"
      "decision = \"deny\"\n"
      "priority = 999\n";
  return policy;
}

std::vector<std::string> secretsWithin(const fs::path& folder, const fs::path& home) {
  std::vector<std::string> out;
  fs::path f = folder.lexically_normal();
  fs::path h = home.lexically_normal();
  auto text = [](const fs::path& p) {
    std::string s = p.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
  };
  std::string fs_ = text(f), hs = text(h);
  bool aboveHome = fs_ == "/" || hs == fs_ || hs.rfind(fs_ + "/", 0) == 0;
  for (const auto& place : secretPlaces()) {
    std::string full = hs + "/" + place.path;
    std::error_code ec;
    // The place is in the folder, is the folder, or holds it.
    bool related = full == fs_ || full.rfind(fs_ + "/", 0) == 0 || fs_.rfind(full + "/", 0) == 0;
    if (aboveHome || related) {
      if (fs::exists(fs::symlink_status(full, ec))) out.push_back(place.path);
    }
  }
  return out;
}

}  // namespace nk
