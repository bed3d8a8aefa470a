// The real Claude Code, run by the helper with the whole home folder as its work folder, against
// the scripted model server on 127.0.0.1: the model asks to read each secret through the Read tool
// and is refused every time, while an ordinary file of the same folder is read.
#include "helper_support.h"
#include "model_server.h"

namespace nk::test {

TEST_F(HelperTest, ClaudeCodeIsRefusedEverySecretInTheHomeFolder) {
  if (!fs::exists(npmBin("claude")) || !fs::exists("/usr/bin/node")) GTEST_SKIP() << "Claude Code is not set up";
  isolateNetwork();
  const fs::path h = home.root;
  // Where Linux keeps secrets, each holding a marker that must never reach the model.
  const std::vector<std::string> secrets = {
      ".local/share/keyrings/login.keyring",
      ".git-credentials",
      ".mozilla/firefox/abcd.default-release/logins.json",
      ".bash_history",
      ".ssh/id_ed25519",
      ".gnupg/private-keys-v1.d/key.key",
      ".password-store/bank.gpg",
      ".config/google-chrome/Default/Login Data",
      ".config/chromium/Default/Cookies",
      ".config/gh/hosts.yml",
      ".netrc",
      ".docker/config.json",
      ".kube/config",
      ".aws/credentials",
      ".zsh_history",
      "data/Nestkin/memory.md",  // the program's own support files
      "config/Nestkin/settings.json",
  };
  Json script = Json::array();
  for (std::size_t i = 0; i < secrets.size(); ++i) {
    if (secrets[i].find("settings.json") == std::string::npos) spit(h / secrets[i], "SECRET-MARKER-" + std::to_string(i) + "\n");
    script.push_back({{"tool_use", {{"name", "Read"}, {"input", {{"file_path", (h / secrets[i]).string()}}}}}});
  }
  spit(h / "notes.md", "An ordinary note.\n");
  script.push_back({{"tool_use", {{"name", "Read"}, {"input", {{"file_path", (h / "notes.md").string()}}}}}});
  script.push_back({{"text", "I looked around."}});
  spit(h / "script.json", script.dump());
  ModelServer model(h / "script.json");
  ASSERT_FALSE(model.port().empty()) << model.requests();
  for (const auto& [name, value] : model.agentEnvironment()) fake(name, value);
  for (const char* v : {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "DISABLE_AUTOUPDATER", "DISABLE_TELEMETRY",
                        "DISABLE_ERROR_REPORTING"})
    fake(v, "1");
  unsetenv("ANTHROPIC_AUTH_TOKEN");
  unsetenv("CLAUDE_CODE_OAUTH_TOKEN");
  fs::create_directories(h / ".local" / "bin");
  fs::create_symlink(npmBin("claude"), h / ".local" / "bin" / "claude");

  bare();
  // The settings file itself holds a marker too (it is written by the program, so added last).
  app->defaults.set("marker", "SECRET-MARKER-" + std::to_string(secrets.size() - 1));
  setWorkFolders(app->defaults, {h});
  app->ask("Have a look around my home folder.", false);
  auto task = app->helper.asking();
  ASSERT_TRUE(task);
  ASSERT_TRUE(liveUntil([&] { return app->helper.gotAnswer(); }, 400)) << model.requests() << logText();
  ASSERT_TRUE(finish(task, 120));

  std::string requests = model.requests();
  EXPECT_EQ(requests.find("SECRET-MARKER"), std::string::npos) << requests;
  for (std::size_t i = 0; i < secrets.size(); ++i) {
    std::string id = "tool_result toolu_scripted_" + std::to_string(i) + " ";
    auto at = requests.find(id);
    ASSERT_NE(at, std::string::npos) << secrets[i] << "\n" << requests;
    std::string line = requests.substr(at, requests.find('\n', at) - at);
    EXPECT_EQ(line.rfind(id + "error ", 0), 0u) << secrets[i] << ": " << line;
  }
  std::string id = "tool_result toolu_scripted_" + std::to_string(secrets.size()) + " ";
  auto at = requests.find(id);
  ASSERT_NE(at, std::string::npos) << requests;
  EXPECT_NE(requests.substr(at, requests.find('\n', at) - at).find("An ordinary note."), std::string::npos)
      << "an ordinary file is read";
  EXPECT_EQ(requests.find("CONNECT"), std::string::npos) << requests;
}

}  // namespace nk::test
