#pragma once
// Checking the command line before anything starts.
#include <optional>
#include <string>
#include <vector>

namespace nk {

extern const char* const usageText;
// "nestkin 1.2.3" and a line feed.
extern const char* const versionText;

// Nothing when the arguments (program path first) are well formed; otherwise a one-line error.
std::optional<std::string> checkOptions(const std::vector<std::string>& args);

}  // namespace nk
