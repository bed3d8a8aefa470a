#pragma once
// Following the agents: the mood their hook events ask for, when they last spoke, their live
// sessions, and the "waiting for you" bubble of the most urgent one.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "base/json.h"
#include "base/types.h"
#include "follow/sessions.h"
#include "platform/desktop.h"

namespace nk {

// What following needs from the rest of the program.
struct FollowerHooks {
  // An agent's event was taken: someone attends to the pet, and the agent's mood overrides any
  // pin, idle activity or nap.
  std::function<void()> tookOver;
  // Shows a mood, with an optional follow-up mood after a delay in seconds.
  std::function<void(const std::string& mood, std::optional<std::pair<std::string, double>> then)> want;
  std::function<void()> nap;  // the last session ended
  std::function<void(const std::string& call)> page;  // a host call for the page (stage/host_calls.h)
};

class Follower {
 public:
  // `resources` holds the hook script and the Claude Code plugin the setup commands name.
  Follower(platform::Desktop& desktop, std::filesystem::path resources, FollowerHooks hooks);

  // One hook event, from any agent. Lines that name no agent are Claude Code's; an unknown agent
  // or mood is ignored. A session waiting for the person outranks every other: while one waits,
  // the others' events are only noted.
  void hook(const Json& event, Date now);
  // The last event of the backlog found at start-up: acted on only when it is recent (within
  // `quiet` seconds of `now`) and did not end its session.
  void backlog(const Json& last, Date now, double quiet);
  // Once a second: forgets sessions quiet for `quiet` seconds (a waiting one lasts as long as its
  // agent, an hour at most) and keeps the bubble on the most urgent waiting session.
  void tick(Date now, double quiet);

  // When an agent last spoke: nothing while no agent is being followed.
  std::optional<Date> lastEvent() const { return lastEvent_; }
  // The mood the agents ask for now.
  const std::string& mood() const { return mood_; }
  // The agents went quiet (or following was switched off): the pet's own life resumes. The
  // mood stays for the next time.
  void quiet() { lastEvent_.reset(); }
  // As if the agents' last event had asked for `mood` at `at`: where the pet's own life is
  // tested against following.
  void resume(std::string mood, Date at) {
    mood_ = std::move(mood);
    lastEvent_ = at;
  }

  // The pet's own helper task speaks through the same moods: the agents' events are not acted
  // on until just after `until`.
  void hushUntil(Date until) { hushedUntil_ = until; }
  Date hushedUntil() const { return hushedUntil_; }
  bool listening(Date now) const { return now > hushedUntil_; }

  const Sessions& sessions() const { return sessions_; }
  // The bubble's "Show me": brings the waiting session's terminal forward, or, where that cannot
  // be done, lets the bubble go until the session moves on.
  void raiseWaiting();
  // Brings a session's terminal forward where the desktop allows it: whether it did.
  bool raiseSession(const std::string& agent, const std::string& id);
  // Puts the shell commands that connect `agent` on the clipboard.
  void copySetup(const std::string& agent);

 private:
  void showWaiting();

  platform::Desktop& desktop_;
  std::filesystem::path resources_;
  FollowerHooks hooks_;
  std::optional<Date> lastEvent_;
  std::string mood_ = "listen";
  Date hushedUntil_ = distantPast;
  Sessions sessions_;
};

}  // namespace nk
