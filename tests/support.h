#pragma once
// Shared test fixture: a temporary home with its own data and config folders, the headless
// backend on a virtual clock, and the application object on top of it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/log.h"
#include "app/globals.h"
#include "app/nestkin.h"
#include "platform/headless/headless.h"
#include "stage/page_config.h"

namespace nk::test {

namespace fs = std::filesystem;

// 2026-03-02 12:30:00 UTC, a fixed start for the virtual clock.
inline Date fixedStart() { return dateFrom1970(1772454600.0); }

inline std::string slurp(const fs::path& p) { return readFile(p).value_or(""); }

inline void spit(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

inline std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A temporary home: HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR point into it while
// it lives.
class TempHome {
 public:
  TempHome() {
    char tmpl[] = "/tmp/nestkin-test-XXXXXX";
    root = mkdtemp(tmpl);
    for (const char* v : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "NESTKIN_RESOURCES"}) {
      const char* old = std::getenv(v);
      saved.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
    }
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    fs::create_directories(root / "run");
    fs::permissions(root / "run", fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
  }
  ~TempHome() {
    for (auto& [name, value] : saved) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path root;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

// The resources folder of the source tree.
inline fs::path sourceResources() { return fs::path(NESTKIN_TESTS_DIR).parent_path() / "resources"; }

// Writes a minimal pet package.
inline fs::path makePet(const fs::path& folder, const std::string& petJson, bool withStage = true) {
  spit(folder / "pet.json", petJson);
  if (withStage) spit(folder / "stage.js", "// test pet\n");
  return folder;
}

class AppTest : public ::testing::Test {
 protected:
  TempHome home;
  std::unique_ptr<platform::headless::HeadlessBackend> backend;
  std::shared_ptr<Nestkin> app;
  std::shared_ptr<ScriptedRandom> random = std::make_shared<ScriptedRandom>();

  void SetUp() override {
    backend = std::make_unique<platform::headless::HeadlessBackend>(fixedStart());
    Globals& g = globals();
    g = Globals{};
    std::string error;
    setenv("NESTKIN_RESOURCES", resourcesFolder().c_str(), 1);
    ASSERT_TRUE(locatePaths(g, "", error)) << error;
    nk::setLogClock([b = backend.get()] { return b->loop().now(); });
    g.random = random;
  }

  void TearDown() override {
    app.reset();
    nk::setLogClock({});
  }

  // Tests may point the program at resources of their own.
  virtual fs::path resourcesFolder() { return sourceResources(); }

  // Makes the application object with these arguments (the program path is added).
  Nestkin& make(std::vector<std::string> args = {}) {
    args.insert(args.begin(), "nestkin");
    app = std::make_shared<Nestkin>(*backend, args);
    return *app;
  }
  // Makes it and runs the start-up sequence.
  Nestkin& start(std::vector<std::string> args = {}) {
    make(std::move(args));
    app->applicationDidFinishLaunching();
    return *app;
  }
  platform::headless::VirtualLoop& clock() { return backend->clock(); }
  platform::headless::RecordingWebView& page() { return backend->window()->recorder(); }
  std::string logText() { return slurp(globals().supportDir / "desktop.log"); }
  std::vector<std::string> logLines() {
    std::vector<std::string> out;
    // Drop the time stamps.
    for (auto& l : linesOf(logText())) out.push_back(l.size() > 21 ? l.substr(21) : l);
    return out;
  }
};

// A pet of the tests' own and an application object whose window and page are ready but which
// runs none of the start-up timers, so that only what a test arms (or calls) happens.
class ReadyTest : public AppTest {
 protected:
  fs::path resourcesFolder() override {
    auto res = home.root / "res";
    makePet(res / "pets" / "pebble", R"({"name":"Pebble"})");
    spit(res / "stage.html", "<html>stage</html>");
    spit(res / "three.min.js", "var THREE = {};");
    for (const auto& file : stage::petRuntimeFiles) spit(res / file, "// " + file);
    return res;
  }

  virtual Nestkin& bare(std::vector<std::string> args = {}) {
    make(std::move(args));
    makePrivateFolder(globals().userPetsDir);
    app->defaults.set("tipShown", true);
    app->pets.load();
    app->pets.choose(app->pets.front());
    app->createWindow();
    app->window.panel()->show();
    app->loadStage();
    app->didReceiveScriptMessage(Json{{"type", "ready"}, {"ok", true}});
    page().evaluated.clear();
    return *app;
  }
};

}  // namespace nk::test
