#include "helper/work_folders.h"

#include <string>

namespace nk {

namespace fs = std::filesystem;

std::vector<fs::path> workFolders(const Settings& defaults, const fs::path& home) {
  std::vector<std::string> paths;
  if (auto list = defaults.get(key::folders)) paths = *list;
  else if (auto one = defaults.get(key::workFolder)) paths = {*one};
  // The whole computer is never a work folder, whatever the settings say.
  std::erase_if(paths, [](const std::string& p) { return fs::path(p).lexically_normal() == "/" || p.empty(); });
  if (paths.empty()) return {home / "Documents"};
  return {paths.begin(), paths.end()};
}

void setWorkFolders(Settings& defaults, const std::vector<fs::path>& list) {
  std::vector<std::string> paths;
  for (const auto& p : list) paths.push_back(p.string());
  defaults.set(key::folders, paths);
}

}  // namespace nk
