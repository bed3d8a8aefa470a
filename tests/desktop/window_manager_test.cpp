// The pet window under a real window manager (openbox): its place, its desktops, hiding and
// showing, the right button and full-screen work.
#include "app/point_text.h"
#include "session.h"

namespace nk::desktop {

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

class WindowManagerTest : public ::testing::Test {
 protected:
  Xvfb x;
  fs::path scratch;
  pid_t wm = -1;

  void SetUp() override {
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    char tmpl[] = "/tmp/nestkin-wm-XXXXXX";
    scratch = mkdtemp(tmpl);
    startWindowManager(false);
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
  std::string wmCheck() { return run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}); }
  // Openbox with its own configuration folder; `replace` takes over from the running one.
  void startWindowManager(bool replace) {
    std::string before = wmCheck();
    std::vector<std::string> argv{"openbox", "--sm-disable"};
    if (replace) argv.push_back("--replace");
    pid_t started = launch(argv, {{"DISPLAY", x.display()}, {"HOME", scratch.string()},
                                  {"XDG_CONFIG_HOME", (scratch / "config").string()}});
    ASSERT_TRUE(waitUntil([&] {
      std::string now = wmCheck();
      return contains(now, "window id") && now != before;
    })) << "openbox did not start";
    if (replace) {
      waitpid(wm, nullptr, 0);  // the old one leaves by itself
    }
    wm = started;
  }
  fs::path resources(const std::string& options = "{}") {
    return makeResources(scratch / "res", testPage("stage.html"), options);
  }
  // The stored origin as the X position of the window's top-left corner (1280 by 800 screen).
  static std::pair<int, int> storedTopLeft(const Program& nk, int height) {
    Point p = pointFromText(nk.settings().string("origin").value_or(""));
    return {static_cast<int>(p.x), 800 - static_cast<int>(p.y) - height};
  }
  std::string desktopOf(const std::string& win) { return run({"xprop", "-id", win, "_NET_WM_DESKTOP"}); }
};

TEST_F(WindowManagerTest, TheStoredPlaceFollowsTheRealWindow) {
  // Its top 100 pixels above the screen: the window manager may pull it down.
  Program nk(x.display(), resources(), {{"origin", "{300, 630}"}});
  std::string win = nk.window();
  ASSERT_FALSE(win.empty());
  ASSERT_TRUE(nk.waitForNote("loaded"));
  std::this_thread::sleep_for(500ms);
  Geometry g = geometry(x.display(), win);
  if (nk.settings().string("origin") != "{300, 630}") {
    EXPECT_EQ(storedTopLeft(nk, 270), std::make_pair(g.x, g.y)) << "where the window really is";
  }
  EXPECT_EQ(g.x, 300);

  // The pet's lower half catches a click.
  xdotool({"mousemove", std::to_string(g.x + 40), std::to_string(g.y + g.height - 30)});
  ASSERT_TRUE(nk.waitForNote("hit true"));
  std::this_thread::sleep_for(300ms);
  xdotool({"click", "1"});
  EXPECT_TRUE(nk.waitForNote("down 0 at 40," + std::to_string(g.height - 30), 1, 20000ms));

}

TEST_F(WindowManagerTest, HiddenAndShownAgainItStaysOnEveryDesktop) {
  Program nk(x.display(), resources());
  std::string win = nk.window();
  ASSERT_FALSE(win.empty());
  ASSERT_TRUE(nk.waitForNote("loaded"));
  ASSERT_TRUE(waitUntil([&] { return contains(desktopOf(win), "= 4294967295"); })) << desktopOf(win);

  // Hide from the pet's own menu: Ask, Link, Remembers, then Hide.
  Geometry g = geometry(x.display(), win);
  xdotool({"mousemove", std::to_string(g.x + 60), std::to_string(g.y + 200)});
  ASSERT_TRUE(nk.waitForNote("hit true"));
  std::this_thread::sleep_for(300ms);
  xdotool({"click", "3"});
  ASSERT_TRUE(nk.waitForNote("down 2 at 60,200"));
  std::this_thread::sleep_for(500ms);
  for (int i = 0; i < 4; ++i) xdotool({"key", "Down"});
  xdotool({"key", "Return"});
  ASSERT_TRUE(waitUntil([&] { return nk.settings().boolean("hidden") == std::optional<bool>(true); }, 20000ms));
  ASSERT_TRUE(waitUntil([&] { return !geometry(x.display(), win).mapped; }, 20000ms));

  // With no tray to look in, starting the program again shows the pet.
  std::string said = nk.startAgain();
  EXPECT_TRUE(contains(said, "already running")) << said;
  ASSERT_TRUE(waitUntil([&] { return geometry(x.display(), win).mapped; }, 20000ms)) << said;
  EXPECT_EQ(nk.settings().boolean("hidden"), std::optional<bool>(false));
  EXPECT_TRUE(waitUntil([&] { return contains(desktopOf(win), "= 4294967295"); }, 20000ms)) << desktopOf(win);

  // A new window manager takes over: still on every desktop.
  startWindowManager(true);
  std::this_thread::sleep_for(1000ms);
  EXPECT_TRUE(waitUntil([&] { return contains(desktopOf(win), "= 4294967295"); }, 20000ms)) << desktopOf(win);
  EXPECT_FALSE(contains(nk.errors(), "CRITICAL")) << nk.errors();
}

TEST_F(WindowManagerTest, TheRightButtonOpensThePetsMenuAndNothingElse) {
  // This page leaves the right button to the web engine, as the real stage does.
  Program nk(x.display(), resources(R"({"plainRightButton":true})"));
  std::string win = nk.window();
  ASSERT_FALSE(win.empty());
  ASSERT_TRUE(nk.waitForNote("loaded"));
  Geometry g = geometry(x.display(), win);
  xdotool({"mousemove", std::to_string(g.x + 60), std::to_string(g.y + 200)});
  ASSERT_TRUE(nk.waitForNote("hit true"));
  std::this_thread::sleep_for(300ms);
  xdotool({"click", "3"});
  std::vector<std::string> menus;
  ASSERT_TRUE(waitUntil([&] {
    menus.clear();
    for (const auto& id : lines(run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(nk.pid())}))) {
      if (id != win && contains(run({"xprop", "-id", id, "_NET_WM_WINDOW_TYPE"}), "POPUP_MENU")) menus.push_back(id);
    }
    return !menus.empty();
  }, 20000ms));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(menus.size(), 1u) << "one menu only";
  // It is the pet's menu: Size, then Large, works.
  for (int i = 0; i < 7; ++i) xdotool({"key", "Down"});
  xdotool({"key", "Right"});
  std::this_thread::sleep_for(300ms);
  xdotool({"key", "Down"});
  xdotool({"key", "Down"});
  xdotool({"key", "Return"});
  EXPECT_TRUE(waitUntil([&] { return nk.settings().string("size") == std::optional<std::string>("Large"); }, 20000ms));
}

TEST_F(WindowManagerTest, AFullScreenWindowHidesThePetUntilItLeavesFullScreen) {
  for (bool hide : {true, false}) {
    SCOPED_TRACE(hide ? "hiding on" : "hiding off");
    Program nk(x.display(), resources());
    std::string win = nk.window();
    ASSERT_FALSE(win.empty());
    ASSERT_TRUE(nk.waitForNote("loaded"));
    if (!hide) {
      // The menu's check item, as a user would turn it off.
      std::this_thread::sleep_for(1000ms);
      nk.settings().set("hideDuringFullScreen", false);
    }

    pid_t player = launch({"xev", "-geometry", "400x300+100+100", "-name", "player"}, {{"DISPLAY", x.display()}});
    std::string other;
    ASSERT_TRUE(waitUntil([&] {
      auto ids = lines(run({"xdotool", "search", "--onlyvisible", "--name", "^player$"}));
      if (!ids.empty()) other = ids.front();
      return !other.empty();
    }));
    run({"wmctrl", "-i", "-a", other});
    run({"wmctrl", "-i", "-r", other, "-b", "add,fullscreen"});
    ASSERT_TRUE(waitUntil([&] {
      return contains(run({"xprop", "-id", other, "_NET_WM_STATE"}), "_NET_WM_STATE_FULLSCREEN");
    }, 20000ms));
    if (hide) {
      EXPECT_TRUE(waitUntil([&] { return !geometry(x.display(), win).mapped; }, 20000ms));
    } else {
      std::this_thread::sleep_for(1500ms);
      EXPECT_TRUE(geometry(x.display(), win).mapped);
    }
    run({"wmctrl", "-i", "-r", other, "-b", "remove,fullscreen"});
    EXPECT_TRUE(waitUntil([&] { return geometry(x.display(), win).mapped; }, 20000ms));
    EXPECT_NE(nk.settings().boolean("hidden"), std::optional<bool>(true));
    stopGroup(player);
  }
}

}  // namespace nk::desktop
