#pragma once
// The diagnostic log "desktop.log": a bounded plain-text diary for the user to send along.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace nk {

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
