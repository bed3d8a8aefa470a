#pragma once
// The command line: the one table of options, checking it before anything starts, and reading it.
#include <optional>
#include <string>
#include <vector>

namespace nk {

struct OptionRow {
  const char* name;   // "--pet"
  const char* value;  // what follows it ("ID"), or nullptr for a flag
  const char* help;   // one line for --help and the manual page
};

// Every option the program reads, in the order --help lists them.
extern const std::vector<OptionRow> optionTable;

// The --help text, made from the table.
std::string usageText();
// "nestkin 1.2.3" and a line feed.
extern const char* const versionText;

// Nothing when the arguments (program path first) are well formed; otherwise a one-line error.
// An option that needs a value but comes last counts as absent: it is no error, and a one-line
// notice for it goes to `notices`.
std::optional<std::string> checkOptions(const std::vector<std::string>& args,
                                        std::vector<std::string>* notices = nullptr);

// Reading the arguments (program path first) as the table says: the argument after an option
// that takes a value is always that value, even when it looks like an option ("--ask --help"
// asks "--help"), so it never counts as an option itself.
// The value of the first `name` given; nothing when it is absent or comes last.
std::optional<std::string> optionValue(const std::vector<std::string>& args, const std::string& name);
// True when `name` is given as an option (not as another option's value).
bool optionGiven(const std::vector<std::string>& args, const std::string& name);

}  // namespace nk
