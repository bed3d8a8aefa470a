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
// An option that needs a value but comes last counts as absent: it is no error, and a one-line
// notice for it goes to `notices`.
std::optional<std::string> checkOptions(const std::vector<std::string>& args,
                                        std::vector<std::string>* notices = nullptr);

}  // namespace nk
