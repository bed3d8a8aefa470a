#include "ui/login_item.h"

#include <sstream>

#include "base/files.h"
#include "app/globals.h"
#include "base/text.h"

namespace nk {

namespace fs = std::filesystem;

namespace {

// One argument of an Exec key: always quoted, with the characters the desktop entry format
// reserves inside quotes escaped, then escaped again as a string value; "%" is doubled so no
// field code can appear. The program's path can then hold spaces, quotes or "$" safely.
std::string execArgument(const std::string& arg) {
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string out;
  for (char c : quoted) {
    if (c == '\\') out += "\\\\";
    else if (c == '%') out += "%%";
    else out += c;
  }
  return out;
}

}  // namespace

fs::path autostartFile() { return globals().configDir.parent_path() / "autostart" / "nestkin.desktop"; }

bool startsAtLogin(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return false;
  auto text = readFile(file);
  if (!text) return false;
  std::istringstream in(*text);
  bool inEntry = false;
  for (std::string line; std::getline(in, line);) {
    line = trimmed(line);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (!inEntry) continue;
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = trimmed(line.substr(0, eq));
    std::string value = trimmed(line.substr(eq + 1));
    if (key == "Hidden" && value == "true") return false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
  }
  return true;
}

std::string autostartEntry(const fs::path& program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Nestkin\n"
         "Comment=A small animated pet for your desktop\n"
         "Exec=" +
         execArgument(program.string()) +
         "\n"
         "Icon=nestkin\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool setStartAtLogin(const fs::path& file, bool on, const fs::path& program) {
  std::error_code ec;
  if (!on) {
    fs::remove(file, ec);
    return !ec;
  }
  if (!makePrivateFolder(file.parent_path())) return false;
  return writeFileAtomically(file, autostartEntry(program));
}

}  // namespace nk
