// The real agent CLIs from npm, not signed in, in a temporary home with no way out to the
// network: each accepts the command line the program builds and leads to the sign-in bubble.
#include "real_agents.h"

namespace nk::test {

TEST_F(RealAgents, EachCliAcceptsItsArgumentsAndAsksToBeSignedIn) {
  struct Case {
    const char* brain;
    const char* name;
    bool twoFolders;
    bool canEdit;
    bool canRun;
  } cases[] = {
      {"claude", "Claude", false, true, false}, {"claude", "Claude", true, false, true},
      {"codex", "ChatGPT (Codex)", false, true, false}, {"codex", "ChatGPT (Codex)", true, false, true},
      {"gemini", "Gemini", false, false, false}, {"gemini", "Gemini", true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.brain) + (c.twoFolders ? " two folders" : " one folder"));
    if (!fs::exists(home.root / ".local" / "bin" / c.brain) && !link(c.brain)) GTEST_SKIP() << "set-up has not installed " << c.brain;
    bare();
    app->defaults.set("brain", c.brain);
    app->defaults.set("canEdit", c.canEdit);
    app->defaults.set("canRun", c.canRun);
    std::vector<fs::path> folders{home.root / "Documents"};
    if (c.twoFolders) folders.push_back(home.root / "Projects");
    app->setFolders(folders);
    app->ask("Say hello in five words.", false);
    auto task = app->asking;
    ASSERT_TRUE(task) << "launched " << c.brain;
    int pgid = task->pid();
    ASSERT_TRUE(finish(task, 180));
    EXPECT_TRUE(groupGone(pgid)) << "nothing the agent started is left running";
    auto s = says();
    ASSERT_GE(s.size(), 2u);
    EXPECT_EQ(s.back(), host::sayCall(std::string("I need you to sign me in to ") + c.name + " first.", 15000,
                                      "Show me how", "link"))
        << slurp(globals().supportDir / "desktop.log");
    for (const auto& line : logLines()) EXPECT_EQ(line.find("Say hello"), std::string::npos) << line;
    app.reset();
  }
}

}  // namespace nk::test
