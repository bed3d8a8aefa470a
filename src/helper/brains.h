#pragma once
// Finding an agent's executable and the environment its processes get.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace nk {

// Searches the usual install folders, then asks the user's login shell. May block ~4 s; safe on
// any thread (touches no shared state).
std::optional<std::string> findExecutable(const std::string& cmd, const std::filesystem::path& home);

}  // namespace nk
