#pragma once
// The diagnostic log "desktop.log": a bounded plain-text diary for the user to send along.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/types.h"

namespace nk {

// Where lines go and whose clock stamps them: the process entry names the file once its folders
// are known, and the application object lends its loop's clock (a test's virtual one) while it
// lives. With no file nothing is written; with no clock the system's is used.
void setLogFile(std::filesystem::path file);
void setLogClock(std::function<Date()> now);

// The longest message a line keeps, in bytes; a longer one is cut (at a character boundary)
// and ends in "…". Messages carry outside values (tool names, page errors), and the file is
// rewritten on every line, so its size must not be theirs to choose.
inline constexpr std::size_t maxLogMessage = 1000;

// Appends one line ("<ISO 8601 UTC stamp> <message>") and keeps at most 300 older lines.
// Never fails outwardly.
void log(const std::string& message);

// The message as the log keeps it: cut to `maxLogMessage` bytes.
std::string boundedLogMessage(const std::string& message);

// A text from outside (an agent's output, a pet's name or message, a path) made fit for one log
// line: valid UTF-8, with control characters, line breaks and the Unicode line and paragraph
// separators turned into spaces, so it can neither split the line nor forge another.
std::string logValue(std::string_view text);

// 2025-03-01T08:15:30Z
std::string iso8601(Date d);

}  // namespace nk
