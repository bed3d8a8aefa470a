// The helper settings window's model on the headless backend: its rows, the texts that follow the
// state, and what each control writes to the settings.
#include "helper_support.h"
#include "ui/link_window.h"

namespace nk::test {

namespace {

using platform::LinkLabel;
using platform::LinkRowKind;

class LinkWindowTest : public HelperTest {
 protected:
  platform::headless::MemoryLinkWindow& window() {
    auto* w = backend->linkWindow();
    EXPECT_TRUE(w) << "the window is open";
    return *w;
  }
  // Opens the window and lets the executable search it starts come back.
  platform::headless::MemoryLinkWindow& open() {
    app->openLinkWindow();
    settle();
    return window();
  }
  // Runs what the background searches hand back to the main thread, until the latest answered.
  void settle() {
    ASSERT_TRUE(waitUntil([&] { return app->brains.answered() == app->brains.searches(); }, 20));
  }
  std::string home_(const std::string& rest) { return (home.root / rest).string(); }
};

}  // namespace

TEST_F(LinkWindowTest, RowsInOrderWithTheirTexts) {
  bare();
  auto& w = open();
  EXPECT_EQ(w.spec.title, "Pebble's helper settings");
  EXPECT_EQ(w.spec.width, 480);
  EXPECT_EQ(w.presents, 1);
  struct Row {
    LinkRowKind kind;
    std::string text;
    LinkLabel label;
  };
  const std::vector<Row> expected = {
      {LinkRowKind::Text,
       "Pebble can do tasks for you with your own AI account: answer questions, look things up, and read, write and "
       "tidy files in the folders you choose.",
       LinkLabel::None},
      {LinkRowKind::Head, "", LinkLabel::LinkStatus},
      {LinkRowKind::Head, "1. Choose your AI", LinkLabel::None},
      {LinkRowKind::Choice, "", LinkLabel::None},
      {LinkRowKind::Body, "", LinkLabel::Needs},
      {LinkRowKind::Head, "2. Install it", LinkLabel::None},
      {LinkRowKind::Body, "Copy the install line, paste it into a terminal (Ctrl+Shift+V) and press Enter.", LinkLabel::None},
      {LinkRowKind::Buttons, "", LinkLabel::None},
      {LinkRowKind::Head, "3. Sign in", LinkLabel::None},
      {LinkRowKind::Body, "", LinkLabel::SignIn},
      {LinkRowKind::Head, "4. Choose where Pebble works", LinkLabel::None},
      {LinkRowKind::Body, "", LinkLabel::Folders},
      {LinkRowKind::Buttons, "", LinkLabel::None},
      {LinkRowKind::Check, "Make and change files in those folders", LinkLabel::None},
      {LinkRowKind::Check, "Run commands on this computer (advanced)", LinkLabel::None},
      {LinkRowKind::Check, "Always answer out loud (spoken questions always are)", LinkLabel::None},
      {LinkRowKind::Check, "Hands-free: ask what I hear after a short countdown, without waiting for Enter", LinkLabel::None},
      {LinkRowKind::Test, "", LinkLabel::TestResult},
  };
  ASSERT_EQ(w.spec.rows.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i + 1));
    EXPECT_EQ(w.spec.rows[i].kind, expected[i].kind);
    EXPECT_EQ(w.spec.rows[i].text, expected[i].text);
    EXPECT_EQ(w.spec.rows[i].label, expected[i].label);
    EXPECT_EQ(w.spec.rows[i].spaceAfter, i == 1 ? 14 : 8);
  }
  EXPECT_EQ(w.spec.rows[3].choices, (std::vector<std::string>{"Claude", "ChatGPT (Codex)", "Gemini"}));
  std::vector<std::string> buttons;
  for (const auto& r : w.spec.rows) {
    for (const auto& b : r.buttons) buttons.push_back(b.title);
  }
  EXPECT_EQ(buttons, (std::vector<std::string>{"Copy install line", "Open Terminal", "Add a folder\u2026",
                                               "Just Documents", "Test it"}));
  EXPECT_EQ(w.text(LinkLabel::TestResult), "");
}

TEST_F(LinkWindowTest, StatusTextsForEachAgent) {
  const fs::path home = "/home/ann";
  struct Case {
    std::size_t brain;
    bool installed;
    std::string status;
    std::string account;
  } cases[] = {
      {0, true, "\u2713 Claude is installed. Press Test it to check you're signed in.", "Claude"},
      {0, false, "Not linked yet: Claude isn't installed on this computer.", "Claude"},
      {1, true, "\u2713 ChatGPT (Codex) is installed. Press Test it to check you're signed in.", "ChatGPT"},
      {1, false, "Not linked yet: ChatGPT (Codex) isn't installed on this computer.", "ChatGPT"},
      {2, true, "\u2713 Gemini is installed. Press Test it to check you're signed in.", "Google"},
      {2, false, "Not linked yet: Gemini isn't installed on this computer.", "Google"},
  };
  bare();
  for (const auto& c : cases) {
    const Brain& b = app->brains.all()[c.brain];
    SCOPED_TRACE(b.id);
    auto t = linkTexts(b, c.installed, {home / "Documents"}, home);
    EXPECT_EQ(t.linkStatus, c.status);
    EXPECT_EQ(t.needs, b.needs);
    EXPECT_EQ(t.signIn, "In a terminal, type " + b.cmd + " and press Enter, then sign in with your " + c.account +
                            " account. When you see its prompt, you can close the terminal.");
    EXPECT_EQ(t.folders, "Folders: ~/Documents");
  }
  // Only the home folder as a whole leading part becomes "~".
  struct Path {
    fs::path path;
    std::string shown;
  } paths[] = {{"/home/ann", "~"},           {"/home/ann/Work/a b", "~/Work/a b"}, {"/home/anna/x", "/home/anna/x"},
               {"/srv/home/ann", "/srv/home/ann"}, {"/data/home/ann/x", "/data/home/ann/x"}};
  for (const auto& p : paths) EXPECT_EQ(homeShortened(p.path, home), p.shown) << p.path;
  EXPECT_EQ(linkTexts(app->brains.all()[0], true, {"/home/ann/A", "/srv/B"}, home).folders, "Folders: ~/A, /srv/B");
}

TEST_F(LinkWindowTest, PickingAnAgentStoresItAndLooksItUpAgain) {
  install("gemini", "gemini");
  bare();
  app->defaults.set("session", "sess-1");
  app->brains.setBin("/old/claude");
  auto& w = open();
  EXPECT_FALSE(app->brains.bin()) << "claude is not installed in this home";
  EXPECT_EQ(w.text(LinkLabel::LinkStatus), "Not linked yet: Claude isn't installed on this computer.");

  w.press("Copy install line");
  EXPECT_EQ(w.text(LinkLabel::TestResult), "Copied. Paste it into a terminal.");
  EXPECT_EQ(backend->desk().clip, app->brains.all()[0].install);

  ASSERT_TRUE(w.choose("Gemini"));
  EXPECT_EQ(app->defaults.string("brain"), "gemini");
  EXPECT_FALSE(app->defaults.string("session"));
  EXPECT_EQ(w.text(LinkLabel::TestResult), "") << "the test result is emptied";
  settle();
  ASSERT_TRUE(logHas("helper AI: gemini ("));
  std::string bin = home_(".local/bin/gemini");
  EXPECT_EQ(app->brains.bin(), bin);
  EXPECT_EQ(countLog("helper AI: gemini (" + bin + ")"), 1);
  EXPECT_EQ(w.text(LinkLabel::LinkStatus), "\u2713 Gemini is installed. Press Test it to check you're signed in.");
  EXPECT_NE(w.text(LinkLabel::SignIn).find("your Google account"), std::string::npos);
  EXPECT_EQ(w.text(LinkLabel::Needs), app->brains.all()[2].needs);

  w.press("Copy install line");
  EXPECT_EQ(backend->desk().clip, "npm install -g @google/gemini-cli");

  ASSERT_TRUE(w.choose("ChatGPT (Codex)"));
  settle();
  EXPECT_EQ(countLog("helper AI: codex (not installed)"), 1);
  EXPECT_FALSE(app->brains.bin());
  EXPECT_NE(w.text(LinkLabel::SignIn).find("your ChatGPT account"), std::string::npos);

  // A title that names no agent changes nothing.
  w.choose("Nobody");
  EXPECT_EQ(app->defaults.string("brain"), "codex");

  w.press("Open Terminal");
  EXPECT_EQ(backend->desk().terminals, (std::vector<std::string>{""}));
}

TEST_F(LinkWindowTest, FoldersAddedInOrderWithoutRepeatsAndReset) {
  bare();
  app->defaults.set("session", "sess-1");
  auto& w = open();
  std::string docs = "Folders: ~/Documents";
  EXPECT_EQ(w.text(LinkLabel::Folders), docs);

  struct Step {
    std::optional<std::vector<std::string>> chosen;  // nothing: the chooser is cancelled
    const char* button;
    std::string line;
  } steps[] = {
      {std::nullopt, "Add a folder\u2026", docs},
      {std::vector<std::string>{home_("Work"), home_("Notes")}, "Add a folder\u2026", "Folders: ~/Work, ~/Notes"},
      {std::vector<std::string>{home_("Notes"), "/srv/shared"}, "Add a folder\u2026",
       "Folders: ~/Work, ~/Notes, /srv/shared"},
      {std::vector<std::string>{home_("Work") + "/"}, "Add a folder\u2026", "Folders: ~/Work, ~/Notes, /srv/shared"},
      {std::nullopt, "Just Documents", docs},
      {std::vector<std::string>{home_("Work")}, "Add a folder\u2026", "Folders: ~/Work"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.line);
    backend->chosenFolders = s.chosen;
    app->defaults.set("session", "sess-1");
    ASSERT_TRUE(w.press(s.button));
    EXPECT_EQ(w.text(LinkLabel::Folders), s.line);
    // A cancelled chooser changes nothing, not even the conversation.
    EXPECT_EQ(app->defaults.string("session").has_value(), !s.chosen && std::string(s.button) != "Just Documents");
  }
  ASSERT_FALSE(w.choosers.empty());
  EXPECT_EQ(w.choosers.back().title, "Where should Pebble work?");
  EXPECT_EQ(w.choosers.back().prompt, "Add");
  EXPECT_EQ(w.choosers.back().startIn, home.root.string());

  // A "workFolder" of an earlier version is extended, not replaced.
  w.press("Just Documents");
  app->defaults.set("workFolder", home_("Old"));
  backend->chosenFolders = std::vector<std::string>{home_("New")};
  w.press("Add a folder\u2026");
  EXPECT_EQ(app->defaults.stringList("folders"), (std::vector<std::string>{home_("Old"), home_("New")}));
  w.press("Just Documents");
  EXPECT_FALSE(app->defaults.stringList("folders"));
  EXPECT_FALSE(app->defaults.string("workFolder"));
}

TEST_F(LinkWindowTest, CheckBoxesShowAndWriteTheirSettings) {
  struct Case {
    const char* title;
    const char* key;
    bool byDefault;
  } cases[] = {
      {"Make and change files in those folders", "canEdit", true},
      {"Run commands on this computer (advanced)", "canRun", false},
      {"Always answer out loud (spoken questions always are)", "talkOutLoud", false},
      {"Hands-free: ask what I hear after a short countdown, without waiting for Enter", "handsFree", false},
  };
  bare();
  auto& w = open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const auto* row = w.row(c.title);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->on, c.byDefault);
    EXPECT_FALSE(app->defaults.boolean(c.key)) << "nothing is written by opening";
    ASSERT_TRUE(w.tick(c.title));
    EXPECT_EQ(app->defaults.boolean(c.key), !c.byDefault);
    // Written to the file at once.
    EXPECT_EQ(Settings(app->defaults.file()).boolean(c.key), !c.byDefault);
    ASSERT_TRUE(w.tick(c.title));
    EXPECT_EQ(app->defaults.boolean(c.key), c.byDefault);
  }
}

TEST_F(LinkWindowTest, ClosingAndOpeningBuildsAFreshWindow) {
  bare();
  auto& first = open();
  first.tick("Run commands on this computer (advanced)");
  first.press("Copy install line");
  first.close();
  clock().runPosted();
  EXPECT_FALSE(app->linkSettings.window());
  EXPECT_EQ(backend->linkWindow(), nullptr);

  app->defaults.set("brain", "gemini");
  Pet renamed = *app->pet();
  renamed.name = "Rocky";
  app->pets.choose(renamed);
  auto& second = open();
  EXPECT_EQ(second.spec.title, "Rocky's helper settings");
  EXPECT_EQ(second.text(LinkLabel::TestResult), "");
  EXPECT_TRUE(second.row("Run commands on this computer (advanced)")->on);
  EXPECT_EQ(second.spec.rows[3].chosen, 2u);
  EXPECT_EQ(second.spec.rows[10].text, "4. Choose where Rocky works");

  // Opening again while it is open brings the same window forward.
  app->openLinkWindow();
  EXPECT_EQ(backend->linkWindow(), &second);
  EXPECT_EQ(second.presents, 2);
}

TEST_F(LinkWindowTest, MenuRowAndBubbleButtonsOpenIt) {
  bare();
  auto items = app->menuItems();
  auto row = std::find_if(items.begin(), items.end(), [](const auto& m) { return m.title == "Link to your AI\u2026"; });
  ASSERT_NE(row, items.end());
  row->action();
  ASSERT_TRUE(backend->linkWindow());
  backend->linkWindow()->close();
  clock().runPosted();
  ASSERT_FALSE(backend->linkWindow());

  for (const char* id : {"link", "anything"}) {
    app->didReceiveScriptMessage(Json{{"type", "sayAction"}, {"id", id}});
    ASSERT_TRUE(backend->linkWindow()) << id;
    backend->linkWindow()->close();
    clock().runPosted();
  }
  app->brains.setBin("/bin/true");
  items = app->menuItems();
  EXPECT_NE(std::find_if(items.begin(), items.end(), [](const auto& m) { return m.title == "Helper settings\u2026"; }),
            items.end());
}

}  // namespace nk::test

namespace nk::test {

// "Open Terminal" with no terminal program installed says which ones it looked for, in the pet's
// bubble and beside the test button.
TEST_F(LinkWindowTest, OpenTerminalWithoutATerminalSaysWhatWasLookedFor) {
  bare();
  auto& w = open();
  backend->desk().terminalWorks = false;
  w.press("Open Terminal");
  const std::string text =
      "I couldn't find a terminal to open. I looked for x-terminal-emulator or xterm. Install one of them, or open "
      "the terminal you use and paste the install line there.";
  EXPECT_EQ(says().back(), host::sayCall(text, 15000));
  EXPECT_EQ(w.text(platform::LinkLabel::TestResult), text);
  EXPECT_EQ(countLog("could not open a terminal"), 1);

  backend->desk().terminalWorks = true;
  auto before = says().size();
  w.press("Open Terminal");
  EXPECT_EQ(says().size(), before) << "a terminal that opens needs no words";
}

}  // namespace nk::test
