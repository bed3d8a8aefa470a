#include "app/options.h"

#include <set>

namespace nk {

const char* const usageText =
    "Usage: nestkin [option]...\n"
    "A small animated pet for your desktop that follows your AI coding agents.\n"
    "\n"
    "  --pet ID          start with this pet instead of the last one chosen\n"
    "  --quick           live ten times faster (naps, activities) for trying things out\n"
    "  --shoot           photograph the pet in all ten moods, save a mood sheet and quit\n"
    "  --ask QUESTION    ask the helper this question, log the answer and quit\n"
    "  --show            show the pet (the running one, when Nestkin is already running)\n"
    "  --link            open the helper settings and test the link to your AI\n"
    "  --menu-test       walk through the menu and the stage's buttons, logging what is found\n"
    "  --add PATH        a pet package (zip or folder) for the menu self-test to install\n"
    "  --setup AGENT     print the shell commands that let the pet follow AGENT (claude, codex\n"
    "                    or gemini) and exit\n"
    "  --connect AGENT   add the pet's hooks to codex's or gemini's own settings and exit\n"
    "  --version         print the version and exit\n"
    "  --help            show this help and exit\n"
    "\n"
    "Environment: NESTKIN_RESOURCES (resources folder), XDG_DATA_HOME, XDG_CONFIG_HOME,\n"
    "NESTKIN_BACKEND=headless (run without a display).\n";

// Set by the build from the project's version.
const char* const versionText = "nestkin " NESTKIN_VERSION "\n";

std::optional<std::string> checkOptions(const std::vector<std::string>& args, std::vector<std::string>* notices) {
  static const std::set<std::string> flags = {"--shoot", "--quick", "--menu-test", "--link", "--show",
                                               "--help", "--version"};
  static const std::set<std::string> valued = {"--pet", "--ask", "--add", "--setup", "--connect"};
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (flags.count(a)) continue;
    if (valued.count(a)) {
      if (i + 1 >= args.size()) {
        if (notices) notices->push_back(a + " needs a value, so it is left out");
        break;
      }
      ++i;
      continue;
    }
    if (a.rfind("-", 0) == 0) return "unknown option " + a;
    return "unexpected argument " + a;
  }
  return std::nullopt;
}

}  // namespace nk
