#pragma once
// The diagnostic log "desktop.log": a bounded plain-text diary for the user to send along.
#include <string>

#include "platform/types.h"

namespace nk {

// Appends one line ("<ISO 8601 UTC stamp> <message>") and keeps at most 300 older lines.
// Never fails outwardly.
void log(const std::string& message);

// 2025-03-01T08:15:30Z
std::string iso8601(Date d);

}  // namespace nk
