// The pet under GNOME's compositor, mutter, run headless (a virtual monitor) as an unprivileged
// user on a session bus of its own: it offers no layer shell, so the pet is an X11 window through
// mutter's XWayland, kept above and on every workspace, letting clicks through beside the pet.
// Plain mutter (without GNOME Shell) has no screenshot; what the window asks for and gets is read
// from the X server instead.
#include <fcntl.h>

#include <cstdlib>
#include <regex>

#include "app/point_text.h"
#include "sway_session.h"
#include "input_shape.h"

namespace nk::desktop {

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class GnomeDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (system("command -v mutter dbus-daemon xdotool xprop >/dev/null 2>&1") != 0) GTEST_SKIP() << "mutter is not installed";
    auto user = unprivilegedUser();
    ASSERT_TRUE(user);
    char tmpl[] = "/tmp/nestkin-mutter-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir = tmpl;
    chmod(dir.c_str(), 0700);
    runAs() = user;
    handToRunAsUser(dir);
    auto base = privateSessionBus(dir, busPid, bus);
    ASSERT_FALSE(base.empty()) << "no session bus";
    int err = open((dir / "mutter.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    mutterPid = launch({"mutter", "--headless", "--wayland", "--virtual-monitor",
                        std::to_string(SwaySession::width) + "x" + std::to_string(SwaySession::height),
                        "--wayland-display=wayland-nk"},
                       base, -1, -1, err);
    if (err >= 0) close(err);
    // Its XWayland's display is named in what it prints; the key to it is in the runtime folder.
    const std::regex named("Using public X11 display (:[0-9]+)");
    ASSERT_TRUE(waitUntil([&] {
      std::smatch m;
      std::string said = slurp(dir / "mutter.txt");
      if (std::regex_search(said, m, named)) display = m[1];
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().filename().string().rfind(".mutter-Xwaylandauth.", 0) == 0) xauthority = e.path().string();
      return !display.empty() && !xauthority.empty() && fs::exists(dir / "wayland-nk");
    }, 20000ms)) << "mutter did not start: " << slurp(dir / "mutter.txt");
    const char* before = std::getenv("XAUTHORITY");
    if (before) oldXauthority = before;
    setenv("XAUTHORITY", xauthority.c_str(), 1);
    char res[] = "/tmp/nestkin-mutter-res-XXXXXX";
    resources = makeResources(mkdtemp(res), testPage("stage.html"));
    handToRunAsUser(resources);
  }
  void TearDown() override {
    if (oldXauthority) setenv("XAUTHORITY", oldXauthority->c_str(), 1);
    else unsetenv("XAUTHORITY");
    if (mutterPid > 0) stopGroup(mutterPid);
    if (busPid > 0) stopGroup(busPid);
    runAs().reset();
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
    if (!resources.empty()) fs::remove_all(resources, ec);
  }

  fs::path dir;
  fs::path resources;
  std::string bus;
  std::string display;
  std::string xauthority;
  std::optional<std::string> oldXauthority;
  pid_t busPid = -1;
  pid_t mutterPid = -1;
};

}  // namespace

TEST_F(GnomeDesktop, ThePetIsAKeptAboveX11WindowThatLetsClicksThroughBesideThePet) {
  Program nk(display, resources, {{"origin", pointText({200, 150})}}, {},
             {{"WAYLAND_DISPLAY", "wayland-nk"}, {"XDG_RUNTIME_DIR", dir.string()}, {"XAUTHORITY", xauthority},
              {"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "GNOME"}});
  ASSERT_TRUE(nk.waitForLine("window: an X11 window through XWayland, as the compositor offers no layer-shell protocol"));
  std::string win = nk.window();
  ASSERT_FALSE(win.empty());
  // The window manager took the window's wishes: above others, on every workspace.
  std::string state;
  EXPECT_TRUE(waitUntil([&] {
    state = capture(display, {"xprop", "-id", win, "_NET_WM_STATE"});
    return has(state, "_NET_WM_STATE_ABOVE") && has(state, "_NET_WM_STATE_STICKY");
  }, 10000ms)) << state;
  // The test page's pet is the window's left half; the window is 360 by 270 at its stored place.
  const int petX = 200 + 90, petY = SwaySession::height - 150 - 135;
  ASSERT_EQ(system(("DISPLAY=" + display + " xdotool mousemove 5 5").c_str()), 0);
  EXPECT_TRUE(waitUntil([&] { return !takesPointerAt(display, win, petX, petY); }, 10000ms))
      << "the window takes the pointer with the pointer away";
  ASSERT_EQ(system(("DISPLAY=" + display + " xdotool mousemove " + std::to_string(petX) + " " + std::to_string(petY)).c_str()), 0);
  EXPECT_TRUE(nk.waitForNote("hit true", 1, 20000ms));
  EXPECT_TRUE(waitUntil([&] { return takesPointerAt(display, win, petX, petY); }, 10000ms))
      << "the window does not take the pointer over the pet";
  ASSERT_EQ(system(("DISPLAY=" + display + " xdotool mousemove 5 5").c_str()), 0);
  EXPECT_TRUE(waitUntil([&] { return !takesPointerAt(display, win, petX, petY); }, 10000ms))
      << "the window still takes the pointer once it has gone";
}

}  // namespace nk::desktop
