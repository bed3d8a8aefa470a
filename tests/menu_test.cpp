#include <functional>

#include "app/point_text.h"
#include "base/log.h"
#include "stage/host_calls.h"
#include "support.h"

namespace nk::test {

namespace {

using platform::MenuItem;

// A task stand-in: the menu only asks whether one runs.
struct IdleTask : platform::ChildProcess {
  int pid() const override { return 1; }
  void terminate() override {}
  bool running() const override { return true; }
};

std::vector<std::string> titles(const std::vector<MenuItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.separator ? "---" : i.title);
  return out;
}

const MenuItem* find(const std::vector<MenuItem>& items, const std::string& title) {
  for (const auto& i : items) {
    if (!i.separator && i.title == title) return &i;
  }
  return nullptr;
}

// The titles of a submenu with a "*" before the checked ones.
std::vector<std::string> marked(const MenuItem& parent) {
  std::vector<std::string> out;
  for (const auto& i : parent.submenu) out.push_back((i.checked ? "*" : "") + i.title);
  return out;
}

}  // namespace

class MenuTest : public AppTest {
 protected:
  fs::path resourcesFolder() override {
    auto res = home.root / "res";
    makePet(res / "pets" / "pebble", R"({"name":"Pebble"})");
    makePet(res / "pets" / "pip",
            R"({"name":"Pip","moods":[{"id":"fetch","label":"Chase"},{"id":"sleep","label":"Snooze"}]})");
    spit(res / "stage.html", "<html></html>");
    spit(res / "three.min.js", "");
    return res;
  }

  Nestkin& startShown(std::vector<std::string> args = {}) {
    Nestkin& n = start(std::move(args));
    clock().advance(0);  // the offline rules compile and the window shows
    return n;
  }
  std::vector<MenuItem> open() { return backend->menu().open(); }
  void choose(const std::vector<MenuItem>& items, const std::string& path) {
    // "Size/Large" picks from a submenu.
    auto slash = path.find('/');
    const MenuItem* item = find(items, path.substr(0, slash));
    ASSERT_NE(item, nullptr) << path;
    if (slash != std::string::npos) item = find(item->submenu, path.substr(slash + 1));
    ASSERT_NE(item, nullptr) << path;
    ASSERT_TRUE(item->action) << path;
    item->action();
  }
};

TEST_F(MenuTest, RowsFollowTheState) {
  const std::vector<std::string> tail = {"Start at Login",
                                         "Hide During Full Screen",
                                         "---",
                                         "Follow along with Claude Code",
                                         "Copy Claude Code setup commands",
                                         "---",
                                         "Add a pet\u2026",
                                         "Open my pets folder",
                                         "---",
                                         "Quit Nestkin"};
  const std::vector<std::string> middle = {"---", "Switch pet", "Play a mood", "Size"};
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::function<void(Nestkin&)> setUp;
    std::vector<std::string> head;  // rows before the separator that precedes "Switch pet"
  } cases[] = {
      {"fresh start", {}, [](Nestkin&) {},
       {"Pebble \u00b7 Hello", "Ask Pebble to do something\u2026", "Link to your AI\u2026",
        "What Pebble remembers\u2026", "---", "Hide Pebble"}},
      {"task running and helper linked", {},
       [](Nestkin& n) {
         n.helper.follow(std::make_shared<IdleTask>(), "claude");
         n.brains.setBin("/usr/bin/claude");
       },
       {"Pebble \u00b7 Hello", "Ask Pebble to do something\u2026", "Stop what Pebble's doing", "Helper settings\u2026",
        "What Pebble remembers\u2026", "---", "Hide Pebble"}},
      {"session only", {}, [](Nestkin& n) { n.defaults.set("session", "abc"); },
       {"Pebble \u00b7 Hello", "Ask Pebble to do something\u2026", "Link to your AI\u2026",
        "What Pebble remembers\u2026", "Start a new conversation", "---", "Hide Pebble"}},
      {"conversation log only", {}, [](Nestkin& n) { spit(n.memory.recentFile(), "You: hi\n"); },
       {"Pebble \u00b7 Hello", "Ask Pebble to do something\u2026", "Link to your AI\u2026",
        "What Pebble remembers\u2026", "Start a new conversation", "---", "Hide Pebble"}},
      {"session and log, talk key, hidden", {},
       [this](Nestkin& n) {
         n.defaults.set("session", "abc");
         spit(n.memory.recentFile(), "You: hi\n");
         // The talk key is free after all.
         backend->key().status = 0;
         n.voice.registerKey();
         n.window.panel()->hide();
       },
       {"Pebble \u00b7 Hello", "Ask Pebble to do something\u2026", "Link to your AI\u2026",
        "What Pebble remembers\u2026", "Start a new conversation", "Hold Shift-Alt-Space to talk to Pebble", "---",
        "Show Pebble"}},
      {"a pet that renames a mood", {"--pet", "pip"},
       [](Nestkin& n) { n.behaviour.showing("sleep", n.behaviour.moodSince()); },
       {"Pip \u00b7 Snooze", "Ask Pip to do something\u2026", "Link to your AI\u2026", "What Pip remembers\u2026",
        "---", "Hide Pip"}},
  };
  // Codex and Gemini CLI rows show only where those agents are installed: none here.
  const char* oldPath = std::getenv("PATH");
  std::string savedPath = oldPath ? oldPath : "";
  setenv("PATH", "/usr/bin:/bin", 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app.reset();
    std::error_code ec;
    fs::remove_all(globals().configDir, ec);
    fs::remove_all(globals().supportDir / "recent.md", ec);
    // Another program holds the talk key, unless a case names it.
    backend->key().status = 10;
    Nestkin& n = startShown(c.args);
    c.setUp(n);
    auto expected = c.head;
    expected.insert(expected.end(), middle.begin() + 1, middle.end());
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(titles(open()), expected);
  }
  setenv("PATH", savedPath.c_str(), 1);
}

TEST_F(MenuTest, InformativeRowsAreDisabledAndOnlyQuitHasAKey) {
  backend->key().status = 0;
  Nestkin& n = startShown();
  ASSERT_EQ(n.voice.keyLabel(), "Shift-Alt-Space");
  auto items = open();
  for (const auto& item : items) {
    if (item.separator) continue;
    bool informative = item.title == "Pebble \u00b7 Hello" || item.title == "Hold Shift-Alt-Space to talk to Pebble";
    bool parent = !item.submenu.empty();
    EXPECT_EQ(item.enabled, !informative) << item.title;
    EXPECT_EQ(static_cast<bool>(item.action), !informative && !parent) << item.title;
    EXPECT_EQ(item.keyEquivalent, item.title == "Quit Nestkin" ? "q" : "") << item.title;
  }
}

TEST_F(MenuTest, SubmenusMarkTheCurrentChoice) {
  Nestkin& n = startShown({"--pet", "pip"});
  n.behaviour.showing("fetch", n.behaviour.moodSince());
  auto items = open();
  EXPECT_EQ(marked(*find(items, "Switch pet")), (std::vector<std::string>{"Pebble", "*Pip"}));
  EXPECT_EQ(marked(*find(items, "Play a mood")),
            (std::vector<std::string>{"Hello", "Idle", "Listen", "Think", "Search", "Walk", "*Chase", "Talk", "Done",
                                      "Snooze"}));
  EXPECT_EQ(marked(*find(items, "Size")), (std::vector<std::string>{"Small", "*Medium", "Large"}));
  EXPECT_EQ(find(items, "Play a mood")->submenu[6].representedObject, "fetch");
  EXPECT_TRUE(find(items, "Follow along with Claude Code")->checked);

  n.defaults.set("size", "Small");
  n.defaults.set("reactToClaude", false);
  items = open();
  EXPECT_EQ(marked(*find(items, "Size")), (std::vector<std::string>{"*Small", "Medium", "Large"}));
  EXPECT_FALSE(find(items, "Follow along with Claude Code")->checked);
}

TEST_F(MenuTest, HideAndShowStoreTheHiddenSetting) {
  Nestkin& n = startShown();
  choose(open(), "Hide Pebble");
  EXPECT_FALSE(n.window.panel()->visible());
  EXPECT_EQ(n.defaults.boolean("hidden"), true);
  choose(open(), "Show Pebble");
  EXPECT_TRUE(n.window.panel()->visible());
  EXPECT_EQ(n.defaults.boolean("hidden"), false);
}

TEST_F(MenuTest, PlayingAMoodShowsAHiddenPetAndLeavesTheSettingAlone) {
  Nestkin& n = startShown();
  choose(open(), "Hide Pebble");
  choose(open(), "Play a mood/Walk");
  clock().advance(0);
  EXPECT_TRUE(n.window.panel()->visible());
  EXPECT_EQ(n.defaults.boolean("hidden"), true);
  EXPECT_EQ(n.behaviour.mood(), "walk");
}

TEST_F(MenuTest, SwitchingPetGoesToTheChosenPet) {
  Nestkin& n = startShown();
  choose(open(), "Switch pet/Pip");
  clock().advance(0);
  ASSERT_TRUE(n.pet());
  EXPECT_EQ(n.pet()->id, "pip");
  n.pickPet("ghost");  // no longer installed: nothing happens
  EXPECT_EQ(n.pet()->id, "pip");
}

TEST_F(MenuTest, SizeKeepsTheCentreAndTheBottomEdge) {
  struct Case {
    const char* from;
    const char* to;
    Size size;
  } cases[] = {
      {"Medium", "Large", {480, 360}},
      {"Large", "Small", {270, 200}},
      {"Small", "Medium", {360, 270}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    app.reset();
    Settings(globals().configDir / "settings.json").set("size", c.from);
    Settings(globals().configDir / "settings.json").set("origin", "{400, 120}");
    Nestkin& n = startShown();
    Rect before = n.window.panel()->frame();
    choose(open(), std::string("Size/") + c.to);
    Rect after = n.window.panel()->frame();
    EXPECT_EQ(after.size, c.size);
    EXPECT_DOUBLE_EQ(after.midX(), before.midX());
    EXPECT_DOUBLE_EQ(after.minY(), before.minY());
    EXPECT_EQ(n.defaults.string("size"), c.to);
    EXPECT_EQ(n.defaults.string("origin"), pointText(after.origin));
  }
}

TEST_F(MenuTest, ChatGivesTheKeyboardBackToThePreviousWindow) {
  Nestkin& n = startShown();
  auto& desk = backend->desk();
  desk.frontmost = platform::AppRef{42, false};
  choose(open(), "Ask Pebble to do something\u2026");
  EXPECT_TRUE(n.window.panel()->typing());
  EXPECT_TRUE(n.window.panel()->isKey());
  EXPECT_EQ(n.window.previousApp(), (platform::AppRef{42, false}));
  EXPECT_EQ(n.page.pending().back(), "nestkin.chat(true)");

  // Opening again while the window already has the keyboard keeps what was remembered.
  desk.frontmost = platform::AppRef{7, true};
  n.openChat();
  EXPECT_EQ(n.window.previousApp(), (platform::AppRef{42, false}));

  n.closeChat();
  EXPECT_FALSE(n.window.panel()->typing());
  EXPECT_FALSE(n.window.panel()->isKey());
  EXPECT_EQ(desk.activated, (std::vector<platform::AppRef>{{42, false}}));
  EXPECT_FALSE(n.window.previousApp());
}

TEST_F(MenuTest, ChatClosedGivesNothingBackWhenThereIsNothingToGiveBack) {
  struct Case {
    const char* name;
    std::optional<platform::AppRef> frontmost;
    bool keyWhenClosing;
  } cases[] = {
      {"our own window was frontmost", platform::AppRef{9, true}, true},
      {"nothing was frontmost", std::nullopt, true},
      {"the window had already lost the keyboard", platform::AppRef{42, false}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app.reset();
    Nestkin& n = startShown();
    backend->desk().activated.clear();
    backend->desk().frontmost = c.frontmost;
    n.openChat();
    if (!c.keyWhenClosing) n.window.panel()->setTyping(false);
    n.closeChat();
    EXPECT_TRUE(backend->desk().activated.empty());
    EXPECT_FALSE(n.window.previousApp());
  }
}

TEST_F(MenuTest, QuitEndsTheProgram) {
  Nestkin& n = startShown();
  choose(open(), "Quit Nestkin");
  EXPECT_TRUE(n.quitting);
  EXPECT_TRUE(clock().quitRequested());
}

TEST_F(MenuTest, ActionsDoNothingOnceTheProgramIsGone) {
  startShown();
  auto items = open();
  app.reset();
  EXPECT_TRUE(open().empty());
  choose(items, "Hide Pebble");
  choose(items, "Size/Large");
}

// With no application set up to open them, the memory file and the pets folder are not opened
// in silence: the pet says so and where they are, and the log notes it.
TEST_F(MenuTest, OpeningWithNoDefaultApplicationIsTold) {
  struct Case {
    const char* row;
    std::function<fs::path()> path;
    const char* what;
  } cases[] = {
      {"What Pebble remembers\u2026", [&] { return app->memory.memoryFile(); }, "my memory file"},
      {"Open my pets folder", [] { return globals().userPetsDir; }, "your pets folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    startShown();
    app->didReceiveScriptMessage(Json{{"type", "ready"}, {"ok", true}});
    page().evaluated.clear();
    backend->desk().openWorks = false;
    choose(open(), c.row);
    std::string path = c.path().string();
    EXPECT_EQ(backend->desk().opened.back(), path);
    ASSERT_FALSE(page().evaluated.empty());
    EXPECT_EQ(page().evaluated.back(),
              host::sayCall(std::string("I couldn't open ") + c.what +
                                ": this computer has no app set up for it. It's at " + path + ".",
                            9000));
    auto lines = logLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "could not open " + path + ": no default application"),
              lines.end());
    backend->desk().openWorks = true;
    app.reset();
  }
}

}  // namespace nk::test

namespace nk::test {

// The menu shows Ctrl+Q beside "Quit Nestkin": pressed while the pet has the keyboard (its ask
// box open), it quits; other letters and a pet without the keyboard do nothing.
TEST_F(MenuTest, TheShortcutTheMenuShowsWorksWhileThePetHasTheKeyboard) {
  startShown();
  auto items = open();
  const MenuItem* quit = find(items, "Quit Nestkin");
  ASSERT_NE(quit, nullptr);
  EXPECT_EQ(quit->keyEquivalent, "q");
  auto& window = *backend->window();
  window.pressShortcut('q');
  EXPECT_FALSE(app->quitting) << "the pet did not have the keyboard";
  app->openChat();
  ASSERT_TRUE(window.isKey());
  window.pressShortcut('x');
  EXPECT_FALSE(app->quitting);
  window.pressShortcut('q');
  EXPECT_TRUE(app->quitting);
}

}  // namespace nk::test
