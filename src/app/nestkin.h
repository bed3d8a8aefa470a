#pragma once
// The one application object: owns nearly all state; every subsystem adds its operations here.
// Fields are grouped by the subsystem that owns them; each group's operations are implemented in
// that subsystem's folder.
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
#include "follow/hook_watch.h"
#include "follow/sessions.h"
#include "helper/command_line_ask.h"
#include "helper/task_watch.h"
#include "helper/whole_answer.h"
#include "pets/pet.h"
#include "stage/page.h"
#include "stage/window.h"
#include "platform/backend.h"
#include "ui/mood_sheet.h"
#include "voice/heard_question.h"

namespace nk {

struct SizeRow {
  std::string name;
  Size size;
};

struct Brain {
  std::string id;
  std::string name;
  std::string cmd;
  std::string install;
  std::string needs;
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
  std::vector<Pet> pets;
  std::optional<Pet> pet;
  // Nothing when the package is refused; then `why` says which file broke which rule, in words a
  // pet maker can act on.
  std::optional<std::string> installPet(const std::filesystem::path& from, std::string* why = nullptr);
  // Installs a package, reloads the catalogue and switches to the new pet: the id, or nothing
  // when the package was refused.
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

  // ---- following Claude Code ----
  std::uint64_t logOffset = 0;
  bool logSkipping = false;  // dropping an over-long line up to its LF
  bool hookCatchingUp = false;  // a further slice of a flood is already asked for
  std::optional<Date> lastHook;
  std::string claudeMood = "listen";
  Date hookQuietUntil = distantPast;
  std::unique_ptr<HookWatch> hookWatch;
  std::vector<Json> readHookLines();
  void startHookLog();
  void checkHook();
  void hook(const Json& event);
  void toggleClaude();
  void copySetup();
  // Following several agents at once: their live sessions, the "waiting for you" bubble of the
  // most urgent one, and bringing a session's terminal forward.
  Sessions sessions;
  void copySetupFor(const std::string& agent);
  void followTick();
  void showWaiting();
  void raiseWaiting();
  bool raiseSession(const std::string& agent, const std::string& id);

  // ---- helper tasks ----
  std::optional<std::string> aiBin;
  std::string askingBrain = "claude";
  std::string lastAsk;
  std::optional<std::filesystem::path> lastMessageFile;
  platform::Timer busyTimer;
  Date lastStepAt = distantPast;
  std::shared_ptr<platform::ChildProcess> asking;
  // Every launched agent whose end has not been handled yet (going away with the object stops
  // them), and the latest launch: only its end may touch the current task's fields.
  std::vector<std::shared_ptr<platform::ChildProcess>> tasks;
  std::weak_ptr<platform::ChildProcess> latestTask;
  bool stoppedFromMenu = false;  // the latest task's stop was already told to the user
  TaskWatch taskWatch;
  CommandLineAsk commandLine;  // what the "--ask" question came to
  bool gotAnswer = false;
  bool spokenAsk = false;
  Date answerUntil = distantPast;
  WholeAnswer wholeAnswer;  // the latest reply, for its bubble's "Show all"
  std::filesystem::path memoryFile;
  std::filesystem::path recentFile;
  std::vector<Brain> brains;
  const Brain& brain() const;
  std::optional<std::string> findAI(std::optional<std::string> cmd = std::nullopt) const;
  std::map<std::string, std::string> aiEnv(const std::string& bin) const;
  void reply(const std::string& text, bool happy = false);
  void finishAnswer(const std::string& text);
  void needSignIn();
  void needLink();
  static bool signInTrouble(const std::string& text);
  std::vector<std::string> memories() const;
  void remember(const std::vector<std::string>& facts);
  void noteRecent(const std::string& who, const std::string& text);
  std::string recentText() const;
  void openMemories();
  std::string persona(bool recent) const;
  std::vector<std::filesystem::path> folders() const;
  void setFolders(const std::vector<std::filesystem::path>& folders);
  std::filesystem::path workFolder() const;
  void aiEvent(const Json& event, const std::shared_ptr<platform::ChildProcess>& task);
  void claudeEvent(const Json& event);
  void codexEvent(const Json& event);
  static std::pair<std::string, std::string> toolMood(const std::string& name, const Json& input);
  void step(const std::string& mood, const std::string& text);
  // The body of `busyTimer`: `counter` belongs to the timer of that one task.
  void busyTick(const std::shared_ptr<platform::ChildProcess>& task, int& counter);
  void helperEnded(const std::shared_ptr<platform::ChildProcess>& task, platform::ProcessEnd end,
                   const std::string& out, const std::string& errText);
  void ask(const std::string& text, bool spoken);
  std::string notStarted;  // why the last ask() started no task (empty when it did)
  // The "--ask" question: asked, and when no task starts, told, logged and ended with status 1.
  void askFromCommandLine(const std::string& question);
  void stopTask();
  void newConversation();

  // ---- voice ----
  std::string hotKeyLabel;
  std::string heard;
  platform::Timer listenTimer;
  // A listening turn: waiting for the microphone's stream, then recording (what the checks call
  // "listening"), then, once the user let go, waiting for the recogniser's final words.
  bool waitingForMic = false;
  bool recording = false;
  bool finishingTurn = false;
  std::uint64_t listenTurn = 0;  // which turn the recogniser's answers belong to
  void speak(const std::string& text);
  void startListening();
  void beginRecording();
  void stopListening(bool send);
  void endListening(bool send);
  void listenFailed(const std::string& message);
  void registerHotKey();
  // What a turn heard waits in the ask box until the person sends it (or, hands-free, until the
  // countdown runs out).
  voice::HeardQuestion heardQuestion{platform.loop()};
  void offerHeard(const std::string& words);
  void holdHeard();

  // ---- helper settings window and link test ----
  std::unique_ptr<platform::LinkWindow> linkWindow;
  // Looks for the chosen agent's executable off the main thread; the result reaches `aiBin` only
  // while that agent is still the chosen one and no newer search has started.
  std::uint64_t aiSearch = 0;
  std::uint64_t aiSearched = 0;  // the latest search that has answered
  // Runs of the link test that have not given their verdict yet (going away stops them).
  std::vector<std::shared_ptr<platform::ChildProcess>> linkTests;
  // How long one run of the link test may take; tests shorten it.
  double linkTestLimit = 120.0;
  void openLinkWindow();
  void buildLinkWindow();
  void refreshLinkWindow();
  void setLinkText(platform::LinkLabel label, const std::string& text);
  void searchAI(std::function<void(const std::optional<std::string>&)> then = {});
  void pickBrain(const std::string& title);
  void copyInstall();
  void openTerminal();
  void addFolder();
  void resetFolders();
  void toggleEdit(bool on);
  void toggleRun(bool on);
  void toggleVoice(bool on);
  void toggleHandsFree(bool on);
  void windowWillClose();
  void testLink();
  void runLinkTest(const std::string& bin);
  void linkVerdict(const Brain& brain, bool ok, const std::string& answer, const std::string& errText);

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
