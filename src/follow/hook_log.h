#pragma once
// Reading the hook log, mood.log: one JSON object per LF-terminated line, read by offset. The
// agents' hooks append to it; the pet reads the new complete lines when the file changes (or four
// times a second where it cannot be watched) and never writes it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "follow/hook_watch.h"
#include "platform/backend.h"

namespace nk {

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

// What the reader needs from the rest of the program.
struct HookLogHooks {
  std::function<bool()> paused;  // while true nothing is read: the lines wait (a mood sheet is being shot)
  // Whether the lines read now are acted on (they are consumed either way); asked once per check
  // that finds any.
  std::function<bool()> wanted;
  std::function<void(const Json& event)> event;  // one line's object, in file order
};

class HookLog {
 public:
  HookLog(platform::Backend& platform, std::filesystem::path file, HookLogHooks hooks);
  HookLog(const HookLog&) = delete;
  HookLog& operator=(const HookLog&) = delete;

  // Starts watching the file, then consumes the backlog without reading it line by line (the file
  // may have grown for months): the last line's object, which alone can still matter, or nothing
  // (nor while paused).
  std::optional<Json> start();
  // Reads what is new and hands each object to the `event` hook when `wanted`. A flood is read a
  // slice per turn of the main loop, at once but after whatever else waits (a quit, a redraw).
  void check();

  // Hands each complete line appended since the offset (without its LF) to `each`, in file order,
  // and moves the offset past it, within the budget. An unfinished last line waits for a later
  // call. True when complete lines may be left for another call.
  bool read(const std::function<void(std::string_view)>& each, HookBudget budget = {});
  // Every object in the new complete lines, however many calls of `read` that takes.
  std::vector<Json> readAll();

  std::uint64_t offset() const { return offset_; }
  // True while the platform tells of changes; false while the file is looked at on a timer.
  bool watching() const { return watch_.watching(); }

 private:
  platform::Loop& loop_;
  std::filesystem::path file_;
  HookLogHooks hooks_;
  std::uint64_t offset_ = 0;
  bool skipping_ = false;    // dropping an over-long line up to its LF
  bool catchingUp_ = false;  // a further slice of a flood is already asked for
  HookWatch watch_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace nk
