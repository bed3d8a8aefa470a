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
    if (!fs::exists(home.root / ".local" / "bin" / c.brain) && !link(c.brain)) FAIL() << "set-up has not installed " << c.brain << ": run ./nest";
    bare();
    app->defaults.set("brain", c.brain);
    app->defaults.set("canEdit", c.canEdit);
    app->defaults.set("canRun", c.canRun);
    std::vector<fs::path> folders{home.root / "Documents"};
    if (c.twoFolders) folders.push_back(home.root / "Projects");
    setWorkFolders(app->defaults, folders);
    app->ask("Say hello in five words.", false);
    auto task = app->helper.asking();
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

// A question is the question whatever it begins with: none of the CLIs may read it as an option.
// Gemini writes its error object to standard error; it is logged all the same.
TEST_F(RealAgents, EachCliTakesAQuestionThatBeginsWithADash) {
  struct Case {
    const char* brain;
    const char* name;
  } cases[] = {{"claude", "Claude"}, {"codex", "ChatGPT (Codex)"}, {"gemini", "Gemini"}};
  const std::string question = "-5 degrees outside, what should I wear?";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.brain);
    if (!fs::exists(home.root / ".local" / "bin" / c.brain) && !link(c.brain)) FAIL() << "set-up has not installed " << c.brain << ": run ./nest";
    bare();
    app->defaults.set("brain", c.brain);
    app->ask(question, false);
    auto task = app->helper.asking();
    ASSERT_TRUE(task);
    ASSERT_TRUE(finish(task, 180));
    auto s = says();
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s.back(), host::sayCall(std::string("I need you to sign me in to ") + c.name + " first.", 15000,
                                      "Show me how", "link"))
        << logText();
    std::string log = logText();
    EXPECT_EQ(log.find("unknown option"), std::string::npos) << log;
    EXPECT_EQ(log.find("-5 degrees"), std::string::npos) << log;
    if (std::string(c.brain) == "gemini") {
      EXPECT_TRUE(logHas("gemini error: ")) << log;
    }
    app.reset();
    spit(globals().supportDir / "desktop.log", "");
  }
}

}  // namespace nk::test
