#pragma once
// The live sessions of the agents the pet follows: one entry per session, from its hook events.
#include <optional>
#include <string>
#include <vector>

#include "base/types.h"

namespace nk {

enum class SessionState { working, waiting, done };

struct Session {
  std::string agent;   // "claude", "codex" or "gemini"
  std::string id;      // the agent's session id, or the folder when the hook gave none
  std::string folder;  // the project folder the agent runs in; may be empty
  SessionState state = SessionState::working;
  std::string mood;    // the mood of its last event
  Date lastEvent;
  long pid = 0;        // a process of the agent (0: unknown)
};

class Sessions {
 public:
  // A session's state after an event with this mood: listen means it waits for the person,
  // done that its turn is over, anything else that it works.
  static SessionState stateOf(const std::string& mood);

  // Records one event of a session; a "sleep" event ends the session. The session as it is now,
  // or nothing when it ended.
  const Session* note(const std::string& agent, const std::string& id, const std::string& folder, long pid,
                      const std::string& mood, Date now);
  // Forgets sessions that went quiet: one at work or done after `quiet` seconds without events;
  // one waiting for the person once its agent has gone, or after `waitLimit` seconds.
  void expire(Date now, double quiet, double waitLimit);
  // The live sessions, most urgent first: those waiting for the person (the latest first), then
  // those at work, then those done, each by their latest event.
  std::vector<Session> live() const;
  const Session* mostUrgent() const;
  const Session* find(const std::string& agent, const std::string& id) const;
  void clear() { sessions_.clear(); }

  // The session whose "waiting for you" bubble the pet shows, by agent and id.
  std::optional<std::pair<std::string, std::string>> bubble;

 static constexpr std::size_t maxSessions = 32;

 private:
  std::vector<Session> sessions_;
};

// The last component of a folder path ("demo-project"), or the empty text.
std::string folderName(const std::string& folder);
// "Codex is waiting for you in demo-project".
std::string waitingText(const Session& session);
// "Codex in demo-project: waiting for you", a line of the menu.
std::string sessionLine(const Session& session);
// The process, its parent, its parent's parent and so on up to (not including) the first process.
std::vector<long> lineage(long pid);

}  // namespace nk
