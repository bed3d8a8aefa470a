#pragma once
// The agents the helper can use: the chosen one, finding its executable through the platform's
// processes, and the environment its processes get.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/settings.h"
#include "platform/loop.h"
#include "platform/process.h"

namespace nk {

struct Brain {
  std::string id;
  std::string name;
  std::string cmd;
  std::string install;
  std::string needs;
};

// Searches the usual install folders, then asks the user's login shell (started through
// `processes`). May block ~4 s; safe on any thread (touches no shared state).
std::optional<std::string> findExecutable(const std::string& cmd, const std::filesystem::path& home,
                                          platform::Processes& processes);

// The environment of an agent's processes: this program's own, with a PATH that finds what the
// agent at `bin` needs (node beside it, the usual install folders).
std::map<std::string, std::string> agentEnvironment(const std::string& bin, const std::filesystem::path& home);

// The three agents, the one chosen in the settings, and where its executable is.
class Brains {
 public:
  // Runs work off the main thread; its owner waits for it before going away.
  using Background = std::function<void(std::function<void()>)>;
  Brains(const Settings& settings, platform::Loop& loop, platform::Processes& processes,
         std::filesystem::path home, Background inBackground);

  const std::vector<Brain>& all() const { return all_; }
  // The chosen agent (Claude Code when the settings name none, or one unknown).
  const Brain& chosen() const;
  // The agent titled `name` in the settings window; nothing when there is none.
  const Brain* named(const std::string& name) const;

  // The chosen agent's executable, once a search found it (or a caller set it).
  const std::optional<std::string>& bin() const { return bin_; }
  void setBin(std::optional<std::string> bin) { bin_ = std::move(bin); }
  // Looks for it now, on this thread (a login shell's time at most).
  std::optional<std::string> findNow() const;

  // Looks for the chosen agent's executable off the main thread; the result becomes `bin()`
  // only while that agent is still the chosen one and no newer search has started. `then` runs
  // on the main thread with what was found.
  void search(std::function<void(const std::optional<std::string>&)> then = {});
  std::uint64_t searches() const { return searches_; }  // started
  std::uint64_t answered() const { return answered_; }  // the latest search that has answered

 private:
  const Settings& settings_;
  platform::Loop& loop_;
  platform::Processes& processes_;
  std::filesystem::path home_;
  Background inBackground_;
  std::vector<Brain> all_;
  std::optional<std::string> bin_;
  std::uint64_t searches_ = 0;
  std::uint64_t answered_ = 0;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // searches answer only while it lives
};

}  // namespace nk
