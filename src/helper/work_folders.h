#pragma once
// The folders the helper works in, as the settings keep them: the first is the work folder the
// agent starts in.
#include <filesystem>
#include <vector>

#include "app/settings.h"

namespace nk {

// The chosen folders; "Documents" in `home` when none is chosen. Never the whole computer.
std::vector<std::filesystem::path> workFolders(const Settings& settings, const std::filesystem::path& home);
void setWorkFolders(Settings& settings, const std::vector<std::filesystem::path>& folders);

}  // namespace nk
