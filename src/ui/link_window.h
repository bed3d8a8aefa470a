#pragma once
// The helper settings window's texts that follow the state: a pure function, so that they can be
// checked for every agent without a window.
#include <filesystem>
#include <string>
#include <vector>

#include "app/nestkin.h"

namespace nk {

struct LinkTexts {
  std::string linkStatus;
  std::string needs;
  std::string signIn;
  std::string folders;
};

// The account a person signs in with for this agent: "Google", "ChatGPT" or "Claude".
std::string accountName(const Brain& brain);
// A path for people: the home folder (as a whole leading part) written as "~".
std::string homeShortened(const std::filesystem::path& path, const std::filesystem::path& home);
// Plain-word warnings (each on a line of its own, after a LF) for folders that are the home folder
// or hold the user's secrets; empty when there is nothing to warn of.
std::string folderWarnings(const std::vector<std::filesystem::path>& folders, const std::filesystem::path& home);
LinkTexts linkTexts(const Brain& brain, bool installed, const std::vector<std::filesystem::path>& folders,
                    const std::filesystem::path& home);

}  // namespace nk
