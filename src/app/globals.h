#pragma once
// The process-wide values, set once by the process entry (tests set their own).
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/random.h"

namespace nk {

// The ten moods, in their fixed order.
extern const std::vector<std::string> moodIds;
// The moods in which the pet moves about.
extern const std::set<std::string> roaming;
// Seconds of Claude Code silence after which following ends.
inline constexpr double quietLimit = 300.0;

struct Globals {
  std::filesystem::path resources;    // read-only program resources
  std::filesystem::path supportDir;   // $XDG_DATA_HOME/Nestkin
  std::filesystem::path userPetsDir;  // supportDir/pets
  std::filesystem::path moodLog;      // supportDir/mood.log
  std::filesystem::path configDir;    // $XDG_CONFIG_HOME/Nestkin (the settings file)
  // $XDG_RUNTIME_DIR/nestkin, else supportDir/run: the helper's private per-task folders and the
  // list of running agents, both gone with the session.
  std::filesystem::path runtimeDir;
  std::filesystem::path home;
  std::shared_ptr<Random> random = std::make_shared<SystemRandom>();
};

Globals& globals();

// Fills the paths from the environment: NESTKIN_RESOURCES, XDG_DATA_HOME, XDG_CONFIG_HOME,
// XDG_RUNTIME_DIR, HOME.
// False (with `error`) when no resources folder or no home folder can be found.
bool locatePaths(Globals& g, const std::string& programPath, std::string& error);

// A uniformly random double from lo to hi, both ends possible.
double rand(double lo, double hi);

}  // namespace nk
