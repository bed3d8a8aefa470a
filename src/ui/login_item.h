#pragma once
// Starting at login: an XDG autostart entry, $XDG_CONFIG_HOME/autostart/nestkin.desktop. The file
// itself is the state, so a change made behind the program's back shows at the next opening.
#include <filesystem>
#include <string>

namespace nk {

// Where the entry lives for this user.
std::filesystem::path autostartFile();

// True when the entry is there and not switched off inside (Hidden=true, or GNOME's
// X-GNOME-Autostart-enabled=false), the way session managers read it.
bool startsAtLogin(const std::filesystem::path& file);

// The entry's text for the program at `program`.
std::string autostartEntry(const std::filesystem::path& program);

// Writes the entry (atomically) or removes it. False when that failed.
bool setStartAtLogin(const std::filesystem::path& file, bool on, const std::filesystem::path& program);

}  // namespace nk
