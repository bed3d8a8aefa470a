#pragma once
// A task's private folder: the files the helper makes for one task (the agent's answer file, a
// long prompt) live here, readable by the user alone, and go with the folder when the task ends.
#include <filesystem>
#include <optional>
#include <string>

namespace nk {

class TaskFolder {
 public:
  // Makes a new folder "task-XXXXXX" (0700) in `runtimeDir`, which is made private if needed.
  static std::optional<TaskFolder> make(const std::filesystem::path& runtimeDir);
  const std::filesystem::path& path() const { return path_; }
  // Writes a file (0600) in the folder; its path, or nothing when it could not be written.
  std::optional<std::filesystem::path> write(const std::string& name, const std::string& content) const;
  // An empty file (0600) for an agent to fill, made now so it is never readable by others.
  std::optional<std::filesystem::path> reserve(const std::string& name) const { return write(name, {}); }
  // Removes the folder and all it holds.
  void remove() const;

 private:
  std::filesystem::path path_;
};

}  // namespace nk
