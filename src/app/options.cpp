#include "app/options.h"

#include <algorithm>

namespace nk {

const std::vector<OptionRow> optionTable = {
    {"--pet", "ID", "start with this pet instead of the last one chosen"},
    {"--quick", nullptr, "live ten times faster (naps, activities) for trying things out"},
    {"--shoot", nullptr, "photograph the pet in all ten moods, save a mood sheet and quit"},
    {"--ask", "QUESTION", "ask the helper this question, print the answer and quit"},
    {"--show", nullptr, "show the pet (the running one, when Nestkin is already running)"},
    {"--link", nullptr, "open the helper settings and test the link to your AI"},
    {"--menu-test", nullptr, "walk through the menu and the stage's buttons, logging what is found"},
    {"--add", "PATH", "a pet package (zip or folder) for the menu self-test to install"},
    {"--setup", "AGENT", "print the shell commands that let the pet follow AGENT (claude, codex or gemini) and exit"},
    {"--connect", "AGENT", "add the pet's hooks beside the user's own in AGENT's settings (codex or gemini), keeping a copy, and exit"},
    {"--disconnect", "AGENT", "take the pet's hooks out of AGENT's settings (codex or gemini), keeping a copy, or print the commands that do it (claude), and exit"},
    {"--version", nullptr, "print the version and exit"},
    {"--help", nullptr, "show this help and exit"},
};

namespace {

const OptionRow* rowOf(const std::string& name) {
  auto it = std::find_if(optionTable.begin(), optionTable.end(), [&](const OptionRow& r) { return name == r.name; });
  return it == optionTable.end() ? nullptr : &*it;
}

// The value of the first `name` given; nothing when it is absent or comes last.
std::optional<std::string> optionValue(const std::vector<std::string>& args, const std::string& name) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const OptionRow* row = rowOf(args[i]);
    if (args[i] == name) {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[i + 1];
    }
    if (row && row->value) ++i;  // its value is never an option
  }
  return std::nullopt;
}

// True when `name` is given as an option (not as another option's value).
bool optionGiven(const std::vector<std::string>& args, const std::string& name) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == name) return true;
    const OptionRow* row = rowOf(args[i]);
    if (row && row->value) ++i;
  }
  return false;
}

}  // namespace

std::string usageText() {
  std::string text =
      "Usage: nestkin [option]...\n"
      "A small animated pet for your desktop that follows your AI coding agents.\n"
      "\n";
  for (const auto& row : optionTable) {
    std::string left = std::string(row.name) + (row.value ? std::string(" ") + row.value : "");
    left.resize(std::max<std::size_t>(left.size() + 2, 18), ' ');
    text += "  " + left + row.help + "\n";
  }
  std::vector<std::string> valued;
  for (const auto& row : optionTable) {
    if (row.value) valued.push_back(row.name);
  }
  text += "\nThe argument after ";
  for (std::size_t i = 0; i < valued.size(); ++i)
    text += (i == 0 ? "" : i + 1 == valued.size() ? " or " : ", ") + valued[i];
  text += " is always its value, even when it begins with a dash.\n";
  text +=
      "With --ask the answer goes to standard output and the status is 0; when no answer comes, the\n"
      "reason goes to standard error and the status is 1. A bad command line exits with status 2.\n"
      "Environment: NESTKIN_RESOURCES (resources folder), XDG_DATA_HOME, XDG_CONFIG_HOME,\n"
      "NESTKIN_BACKEND=headless (the test build only: run without a display), NESTKIN_SEED=N (the same\n"
      "idle life on every run, for benchmarks).\n";
  return text;
}

// Set by the build from the project's version.
const char* const versionText = "nestkin " NESTKIN_VERSION "\n";

std::optional<std::string> checkOptions(const std::vector<std::string>& args, std::vector<std::string>* notices) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (const OptionRow* row = rowOf(a)) {
      if (!row->value) continue;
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

Options readOptions(const std::vector<std::string>& args) {
  Options o;
  o.pet = optionValue(args, "--pet");
  o.ask = optionValue(args, "--ask");
  o.add = optionValue(args, "--add");
  for (std::size_t i = 1; i < args.size() && !o.agentJob; ++i) {
    const OptionRow* row = rowOf(args[i]);
    if (!row || !row->value) continue;
    bool job = args[i] == "--setup" || args[i] == "--connect" || args[i] == "--disconnect";
    if (job && i + 1 < args.size()) o.agentJob = {args[i], args[i + 1]};
    ++i;  // a value is never an option
  }
  o.quick = optionGiven(args, "--quick");
  o.shoot = optionGiven(args, "--shoot");
  o.show = optionGiven(args, "--show");
  o.link = optionGiven(args, "--link");
  o.menuTest = optionGiven(args, "--menu-test");
  o.version = optionGiven(args, "--version");
  o.help = optionGiven(args, "--help");
  return o;
}

}  // namespace nk
