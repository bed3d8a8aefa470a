#pragma once
// The moods waiting to be shown: which request a new one replaces, and how many may wait. Pure
// logic; the behaviour object decides when the head is shown.
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace nk {

struct QueueEntry {
  std::string mood;
  std::optional<std::pair<std::string, double>> next;  // follow-up mood and its delay
};

class MoodQueue {
 public:
  // Moods a later request does not replace while they wait.
  static inline const std::set<std::string> important = {"hello", "search", "walk", "fetch", "talk", "done"};

  MoodQueue() = default;
  explicit MoodQueue(std::vector<QueueEntry> waiting) : entries_(std::move(waiting)) {}

  // A request: it replaces the last waiting one unless that is an important, different mood;
  // the head (shown next) and the last two are kept.
  void add(std::string mood, std::optional<std::pair<std::string, double>> then);
  // The head, taken off the queue; nothing when none waits.
  std::optional<QueueEntry> take();
  void clear() { entries_.clear(); }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  const std::vector<QueueEntry>& entries() const { return entries_; }

 private:
  std::vector<QueueEntry> entries_;
};

}  // namespace nk
