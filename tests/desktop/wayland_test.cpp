// The pet on a real Wayland desktop: headless sway, where the pet is a layer-shell overlay. Its
// place, its stacking above a full-screen window, click-through, dragging, the right-button menu,
// a second start, and the talk key with and without the desktop's global-shortcuts portal.
#include <algorithm>
#include <set>

#include "app/point_text.h"
#include "sway_session.h"

namespace nk::desktop {

namespace {

const fs::path fixtures = testsDir() / "fixtures";
const std::string overlayLine = "window: a Wayland overlay layer, as the compositor offers the layer-shell protocol";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The test page paints the left half of the window red; the cover window is blue.
bool red(Picture::Rgb p) { return p.r > 150 && p.g < 110 && p.b < 110; }
bool blue(Picture::Rgb p) { return p.b > 150 && p.r < 80; }

class WaylandDesktop : public ::testing::Test {
 protected:
  // Screens side by side in the session.
  virtual int outputs() const { return 1; }
  void SetUp() override {
    if (system("command -v sway grim >/dev/null 2>&1") != 0) GTEST_SKIP() << "sway and grim are not installed";
    sway = std::make_unique<SwaySession>(outputs());
    ASSERT_TRUE(sway->ok()) << "headless sway did not start";
    char tmpl[] = "/tmp/nestkin-wl-res-XXXXXX";
    resources = makeResources(mkdtemp(tmpl), testPage("stage.html"));
    handToRunAsUser(resources);
    if (const char* keep = std::getenv("NESTKIN_TEST_SHOTS")) shots = keep;
  }
  void TearDown() override {
    for (pid_t pid : helpers) stopGroup(pid);
    sway.reset();
    std::error_code ec;
    if (!resources.empty()) fs::remove_all(resources, ec);
  }

  // Starts a helper program in the session; `record` is where it writes what it saw.
  pid_t start(const std::vector<std::string>& argv, std::map<std::string, std::string> env = {}) {
    auto vars = sway->env();
    for (const auto& [k, v] : env) vars[k] = v;
    pid_t pid = launch(argv, vars);
    helpers.push_back(pid);
    return pid;
  }
  // A virtual pointer that the cover window has seen: a device made just now reaches a window only
  // once the window has taken up the seat's new pointer, so it is moved until it has.
  std::unique_ptr<VirtualPointer> pointer() {
    auto p = std::make_unique<VirtualPointer>(*sway);
    EXPECT_TRUE(p->ok()) << "no virtual pointer";
    int step = 0;
    EXPECT_TRUE(waitUntil([&] {
      p->move(5 + step++ % 2, 5);
      return has(slurp(record("cover")), "pointer\n");
    }, 10000ms)) << "the cover window never saw the pointer";
    return p;
  }
  fs::path record(const std::string& name) const { return sway->dir() / (name + ".txt"); }
  bool recorded(const std::string& name, const std::string& line, std::chrono::milliseconds limit = 30000ms) const {
    return waitUntil([&] { return has(slurp(record(name)), line + "\n"); }, limit);
  }

  // A full-screen window of one colour under everything else, noting the clicks it gets.
  void cover() {
    start({"/usr/bin/python3", (fixtures / "cover-window.py").string(), record("cover").string()});
    ASSERT_TRUE(recorded("cover", "ready")) << "the cover window did not go full screen";
  }

  std::unique_ptr<Program> program(const Point& origin, std::map<std::string, std::string> env = {},
                                   std::vector<std::string> args = {}) {
    auto vars = sway->env();
    for (const auto& [k, v] : env) vars[k] = v;
    return std::make_unique<Program>("", resources, std::map<std::string, std::string>{{"origin", pointText(origin)}},
                                     std::move(args), vars);
  }

  // Where the pet's red half shows on screen, once it does.
  std::optional<Geometry> petOnScreen(const std::string& shot, const std::function<bool(const Geometry&)>& wanted =
                                                                   [](const Geometry&) { return true; }) {
    std::optional<Geometry> found;
    waitUntil([&] {
      Picture picture(sway->shoot(shot, shots));
      found = picture.ok() ? picture.box(red) : std::nullopt;
      return found && wanted(*found);
    }, 20000ms);
    return found;
  }

  std::string logText(const Program& nk) const {
    std::string out;
    for (const auto& l : nk.log()) out += l + "\n";
    return out;
  }

  std::unique_ptr<SwaySession> sway;
  fs::path resources;
  fs::path shots;
  std::vector<pid_t> helpers;
};

}  // namespace

TEST_F(WaylandDesktop, TheOverlayOpensAtItsStoredPlaceAboveAFullScreenWindow) {
  cover();
  auto nk = program({200, 150});
  ASSERT_TRUE(nk->waitForLine(overlayLine)) << logText(*nk);
  auto pet = petOnScreen("placed");
  ASSERT_TRUE(pet) << logText(*nk);
  // Screen pixels from the top-left; the stored place is the window's bottom-left corner, y upward.
  EXPECT_EQ(pet->x, 200);
  EXPECT_EQ(pet->y + pet->height, SwaySession::height - 150);
  Picture picture(sway->dir() / "placed.png");
  // The full-screen window is there around the pet, and beneath it.
  EXPECT_TRUE(blue(picture.at(5, 5)));
  EXPECT_TRUE(blue(picture.at(pet->x + pet->width * 3, pet->y + pet->height / 2)));
}

// The real stage and pet, drawn with WebGL by the web engine in software (no GPU here): the
// window's corners show the window beneath, its middle shows the pet, and the picture changes as
// the pet breathes and blinks.
TEST_F(WaylandDesktop, TheRealPetIsDrawnInTheOverlay) {
  cover();
  auto vars = sway->env();
  auto nk = std::make_unique<Program>(
      "", testsDir().parent_path() / "resources",
      std::map<std::string, std::string>{{"origin", pointText({200, 150})}, {"tipShown", "true"}},
      std::vector<std::string>{}, vars);
  ASSERT_TRUE(nk->waitForLine(overlayLine)) << logText(*nk);
  // The Medium window, 360 by 270, at its stored place.
  const int left = 200, top = SwaySession::height - 150 - 270, width = 360, height = 270;
  int petPixels = 0;
  bool cornersBeneath = false;
  std::set<std::string> pictures;
  bool drawn = waitUntil([&] {
    Picture picture(sway->shoot("real-pet", shots));
    if (!picture.ok() || picture.width() != SwaySession::width) return false;
    cornersBeneath = blue(picture.at(left + 3, top + 3)) && blue(picture.at(left + width - 4, top + 3)) &&
                     blue(picture.at(left + 3, top + height - 4)) && blue(picture.at(left + width - 4, top + height - 4));
    petPixels = 0;
    std::string window;
    for (int y = top; y < top + height; ++y) {
      for (int x = left; x < left + width; ++x) {
        auto p = picture.at(x, y);
        window += static_cast<char>(p.r);
        window += static_cast<char>(p.g);
        window += static_cast<char>(p.b);
        bool dark = p.r < 40 && p.g < 40 && p.b < 40;
        petPixels += !blue(p) && !dark;
      }
    }
    if (petPixels > 5000) pictures.insert(window);
    return cornersBeneath && pictures.size() >= 3;
  }, 60000ms);
  EXPECT_TRUE(drawn) << (cornersBeneath ? "" : "the window's corners hide the window beneath; ") << petPixels
                     << " pet pixels, " << pictures.size() << " different pictures\n"
                     << logText(*nk);
  // The stage started, and neither it nor the pet reported an error.
  EXPECT_EQ(nk->count("Pebble's stage did not start"), 0u) << logText(*nk);
  EXPECT_TRUE(nk->notes().empty()) << logText(*nk);
}

TEST_F(WaylandDesktop, ClicksBesideThePetReachTheWindowBeneathAndThePetIsDraggedByItsMargins) {
  cover();
  auto nk = program({200, 150});
  auto pet = petOnScreen("before-drag");
  ASSERT_TRUE(pet) << logText(*nk);
  int left = pet->x, top = pet->y, width = pet->width * 2, height = pet->height;
  auto pointer = this->pointer();

  // The window's right half and its top are not the pet's: clicks there go through.
  for (auto [x, y] : {std::pair{left + width * 85 / 100, top + height / 5}, std::pair{left + width / 10, top + height / 10}}) {
    ASSERT_TRUE(pointer->move(x, y));
    ASSERT_TRUE(pointer->press());
    ASSERT_TRUE(pointer->release());
    EXPECT_TRUE(recorded("cover", "click 1 " + std::to_string(x) + " " + std::to_string(y), 10000ms))
        << slurp(record("cover"));
  }

  // Onto the pet: the pointer is seen over it, and the press is the pet's.
  int x = left + width * 4 / 10, y = top + height * 8 / 10;
  ASSERT_TRUE(pointer->move(x, y));
  ASSERT_TRUE(nk->waitForNote("hit true", 1, 20000ms)) << logText(*nk);
  std::size_t clicksBefore = lines(slurp(record("cover"))).size();
  ASSERT_TRUE(pointer->press());
  ASSERT_TRUE(nk->waitForNote("down 0 at " + std::to_string(x - left) + "," + std::to_string(y - top), 1, 10000ms))
      << logText(*nk);
  // 120 right and 60 up, in steps, each taken by the program before the next.
  for (int step = 1; step <= 6; ++step) {
    ASSERT_TRUE(pointer->move(x + 20 * step, y - 10 * step));
    auto moved = petOnScreen("dragging", [&](const Geometry& g) { return g.x == left + 20 * step; });
    ASSERT_TRUE(moved && moved->x == left + 20 * step) << "step " << step << "\n" << logText(*nk);
  }
  ASSERT_TRUE(pointer->release());
  ASSERT_TRUE(waitUntil([&] { return nk->settings().string("origin") == pointText({320, 210}); }, 10000ms))
      << nk->settings().string("origin").value_or("(none)");
  auto after = petOnScreen("after-drag", [&](const Geometry& g) { return g.x == left + 120; });
  ASSERT_TRUE(after);
  EXPECT_EQ(after->y, top - 60);
  EXPECT_EQ(lines(slurp(record("cover"))).size(), clicksBefore) << "the press on the pet went through";

  // The place is kept: the next start opens there.
  nk.reset();
  auto again = program({320, 210});
  auto reopened = petOnScreen("reopened");
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->x, left + 120);
  EXPECT_EQ(reopened->y, top - 60);
}

// Moves over the pet reach the page no more often than the program looks where the pointer is,
// but the last of a quick run of moves always does, and before the press that follows it.
TEST_F(WaylandDesktop, ThePageHearsWhereAQuickRunOfMovesEndsBeforeThePressThatFollows) {
  std::error_code ec;
  fs::remove_all(resources, ec);
  char tmpl[] = "/tmp/nestkin-wl-res-XXXXXX";
  resources = makeResources(mkdtemp(tmpl), testPage("stage.html"), R"({"noteMoves":true})");
  handToRunAsUser(resources);
  cover();
  auto nk = program({200, 150});
  auto pet = petOnScreen("before-moves");
  ASSERT_TRUE(pet) << logText(*nk);
  int left = pet->x, top = pet->y;
  auto pointer = this->pointer();
  // Inside the part of the window that catches the pointer before the page has said where the pet is.
  int x = left + pet->width * 8 / 10, y = top + pet->height * 8 / 10;
  ASSERT_TRUE(pointer->move(x, y));
  ASSERT_TRUE(nk->waitForNote("hit true", 1, 20000ms)) << logText(*nk);
  // Each move is taken by the compositor before the next: far more often than the page hears.
  for (int step = 1; step <= 30; ++step) ASSERT_TRUE(pointer->move(x + step, y + step % 3));
  const int endX = x + 30 - left, endY = y - top;
  const std::string end = std::to_string(endX) + "," + std::to_string(endY);
  ASSERT_TRUE(nk->waitForNote("move " + end, 1, 10000ms)) << logText(*nk);
  ASSERT_TRUE(pointer->press());
  ASSERT_TRUE(nk->waitForNote("down 0 at " + end, 1, 10000ms)) << logText(*nk);
  ASSERT_TRUE(pointer->release());
  ASSERT_TRUE(nk->waitForNote("up 0", 1, 10000ms)) << logText(*nk);
  // The page went through the moves in order and ended where the pointer did, before the press.
  auto notes = nk->notes();
  auto down = std::find(notes.begin(), notes.end(), "down 0 at " + end);
  std::vector<std::string> moves;
  for (auto n = notes.begin(); n != down; ++n)
    if (n->rfind("move ", 0) == 0) moves.push_back(*n);
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(moves.back(), "move " + end) << logText(*nk);
  int lastX = 0;
  for (const auto& m : moves) {
    int mx = std::stoi(m.substr(5));
    EXPECT_GE(mx, lastX) << "a move came after a later one: " << logText(*nk);
    lastX = mx;
  }
  for (auto n = down; n != notes.end(); ++n) EXPECT_NE(n->rfind("move ", 0), 0u) << "a move after the press: " << *n;
}

TEST_F(WaylandDesktop, WithoutAShortcutPortalTheTalkKeyIsMissingAndThePetStaysReachable) {
  cover();
  auto nk = program({200, 150});
  ASSERT_TRUE(nk->waitForLine("talk key: none (-3)")) << logText(*nk);
  EXPECT_EQ(nk->count("talk key: this desktop offers no way to hear a global key; the microphone button still works"), 1u)
      << logText(*nk);
  auto pet = petOnScreen("no-portal");
  ASSERT_TRUE(pet);

  // The right button on the pet opens the program's menu beside it.
  auto pointer = this->pointer();
  int x = pet->x + pet->width * 8 / 10, y = pet->y + pet->height * 8 / 10;
  ASSERT_TRUE(pointer->move(x, y));
  ASSERT_TRUE(nk->waitForNote("hit true", 1, 20000ms)) << logText(*nk);
  ASSERT_TRUE(pointer->press(true));
  ASSERT_TRUE(pointer->release(true));
  ASSERT_TRUE(nk->waitForNote("down 2 at " + std::to_string(x - pet->x) + "," + std::to_string(y - pet->y), 1, 10000ms));
  // The menu is white, with a corner at the pointer: it opens below it or, short of room, above.
  bool menuShown = waitUntil([&] {
    Picture picture(sway->shoot("menu", shots));
    auto white = [&](int px, int py) {
      auto p = picture.at(px, py);
      return p.r > 235 && p.g > 235 && p.b > 235;
    };
    return picture.ok() && (white(x + 50, y + 20) || white(x + 50, y - 20));
  }, 20000ms);
  EXPECT_TRUE(menuShown) << logText(*nk);

  // A second start, as `nestkin --show`, finds the running pet rather than a tray.
  EXPECT_EQ(nk->startAgain({"--show"}), "Nestkin is already running: its pet is shown.\n");
}

TEST_F(WaylandDesktop, TheTalkKeyComesFromTheDesktopsShortcutPortal) {
  // A private session bus, and the stand-in portal on it.
  fs::path socket = sway->dir() / "bus";
  start({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + socket.string()});
  std::string address = "unix:path=" + socket.string();
  ASSERT_TRUE(waitUntil([&] { return fs::exists(socket); }, 10000ms)) << "the session bus did not start";
  pid_t portal = start({"/usr/bin/python3", (fixtures / "shortcuts-portal.py").string(), record("portal").string()},
                       {{"DBUS_SESSION_BUS_ADDRESS", address}});
  ASSERT_TRUE(recorded("portal", "ready")) << "the stand-in portal did not start";

  auto nk = program({200, 150}, {{"DBUS_SESSION_BUS_ADDRESS", address}});
  ASSERT_TRUE(nk->waitForLine("talk key: Shift-Alt-Space")) << logText(*nk);
  ASSERT_TRUE(nk->waitForLine("talk key: bound through the desktop's shortcut portal as Shift+Alt+Space", 1, 20000ms))
      << logText(*nk);
  std::string asked = slurp(record("portal"));
  EXPECT_TRUE(has(asked, "bind talk SHIFT+ALT+space Hold to talk to your pet\n")) << asked;
  ASSERT_TRUE(nk->waitForNote("loaded"));

  // The desktop tells of the key held and let go, wherever the keyboard is.
  kill(portal, SIGUSR1);
  ASSERT_TRUE(recorded("portal", "sent Activated"));
  EXPECT_TRUE(nk->waitForNote("call listening [true]", 1, 20000ms)) << logText(*nk);
  kill(portal, SIGUSR2);
  EXPECT_TRUE(nk->waitForNote("call listening [false]", 1, 20000ms)) << logText(*nk);
}

// Keys typed while the pet's ask box is closed go to the window that had them; while it is open, a
// click on the pet gives it the keyboard, and closing the box gives the keyboard back.
TEST_F(WaylandDesktop, ThePetTakesTheKeyboardOnlyWhileTheAskBoxIsOpen) {
  cover();
  auto nk = program({200, 150});
  auto pet = petOnScreen("keyboard");
  ASSERT_TRUE(pet) << logText(*nk);
  auto pointer = this->pointer();
  // Types `key` until `seen` says it arrived: a keyboard device made just now reaches a window only
  // once the window has taken it up.
  auto typeUntil = [&](const std::string& key, const std::function<bool()>& seen) {
    return waitUntil([&] {
      sway->capture({"wtype", "-k", key});
      return seen();
    }, 20000ms);
  };
  auto petHeard = [&](const std::string& key) {
    auto notes = nk->notes();
    return std::find(notes.begin(), notes.end(), "key " + key) != notes.end();
  };
  ASSERT_TRUE(typeUntil("a", [&] { return has(slurp(record("cover")), "key a\n"); })) << slurp(record("cover"));
  EXPECT_FALSE(petHeard("a"));

  // The middle button on the pet opens the ask box (the test page's talk button).
  int x = pet->x + pet->width * 8 / 10, y = pet->y + pet->height * 8 / 10;
  ASSERT_TRUE(pointer->move(x, y));
  ASSERT_TRUE(nk->waitForNote("hit true", 1, 20000ms)) << logText(*nk);
  ASSERT_TRUE(pointer->press(false, 2));
  ASSERT_TRUE(pointer->release(false, 2));
  ASSERT_TRUE(nk->waitForNote("call chat [true]", 1, 20000ms)) << logText(*nk);
  // A click on the pet gives it the keyboard. The compositor learns that the pet now takes the
  // keyboard when the pet's surface next goes out, which a click at once may beat: it clicks
  // again until a key reaches the pet.
  auto petHeardTimes = [&](const std::string& key) {
    auto notes = nk->notes();
    return static_cast<std::size_t>(std::count(notes.begin(), notes.end(), "key " + key));
  };
  ASSERT_TRUE(waitUntil([&] {
    pointer->press();
    pointer->release();
    sway->capture({"wtype", "-k", "b"});
    return waitUntil([&] { return petHeard("b"); }, 500ms);
  }, 20000ms)) << logText(*nk);
  // From then on the keys are the pet's alone.
  auto coverHad = lines(slurp(record("cover"))).size();
  ASSERT_TRUE(typeUntil("b", [&] { return petHeardTimes("b") >= 2; })) << logText(*nk);
  EXPECT_EQ(lines(slurp(record("cover"))).size(), coverHad) << slurp(record("cover"));

  // Escape closes the box; the keyboard goes back where it was. As before, the compositor hears of
  // it with the pet's next frame: once a key reaches the window beneath, the pet hears no more.
  ASSERT_TRUE(typeUntil("Escape", [&] { return petHeard("Escape"); }));
  ASSERT_TRUE(typeUntil("c", [&] { return has(slurp(record("cover")), "key c\n"); })) << logText(*nk);
  auto petHad = petHeardTimes("c");
  ASSERT_TRUE(typeUntil("c", [&] {
    auto cover = lines(slurp(record("cover")));
    return std::count(cover.begin(), cover.end(), "key c") >= 2;
  })) << slurp(record("cover"));
  EXPECT_EQ(petHeardTimes("c"), petHad) << logText(*nk);
}

class TwoScreens : public WaylandDesktop {
 protected:
  int outputs() const override { return 2; }
};

// A layer surface shows on one output: the pet goes to the one its stored place is on, at that place.
TEST_F(TwoScreens, ThePetOpensOnTheScreenItsPlaceIsOn) {
  cover();
  auto nk = program({SwaySession::width + 300, 100});
  ASSERT_TRUE(nk->waitForLine(overlayLine)) << logText(*nk);
  auto pet = petOnScreen("second-screen");
  ASSERT_TRUE(pet) << logText(*nk);
  EXPECT_EQ(pet->x, SwaySession::width + 300);
  EXPECT_EQ(pet->y + pet->height, SwaySession::height - 100);
}

}  // namespace nk::desktop
