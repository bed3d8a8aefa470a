#pragma once
// The one application object, the coordinator: it owns one object per subsystem, each with its own
// state and timers, wires each to the others through a struct of callbacks, and routes the page's
// messages, the menu's commands and the once-a-second tick between them.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "app/options.h"
#include "app/settings.h"
#include "behaviour/behaviour.h"
#include "follow/follower.h"
#include "follow/hook_log.h"
#include "helper/brains.h"
#include "helper/memory.h"
#include "helper/task_runner.h"
#include "app/globals.h"
#include "pets/catalogue.h"
#include "platform/backend.h"
#include "stage/page.h"
#include "stage/window.h"
#include "ui/link_window.h"
#include "ui/mood_sheet.h"
#include "voice/voice.h"

namespace nk {

struct SizeRow {
  std::string name;
  Size size;
};

class Nestkin : public std::enable_shared_from_this<Nestkin> {
 public:
  Nestkin(platform::Backend& platform, std::vector<std::string> args);
  Nestkin(const Nestkin&) = delete;
  Nestkin& operator=(const Nestkin&) = delete;

  platform::Backend& platform;
  platform::Loop& loop() { return platform.loop(); }
  Date now() const { return platform.loop().now(); }
  // For callbacks that must not keep the object alive.
  std::weak_ptr<Nestkin> weak() { return weak_from_this(); }

  // ---- application core ----
  void applicationDidFinishLaunching();  // the start-up sequence
  const Options options;  // the command line, read once
  double pace();
  void quit();
  bool quitting = false;
  int exitStatus = 0;  // the process's exit status once the loop ends
  // Opens a file or folder in the user's default application; when there is none, the bubble
  // says so and where it is (`what`: "my memory file"), and the log notes it.
  void openOrTell(const std::filesystem::path& path, const std::string& what);

  Settings defaults;
  bool reactToClaude() const;
  bool canEdit() const;
  bool canRun() const;
  bool talkOutLoud() const;
  bool handsFree() const;
  std::string sizeName() const;
  void setSizeName(const std::string& name);
  Size size() const;
  const std::vector<SizeRow> sizes = {{"Small", {270, 200}}, {"Medium", {360, 270}}, {"Large", {480, 360}}};

  // ---- pets ----
  PetCatalogue pets{{globals().resources / "pets", globals().userPetsDir, globals().runtimeDir}};
  const Pet* pet() const { return pets.current(); }  // nothing until start-up chose one
  // Installs a package, reloads the catalogue and switches to the new pet: the id, or nothing
  // when the package was refused (then `why` says why).
  std::optional<std::string> adoptPet(const std::filesystem::path& from, std::string* why = nullptr);
  void addPet();
  void switchTo(const Pet& pet);
  void openPets();

  // ---- stage: page, messages, window ----
  // The page (its readiness, the host calls waiting for it, the watchdog) and the window (drag,
  // room, shape, full-screen hiding, the polls, the keyboard for the ask box); the page's messages
  // are dispatched by `didReceiveScriptMessage` to whoever handles them.
  stage::Page page{platform.loop(), [this] { stageUnresponsive(); }};
  stage::Window window{platform, defaults, windowHooks()};
  stage::WindowHooks windowHooks();
  void createWindow();  // the window, and the page in its web view
  void loadStage();
  void js(const std::string& code);  // a host call for the page, queued until it is ready
  void didReceiveScriptMessage(const Json& body);
  bool decidePolicy(platform::NavigationType type);
  void webContentProcessDidTerminate();
  void setSize(const std::string& name);
  bool hideDuringFullScreen() const;
  void toggleHideDuringFullScreen();
  // Another start of the program asked for the pet.
  void showFromOtherStart();
  // Another start asked for the helper settings and a test of the link ("--link").
  void linkFromOtherStart();
  // A page that left a ping unanswered too long is logged and replaced by the built-in pet.
  void stageUnresponsive();

  // ---- behaviour: mood queue, idle life, calm, pointer and petting, chatter ----
  Behaviour behaviour{platform.loop(), platform.screens(), behaviourHooks()};
  Behaviour::Hooks behaviourHooks();  // what the behaviour needs from the page, window and following
  // Once a second: what keeps the pet attended, then idle life unless a task or mood sheet holds it.
  void tick();

  // ---- following the agents ----
  // The hook log's reader and the follower of the agents' moods and sessions; wired to the rest
  // in app/following.cpp.
  HookLogHooks hookLogHooks();
  FollowerHooks followerHooks();
  HookLog hookLog{platform, globals().moodLog, hookLogHooks()};
  Follower follower{platform.desktop(), globals().resources, followerHooks()};
  void toggleClaude();

  // ---- helper tasks ----
  // The agents and the executable found for the chosen one; memory.md and recent.md; the tasks
  // (their processes, progress, ends and replies). Made here, wired in helper/wiring.cpp.
  Brains brains{defaults, platform.loop(), platform.processes(), helperPlaces().home,
                [this](std::function<void()> work) { inBackground(std::move(work)); }};
  Memory memory{helperPlaces().supportDir};
  TaskRunner helper{platform.loop(), platform.processes(), helperPlaces(), defaults, brains, memory,
                    options.ask.has_value(), taskRunnerNeeds()};
  // What the menu, the page and the tests ask of the tasks.
  void ask(const std::string& text, bool spoken) { helper.ask(text, spoken); }
  void askFromCommandLine(const std::string& question) { helper.askFromCommandLine(question); }
  void stopTask() { helper.stopTask(); }
  void newConversation() { helper.newConversation(); }
  void openMemories();
  static HelperPlaces helperPlaces();
  TaskRunnerNeeds taskRunnerNeeds();

  // ---- voice ----
  // Speaking answers, the talk key and listening turns; wired to the rest in app/voice_hooks.cpp.
  nk::voice::VoiceHooks voiceHooks();
  nk::voice::Voice voice{platform.loop(), platform.speechIn(), platform.speechOut(), platform.talkKey(),
                        voiceHooks()};

  // ---- helper settings window and link test ----
  LinkSettings linkSettings{platform, helperPlaces(), defaults, brains, linkSettingsNeeds()};
  void openLinkWindow() { linkSettings.open(); }
  void testLink() { linkSettings.testLink(); }
  LinkSettingsNeeds linkSettingsNeeds();

  // ---- status menu ----
  void buildMenu();
  std::vector<platform::MenuItem> menuItems();  // the menu as it is rebuilt before every opening
  void toggleShown();
  // Ctrl and `key` pressed while the pet has the keyboard: the menu item with that shortcut.
  void menuShortcut(char key);
  void pickPet(const std::string& id);
  void pickMood(const std::string& mood);
  void pickSize(const std::string& name);
  void toggleStartAtLogin();
  void openChat();
  void closeChat();

  // ---- mood sheet ----
  MoodSheet moodSheet{platform.loop(), moodSheetHooks()};
  MoodSheetHooks moodSheetHooks();

  // ---- menu self-test ----
  void menuTest();
  static std::string describe(const std::vector<platform::MenuItem>& menu);
  void press(const std::vector<std::string>& path);

 private:
  std::optional<double> pace_;
  std::vector<platform::TimerId> repeating_;
  struct Background {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Background> background_;

 public:
  ~Nestkin();
  // Runs `work` on a background thread; the object waits for it before it goes away.
  void inBackground(std::function<void()> work);
  std::size_t backgroundThreads() const { return background_.size(); }
};

}  // namespace nk
