#pragma once
// Where the helper's files and the user's are, handed to the helper's objects once.
#include <filesystem>

namespace nk {

struct HelperPlaces {
  std::filesystem::path home;        // the user's home folder
  std::filesystem::path supportDir;  // memory.md, recent.md; an agent may never touch it
  std::filesystem::path configDir;   // the settings; an agent may never touch it
  std::filesystem::path runtimeDir;  // the private folders of tasks and link tests
};

}  // namespace nk
