// The pet window under a real window manager (openbox), with a compositing manager (xcompmgr)
// where transparency matters: its place, its desktops, hiding and showing, the right button, its
// look and full-screen work.
#include <algorithm>
#include <cstdio>
#include <set>

#include "app/point_text.h"
#include "screenshot.h"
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
  // The window's parent and the root, as xwininfo names them ("0x..."), or "" when unknown.
  std::string treeLine(const std::string& win, const std::string& key) {
    for (const auto& l : lines(run({"xwininfo", "-tree", "-id", win}))) {
      auto at = l.find(key);
      if (at != std::string::npos) {
        std::string rest = l.substr(at + key.size());
        return rest.substr(0, rest.find(' '));
      }
    }
    return "";
  }
  std::string parentOf(const std::string& win) { return treeLine(win, "Parent window id: "); }
  std::string rootOf(const std::string& win) { return treeLine(win, "Root window id: "); }
  bool looksRight(const std::string& name, const Geometry& g, std::chrono::milliseconds limit = 30000ms);
  // A white window beneath the pet, so that what shows through is plain to see.
  pid_t backdrop() {
    pid_t pid = launch({"xev", "-geometry", "1280x800+0+0", "-name", "backdrop"}, {{"DISPLAY", x.display()}});
    waitUntil([&] { return !run({"xdotool", "search", "--onlyvisible", "--name", "^backdrop$"}).empty(); });
    return pid;
  }
};

TEST_F(WindowManagerTest, TheStoredPlaceFollowsTheRealWindow) {
  // Its top 100 pixels above the screen: the window manager may pull it down.
  Program nk(x.display(), resources(), {{"origin", "{300, 630}"}});
  std::string win = nk.window();
  ASSERT_FALSE(win.empty());
  ASSERT_TRUE(nk.waitForNote("loaded"));
  // The stored place is where the window really is: where it was asked to be, or where the window
  // manager put it.
  Geometry g;
  EXPECT_TRUE(waitUntil([&] {
    g = geometry(x.display(), win);
    return g.mapped && storedTopLeft(nk, 270) == std::make_pair(g.x, g.y);
  }, 20000ms)) << "where the window really is: " << g.x << "," << g.y << "; stored "
               << nk.settings().string("origin").value_or("none");
  EXPECT_EQ(g.x, 300);

  // The pet's lower half catches a click.
  auto placed = pointAtPet(nk, x.display(), win, 40, g.height - 30);
  ASSERT_TRUE(placed);
  g = *placed;
  xdotool({"click", "1"});
  EXPECT_TRUE(nk.waitForNote("down 0 at 40," + std::to_string(g.height - 30), 1, 20000ms));

  // The window manager moves it: the stored place follows.
  run({"wmctrl", "-i", "-r", win, "-e", "0,100,200,-1,-1"});
  ASSERT_TRUE(waitUntil([&] { return geometry(x.display(), win).x == 100; }, 20000ms));
  g = geometry(x.display(), win);
  EXPECT_TRUE(waitUntil([&] { return storedTopLeft(nk, 270) == std::make_pair(g.x, g.y); }, 20000ms))
      << nk.settings().string("origin").value_or("none");

  // A drag starts from the real place, with no jump.
  ASSERT_TRUE(pointAtPet(nk, x.display(), win, 40, 150));
  xdotool({"mousedown", "1"});
  ASSERT_TRUE(nk.waitForNote("down 0 at 40,150"));
  for (int step = 1; step <= 5; ++step) {
    xdotool({"mousemove", std::to_string(g.x + 40 + 20 * step), std::to_string(g.y + 150 + 10 * step)});
    std::this_thread::sleep_for(50ms);  // a hand's pace
  }
  ASSERT_TRUE(waitUntil([&] { return geometry(x.display(), win).x == g.x + 100; }, 20000ms));
  xdotool({"mouseup", "1"});
  Geometry after = geometry(x.display(), win);
  EXPECT_EQ(after.y, g.y + 50);
  EXPECT_TRUE(waitUntil([&] { return storedTopLeft(nk, 270) == std::make_pair(after.x, after.y); }, 20000ms))
      << nk.settings().string("origin").value_or("none");
}

TEST_F(WindowManagerTest, AFrameMovedWithoutNoticeIsFollowed) {
  // As a reparenting window manager may do while it places a new window: the pet is put in a
  // frame and the frame is moved, and nothing tells the pet. Its stored place and what the page
  // hears of the pointer follow all the same. This frame is the test's own window, so no window
  // manager runs.
  stopGroup(wm);
  wm = -1;
  Program nk(x.display(), resources());
  std::string win = nk.window();
  ASSERT_FALSE(win.empty());
  ASSERT_TRUE(nk.waitForNote("loaded"));
  // Structure events only: a frame that redirected its children's requests would keep the pet unmapped.
  pid_t holder = launch({"xev", "-event", "structure", "-geometry", "400x300+0+0", "-name", "frame"},
                        {{"DISPLAY", x.display()}});
  std::string frame;
  ASSERT_TRUE(waitUntil([&] {
    auto ids = lines(run({"xdotool", "search", "--onlyvisible", "--name", "^frame$"}));
    if (!ids.empty()) frame = ids.front();
    return !frame.empty();
  }));
  xdotool({"windowreparent", win, frame});
  xdotool({"windowmap", win});
  xdotool({"windowmove", frame, "500", "300"});
  Geometry g;
  ASSERT_TRUE(waitUntil([&] {
    g = geometry(x.display(), win);
    return g.mapped && g.x >= 500 && g.x < 510;
  }, 20000ms)) << g.x << "," << g.y;
  EXPECT_TRUE(waitUntil([&] { return storedTopLeft(nk, 270) == std::make_pair(g.x, g.y); }, 20000ms))
      << nk.settings().string("origin").value_or("none");
  EXPECT_TRUE(pointAtPet(nk, x.display(), win, 60, 200));
  stopGroup(holder);
}

TEST_F(WindowManagerTest, HiddenAndShownAgainItStaysOnEveryDesktop) {
  Program nk(x.display(), resources());
  std::string win = nk.window();
  ASSERT_FALSE(win.empty());
  ASSERT_TRUE(nk.waitForNote("loaded"));
  ASSERT_TRUE(waitUntil([&] { return contains(desktopOf(win), "= 4294967295"); })) << desktopOf(win);

  // Hide from the pet's own menu: Ask, Link, Remembers, then Hide.
  ASSERT_TRUE(pointAtPet(nk, x.display(), win, 60, 200));
  xdotool({"click", "3"});
  ASSERT_TRUE(nk.waitForNote("down 2 at 60,200"));
  ASSERT_FALSE(popUps(nk, x.display()).empty()) << "the menu opens";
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

  // A new window manager takes over (and puts the window in a frame of its own): still on every
  // desktop.
  std::string oldFrame = parentOf(win);
  startWindowManager(true);
  EXPECT_TRUE(waitUntil([&] {
    std::string frame = parentOf(win);
    return !frame.empty() && frame != oldFrame && frame != rootOf(win);
  }, 20000ms)) << "the new window manager frames the pet";
  EXPECT_TRUE(waitUntil([&] { return contains(desktopOf(win), "= 4294967295"); }, 20000ms)) << desktopOf(win);
  EXPECT_FALSE(contains(nk.errors(), "CRITICAL")) << nk.errors();
}

TEST_F(WindowManagerTest, TheRightButtonOpensThePetsMenuAndNothingElse) {
  // This page leaves the right button to the web engine, as the real stage does.
  Program nk(x.display(), resources(R"({"plainRightButton":true})"));
  std::string win = nk.window();
  ASSERT_FALSE(win.empty());
  ASSERT_TRUE(nk.waitForNote("loaded"));
  ASSERT_TRUE(pointAtPet(nk, x.display(), win, 60, 200));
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
  ASSERT_FALSE(popUps(nk, x.display(), 2).empty()) << "the submenu opens";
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

// The window's corners show the white backdrop beneath, and the pet shows in colour: more than a
// few hundred pixels of the window's middle are neither the backdrop's white nor a dark box.
// Nothing drawn shows black, as does a shadow: a few rows of it, not whole parts. The welcome tip
// sits in the window's top rows; a black strip along its top edge is over a thousand.
bool WindowManagerTest::looksRight(const std::string& name, const Geometry& g, std::chrono::milliseconds limit) {
  fs::path png = scratch / (name + ".png");
  Shot shot;
  int petPixels = 0;
  int blackPixels = 0;
  int topBlack = 0;
  bool corners = false;
  bool right = waitUntil([&] {
    shot = screenshot(x.display(), png);
    if (shot.width != 1280) return false;
    auto white = [&](int px, int py) {
      Shot::Pixel p = shot.at(px, py);
      return p.r > 200 && p.g > 200 && p.b > 200;
    };
    corners = white(g.x + 3, g.y + 3) && white(g.x + g.width - 4, g.y + 3) && white(g.x + 3, g.y + g.height - 4) &&
              white(g.x + g.width - 4, g.y + g.height - 4);
    petPixels = 0;
    for (int py = g.y + g.height / 4; py < g.y + g.height; py += 2) {
      for (int px = g.x + g.width / 4; px < g.x + 3 * g.width / 4; px += 2) {
        Shot::Pixel p = shot.at(px, py);
        bool dark = p.r < 40 && p.g < 40 && p.b < 40;
        if (!dark && !white(px, py)) ++petPixels;
      }
    }
    blackPixels = 0;
    topBlack = 0;
    for (int py = g.y; py < g.y + g.height; ++py) {
      for (int px = g.x; px < g.x + g.width; ++px) {
        Shot::Pixel p = shot.at(px, py);
        if (p.r == 0 && p.g == 0 && p.b == 0) {
          ++blackPixels;
          if (py < g.y + 24) ++topBlack;
        }
      }
    }
    return corners && petPixels > 300 && blackPixels < 4000 && topBlack < 40;
  }, limit);
  if (const char* keep = std::getenv("NESTKIN_KEEP_SHOTS")) {
    std::error_code ec;
    fs::copy_file(png, fs::path(keep) / png.filename(), fs::copy_options::overwrite_existing, ec);
  }
  EXPECT_TRUE(right) << name << ": corners " << (corners ? "white" : "not white") << ", " << petPixels
                     << " pet pixels, " << blackPixels << " black ones, " << topBlack << " in the top rows; see "
                     << png;
  return right;
}

TEST_F(WindowManagerTest, WithOrWithoutACompositorOnlyThePetShows) {
  pid_t white = backdrop();
  // The real stage and pet.
  Program nk(x.display(), testsDir().parent_path() / "resources");
  std::string win = nk.window();
  ASSERT_FALSE(win.empty());
  Geometry g = geometry(x.display(), win);
  ASSERT_EQ(g.width, 360);
  ASSERT_TRUE(nk.waitForLine("no compositing manager: the pet's window is cut to its shape"));
  looksRight("shaped", g);
  // A compositing manager comes: the window is whole again and blended.
  pid_t compositor = launch({"xcompmgr"}, {{"DISPLAY", x.display()}});
  EXPECT_TRUE(nk.waitForLine("a compositing manager blends the pet's window"));
  looksRight("composited", g);
  // And goes: cut to the pet again.
  stopGroup(compositor);
  EXPECT_TRUE(nk.waitForLine("no compositing manager: the pet's window is cut to its shape", 2));
  looksRight("shaped-again", g);
  stopGroup(white);
}

// Cutting the window makes the web engine draw the page another way; the screen must then go on
// showing the pet as it moves, not a picture from before the change with parts of the pet missing.
// Without the welcome tip and with the pointer far away nothing else on the page changes that
// would draw it afresh.
TEST_F(WindowManagerTest, WithoutACompositorTheQuietPetIsDrawnWhole) {
  pid_t white = backdrop();
  xdotool({"mousemove", "5", "5"});
  Program nk(x.display(), testsDir().parent_path() / "resources", {{"tipShown", "true"}});
  std::string win = nk.window();
  ASSERT_FALSE(win.empty());
  Geometry g = geometry(x.display(), win);
  ASSERT_TRUE(nk.waitForLine("no compositing manager: the pet's window is cut to its shape"));
  // After its hello the pet stands idle, breathing and blinking: what is on screen changes.
  ASSERT_TRUE(nk.waitForLine("mood idle"));
  std::this_thread::sleep_for(3000ms);
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    Shot shot = screenshot(x.display(), scratch / "quiet.png");
    std::string window;
    for (int py = g.y; py < g.y + g.height && shot.width == 1280; ++py) {
      window += shot.rgb.substr((static_cast<std::size_t>(py) * 1280 + static_cast<std::size_t>(g.x)) * 3,
                                static_cast<std::size_t>(g.width) * 3);
    }
    seen.insert(window);
    std::this_thread::sleep_for(500ms);
  }
  EXPECT_GE(seen.size(), 3u) << "the window showed the same picture all along";
  looksRight("quiet", g);
  stopGroup(white);
}

TEST_F(WindowManagerTest, AnXEmbedTrayTakesThePawWithoutComplaint) {
  // An XEmbed tray (trayer): GTK's own tray icon goes there, and GDK says something critical
  // about its toplevel updates when it is embedded; nothing of that may reach the user.
  pid_t tray = launch({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"},
                      {{"DISPLAY", x.display()}});
  ASSERT_TRUE(waitUntil([&] { return !run({"xdotool", "search", "--onlyvisible", "--class", "trayer"}).empty(); }))
      << "trayer did not start";
  std::string trayWindow = lines(run({"xdotool", "search", "--onlyvisible", "--class", "trayer"})).front();
  std::string before = run({"xwininfo", "-id", trayWindow, "-tree"});
  Program nk(x.display(), resources());
  ASSERT_FALSE(nk.window().empty());
  ASSERT_TRUE(nk.waitForNote("loaded"));
  // The paw is in the tray: the tray's window holds one more window than before.
  EXPECT_TRUE(waitUntil([&] { return run({"xwininfo", "-id", trayWindow, "-tree"}) != before; }, 20000ms));
  std::this_thread::sleep_for(2000ms);
  EXPECT_FALSE(contains(nk.errors(), "CRITICAL")) << nk.errors();
  stopGroup(tray);
}

}  // namespace nk::desktop

namespace nk::desktop {

// A long answer of the real program (its real stage and pet, under openbox, without a compositor
// so that the window is cut to what it shows) at each size with the window reaching past each
// screen edge: the answer's bubble is whole on screen, ends above the pet's head and offers the
// rest; the buttons are drawn on screen. The screenshots are kept in the temporary folder printed.
TEST_F(WindowManagerTest, ALongAnswerAndTheButtonsStayOnScreenAtEachSizeNearEachEdge) {
  pid_t white = backdrop();
  fs::path shots = fs::temp_directory_path() / "nestkin-edge-shots";
  fs::create_directories(shots);
  // A stand-in for Claude Code that answers at once and stays a while, so the program (which quits
  // six seconds after a task ends) is still there to be looked at.
  fs::path agentHome = scratch / "agent-home";
  fs::create_directories(agentHome / ".local" / "bin");
  fs::copy_file(testsDir() / "fixtures" / "agents" / "claude-result-then-linger", agentHome / ".local" / "bin" / "claude");
  fs::copy_file(testsDir() / "fixtures" / "agents" / "common.sh", agentHome / ".local" / "bin" / "common.sh");
  const std::string answer =
      "Here is what I found in your notes folder. The shopping list says milk, eggs, bread and coffee. The plan for "
      "Saturday is a walk by the river at ten, then lunch with Sam. Your reading list has three books on it, and the "
      "first one is due back at the library on Monday. Nothing else in there looks urgent.";
  struct Size2 {
    const char* name;
    int w, h;
  };
  for (const Size2 s : {Size2{"Small", 270, 200}, Size2{"Medium", 360, 270}, Size2{"Large", 480, 360}}) {
    struct Place {
      const char* where;
      int x, y;  // the stored bottom-left corner, y upward from the bottom of the 1280 by 800 screen
    };
    const Place places[] = {
        {"left-edge", -s.w * 28 / 100, 300},
        {"right-edge", 1280 - s.w * 72 / 100, 300},
        {"top-left-corner", -s.w * 25 / 100, 800 - s.h * 62 / 100},
        {"bottom-right-corner", 1280 - s.w * 72 / 100, 0},
    };
    for (const auto& p : places) {
      std::string name = std::string(s.name) + "-" + p.where;
      SCOPED_TRACE(name);
      xdotool({"mousemove", "640", "400"});
      Program nk(x.display(), testsDir().parent_path() / "resources",
                 {{"tipShown", "true"}, {"size", s.name},
                  {"origin", "{" + std::to_string(p.x) + ", " + std::to_string(p.y) + "}"}},
                 {"--ask", "What do my notes say?"},
                 {{"HOME", agentHome.string()}, {"FAKE_RESULT", answer}, {"FAKE_LINGER", "25"}});
      std::string win = nk.window();
      ASSERT_FALSE(win.empty());
      ASSERT_TRUE(waitUntil([&] {
        for (const auto& l : nk.log()) {
          if (l.rfind("helper answer: ", 0) == 0) return true;
        }
        return false;
      }, 90000ms)) << testing::PrintToString(nk.log());
      Geometry g = geometry(x.display(), win);
      // The pointer on the pet (its middle, on screen): the buttons show.
      int px = std::clamp(g.x + g.width / 2, 5, 1275), py = std::clamp(g.y + g.height * 3 / 4, 5, 795);
      xdotool({"mousemove", std::to_string(px), std::to_string(py)});
      // The bubble's own colour, the microphone's red and the ball's yellow, exactly: the window is
      // cut to what the page shows and nothing is blended.
      struct Box {
        int l = 99999, t = 99999, r = -1, b = -1, n = 0;
        void add(int x0, int y0) {
          l = std::min(l, x0), t = std::min(t, y0), r = std::max(r, x0), b = std::max(b, y0), ++n;
        }
      };
      Box bubble, mic, ball;
      Shot shot;
      bool seen = waitUntil([&] {
        shot = screenshot(x.display(), shots / (name + ".png"));
        if (shot.width != 1280) return false;
        bubble = mic = ball = Box{};
        for (int yy = 0; yy < shot.height; ++yy) {
          for (int xx = 0; xx < shot.width; ++xx) {
            auto c = shot.at(xx, yy);
            if (c.r == 255 && c.g == 253 && c.b == 247) bubble.add(xx, yy);
            if (c.r == 232 && c.g == 80 && c.b == 58) mic.add(xx, yy);
            if (c.r == 242 && c.g == 182 && c.b == 50) ball.add(xx, yy);
          }
        }
        return bubble.n > 500 && mic.n > 10 && ball.n > 10;
      }, 30000ms);
      EXPECT_TRUE(seen) << "bubble " << bubble.n << ", microphone " << mic.n << ", ball " << ball.n << " pixels; window at "
                        << g.x << "," << g.y << " " << g.width << "x" << g.height;
      // Whole on screen: clear of every edge, not cut by one.
      EXPECT_GE(bubble.l, 3);
      EXPECT_GE(bubble.t, 3);
      EXPECT_LE(bubble.r, 1276);
      // Its tail's tip ends above the pet's head, unless the window's top is so far off screen that
      // the room above the head is too small to read anything in.
      int headLine = g.y + g.height * 45 / 100;
      if (headLine - std::max(g.y, 0) > 70) {
        EXPECT_LE(bubble.b, headLine + 1) << "window top " << g.y;
      }
      std::printf("%s: window %d,%d %dx%d; bubble %d,%d to %d,%d\n", name.c_str(), g.x, g.y, g.width, g.height,
                  bubble.l, bubble.t, bubble.r, bubble.b);
    }
  }
  std::printf("screenshots in %s\n", shots.c_str());
  stopGroup(white);
}

}  // namespace nk::desktop
