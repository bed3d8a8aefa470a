// "Show me" on the "waiting for you" bubble, on a real X11 desktop: the real program (its real stage
// and pet) under openbox, an agent session waiting in a real terminal (xterm) running a shell that
// runs the agent, which reports through the real hook script. Clicking the bubble's button
// brings that terminal forward; an agent with no window above it is named in the log and its
// bubble stays. A screenshot of the bubble on the pet is kept to look at.
#include <algorithm>
#include <cstdio>

#include "screenshot.h"
#include "session.h"

#include "input_shape.h"

namespace nk::desktop {
namespace {

const fs::path realResources = testsDir().parent_path() / "resources";

// Where the bubble's button is on screen: the middle of the pixels of its blue (#3b6fd8).
struct Spot {
  int x = 0, y = 0, n = 0;
};
Spot buttonOn(const Shot& shot) {
  long sx = 0, sy = 0;
  Spot s;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      if (shot.at(x, y).r == 0x3b && shot.at(x, y).g == 0x6f && shot.at(x, y).b == 0xd8) {
        sx += x;
        sy += y;
        ++s.n;
      }
    }
  }
  if (s.n) s.x = static_cast<int>(sx / s.n), s.y = static_cast<int>(sy / s.n);
  return s;
}

class SessionWindowTest : public ::testing::Test {
 protected:
  Xvfb x;
  fs::path scratch;
  pid_t wm = -1;
  std::vector<pid_t> started;

  void SetUp() override {
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    if (std::system("command -v xterm >/dev/null 2>&1") != 0) FAIL() << "xterm is not installed: run ./nest";
    char tmpl[] = "/tmp/nestkin-session-XXXXXX";
    scratch = mkdtemp(tmpl);
    wm = launch({"openbox", "--sm-disable"}, {{"DISPLAY", x.display()}, {"HOME", scratch.string()},
                                             {"XDG_CONFIG_HOME", (scratch / "config").string()}});
    ASSERT_TRUE(waitUntil([&] { return run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") != std::string::npos; }))
        << "openbox did not start";
  }
  void TearDown() override {
    for (pid_t p : started) stopGroup(p);
    stopGroup(wm);
    std::error_code ec;
    fs::remove_all(scratch, ec);
  }
  std::string run(const std::vector<std::string>& argv) { return capture(x.display(), argv); }
  std::string activeWindow() {
    std::string out = run({"xdotool", "getactivewindow"});
    return out.substr(0, out.find('\n'));
  }
  std::vector<std::string> windowsOf(pid_t pid) {
    return lines(run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}));
  }

  // An agent that reports one event through the real hook script, as the agent CLIs run it, and
  // then waits. Written as a Node program, as the real agents are, so that its process is no shell.
  fs::path agentScript(const Program& nk, const std::string& session, const std::string& project) {
    fs::path hook = realResources / "claude-plugin" / "hooks" / "mood-log.sh";
    fs::path agent = scratch / ("agent-" + session + ".js");
    std::string input = "{\"session_id\":\"" + session + "\",\"cwd\":\"" + project +
                        "\",\"hook_event_name\":\"PermissionRequest\",\"tool_name\":\"Bash\"}";
    spit(agent, "const { spawnSync } = require('child_process');\n"
                "process.env.XDG_DATA_HOME = " + nlohmann::json((nk.root() / "data").string()).dump() + ";\n"
                "spawnSync('/bin/sh', ['-c', " + nlohmann::json("sh '" + hook.string() + "' --agent codex PermissionRequest").dump() +
                "], { input: " + nlohmann::json(input).dump() + " });\n"
                "setInterval(() => {}, 1000);\n");
    return agent;
  }

  // Points at `spot` and clicks once the pet's window takes the click there.
  void clickOn(const std::string& win, const Spot& spot) {
    run({"xdotool", "mousemove", std::to_string(spot.x), std::to_string(spot.y)});
    ASSERT_TRUE(waitUntil([&] { return takesPointerAt(x.display(), win, spot.x, spot.y); }))
        << "the pet's window never took the pointer at " << spot.x << "," << spot.y;
    run({"xdotool", "click", "1"});
  }

  // The "Show me" button of the bubble, once on screen; a screenshot is kept in `png`.
  Spot showMe(const fs::path& png) {
    Spot spot;
    waitUntil([&] {
      spot = buttonOn(screenshot(x.display(), png));
      return spot.n > 40;
    }, 30000ms);
    return spot;
  }
};

TEST_F(SessionWindowTest, ShowMeBringsTheWaitingSessionsTerminalForward) {
  Program nk(x.display(), realResources, {{"tipShown", "true"}, {"size", "Medium"}});
  std::string pet = nk.window();
  ASSERT_FALSE(pet.empty());

  // The terminal: xterm runs a shell, which runs the agent.
  fs::path agent = agentScript(nk, "s-1", "/home/me/demo-project");
  pid_t term = launch({"xterm", "-title", "agent-terminal", "-e", "sh", "-c", "node '" + agent.string() + "'; exit"},
                      {{"DISPLAY", x.display()}});
  started.push_back(term);
  ASSERT_TRUE(nk.waitForLine("bubble: Codex is waiting for you in demo-project", 1, 90000ms))
      << testing::PrintToString(nk.log());
  ASSERT_TRUE(waitUntil([&] { return !windowsOf(term).empty(); }));
  std::vector<std::string> terminal = windowsOf(term);

  // Another window comes in front and takes the keyboard.
  pid_t other = launch({"xterm", "-title", "other"}, {{"DISPLAY", x.display()}});
  started.push_back(other);
  ASSERT_TRUE(waitUntil([&] {
    auto mine = windowsOf(other);
    return !mine.empty() && std::find(mine.begin(), mine.end(), activeWindow()) != mine.end();
  })) << "the other window never became active";

  fs::path shot = fs::temp_directory_path() / "nestkin-waiting-bubble.png";
  Spot button = showMe(shot);
  ASSERT_GT(button.n, 40) << "no \"Show me\" button on screen; the screenshot is " << shot;
  std::printf("the waiting bubble: %s (button at %d,%d)\n", shot.c_str(), button.x, button.y);
  clickOn(pet, button);

  EXPECT_TRUE(nk.waitForLine("session window: raised the window of process " + std::to_string(term) + " for codex"))
      << testing::PrintToString(nk.log());
  EXPECT_TRUE(waitUntil([&] {
    return std::find(terminal.begin(), terminal.end(), activeWindow()) != terminal.end();
  })) << "active: " << activeWindow() << ", the terminal: " << testing::PrintToString(terminal);
}

TEST_F(SessionWindowTest, AnAgentWithNoWindowIsNamedInTheLogAndItsBubbleStays) {
  Program nk(x.display(), realResources, {{"tipShown", "true"}, {"size", "Medium"}});
  std::string pet = nk.window();
  ASSERT_FALSE(pet.empty());
  // The agent runs with no terminal window above it (started by a service, say).
  fs::path agent = agentScript(nk, "s-2", "/srv/site");
  pid_t node = launch({"node", agent.string()}, {});
  started.push_back(node);
  const std::string bubble = "bubble: Codex is waiting for you in site";
  ASSERT_TRUE(nk.waitForLine(bubble, 1, 90000ms)) << testing::PrintToString(nk.log());

  Spot button = showMe(scratch / "before.png");
  ASSERT_GT(button.n, 40);
  clickOn(pet, button);
  EXPECT_TRUE(waitUntil([&] {
    for (const auto& l : nk.log()) {
      if (l.rfind("session window: no window found for codex (process " + std::to_string(node) + ")", 0) == 0) return true;
    }
    return false;
  })) << testing::PrintToString(nk.log());
  // The bubble comes back with its button, for as long as the session waits.
  EXPECT_TRUE(nk.waitForLine(bubble, 2)) << testing::PrintToString(nk.log());
  EXPECT_GT(showMe(scratch / "after.png").n, 40);
}

}  // namespace
}  // namespace nk::desktop
