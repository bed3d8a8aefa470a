#pragma once
// Reading the hook log, mood.log: one JSON object per LF-terminated line, read by offset.
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "base/json.h"

namespace nk {

class Nestkin;

// The longest line the reader holds. A line that grows past it without its LF is skipped up to
// its LF, so a writer that never ends its line cannot make every check re-read a growing tail.
// Real hook lines are well under a kilobyte.
inline constexpr std::size_t maxHookLine = 1024 * 1024;

// The object a line holds (invalid UTF-8 repaired), or nothing for an empty line, a line that is
// not JSON, or JSON whose top level is not an object.
std::optional<Json> hookObject(std::string_view line);

// How much one call reads at most, so that a flood of lines cannot hold the main loop: the rest
// waits for the next call.
struct HookBudget {
  std::size_t lines = 200;
  std::size_t bytes = 1024 * 1024;
};

// Hands each complete line appended since `logOffset` (without its LF) to `each`, in file order,
// and moves `logOffset` past it, within the budget. An unfinished last line waits for a later
// call. True when complete lines may be left for another call.
bool readHookBytes(Nestkin& app, const std::function<void(std::string_view)>& each, HookBudget budget = {});

}  // namespace nk
