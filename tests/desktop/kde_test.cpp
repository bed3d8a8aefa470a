// The pet under KDE's compositor, KWin, run headless (a virtual screen, software drawing) as an
// unprivileged user on a session bus of its own: it offers the layer shell, so the pet is an
// overlay layer, drawn above a full-screen window with the window showing around it. KWin has no
// virtual pointer for a test to click with; clicks are the sway tests' part.
#include <fcntl.h>

#include "app/point_text.h"
#include "sway_session.h"

namespace nk::desktop {

namespace {

const fs::path fixtures = testsDir() / "fixtures";
bool red(Picture::Rgb p) { return p.r > 150 && p.g < 110 && p.b < 110; }
bool blue(Picture::Rgb p) { return p.b > 150 && p.r < 80; }
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class KdeDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (system("command -v kwin_wayland dbus-daemon >/dev/null 2>&1") != 0) GTEST_SKIP() << "KWin is not installed";
    user = unprivilegedUser();
    ASSERT_TRUE(user);
    char tmpl[] = "/tmp/nestkin-kwin-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir = tmpl;
    // A copy of the program without the file capability it is installed with, which a container
    // may refuse to start; KWin knows itself by its name, so the copy keeps it.
    fs::create_directories(dir / "bin");
    std::error_code ec;
    std::string installed = output({"sh", "-c", "command -v kwin_wayland"}, {});
    fs::copy_file(installed.substr(0, installed.find('\n')), dir / "bin" / "kwin_wayland", ec);
    ASSERT_FALSE(ec) << ec.message();
    chmod(dir.c_str(), 0700);
    runAs() = user;
    handToRunAsUser(dir);
    auto base = privateSessionBus(dir, busPid, bus);
    ASSERT_FALSE(base.empty()) << "no session bus";
    auto kwinEnv = base;
    // Its screenshot interface, without asking whether the caller may use it.
    kwinEnv["KWIN_SCREENSHOT_NO_PERMISSION_CHECKS"] = "1";
    kwinPid = launch({(dir / "bin" / "kwin_wayland").string(), "--virtual", "--width", std::to_string(SwaySession::width),
                      "--height", std::to_string(SwaySession::height), "--socket", "wayland-nk"},
                     kwinEnv);
    ASSERT_TRUE(waitUntil([&] { return fs::exists(dir / "wayland-nk"); }, 20000ms)) << "KWin did not start";
    char res[] = "/tmp/nestkin-kwin-res-XXXXXX";
    resources = makeResources(mkdtemp(res), testPage("stage.html"));
    handToRunAsUser(resources);
    if (const char* keep = std::getenv("NESTKIN_TEST_SHOTS")) shots = keep;
  }
  void TearDown() override {
    for (pid_t pid : helpers) stopGroup(pid);
    if (kwinPid > 0) stopGroup(kwinPid);
    if (busPid > 0) stopGroup(busPid);
    runAs().reset();
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
    if (!resources.empty()) fs::remove_all(resources, ec);
  }
  // What a program started in the session adds to its environment: only the screenshot tool
  // needs KWin's bus.
  std::map<std::string, std::string> env(bool onBus = false) const {
    return {{"WAYLAND_DISPLAY", "wayland-nk"}, {"XDG_RUNTIME_DIR", dir.string()}, {"DISPLAY", ""},
            {"XDG_SESSION_TYPE", "wayland"},
            {"DBUS_SESSION_BUS_ADDRESS", onBus ? bus : "unix:path=" + (dir / "no-bus").string()}};
  }
  fs::path shoot(const std::string& name) const {
    fs::path png = dir / (name + ".png");
    output({NESTKIN_KWIN_SHOT, png.string()}, env(true));
    if (!shots.empty()) {
      std::error_code ec;
      fs::create_directories(shots, ec);
      fs::copy_file(png, shots / ("kde-" + name + ".png"), fs::copy_options::overwrite_existing, ec);
    }
    return png;
  }

  std::optional<RunAs> user;
  fs::path dir;
  fs::path resources;
  fs::path shots;
  std::string bus;
  pid_t busPid = -1;
  pid_t kwinPid = -1;
  std::vector<pid_t> helpers;
};

}  // namespace

TEST_F(KdeDesktop, ThePetIsAnOverlayLayerAtItsStoredPlaceAboveAFullScreenWindow) {
  fs::path record = dir / "cover.txt";
  auto vars = env();
  helpers.push_back(launch({"/usr/bin/python3", (fixtures / "cover-window.py").string(), record.string()}, vars));
  ASSERT_TRUE(waitUntil([&] { return has(slurp(record), "ready\n"); }, 30000ms)) << "the cover window did not go full screen";
  vars.erase("DBUS_SESSION_BUS_ADDRESS");
  Program nk("", resources, {{"origin", pointText({200, 150})}}, {}, vars);
  ASSERT_TRUE(nk.waitForLine("window: a Wayland overlay layer, as the compositor offers the layer-shell protocol"));
  std::optional<Geometry> pet;
  bool around = false;
  ASSERT_TRUE(waitUntil([&] {
    Picture picture(shoot("placed"));
    if (!picture.ok() || picture.width() != SwaySession::width) return false;
    pet = picture.box(red);
    around = pet && blue(picture.at(5, 5)) && blue(picture.at(pet->x + pet->width * 3, pet->y + pet->height / 2));
    return pet && around && pet->x == 200;
  }, 30000ms)) << (pet ? "the pet is at " + std::to_string(pet->x) + "," + std::to_string(pet->y) : "no pet on screen")
               << (around ? "" : "; the full-screen window does not show around it");
  EXPECT_EQ(pet->y + pet->height, SwaySession::height - 150);
}

}  // namespace nk::desktop
