// The hook script names moods in its own table, as it cannot ask the program; those names must be
// the program's, or the pet drops the lines that carry them.
#include <regex>
#include <set>

#include "support.h"

namespace nk::test {

TEST(HookMoods, TheHookScriptNamesOnlyThePetsMoods) {
  const std::string script = slurp(sourceResources() / "claude-plugin" / "hooks" / "mood-log.sh");
  const std::regex assignment(R"(\bmood=([a-z]*) ;;)");
  std::set<std::string> named;
  for (auto it = std::sregex_iterator(script.begin(), script.end(), assignment); it != std::sregex_iterator(); ++it)
    named.insert((*it)[1].str());
  // Empty for a tool event: the program's tool table picks the mood.
  EXPECT_EQ(named.count(""), 1u);
  EXPECT_GE(named.size(), 5u) << "the script's table was not found";
  for (const auto& mood : named) {
    if (mood.empty()) continue;
    EXPECT_NE(std::find(moodIds.begin(), moodIds.end(), mood), moodIds.end()) << mood;
  }
}

}  // namespace nk::test
