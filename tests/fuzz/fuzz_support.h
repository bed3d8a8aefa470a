#pragma once
// What the fuzz targets share: a throwaway home and, for the targets that need one, the
// application object on the headless backend with a ready stage, made once per process.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/files.h"
#include "base/log.h"
#include "app/globals.h"
#include "app/nestkin.h"
#include "platform/headless/headless.h"
#include "platform/process.h"
#include "platform/webview.h"
#include "stage/page_config.h"

namespace nk::fuzz {

namespace fs = std::filesystem;

inline std::string_view bytes(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

inline void write(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(text.size()));
}

// A fresh folder under the system's temporary folder for this process; HOME, the XDG folders and
// TMPDIR point into it, so everything the program writes lands there.
inline const fs::path& home() {
  static const fs::path root = [] {
    char tmpl[] = "/tmp/nestkin-fuzz-XXXXXX";
    fs::path r = ::mkdtemp(tmpl);
    const std::pair<const char*, const char*> folders[] = {
        {"HOME", ""}, {"XDG_DATA_HOME", "data"}, {"XDG_CONFIG_HOME", "config"}, {"TMPDIR", "tmp"}};
    for (const auto& [name, sub] : folders) {
      fs::create_directories(r / sub);
      ::setenv(name, (r / sub).c_str(), 1);
    }
    // Leave nothing behind when the run ends.
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(home(), ec);
    });
    return r;
  }();
  return root;
}

// A child process that is not there: the agent targets hand the application lines and endings
// as its reading thread would, for a process that is still running or has ended.
struct StandInChild final : platform::ChildProcess {
  explicit StandInChild(bool isRunning) : isRunning(isRunning) {}
  int pid() const override { return 0; }
  void terminate() override {}
  bool running() const override { return isRunning; }
  bool isRunning;
};

// The application object with a pet of its own and a ready page, as in the unit tests.
struct ReadyApp {
  std::unique_ptr<platform::headless::HeadlessBackend> backend;
  std::shared_ptr<Nestkin> app;

  ReadyApp() {
    const fs::path& root = home();
    auto res = root / "res";
    write(res / "pets" / "pebble" / "pet.json", R"({"name":"Pebble"})");
    write(res / "pets" / "pebble" / "stage.js", "// pet\n");
    write(res / "stage.html", "<html>stage</html>");
    write(res / "three.min.js", "var THREE = {};");
    for (const auto& file : stage::petRuntimeFiles) write(res / file, "// " + file);
    ::setenv("NESTKIN_RESOURCES", res.c_str(), 1);
    backend = std::make_unique<platform::headless::HeadlessBackend>(dateFrom1970(1772454600.0));
    Globals& g = globals();
    g = Globals{};
    std::string error;
    if (!locatePaths(g, "", error)) std::abort();
    nk::setLogClock([b = backend.get()] { return b->loop().now(); });
    app = std::make_shared<Nestkin>(*backend, std::vector<std::string>{"nestkin"});
    makePrivateFolder(g.userPetsDir);
    app->defaults.set("tipShown", true);
    app->pets.load();
    app->pets.choose(app->pets.front());
    app->createWindow();
    app->window.panel()->show();
    app->loadStage();
    app->didReceiveScriptMessage(Json{{"type", "ready"}, {"ok", true}});
  }

  platform::headless::RecordingWebView& page() { return backend->window()->recorder(); }
  platform::headless::VirtualLoop& clock() { return backend->clock(); }
  // Keeps what the page was sent from growing over a long run.
  void forget() { page().evaluated.clear(); }
};

inline ReadyApp& readyApp() {
  static ReadyApp* app = new ReadyApp();  // lives to the end of the run
  return *app;
}

}  // namespace nk::fuzz
