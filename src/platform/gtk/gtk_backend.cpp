#include "platform/gtk/gtk_backend.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "platform/gtk/desktop.h"
#include "platform/gtk/display_path.h"
#include "platform/gtk/link_window.h"
#include "platform/gtk/loop.h"
#include "platform/gtk/menu.h"
#include "platform/gtk/screens.h"
#include "platform/gtk/portal_talk_key.h"
#include "platform/gtk/talk_key.h"
#include "platform/gtk/talk_key_chain.h"
#include "platform/gtk/window.h"
#include "platform/posix/file_watch.h"
#include "platform/posix/processes.h"
#include "platform/pulse/speech_in.h"
#include "platform/pulse/speech_out.h"

namespace nk::platform::gtk {

namespace {

class GtkBackend final : public Backend {
 public:
  explicit GtkBackend(BackendConfig config)
      : config_(std::move(config)),
        menu_(input_, config_.icons),
        desktop_([this] { return window_ ? window_->xid() : 0UL; }), processes_(makePosixProcesses()),
        files_(makeInotifyWatcher(loop_)), speechIn_(loop_, config_.helperLanguageModel), talkKey_(talkKeyWays()) {
    // Wayland tells where the pointer is only over the program's own windows.
    if (displayPath() == DisplayPath::LayerShell || displayPath() == DisplayPath::WaylandWindow) {
      screens_.setLocalPointer([this]() -> std::optional<Point> {
        return window_ ? window_->pointerOnWindow() : std::nullopt;
      });
    }
  }
  Loop& loop() override { return loop_; }
  Screens& screens() override { return screens_; }
  StatusMenu& statusMenu() override { return menu_; }
  Desktop& desktop() override { return desktop_; }
  Processes& processes() override { return *processes_; }
  SpeechOut& speechOut() override { return speechOut_; }
  SpeechIn& speechIn() override { return speechIn_; }
  TalkKey& talkKey() override { return talkKey_; }
  FileWatcher& fileWatcher() override { return *files_; }
  std::unique_ptr<PetWindow> makeWindow(Rect frame) override {
    auto window = std::make_unique<GtkPetWindow>(frame, input_, config_.filterStore, config_.pointerEvery);
    window_ = window.get();
    return window;
  }
  std::unique_ptr<LinkWindow> makeLinkWindow(LinkWindowSpec spec) override {
    return makeGtkLinkWindow(std::move(spec));
  }

 private:
  BackendConfig config_;
  GLibLoop loop_;
  RecentInput input_;
  GtkScreens screens_;
  GtkStatusMenu menu_;
  GtkDesktop desktop_;
  std::unique_ptr<Processes> processes_;
  std::unique_ptr<FileWatcher> files_;
  pulse::PulseSpeechOut speechOut_;
  pulse::PulseSpeechIn speechIn_;
  // Under Wayland the desktop's shortcut portal hears the key wherever the keyboard is; an X11
  // grab under XWayland hears it only while an X11 window has the keyboard.
  std::vector<TalkKey*> talkKeyWays() {
    switch (displayPath()) {
      case DisplayPath::X11: return {&x11Key_};
      case DisplayPath::XWayland: return {&portalKey_, &x11Key_};
      default: return {&portalKey_};
    }
  }
  X11TalkKey x11Key_;
  PortalTalkKey portalKey_;
  TalkKeyChain talkKey_;
  // The pet window (owned by the program); lives as long as the program does.
  GtkPetWindow* window_ = nullptr;
};

}  // namespace

std::unique_ptr<Backend> makeGtkBackend(int& argc, char**& argv, const BackendConfig& config) {
  DisplayChoice choice = chooseDisplayPath();
  switch (choice.path) {
    case DisplayPath::X11: break;
    case DisplayPath::LayerShell:
      log("window: a Wayland overlay layer, as " + choice.why);
      break;
    case DisplayPath::XWayland:
      log("window: an X11 window through XWayland, as " + choice.why);
      break;
    case DisplayPath::WaylandWindow:
      log("window: a plain Wayland window that cannot keep itself above others or choose its place, as " +
          choice.why);
      break;
  }
  // The page's own painting is a few bubbles and buttons (the pet is WebGL): painting them on the
  // processor costs no more than on the GPU and spares the web process a second GL context's
  // memory. Set before any thread starts, so that the web process inherits it.
  setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
  if (!gtk_init_check(&argc, &argv)) return nullptr;
  // GTK's own tray icon (the fallback for XEmbed trays) loses count of its pending resizes when
  // the tray embeds it and says so on every start; the icon works, and that one line is dropped.
  g_log_set_handler(
      "Gdk", G_LOG_LEVEL_CRITICAL,
      [](const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
        if (message && std::strstr(message, "gdk_window_thaw_toplevel_updates")) return;
        g_log_default_handler(domain, level, message, nullptr);
      },
      nullptr);
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return nullptr;
  return std::make_unique<GtkBackend>(config);
}

}  // namespace nk::platform::gtk
