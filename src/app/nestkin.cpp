#include "app/nestkin.h"

#include <algorithm>
#include <cstdio>

#include "base/files.h"
#include "app/globals.h"
#include "app/housekeeping.h"
#include "base/log.h"
#include "app/options.h"
#include "app/point_text.h"
#include "stage/host_calls.h"

namespace nk {

Nestkin::Nestkin(platform::Backend& backend, std::vector<std::string> args)
    : platform(backend), options(readOptions(args)) {
  const Globals& g = globals();
  defaults = Settings(g.configDir / "settings.json");
}

Nestkin::~Nestkin() {
  for (auto id : repeating_) platform.loop().cancel(id);
  for (auto& b : background_) {
    if (b.thread.joinable()) b.thread.join();
  }
}

void Nestkin::inBackground(std::function<void()> work) {
  // Finished threads are joined here so the list stays short. (A thread stays joinable after
  // its work is done, so each says for itself when it is.)
  background_.erase(std::remove_if(background_.begin(), background_.end(),
                                   [](Background& b) {
                                     if (!b.done->load()) return false;
                                     b.thread.join();
                                     return true;
                                   }),
                    background_.end());
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([work = std::move(work), done] {
    work();
    done->store(true);
  });
  background_.push_back(Background{std::move(thread), done});
}

void Nestkin::openOrTell(const std::filesystem::path& path, const std::string& what) {
  if (platform.desktop().open(path.string())) return;
  log("could not open " + logValue(path.string()) + ": no default application");
  js(host::sayCall("I couldn't open " + what + ": this computer has no app set up for it. It's at " + path.string() +
                       ".",
                   9000));
}

double Nestkin::pace() {
  if (!pace_) pace_ = options.quick ? 0.1 : 1.0;
  return *pace_;
}

void Nestkin::quit() {
  quitting = true;
  // A command-line question that got no answer is a failure, whatever ended the program.
  if (helper.commandLine().active()) {
    helper.commandLine().ended();
    if (exitStatus == 0) exitStatus = helper.commandLine().status();
  }
  loop().quit();
}

// ---- settings accessors ----

bool Nestkin::reactToClaude() const { return defaults.get(key::reactToClaude); }
bool Nestkin::canEdit() const { return defaults.get(key::canEdit); }
bool Nestkin::canRun() const { return defaults.get(key::canRun); }
bool Nestkin::talkOutLoud() const { return defaults.get(key::talkOutLoud); }
bool Nestkin::handsFree() const { return defaults.get(key::handsFree); }
std::string Nestkin::sizeName() const { return defaults.get(key::size); }
void Nestkin::setSizeName(const std::string& name) { defaults.set(key::size, name); }

Size Nestkin::size() const {
  std::string name = sizeName();
  for (const auto& row : sizes) {
    if (row.name == name) return row.size;
  }
  return sizes[1].size;
}

// ---- start-up ----

void Nestkin::applicationDidFinishLaunching() {
  const Globals& g = globals();
  makePrivateFolder(g.userPetsDir);
  tidyOwnFiles(g);
  if (!defaults.usable())
    log("settings not saved: " + logValue(defaults.file().string()) + " is not a file; running on defaults");
  if (int ended = endLeftAgents(g)) log("ended " + std::to_string(ended) + " agent(s) an earlier run left running");

  pets.load();
  if (pets.empty()) {
    log("no pets found");
    exitStatus = 1;  // nothing to show: a failed start, not a finished one
    quit();
    return;
  }

  std::string wanted = options.pet.value_or(defaults.get(key::pet).value_or("pebble"));
  auto chosen = std::find_if(pets.begin(), pets.end(), [&](const Pet& p) { return p.id == wanted; });
  pets.choose(chosen != pets.end() ? *chosen : pets.front());
  if (auto asked = options.pet; asked && chosen == pets.end()) {
    std::vector<std::string> sorted;
    for (const auto& p : pets) sorted.push_back(p.id);
    std::sort(sorted.begin(), sorted.end());
    std::string ids;
    for (const auto& id : sorted) ids += (ids.empty() ? "" : ", ") + id;
    std::string text = "pet not found: " + logValue(*asked) + " (the pets are " + ids + "); starting with " +
                       logValue(pet()->name);
    log(text);
    std::fprintf(stderr, "nestkin: %s\n", text.c_str());
  }

  moodSheet.setShooting(options.shoot);
  if (options.ask && !moodSheet.shooting()) helper.commandLine().expect();

  createWindow();
  auto self = weak();
  page.web()->setMessageHandler([self](const Json& body) {
    if (auto s = self.lock()) s->didReceiveScriptMessage(body);
  });
  page.web()->setNavigationPolicy([self](platform::NavigationType type) {
    auto s = self.lock();
    return s ? s->decidePolicy(type) : false;
  });
  page.web()->setCrashHandler([self] {
    if (auto s = self.lock()) s->webContentProcessDidTerminate();
  });
  // A right click on the pet opens the pet's menu, as its menu button does.
  page.web()->setContextMenuHandler([self] {
    if (auto s = self.lock()) s->platform.statusMenu().popUpAtPointer();
  });
  window.panel()->setShortcutHandler([self](char key) {
    if (auto s = self.lock()) s->menuShortcut(key);
  });
  window.panel()->setFrameObserver([self](Rect frame) {
    if (auto s = self.lock()) s->window.moved(frame);
  });
  window.panel()->setVisibilityObserver([self](bool) {
    if (auto s = self.lock()) s->window.updatePolling();
  });
  window.panel()->setCompositedObserver([self](bool composited) {
    if (auto s = self.lock()) s->window.compositorChanged(composited);
  });
  window.compositorChanged(window.panel()->composited());
  platform.screens().setChangeHandler([self] {
    if (auto s = self.lock()) s->window.screensChanged();
  });

  static const char* offlineRules =
      R"([{"trigger":{"url-filter":"^https?:"},"action":{"type":"block"}},)"
      R"({"trigger":{"url-filter":"^wss?:"},"action":{"type":"block"}},)"
      R"({"trigger":{"url-filter":"^file:"},"action":{"type":"block"}}])";
  page.web()->compileContentRules("nestkin-offline", offlineRules, [self](std::optional<std::string> error) {
    auto s = self.lock();
    if (!s) return;
    if (error) {
      log("offline rules: " + logValue(*error));
    } else {
      s->page.setOffline();
    }
    s->loadStage();
    // Without a tray a hidden pet could not be found again.
    if (s->moodSheet.shooting() || !s->defaults.get(key::hidden) || !s->platform.statusMenu().hasHost()) {
      s->window.panel()->show();
    }
  });

  buildMenu();
  window.panel()->setMouseMonitor([self](platform::MouseEventKind kind) {
    if (auto s = self.lock()) s->window.mouse(kind);
  });
  if (auto last = hookLog.start()) follower.backlog(*last, now(), quietLimit);
  behaviour.start();

  auto every = [&](double secs, void (Nestkin::*fn)()) {
    repeating_.push_back(loop().every(secs, [self, fn] {
      if (auto s = self.lock()) ((*s).*fn)();
    }));
  };
  every(1.0, &Nestkin::tick);
  window.updatePolling();
  page.startWatchdog();

  log("started with " + logValue(pet()->name) + " (" + std::to_string(pets.size()) + " pets) at " + rectText(window.panel()->frame()));

  brains.search([id = brains.chosen().id](const std::optional<std::string>& found) {
    log("helper AI: " + id + " (" + logValue(found.value_or("not installed")) + ")");
  });

  if (!moodSheet.shooting()) voice.registerKey();
  if (options.menuTest) menuTest();
  if (options.link) {
    loop().after(2.0, [self] {
      if (auto s = self.lock()) {
        s->openLinkWindow();
        s->testLink();
      }
    });
  }
}

}  // namespace nk
