// Choosing an agent, finding its executable, and the environment its processes get.
#include <chrono>

#include "helper/brains.h"
#include "helper_support.h"

namespace nk::test {

namespace {

class Brains : public HelperTest {
 protected:
  fs::path executable(const fs::path& p) {
    spit(p, "#!/bin/sh\nexit 0\n");
    fs::permissions(p, fs::perms::owner_all);
    return p;
  }
  // The login shell reads these when it starts with -l (bash, dash, zsh).
  void profile(const std::string& text) {
    for (const char* f : {".profile", ".bash_profile", ".zprofile"}) spit(home.root / f, text);
  }
};

}  // namespace

TEST_F(Brains, TheChosenBrainIsClaudeUnlessAnotherIsNamed) {
  make();
  struct Case {
    std::optional<Json> setting;
    const char* id;
  } cases[] = {{std::nullopt, "claude"}, {"codex", "codex"}, {"gemini", "gemini"},
               {"Gemini", "claude"},     {"gpt", "claude"},   {5, "claude"}};
  for (const auto& c : cases) {
    Json all = Json::object();
    if (c.setting) all["brain"] = *c.setting;
    spit(app->defaults.file(), all.dump());
    EXPECT_EQ(app->brains.chosen().id, c.id) << all.dump();
  }
  ASSERT_EQ(app->brains.all().size(), 3u);
  EXPECT_EQ(app->brains.all()[0].install, "curl -fsSL https://claude.ai/install.sh | bash");
}

TEST_F(Brains, TheUsualInstallFoldersComeFirstInOrder) {
  auto h = home.root;
  EXPECT_FALSE(findExecutable("claude", h, backend->processes())) << "nothing installed";
  auto local = h / ".claude" / "local" / "claude";
  executable(local);
  EXPECT_EQ(findExecutable("claude", h, backend->processes()), local.string()) << "Claude's own folder, last in the list";
  executable(h / ".claude" / "local" / "codex");
  EXPECT_FALSE(findExecutable("codex", h, backend->processes())) << "never tried for another agent";
  auto volta = executable(h / ".volta" / "bin" / "claude");
  EXPECT_EQ(findExecutable("claude", h, backend->processes()), volta.string());
  auto bun = executable(h / ".bun" / "bin" / "claude");
  EXPECT_EQ(findExecutable("claude", h, backend->processes()), bun.string());
  auto npm = executable(h / ".npm-global" / "bin" / "claude");
  EXPECT_EQ(findExecutable("claude", h, backend->processes()), npm.string());
  auto mine = executable(h / ".local" / "bin" / "claude");
  EXPECT_EQ(findExecutable("claude", h, backend->processes()), mine.string());

  // Not executable, or a folder: passed over.
  fs::permissions(mine, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(findExecutable("claude", h, backend->processes()), npm.string());
  fs::remove(npm);
  fs::create_directories(npm);
  EXPECT_EQ(findExecutable("claude", h, backend->processes()), bun.string());
}

TEST_F(Brains, TheLoginShellIsAskedLast) {
  auto tools = home.root / "tools";
  auto gemini = executable(tools / "gemini");
  profile("echo 'Welcome back!'\nexport PATH=\"" + tools.string() + ":$PATH\"\n");
  EXPECT_EQ(findExecutable("gemini", home.root, backend->processes()), gemini.string());

  // Only an absolute path to an executable file counts, tried from the last line back.
  profile("echo " + gemini.string() + "\necho " + (tools / "missing").string() + "\necho relative/gemini\n"
          "alias gemini=nothing\n");
  EXPECT_EQ(findExecutable("nothing-like-this", home.root, backend->processes()), gemini.string());
  profile("echo 'no paths here'\n");
  EXPECT_FALSE(findExecutable("nothing-like-this", home.root, backend->processes()));
}

TEST_F(Brains, ASlowLoginShellIsGivenUpAfterFourSeconds) {
  auto gemini = executable(home.root / "tools" / "gemini");
  profile("echo " + gemini.string() + "\nsleep 30\n");
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(findExecutable("gemini", home.root, backend->processes()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(25)) << "not waited out";
}

TEST_F(Brains, OnlyPlainNamesReachTheShell) {
  auto owned = home.root / "owned";
  for (const std::string& cmd : std::vector<std::string>{"x; touch " + owned.string(), "$(touch " + owned.string() + ")", "",
                                                      "a b", "../claude"})
    EXPECT_FALSE(findExecutable(cmd, home.root, backend->processes())) << cmd;
  EXPECT_FALSE(fs::exists(owned));
}

TEST_F(Brains, TheAgentsEnvironment) {
  make();
  fake("NESTKIN_TEST_VALUE", "kept");
  auto real = executable(home.root / "lib" / "node_modules" / "claude" / "cli.js");
  auto bin = home.root / "bin";
  fs::create_directories(bin);
  fs::create_symlink(real, bin / "claude");
  auto env = agentEnvironment((bin / "claude").string(), globals().home);
  EXPECT_EQ(env["PATH"], bin.string() + ":" + real.parent_path().string() + ":" + (home.root / ".local/bin").string() +
                             ":/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin");
  EXPECT_EQ(env["NESTKIN_HELPER"], "1");
  EXPECT_EQ(env["NESTKIN_TEST_VALUE"], "kept");
  EXPECT_EQ(env["HOME"], home.root.string());
}

}  // namespace nk::test
