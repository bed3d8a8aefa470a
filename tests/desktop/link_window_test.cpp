// The real helper settings window under Xvfb with a window manager: it opens from the stage's
// menu and from a bubble's button, the keyboard picks an agent and ticks a check box, and the
// settings file follows at once. "--link" opens it and runs the link test by itself.
#include <cstdlib>

#include "session.h"

namespace nk::desktop {

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The test page, with a double click on the pet standing for a bubble's button.
std::string bubblePage() {
  std::string page = testPage("stage.html");
  const std::string anchor = "note(\"loaded\");";
  auto at = page.rfind(anchor);
  if (at == std::string::npos) return page;
  page.insert(at, "document.addEventListener(\"dblclick\", () => post({ type: \"sayAction\", id: \"link\" }));\n");
  return page;
}

class LinkWindowDesktop : public ::testing::Test {
 protected:
  Xvfb x;
  fs::path scratch;
  pid_t wm = -1;

  void SetUp() override {
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    char tmpl[] = "/tmp/nestkin-desktop-res-XXXXXX";
    scratch = mkdtemp(tmpl);
    // The settings window is an ordinary window: the window manager gives it the keyboard.
    wm = launch({"openbox", "--sm-disable"}, {{"DISPLAY", x.display()}});
    ASSERT_TRUE(waitUntil([&] { return contains(run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}), "window id"); },
                          20000ms));
  }
  void TearDown() override {
    stopGroup(wm);
    std::error_code ec;
    fs::remove_all(scratch, ec);
  }

  std::string run(const std::vector<std::string>& argv) { return capture(x.display(), argv); }
  void xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    run(argv);
  }
  // The settings window's X id once it is on screen, or "".
  std::string settingsWindow(const Program& nk, std::chrono::milliseconds limit = 30000ms) {
    std::string found;
    waitUntil([&] {
      auto ids = lines(run({"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(nk.pid()), "--name",
                            "^Testy's helper settings$"}));
      if (!ids.empty()) found = ids.front();
      return !found.empty();
    }, limit);
    return found;
  }
  bool gone(const std::string& window) {
    return waitUntil([&] { return !geometry(x.display(), window).mapped; }, 20000ms);
  }
  // Points at the pet (the left half of the window) until the page knows it is over it.
  void overPet(const Program& nk, const std::string& win) {
    ASSERT_TRUE(pointAtPet(nk, x.display(), win, 60, 200));
  }
};

}  // namespace

TEST_F(LinkWindowDesktop, OpensFromMenuAndBubbleAndWritesTheSettings) {
  Program nk(x.display(), makeResources(scratch / "res", bubblePage()));
  std::string pet = nk.window();
  ASSERT_FALSE(pet.empty());
  ASSERT_TRUE(nk.waitForNote("loaded"));

  // The stage's menu: its second sensitive row is "Link to your AI…".
  overPet(nk, pet);
  xdotool({"click", "3"});
  ASSERT_TRUE(nk.waitForNote("down 2 at 60,200"));
  ASSERT_FALSE(popUps(nk, x.display()).empty()) << "the menu opens";
  xdotool({"key", "Down"});
  xdotool({"key", "Down"});
  xdotool({"key", "Return"});
  std::string win = settingsWindow(nk);
  ASSERT_FALSE(win.empty()) << "the menu row opens the window";
  Geometry g = geometry(x.display(), win);
  EXPECT_EQ(g.width, 480);
  EXPECT_GT(g.height, 300);
  // Centred on the 1280 by 800 screen (the frame may shift it a little).
  EXPECT_NEAR(g.x + g.width / 2, 640, 12);

  // Closed, then opened again from a bubble's button: a new window.
  xdotool({"windowclose", win});
  ASSERT_TRUE(gone(win));
  overPet(nk, pet);
  xdotool({"click", "--repeat", "2", "--delay", "80", "1"});
  win = settingsWindow(nk);
  ASSERT_FALSE(win.empty()) << "the bubble's button opens the window";

  // The pop-up has the keyboard first: open it, go down to "Gemini", take it.
  xdotool({"windowactivate", "--sync", win});
  ASSERT_TRUE(waitUntil([&] { return lines(run({"xdotool", "getwindowfocus"})) == std::vector<std::string>{win}; },
                        20000ms));
  xdotool({"key", "space"});
  ASSERT_FALSE(popUps(nk, x.display()).empty()) << "the list opens";
  xdotool({"key", "Down"});
  xdotool({"key", "Down"});
  xdotool({"key", "Return"});
  ASSERT_TRUE(waitUntil([&] { return nk.settings().string("brain") == std::optional<std::string>("gemini"); },
                        20000ms))
      << "brain: " << nk.settings().string("brain").value_or("(none)");
  EXPECT_TRUE(nk.waitForLine("helper AI: gemini (not installed)"));

  // Through the buttons to the first check box, and tick it off.
  ASSERT_TRUE(waitUntil([&] { return popUps(nk, x.display(), 1, 0ms).empty(); }, 20000ms)) << "the list closes";
  for (int i = 0; i < 5; ++i) xdotool({"key", "Tab"});
  xdotool({"key", "space"});
  ASSERT_TRUE(waitUntil([&] { return nk.settings().boolean("canEdit") == std::optional<bool>(false); }, 20000ms));
  EXPECT_FALSE(nk.settings().boolean("canRun"));
  EXPECT_TRUE(nk.running());
}

TEST_F(LinkWindowDesktop, LinkOptionOpensTheWindowAndTests) {
  Program nk(x.display(), makeResources(scratch / "res", testPage("stage.html")), {}, {"--link"},
             {{"FAKE_OUT", "Hello, I'm Testy!"}});
  // The agent goes in place before the test runs, two seconds after start.
  fs::path bin = nk.root() / ".local" / "bin";
  fs::create_directories(bin);
  fs::copy_file(testsDir() / "fixtures" / "agents" / "common.sh", bin / "common.sh");
  fs::copy_file(testsDir() / "fixtures" / "agents" / "gemini", bin / "claude");
  fs::permissions(bin / "claude", fs::perms::owner_all, fs::perm_options::add);
  std::string win = settingsWindow(nk);
  ASSERT_FALSE(win.empty());
  ASSERT_TRUE(nk.waitForLine("link test ok (claude)")) << testing::PrintToString(nk.log());
  EXPECT_EQ(nk.count("link test ok (claude)"), 1u);
}

}  // namespace nk::desktop
