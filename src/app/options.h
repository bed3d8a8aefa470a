#pragma once
// The command line: the one table of options, checking it before anything starts, and reading it.
#include <optional>
#include <string>
#include <utility>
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

// The command line, read once (arguments well formed, as checkOptions says). The argument after
// an option that takes a value is always that value, even when it looks like an option ("--ask
// --help" asks "--help"), so it never counts as an option itself; of an option given twice the
// first counts.
struct Options {
  std::optional<std::string> pet;  // --pet ID
  std::optional<std::string> ask;  // --ask QUESTION
  std::optional<std::string> add;  // --add PATH
  // --setup, --connect or --disconnect AGENT, whichever comes first: the option and the agent's name.
  std::optional<std::pair<std::string, std::string>> agentJob;
  bool quick = false;     // --quick
  bool shoot = false;     // --shoot
  bool show = false;      // --show
  bool link = false;      // --link
  bool menuTest = false;  // --menu-test
  bool version = false;   // --version
  bool help = false;      // --help
};
Options readOptions(const std::vector<std::string>& args);

}  // namespace nk
