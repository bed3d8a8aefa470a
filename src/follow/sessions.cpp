#include "follow/sessions.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>

#include "follow/agents.h"

namespace nk {

namespace {

int rank(SessionState s) {
  switch (s) {
    case SessionState::waiting: return 0;
    case SessionState::working: return 1;
    case SessionState::done: return 2;
  }
  return 3;
}

bool alive(long pid) {
  if (pid <= 1) return true;  // unknown: only time tells
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::string agentName(const std::string& id) {
  const FollowedAgent* a = followedAgent(id);
  return a ? a->name : id;
}

}  // namespace

SessionState Sessions::stateOf(const std::string& mood) {
  if (mood == "listen") return SessionState::waiting;
  if (mood == "done") return SessionState::done;
  return SessionState::working;
}

const Session* Sessions::note(const std::string& agent, const std::string& id, const std::string& folder, long pid,
                              const std::string& mood, Date now) {
  const std::string& key = id.empty() ? folder : id;
  auto it = std::find_if(sessions_.begin(), sessions_.end(),
                         [&](const Session& s) { return s.agent == agent && s.id == key; });
  if (mood == "sleep") {
    if (it != sessions_.end()) sessions_.erase(it);
    return nullptr;
  }
  if (it == sessions_.end()) {
    // Without any name a session cannot be told from another of its agent: they share one entry.
    // Lines anyone can write must not grow this without bound: the quietest session goes first.
    if (sessions_.size() >= maxSessions) {
      sessions_.erase(std::min_element(sessions_.begin(), sessions_.end(), [](const Session& a, const Session& b) {
        return a.lastEvent < b.lastEvent;
      }));
    }
    Session fresh;
    fresh.agent = agent;
    fresh.id = key;
    sessions_.push_back(std::move(fresh));
    it = sessions_.end() - 1;
  }
  if (!folder.empty()) it->folder = folder;
  if (pid > 1) it->pid = pid;
  it->state = stateOf(mood);
  it->mood = mood;
  it->lastEvent = now;
  return &*it;
}

void Sessions::expire(Date now, double quiet, double waitLimit) {
  std::erase_if(sessions_, [&](const Session& s) {
    double age = secondsBetween(s.lastEvent, now);
    if (s.state == SessionState::waiting) return age > waitLimit || !alive(s.pid);
    return age > quiet;
  });
}

std::vector<Session> Sessions::live() const {
  std::vector<Session> out = sessions_;
  std::stable_sort(out.begin(), out.end(), [](const Session& a, const Session& b) {
    if (rank(a.state) != rank(b.state)) return rank(a.state) < rank(b.state);
    return a.lastEvent > b.lastEvent;
  });
  return out;
}

const Session* Sessions::mostUrgent() const {
  const Session* best = nullptr;
  for (const auto& s : sessions_) {
    if (!best || rank(s.state) < rank(best->state) ||
        (rank(s.state) == rank(best->state) && s.lastEvent >= best->lastEvent))
      best = &s;
  }
  return best;
}

const Session* Sessions::find(const std::string& agent, const std::string& id) const {
  for (const auto& s : sessions_) {
    if (s.agent == agent && s.id == id) return &s;
  }
  return nullptr;
}

std::string folderName(const std::string& folder) {
  std::string f = folder;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  auto slash = f.rfind('/');
  return slash == std::string::npos ? f : f.substr(slash + 1);
}

std::string waitingText(const Session& session) {
  std::string folder = folderName(session.folder);
  return agentName(session.agent) + " is waiting for you" + (folder.empty() ? "" : " in " + folder);
}

std::string sessionLine(const Session& session) {
  std::string folder = folderName(session.folder);
  std::string state = session.state == SessionState::waiting ? "waiting for you"
                      : session.state == SessionState::done  ? "done"
                                                             : "working";
  return agentName(session.agent) + (folder.empty() ? "" : " in " + folder) + ": " + state;
}

std::vector<long> lineage(long pid) {
  std::vector<long> out;
  while (pid > 1 && out.size() < 64) {
    out.push_back(pid);
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // "pid (name) state ppid ...": the name may hold anything, so read after its last ")".
    auto close = text.rfind(')');
    if (close == std::string::npos) break;
    std::istringstream rest(text.substr(close + 1));
    char state = 0;
    long parent = 0;
    if (!(rest >> state >> parent)) break;
    pid = parent;
  }
  return out;
}

}  // namespace nk
