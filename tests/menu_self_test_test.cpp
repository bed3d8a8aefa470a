// The menu self-test on the virtual clock: what it sends to the page, what it logs and when, the
// items it chooses through the menu, and how it ends.
#include <algorithm>

#include "support.h"

namespace nk::test {

namespace {

using platform::MenuItem;

MenuItem titled(std::string title, std::vector<MenuItem> submenu = {}) {
  MenuItem m;
  m.title = std::move(title);
  m.submenu = std::move(submenu);
  return m;
}

MenuItem line() {
  MenuItem m;
  m.separator = true;
  return m;
}

// Keeps the self-test's own lines, so that other log entries made during the run don't disturb the
// comparisons.
std::vector<std::string> selfTestLines(const std::vector<std::string>& log) {
  std::vector<std::string> out;
  for (const auto& l : log) {
    if (l.rfind("menu test: ", 0) == 0) out.push_back(l);
  }
  return out;
}

}  // namespace

// Items are joined with "; ", a separator is written as "|", and a submenu follows its title in
// brackets by the same rules, to any depth. So X holding Y (which holds Z) and a separator reads
// "X [Y [Z]; |]".
TEST(MenuDescription, WritesSeparatorsAndSubmenusInOrder) {
  struct Case {
    const char* name;
    std::vector<MenuItem> menu;
    std::string text;
  } cases[] = {
      {"empty", {}, ""},
      {"plain items and a separator", {titled("A"), line(), titled("B")}, "A; |; B"},
      {"a submenu", {titled("Size", {titled("Small"), titled("Large")}), titled("Quit")}, "Size [Small; Large]; Quit"},
      {"a submenu inside a submenu", {titled("X", {titled("Y", {titled("Z")}), line()})}, "X [Y [Z]; |]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Nestkin::describe(c.menu), c.text);
  }
}

// There is no real page here, so the tests play its part: they supply evaluation results and post
// its messages, while until() moves the virtual clock from step to step.
class SelfTest : public AppTest {
 protected:
  fs::path resourcesFolder() override {
    auto res = home.root / "res";
    makePet(res / "pets" / "pebble", R"({"name":"Pebble"})");
    // Renames think: the test must look for the pet's own label.
    makePet(res / "pets" / "pip", R"({"name":"Pip","moods":[{"id":"think","label":"Ponder"}]})");
    spit(res / "stage.html", "<html></html>");
    spit(res / "three.min.js", "");
    return res;
  }

  // Starts with the self-test and a page that answers the two evaluations.
  Nestkin& run(std::vector<std::string> args) {
    args.insert(args.begin(), "--menu-test");
    Nestkin& n = start(std::move(args));
    clock().advance(0);
    // Results are JSON text, hence the inner quotes: "\"open\"" is the string open. Calls that
    // match neither pattern get no result.
    page().resultFor = [](const std::string& js) -> std::optional<std::string> {
      if (js.find("'chat'") != std::string::npos) return "\"open\"";
      if (js.find("visibility") != std::string::npos) return "\"hidden (page: far)\"";
      return std::nullopt;
    };
    // The self-test waits for this message before its first step. Without it the run ends with a
    // failure, as a later test shows.
    n.didReceiveScriptMessage(Json{{"type", "ready"}, {"ok", true}});
    return n;
  }
  // Moves the clock to `secs` into the test. Its steps are timed from the moment it finds the stage
  // ready: the first look, a tenth of a second after the start.
  void until(double secs) { clock().advance(0.1 + secs - secondsBetween(fixedStart(), clock().now())); }
  // Looks for the exact call anywhere in the history, so it proves that the call was made by now,
  // but not when or how often.
  bool sent(const std::string& call) {
    auto& e = page().evaluated;
    return std::find(e.begin(), e.end(), call) != e.end();
  }
};

TEST_F(SelfTest, WalksThroughEveryStepAndQuitsThroughTheMenu) {
  backend->screenKnobs().pointerAt = {1000, 500};
  Nestkin& n = run({});
  // Taken before the run resizes the window, because the logged pointer distance refers to this
  // first frame.
  Rect frame = n.window.panel()->frame();
  // Plays the page's part: where the pointer is said to be, and the ball button's message.
  auto hit = [&](bool on) { page().post(Json{{"type", "hit"}, {"on", on}}); };

  until(5.9);
  auto lines = selfTestLines(logLines());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("menu test: menu is Pebble \u00b7 ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("; Size [Small; Medium; Large]; "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("; Switch pet [Pebble; Pip]; "), std::string::npos) << lines[0];
  // 17 is the length of the expected ending, "; |; Quit Nestkin".
  EXPECT_EQ(lines[0].substr(lines[0].size() - 17), "; |; Quit Nestkin") << lines[0];

  // Medium is 360 by 270: on the pet at 180,202; the talk button at 22,244.
  until(6.0);
  EXPECT_TRUE(sent("nestkin.look(180,202)"));
  // The answer to the look just sent. It has to arrive before the step that logs whether the
  // window catches clicks.
  hit(true);
  until(7.0);
  EXPECT_TRUE(sent("nestkin.look(6,6)"));
  hit(false);
  until(8.0);
  hit(true);
  until(10.5);
  EXPECT_TRUE(sent("nestkin.look(22,244)"));
  until(11.2);
  EXPECT_TRUE(n.window.panel()->typing());
  until(12.5);
  EXPECT_TRUE(sent("nestkin.chat(false)"));
  EXPECT_TRUE(sent("document.getElementById('ballBtn').click()"));
  // Evaluating the click runs no script here, so the message that the button would send is posted
  // by hand. It leads to the "fetch" line.
  page().post(Json{{"type", "ballButton"}});
  until(14.0);
  EXPECT_TRUE(sent("nestkin.look(null)"));
  hit(false);

  until(32.9);
  EXPECT_FALSE(n.quitting);
  until(33.0);
  EXPECT_TRUE(n.quitting);
  EXPECT_EQ(n.exitStatus, 0);

  // The offset is counted from the top left corner. Screen y grows upwards, so the vertical part
  // is the frame's top edge minus the pointer's y.
  int dx = static_cast<int>(1000 - frame.minX());
  int dy = static_cast<int>(frame.maxY() - 500);
  std::vector<std::string> expected = {
      "menu test: pointer on the pet -> catches clicks",
      "menu test: pointer in the empty corner -> clicks go through",
      "menu test: after stroking -> done",
      "menu test: pointer on the talk button -> catches clicks",
      "menu test: talk button -> ask box open, takes typing: true",
      "menu test: ball button -> fetch",
      "menu test: pointer far away -> buttons hidden (page: far); real pointer " + std::to_string(dx) + "," +
          std::to_string(dy) + " from the window's corner",
      "menu test: Play a mood > Think -> Pebble, shown, think, 360x270",
      "menu test: Hide Pebble -> Pebble, hidden, think, 360x270",
      "menu test: Show Pebble -> Pebble, shown, think, 360x270",
      // Idle life has the pet again by now: its mood is its own affair.
      "menu test: Size > Large -> Pebble, shown, *, 480x360",
      "menu test: Size > Medium -> Pebble, shown, *, 360x270",
      "menu test: Switch pet > Pebble -> Pebble, shown, hello, 360x270",
      "menu test: Quit Nestkin -> Pebble, shown, hello, 360x270",
  };
  lines = selfTestLines(logLines());
  // The first line is the menu description, already checked in pieces above.
  lines.erase(lines.begin());
  for (auto& l : lines) {
    if (l.rfind("menu test: Size > ", 0) != 0) continue;
    // Masks the mood, which lies between the last two commas. In "Pebble, shown, happy, 480x360"
    // `last` is the comma before the size and `before` the one ahead of "happy"; skipping two
    // characters leaves the comma and space in place.
    auto last = l.rfind(", ");
    auto before = l.rfind(", ", last - 1);
    l.replace(before + 2, last - before - 2, "*");
  }
  EXPECT_EQ(lines, expected);
}

// The step goes by the mood's id and takes the title from the pet, so the log names "Ponder" while
// the mood that results is still "think".
TEST_F(SelfTest, FindsThePetsOwnLabelForThink) {
  Nestkin& n = run({"--pet", "pip"});
  until(15.0);
  auto lines = selfTestLines(logLines());
  EXPECT_EQ(lines.back(), "menu test: Play a mood > Ponder -> Pip, shown, think, 360x270");
  EXPECT_EQ(n.behaviour.mood(), "think");
}

TEST_F(SelfTest, AMissingItemIsLoggedAndTheRunGoesOn) {
  Nestkin& n = run({});
  until(16.0);
  // The path is followed title by title. The first press finds the submenu but not the entry, and
  // the log names the missing title; the scheduled steps then continue at 17 seconds.
  n.press({"Play a mood", "Ghost"});
  EXPECT_EQ(selfTestLines(logLines()).back(), "menu test: no item Ghost");
  n.press({"Nothing like this"});
  EXPECT_EQ(selfTestLines(logLines()).back(), "menu test: no item Nothing like this");
  until(17.0);
  EXPECT_EQ(selfTestLines(logLines()).back(), "menu test: Hide Pebble -> Pebble, hidden, think, 360x270");
  until(33.0);
  EXPECT_TRUE(n.quitting);
}

TEST_F(SelfTest, PageEvaluationsThatGiveNoStringAreQuestionMarks) {
  Nestkin& n = run({});
  // Replaces the answers that run() installed, before any step has asked for them. A number is
  // valid JSON but no string, and the other call gets no result at all; both must be logged as
  // "?".
  page().resultFor = [](const std::string& js) -> std::optional<std::string> {
    if (js.find("'chat'") != std::string::npos) return "42";
    return std::nullopt;
  };
  until(15.0);
  auto lines = selfTestLines(logLines());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "menu test: talk button -> ask box ?, takes typing: true"),
            lines.end());
  // Compared by its beginning, because the line ends with a pointer distance that depends on the
  // window's position.
  bool far = std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("menu test: pointer far away -> buttons ?; real pointer ", 0) == 0;
  });
  EXPECT_TRUE(far);
  (void)n;
}

TEST_F(SelfTest, WithoutAddNothingHappensAtTwentySeconds) {
  run({});
  // The count is taken just before 20 seconds and again just before 25, so a line logged by a step
  // in between would show up as a difference.
  until(19.9);
  auto before = selfTestLines(logLines()).size();
  until(24.9);
  EXPECT_EQ(selfTestLines(logLines()).size(), before);
}

TEST_F(SelfTest, AStageThatNeverGetsReadyEndsTheRunWithAFailure) {
  // Uses start() and not run(), so the ready message is left out. At 59.9 seconds the run is still
  // waiting; at 60.1 it has given up with status 1.
  Nestkin& n = start({"--menu-test"});
  clock().advance(59.9);
  EXPECT_FALSE(n.quitting);
  EXPECT_TRUE(selfTestLines(logLines()).empty());
  clock().advance(0.2);
  EXPECT_TRUE(n.quitting);
  EXPECT_EQ(n.exitStatus, 1);
  EXPECT_EQ(selfTestLines(logLines()), (std::vector<std::string>{"menu test: the stage did not get ready"}));
}

TEST_F(SelfTest, AnEmptyCatalogueEndsTheRunWithAFailure) {
  fs::remove_all(home.root / "res" / "pets");
  fs::create_directories(home.root / "res" / "pets");
  // The failure is decided during the start: the run has ended before the clock is moved. The
  // whole log is compared, so no self-test line may appear either.
  Nestkin& n = start({"--menu-test"});
  EXPECT_TRUE(n.quitting);
  EXPECT_EQ(n.exitStatus, 1);
  EXPECT_EQ(logLines(), (std::vector<std::string>{"no pets found"}));
}

}  // namespace nk::test
