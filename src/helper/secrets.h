#pragma once
// Where a Linux home keeps what an agent must never read or change, and that list in the form each
// agent understands: Claude Code's tool rules, a Codex permissions profile, a Gemini CLI policy.
#include <filesystem>
#include <string>
#include <vector>

namespace nk {

struct SecretPlace {
  const char* path;  // relative to the home folder
  bool folder;       // a folder (everything in it), else one file
};

// The one table of secret places.
const std::vector<SecretPlace>& secretPlaces();

// Claude Code patterns for the secret places ("~/.ssh/**", "~/.netrc") and for the given folders
// of the program's own ("//abs/path/**"), each denied for Read, Edit and Write.
std::vector<std::string> claudePrivatePatterns(const std::vector<std::filesystem::path>& ownFolders);

// The value of Codex's `permissions.<name>.filesystem` (a TOML inline table): the whole disk
// readable, the work folder writable when `canEdit`, the secret places and `ownFolders` not at all.
std::string codexFilesystem(bool canEdit, const std::vector<std::filesystem::path>& ownFolders);

// A Gemini CLI policy file that denies every file and shell tool whose arguments name a secret
// place or one of `ownFolders`.
std::string geminiPolicy(const std::vector<std::filesystem::path>& ownFolders);

// What a folder chosen for the helper exposes: the secret places (relative to `home`) in or under
// it; `folder` itself being the home folder, or above it, exposes them all.
std::vector<std::string> secretsWithin(const std::filesystem::path& folder, const std::filesystem::path& home);

}  // namespace nk
