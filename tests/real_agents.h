#pragma once
// The real agent CLIs from npm, not signed in, in a temporary home with no way out to the network.
#include "helper_support.h"

namespace nk::test {

class RealAgents : public HelperTest {
 protected:
  void SetUp() override {
    HelperTest::SetUp();
    if (!isolated) isolated = isolateNetwork();
    // Should anything still try to get out, it meets a closed port on this machine. (Gemini is
    // given no base address: with one it no longer says what sign-in it is missing.)
    for (const char* v : {"ANTHROPIC_BASE_URL", "OPENAI_BASE_URL", "HTTPS_PROXY",
                          "HTTP_PROXY", "https_proxy", "http_proxy"})
      fake(v, "http://127.0.0.1:9");
    for (const char* v : {"ANTHROPIC_API_KEY", "CLAUDE_CODE_OAUTH_TOKEN", "OPENAI_API_KEY", "CODEX_API_KEY",
                          "GEMINI_API_KEY", "GOOGLE_API_KEY", "NO_PROXY", "no_proxy"})
      unsetenv(v);
    fake("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1");
    fake("DISABLE_TELEMETRY", "1");
    fake("CODEX_HOME", (home.root / ".codex").string());
    fs::create_directories(home.root / ".codex");
  }
  static inline bool isolated = false;

  // Links the npm CLI into the home's .local/bin, where the executable search looks first.
  bool link(const std::string& cmd) {
    if (!fs::exists(npmBin(cmd))) return false;
    fs::create_directories(home.root / ".local" / "bin");
    fs::create_symlink(npmBin(cmd), home.root / ".local" / "bin" / cmd);
    return true;
  }
};

}  // namespace nk::test
