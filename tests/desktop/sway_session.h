#pragma once
// A real Wayland desktop for tests: headless sway (no screen, no input devices, software drawing)
// run as an unprivileged user with a runtime folder of its own, grim to photograph it and a
// virtual pointer to move and click. Programs the test starts in the meantime run as that user.
#include <cairo.h>
#include <pwd.h>
#include <sys/stat.h>

#include "session.h"

namespace nk::desktop {

// The user the compositor runs as: this process's own, or "nobody" when that is root (sway refuses
// to run as root).
inline std::optional<RunAs> unprivilegedUser() {
  if (geteuid() != 0) return RunAs{getuid(), getgid()};
  if (passwd* p = getpwnam("nobody")) return RunAs{p->pw_uid, p->pw_gid};
  return std::nullopt;
}

// A session bus of its own in `dir` for a compositor run as the unprivileged user, and the
// environment its programs start with (nothing of the test's own display or bus); `busPid` is the
// bus daemon, for the test to end. Empty when the bus did not come up.
inline std::map<std::string, std::string> privateSessionBus(const fs::path& dir, pid_t& busPid, std::string& bus) {
  bus = "unix:path=" + (dir / "bus").string();
  std::map<std::string, std::string> base{{"HOME", dir.string()}, {"XDG_RUNTIME_DIR", dir.string()},
                                          {"WAYLAND_DISPLAY", ""}, {"DISPLAY", ""}, {"DBUS_SESSION_BUS_ADDRESS", bus}};
  busPid = launch({"dbus-daemon", "--session", "--nofork", "--address=" + bus}, base);
  if (!waitUntil([&] { return fs::exists(dir / "bus"); }, 10000ms)) return {};
  return base;
}

// A photograph of the screen as 32-bit pixels.
class Picture {
 public:
  explicit Picture(const fs::path& png) : surface_(cairo_image_surface_create_from_png(png.c_str())) {}
  ~Picture() { cairo_surface_destroy(surface_); }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  bool ok() const { return cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS; }
  int width() const { return cairo_image_surface_get_width(surface_); }
  int height() const { return cairo_image_surface_get_height(surface_); }
  struct Rgb {
    int r, g, b;
  };
  Rgb at(int x, int y) const {
    auto* row = cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
    uint32_t p = reinterpret_cast<const uint32_t*>(row)[x];
    return {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff)};
  }
  // The box around every pixel `match` takes, if there is one.
  std::optional<Geometry> box(const std::function<bool(Rgb)>& match) const {
    int x0 = width(), y0 = height(), x1 = -1, y1 = -1;
    for (int y = 0; y < height(); ++y) {
      for (int x = 0; x < width(); ++x) {
        if (!match(at(x, y))) continue;
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
      }
    }
    if (x1 < 0) return std::nullopt;
    return Geometry{x0, y0, x1 - x0 + 1, y1 - y0 + 1, true};
  }

 private:
  cairo_surface_t* surface_;
};

class SwaySession {
 public:
  static constexpr int width = 1280;
  static constexpr int height = 800;

  // `outputs` screens side by side, each `width` by `height`.
  explicit SwaySession(int outputs = 1) : user_(unprivilegedUser()), outputs_(outputs) {
    if (!user_) return;
    char tmpl[] = "/tmp/nestkin-sway-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir_ = tmpl;
    std::string config = "xwayland disable\ndefault_border none\n";
    for (int i = 0; i < outputs; ++i) {
      config += "output HEADLESS-" + std::to_string(i + 1) + " resolution " + std::to_string(width) + "x" +
                std::to_string(height) + " position " + std::to_string(i * width) + " 0\n";
    }
    spit(dir_ / "config", config);
    chmod(dir_.c_str(), 0700);
    runAs() = user_;
    handToRunAsUser(dir_);
    pid_ = launch({"sway", "-c", (dir_ / "config").string()},
                  {{"HOME", dir_.string()},
                   {"XDG_RUNTIME_DIR", dir_.string()},
                   {"WLR_BACKENDS", "headless"},
                   {"WLR_LIBINPUT_NO_DEVICES", "1"},
                   {"WLR_RENDERER", "pixman"},
                   {"WLR_HEADLESS_OUTPUTS", std::to_string(outputs)},
                   {"WAYLAND_DISPLAY", ""},
                   {"DISPLAY", ""},
                   {"SWAYSOCK", ""},
                   {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_ / "no-bus").string()}});
    // Ready once it answers on its control socket, which it makes after its Wayland socket.
    waitUntil([&] {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(dir_, ec)) {
        std::string name = e.path().filename().string();
        if (name.rfind("sway-ipc.", 0) == 0) swaysock_ = e.path().string();
        if (name.rfind("wayland-", 0) == 0 && name.find(".lock") == std::string::npos) wayland_ = name;
      }
      return !swaysock_.empty() && !wayland_.empty() &&
             capture({"swaymsg", "-t", "get_outputs"}).find("HEADLESS-" + std::to_string(outputs)) != std::string::npos;
    }, 20000ms);
  }
  ~SwaySession() {
    stopGroup(pid_);
    runAs().reset();
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  SwaySession(const SwaySession&) = delete;
  SwaySession& operator=(const SwaySession&) = delete;

  bool ok() const { return !wayland_.empty() && !swaysock_.empty(); }
  int layoutWidth() const { return outputs_ * width; }
  const fs::path& dir() const { return dir_; }
  // What a program started in this session adds to its environment.
  std::map<std::string, std::string> env() const {
    return {{"WAYLAND_DISPLAY", wayland_}, {"XDG_RUNTIME_DIR", dir_.string()}, {"SWAYSOCK", swaysock_},
            {"DISPLAY", ""}, {"XDG_SESSION_TYPE", "wayland"}};
  }
  // Runs a tool in the session (as its user) and gives what it printed.
  std::string capture(const std::vector<std::string>& argv) const { return output(argv, env()); }
  // Photographs the whole screen into the session's folder, and a copy to `keep` (for a person to
  // look at) when given.
  fs::path shoot(const std::string& name, const fs::path& keep = {}) const {
    fs::path png = dir_ / (name + ".png");
    capture({"grim", png.string()});
    if (!keep.empty()) {
      std::error_code ec;
      fs::create_directories(keep, ec);
      fs::copy_file(png, keep / png.filename(), fs::copy_options::overwrite_existing, ec);
    }
    return png;
  }

 private:
  std::optional<RunAs> user_;
  int outputs_ = 1;
  fs::path dir_;
  pid_t pid_ = -1;
  std::string wayland_;
  std::string swaysock_;
};

// A pointer device of the test's own in the session, moved and clicked in screen pixels.
class VirtualPointer {
 public:
  explicit VirtualPointer(const SwaySession& session) {
    int in[2];
    int out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = launch({NESTKIN_WL_POINTER, std::to_string(session.layoutWidth()), std::to_string(SwaySession::height)},
                  session.env(), out[1], -1, -1, in[0]);
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = fdopen(out[0], "r");
    ok_ = answered();
  }
  ~VirtualPointer() {
    if (to_ >= 0) close(to_);
    if (from_) fclose(from_);
    stopGroup(pid_);
  }
  VirtualPointer(const VirtualPointer&) = delete;
  VirtualPointer& operator=(const VirtualPointer&) = delete;
  bool ok() const { return ok_; }
  bool move(int x, int y) { return send("move " + std::to_string(x) + " " + std::to_string(y)); }
  // The left button, or the right one, or `button` (1 left, 2 middle, 3 right).
  bool press(bool right = false, int button = 1) { return send(name(right ? 3 : button) + "down"); }
  bool release(bool right = false, int button = 1) { return send(name(right ? 3 : button) + "up"); }

 private:
  static std::string name(int button) { return button == 3 ? "r" : button == 2 ? "m" : ""; }
  bool send(const std::string& command) {
    std::string line = command + "\n";
    if (write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return false;
    return answered();
  }
  bool answered() {
    char buf[64];
    return from_ && fgets(buf, sizeof buf, from_) && std::string(buf) == "ok\n";
  }
  pid_t pid_ = -1;
  int to_ = -1;
  FILE* from_ = nullptr;
  bool ok_ = false;
};

}  // namespace nk::desktop
