#pragma once
// The test backend: a virtual clock and in-memory window, web view, menu, desktop and voice,
// each recording what was done and exposing knobs. Child processes are real.
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend.h"

namespace nk::platform::headless {

class VirtualLoop final : public Loop {
 public:
  explicit VirtualLoop(Date start);
  Date now() const override { return now_; }
  TimerId after(double seconds, std::function<void()> fn) override;
  TimerId every(double seconds, std::function<void()> fn) override;
  void cancel(TimerId id) override;
  void post(std::function<void()> fn) override;
  // Runs virtual time forward, as fast as it can, until quit().
  void run() override;
  void quit() override { quit_ = true; }
  bool quitRequested() const { return quit_; }

  // Runs posted calls, then every timer due within `seconds`, in time order.
  void advance(double seconds);
  // Runs posted calls that are waiting now (no time passes).
  void runPosted();
  // Waits in real time (at most `realSeconds`) for calls posted from other threads and runs
  // them, until `done` holds. Virtual time does not move. True when `done` held.
  bool waitFor(const std::function<bool()>& done, double realSeconds);
  std::size_t timerCount() const { return timers_.size(); }
  // In real-time mode run() keeps virtual time in step with the wall clock (the headless program).
  void setRealTime(bool on) { realTime_ = on; }

 private:
  struct Entry {
    Date at;
    double interval;  // 0 for one-shot
    std::function<void()> fn;
  };
  Date now_;
  TimerId nextId_ = 1;
  std::map<TimerId, Entry> timers_;
  std::mutex postMutex_;
  std::condition_variable postCv_;
  std::deque<std::function<void()>> posted_;
  bool quit_ = false;
  bool realTime_ = false;
  bool runDue(Date limit);
};

class RecordingWebView final : public WebView {
 public:
  explicit RecordingWebView(Loop& loop) : loop_(loop) {}
  void addUserScript(const std::string& source, ScriptWorld world) override {
    userScripts.push_back(source);
    scriptWorlds.push_back(world);
  }
  void removeAllUserScripts() override {
    userScripts.clear();
    scriptWorlds.clear();
  }
  void setMessageHandler(std::function<void(const nlohmann::json&)> h) override { handler_ = std::move(h); }
  void evaluate(const std::string& js) override { evaluated.push_back(js); }
  void evaluateWithResult(const std::string& js, std::function<void(std::optional<std::string>)> done) override;
  void compileContentRules(const std::string& identifier, const std::string& json,
                           std::function<void(std::optional<std::string>)> done) override;
  void loadHTML(const std::string& html) override;
  void setCrashHandler(std::function<void()> h) override { crash_ = std::move(h); }
  void setNavigationPolicy(std::function<bool(NavigationType)> p) override { policy_ = std::move(p); }
  void setContextMenuHandler(std::function<void()> h) override { contextMenu_ = std::move(h); }
  void ping(std::function<void()> answered) override {
    ++pings;
    if (responsive) loop_.post(std::move(answered));
  }
  void terminateContent() override {
    ++terminations;
    responsive = true;  // the fresh process answers
    crash();
  }

  // Knobs and probes.
  void post(const nlohmann::json& message) { if (handler_) handler_(message); }
  void crash() { if (crash_) crash_(); }
  void rightClick() { if (contextMenu_) contextMenu_(); }
  bool allows(NavigationType t) const { return policy_ ? policy_(t) : true; }
  std::vector<std::string> evaluated;
  bool responsive = true;  // false: pings go unanswered, as with a script that never yields
  int pings = 0;
  int terminations = 0;
  std::vector<std::string> userScripts;
  std::vector<ScriptWorld> scriptWorlds;
  std::string loadedHTML;
  int loads = 0;
  std::vector<std::string> compiledRules;         // JSON texts given to compileContentRules
  std::optional<std::string> ruleError;            // set: compiling fails with this text
  std::function<std::optional<std::string>(const std::string&)> resultFor;  // evaluateWithResult
  bool answersReady = false;  // a loaded page posts the ready handshake, as a real stage does

 private:
  Loop& loop_;
  std::function<void(const nlohmann::json&)> handler_;
  std::function<void()> crash_;
  std::function<bool(NavigationType)> policy_;
  std::function<void()> contextMenu_;
};

class MemoryWindow final : public PetWindow {
 public:
  MemoryWindow(Loop& loop, Rect frame) : web_(loop), frame_(frame) {}
  Rect frame() const override { return frame_; }
  void setFrame(Rect f) override { frame_ = f; }
  void show() override {
    ++shows;
    if (visible_) return;
    visible_ = true;
    if (visibilityObserver_) visibilityObserver_(true);
  }
  void hide() override {
    if (!visible_) return;
    visible_ = false;
    if (visibilityObserver_) visibilityObserver_(false);
  }
  bool visible() const override { return visible_; }
  void setIgnoresMouseEvents(bool i) override { ignores_ = i; }
  bool ignoresMouseEvents() const override { return ignores_; }
  void setTyping(bool t) override { typing_ = t; if (!t) key_ = false; }
  bool typing() const override { return typing_; }
  void makeKey() override { if (typing_) key_ = true; }
  bool isKey() const override { return key_; }
  bool hasKeyboardFocus() const override { return key_; }
  WebView& web() override { return web_; }
  void setMouseMonitor(std::function<void(MouseEventKind)> m) override { monitor_ = std::move(m); }
  void setShortcutHandler(std::function<void(char)> h) override { shortcut_ = std::move(h); }
  // Ctrl and a letter, as the window would pass them on: only while it has the keyboard.
  void pressShortcut(char key) { if (key_ && shortcut_) shortcut_(key); }
  void setFrameObserver(std::function<void(Rect)> o) override { observer_ = std::move(o); }
  void setVisibilityObserver(std::function<void(bool)> o) override { visibilityObserver_ = std::move(o); }
  bool composited() const override { return composited_; }
  void setCompositedObserver(std::function<void(bool)> o) override { compositedObserver_ = std::move(o); }
  void setShape(const std::optional<std::vector<WindowArea>>& areas) override { shape = areas; }

  RecordingWebView& recorder() { return web_; }
  // A compositing manager starts or ends.
  void compositorChanged(bool on) {
    composited_ = on;
    if (compositedObserver_) compositedObserver_(on);
  }
  std::optional<std::vector<WindowArea>> shape;
  void mouse(MouseEventKind kind) { if (monitor_) monitor_(kind); }
  // The window manager puts the window elsewhere.
  void movedBySystem(Rect f) {
    frame_ = f;
    if (observer_) observer_(f);
  }
  int shows = 0;

 private:
  RecordingWebView web_;
  Rect frame_;
  bool visible_ = false;
  bool ignores_ = false;
  bool typing_ = false;
  bool key_ = false;
  std::function<void(MouseEventKind)> monitor_;
  std::function<void(char)> shortcut_;
  std::function<void(Rect)> observer_;
  std::function<void(bool)> visibilityObserver_;
  bool composited_ = true;
  std::function<void(bool)> compositedObserver_;
};

class MemoryScreens final : public Screens {
 public:
  std::vector<Screen> screens() const override { return list; }
  Point pointer() const override {
    ++pointerReads;
    return pointerAt;
  }
  std::optional<Point> trackedPointer() const override {
    Point p = pointer();
    if (!pointerKnown) return std::nullopt;
    return p;
  }
  void setChangeHandler(std::function<void()> h) override { changed_ = std::move(h); }
  std::optional<Rect> fullScreenWindow() const override {
    ++fullScreenReads;
    return fullScreen;
  }
  // Monitors were plugged, unplugged or resized: `list` holds the new set.
  void changed() { if (changed_) changed_(); }
  std::vector<Screen> list{{{{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1080}}}};
  // How often the program asked, to see what it polls.
  mutable int pointerReads = 0;
  mutable int fullScreenReads = 0;
  Point pointerAt{-5000, -5000};
  // False stands for a display server that tells the pointer only over the program's own window
  // while it is elsewhere.
  bool pointerKnown = true;
  std::optional<Rect> fullScreen;

 private:
  std::function<void()> changed_;
};

class MemoryMenu final : public StatusMenu {
 public:
  void install(std::function<std::vector<MenuItem>()> build) override { build_ = std::move(build); ++installs; }
  void popUpAtPointer() override { ++popUps; lastShown = open(); }
  bool hasHost() const override { return host; }
  // What a user opening the tray menu now would see.
  std::vector<MenuItem> open() { return build_ ? build_() : std::vector<MenuItem>{}; }
  int installs = 0;
  int popUps = 0;
  bool host = true;  // a tray shows the item
  std::vector<MenuItem> lastShown;

 private:
  std::function<std::vector<MenuItem>()> build_;
};

class MemoryDesktop final : public Desktop {
 public:
  void setClipboard(const std::string& t) override { clip = t; }
  std::string clipboard() const override { return clip; }
  bool open(const std::string& path) override { opened.push_back(path); return openWorks; }
  bool openTerminal(const std::string& c) override { terminals.push_back(c); return terminalWorks; }
  std::vector<std::string> terminalsLookedFor() const override { return {"x-terminal-emulator", "xterm"}; }
  void showText(const std::string& title, const std::string& text) override { texts.push_back({title, text}); }
  std::optional<AppRef> frontmostApp() const override { return frontmost; }
  void activate(const AppRef& app) override { activated.push_back(app); }
  void activateSelf() override { ++selfActivations; }
  std::optional<AppRef> windowOfProcess(long pid) const override {
    auto it = windowsOf.find(pid);
    return it == windowsOf.end() ? std::nullopt : std::optional<AppRef>(it->second);
  }
  std::optional<std::string> chooseFile(const FileChooser& c) override { choosers.push_back(c); return chosen; }
  void alert(const std::string& m, const std::string& i) override { alerts.push_back({m, i}); }

  std::string clip;
  std::vector<std::string> opened;
  bool openWorks = true;
  std::vector<std::string> terminals;
  bool terminalWorks = true;
  std::vector<std::pair<std::string, std::string>> texts;  // windows of text shown: title, text
  std::optional<AppRef> frontmost;
  std::vector<AppRef> activated;
  std::map<long, AppRef> windowsOf;  // the windows processes own
  int selfActivations = 0;
  std::vector<FileChooser> choosers;
  std::optional<std::string> chosen;
  std::vector<std::pair<std::string, std::string>> alerts;
};

class MemorySpeechOut final : public SpeechOut {
 public:
  void speak(const std::string& text, const std::string& language) override { spoken.push_back({text, language}); }
  void stop() override { ++stops; }
  std::vector<std::pair<std::string, std::string>> spoken;
  int stops = 0;
};

// A recogniser the test drives: it records what the program asked of it, and the test answers
// through `handlers` (the stream opening, words, errors) as the real one would on the main thread.
class ScriptedSpeechIn final : public SpeechIn {
 public:
  bool available() const override { return isAvailable; }
  void start(SpeechInHandlers h) override {
    handlers = std::move(h);
    ++starts;
    running = true;
  }
  void finish() override { ++finishes; }
  void stop() override {
    ++stops;
    running = false;
    handlers = {};
  }
  bool isAvailable = true;
  bool running = false;
  int starts = 0, finishes = 0, stops = 0;
  SpeechInHandlers handlers;
};

class MemoryTalkKey final : public TalkKey {
 public:
  int registerKey(std::function<void(bool)> h) override {
    handler = std::move(h);
    return status;
  }
  std::string label() const override { return "Shift-Alt-Space"; }
  bool offered() const override { return status != noTalkKeyHere; }
  void press(bool down) {
    if (handler) handler(down);
  }
  int status = 0;  // what registering answers: 0 works
  std::function<void(bool)> handler;
};

// The helper settings window as its rows and the current texts of its labels.
class MemoryLinkWindow final : public LinkWindow {
 public:
  MemoryLinkWindow(LinkWindowSpec spec, MemoryLinkWindow*& slot, std::optional<std::vector<std::string>>& chosen)
      : spec(std::move(spec)), slot_(slot), chosen_(chosen) {
    slot_ = this;
  }
  ~MemoryLinkWindow() override {
    if (slot_ == this) slot_ = nullptr;
  }
  MemoryLinkWindow(const MemoryLinkWindow&) = delete;
  MemoryLinkWindow& operator=(const MemoryLinkWindow&) = delete;
  void setText(LinkLabel label, const std::string& text) override { texts[label] = text; }
  void present() override { ++presents; }
  std::optional<std::vector<std::string>> chooseFolders(const FolderChooser& c) override {
    choosers.push_back(c);
    return chosen_;
  }

  // What a user would do; false when the window has no such control.
  bool press(const std::string& title);
  bool tick(const std::string& title);  // flips the check box
  bool choose(const std::string& title);
  void close() { if (spec.closed) spec.closed(); }
  const LinkRow* row(const std::string& text) const;
  std::string text(LinkLabel label) const {
    auto it = texts.find(label);
    return it == texts.end() ? std::string() : it->second;
  }

  LinkWindowSpec spec;
  std::map<LinkLabel, std::string> texts;
  int presents = 0;
  std::vector<FolderChooser> choosers;

 private:
  MemoryLinkWindow*& slot_;
  std::optional<std::vector<std::string>>& chosen_;
};

// Files are not watched unless a test asks for the real watcher: the program then looks at them
// on its own timers, in virtual time.
class SwitchableFileWatcher final : public FileWatcher {
 public:
  explicit SwitchableFileWatcher(Loop& loop);
  std::unique_ptr<FileWatch> watch(const std::filesystem::path& file, std::function<void()> changed,
                                   std::function<void()> lost) override;
  bool real = false;
  int watches = 0;  // how many watches were asked for

 private:
  std::unique_ptr<FileWatcher> inotify_;
};

class HeadlessBackend final : public Backend {
 public:
  explicit HeadlessBackend(Date start);
  Loop& loop() override { return loop_; }
  Screens& screens() override { return screens_; }
  StatusMenu& statusMenu() override { return menu_; }
  Desktop& desktop() override { return desktop_; }
  Processes& processes() override { return *processes_; }
  SpeechOut& speechOut() override { return speechOut_; }
  SpeechIn& speechIn() override { return speechIn_; }
  TalkKey& talkKey() override { return talkKey_; }
  FileWatcher& fileWatcher() override { return files_; }
  std::unique_ptr<PetWindow> makeWindow(Rect frame) override;
  std::unique_ptr<LinkWindow> makeLinkWindow(LinkWindowSpec spec) override {
    return std::make_unique<MemoryLinkWindow>(std::move(spec), linkWindow_, chosenFolders);
  }

  VirtualLoop& clock() { return loop_; }
  MemoryScreens& screenKnobs() { return screens_; }
  MemoryMenu& menu() { return menu_; }
  MemoryDesktop& desk() { return desktop_; }
  MemorySpeechOut& voice() { return speechOut_; }
  ScriptedSpeechIn& ears() { return speechIn_; }
  MemoryTalkKey& key() { return talkKey_; }
  SwitchableFileWatcher& files() { return files_; }
  // The last window made (the pet window), or nullptr.
  MemoryWindow* window() { return window_; }
  // The helper settings window while it exists, or nullptr.
  MemoryLinkWindow* linkWindow() { return linkWindow_; }
  // What the folder chooser gives back (nothing: cancelled).
  std::optional<std::vector<std::string>> chosenFolders;
  // Set before the window is made: compiling the offline rules fails with this text.
  std::optional<std::string> ruleError;
  // Set before the window is made: its page answers the ready handshake once loaded (the
  // headless program, which has no real page).
  bool pageAnswers = false;

 private:
  VirtualLoop loop_;
  MemoryScreens screens_;
  MemoryMenu menu_;
  MemoryDesktop desktop_;
  std::unique_ptr<Processes> processes_;
  MemorySpeechOut speechOut_;
  ScriptedSpeechIn speechIn_;
  MemoryTalkKey talkKey_;
  SwitchableFileWatcher files_;
  MemoryWindow* window_ = nullptr;
  MemoryLinkWindow* linkWindow_ = nullptr;
};

}  // namespace nk::platform::headless
