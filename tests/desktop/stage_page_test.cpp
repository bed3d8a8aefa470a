// The stage page in the real WebKitGTK under a private X server: the effect of each host call on
// the DOM, the messages each gesture posts, and a hostile pet that tries to act for the user.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <sstream>

#include "page_support.h"
#include "stage/shape.h"

namespace nk::desk {
namespace {

using Json = nlohmann::json;
const fs::path resources = fs::path(NESTKIN_TESTS_DIR).parent_path() / "resources";
const fs::path hostilePet = fs::path(NESTKIN_TESTS_DIR) / "desktop" / "pets" / "hostile";
constexpr int left = 100, top = 100;  // the window's top-left corner on the screen

// The stage of one pet in a real window, driven by the page driver.
class Stage {
 public:
  explicit Stage(const fs::path& pet, const std::string& options = "{}", const std::string& size = "360x270")
      : driver({NESTKIN_PAGE_DRIVER, resources.string(), pet.string(), std::to_string(left), std::to_string(top), "idle",
                options, size}) {}
  bool ok() const { return driver.ok(); }

  // Reads output until `done` holds; false after `seconds`.
  bool pump(double seconds, const std::function<bool()>& done) {
    auto end = Clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    while (!done()) {
      double left = std::chrono::duration<double>(end - Clock::now()).count();
      if (left <= 0) return false;
      auto line = driver.line(left);
      if (!line) return done();
      take(*line);
    }
    return true;
  }
  // Evaluates in the page's world (or, with `P`, in the pet's frame); the result as JSON text, or
  // nothing on error.
  std::optional<std::string> eval(const std::string& js, const char* where = "E") {
    driver.send(std::string(where) + " " + js);
    std::optional<std::string> result;
    bool got = false;
    answerHook = [&](const std::string& r) {
      got = true;
      if (r != "!") result = r;
    };
    pump(20, [&] { return got; });
    answerHook = nullptr;
    return result;
  }
  Json value(const std::string& js) {
    auto r = eval(js);
    return r ? Json::parse(*r, nullptr, false) : Json();
  }
  // A value read in the pet's frame, which the page cannot look into.
  Json petValue(const std::string& js) {
    auto r = eval(js, "P");
    return r ? Json::parse(*r, nullptr, false) : Json();
  }
  std::optional<Json> waitFor(const std::string& type, double seconds = 10) {
    std::size_t from = seen;
    std::optional<Json> found;
    pump(seconds, [&] {
      for (; from < messages.size(); ++from)
        if (messages[from].value("type", "") == type) {
          found = messages[from];
          seen = from + 1;
          return true;
        }
      return false;
    });
    return found;
  }
  // Lets the page settle and collects what it posted meanwhile.
  void idle(double seconds) { pump(seconds, [] { return false; }); }
  std::vector<std::string> typesSince(std::size_t from) const {
    std::vector<std::string> out;
    for (std::size_t i = from; i < messages.size(); ++i) out.push_back(messages[i].value("type", ""));
    return out;
  }
  void send(const std::string& line) { driver.send(line); }
  pid_t pid() const { return driver.pid; }
  // Whether a dialog opened since the last call, waiting up to `seconds` for one.
  bool dialogUp(double seconds) {
    bool up = pump(seconds, [&] { return dialogs > 0; });
    dialogs = 0;
    return up;
  }
  // The next chooser answer ("C ..." line), or nothing after `seconds`.
  std::optional<std::string> chosen(double seconds) {
    std::optional<std::string> out;
    pump(seconds, [&] { return chosenLine.has_value(); });
    out.swap(chosenLine);
    return out;
  }
  std::vector<Json> messages;
  std::size_t seen = 0;

 private:
  Piped driver;
  std::function<void(const std::string&)> answerHook;
  std::optional<std::string> chosenLine;
  int dialogs = 0;
  void take(const std::string& line) {
    if (line.rfind("M ", 0) == 0) {
      auto j = Json::parse(line.substr(2), nullptr, false);
      if (j.is_object()) messages.push_back(j);
    } else if (line.rfind("R ", 0) == 0 && answerHook) {
      answerHook(line.substr(2));
    } else if (line == "D") {
      ++dialogs;
    } else if (line.rfind("C ", 0) == 0) {
      chosenLine = line.substr(2);
    }
  }
};

void xdo(const std::vector<std::string>& args) {
  std::vector<std::string> all{"xdotool"};
  all.insert(all.end(), args.begin(), args.end());
  ASSERT_EQ(run(all), 0);
}
void moveTo(int x, int y) { xdo({"mousemove", std::to_string(left + x), std::to_string(top + y)}); }

class StagePageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home = new TempDir();
    setenv("HOME", home->path.c_str(), 1);
    setenv("XDG_CACHE_HOME", (home->path / "cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (home->path / "data").c_str(), 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    // Nothing of the user's session: no bus (the file chooser would store its settings through
    // one, and GLib would start a bus daemon for it), no accessibility bridge, settings in memory.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home->path / "no-bus").string()).c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    x = new Xvfb();
  }
  static void TearDownTestSuite() {
    delete x;
    delete home;
  }
  void SetUp() override { ASSERT_TRUE(x->ok()); }
  std::unique_ptr<Stage> open(const fs::path& pet, const std::string& options = "{}",
                              const std::string& size = "360x270") {
    auto s = std::make_unique<Stage>(pet, options, size);
    EXPECT_TRUE(s->ok());
    auto ready = s->waitFor("ready", 60);
    EXPECT_TRUE(ready);
    if (ready) {
      EXPECT_EQ((*ready)["ok"], true);
    }
    s->idle(0.5);
    return s;
  }
  static Xvfb* x;
  static TempDir* home;
};
Xvfb* StagePageTest::x = nullptr;
TempDir* StagePageTest::home = nullptr;

const fs::path pebble = resources / "pets" / "pebble";

TEST_F(StagePageTest, HostCallsChangeThePage) {
  auto page = open(pebble);
  struct Case {
    const char* call;
    const char* probe;
    Json expected;
  };
  const Case cases[] = {
      // Text reaches the bubble unchanged: quotes, backslashes, line feeds, markup.
      {R"(nestkin.say("He said \"hi\" \\ then\nleft <b>now</b>", 5000))",
       "[document.getElementById('bubble').hidden, document.getElementById('bubbleText').textContent, "
       "document.getElementById('bubbleBtn').hidden, document.querySelectorAll('#bubble b').length]",
       Json::array({false, "He said \"hi\" \\ then\nleft <b>now</b>", true, 0})},
      {R"(nestkin.say("Link me first.", 15000, "Link me", "link"))",
       "[document.getElementById('bubbleText').textContent, document.getElementById('bubbleBtn').hidden, "
       "document.getElementById('bubbleBtn').textContent]",
       Json::array({"Link me first.", false, "Link me"})},
      {"nestkin.hush()", "document.getElementById('bubble').hidden", true},
      // Bold and nothing else.
      {R"(nestkin.tip("Hi, I\u2019m <b>Pebble</b>! <img src=x onerror=alert(1)><i>x</i></b>", 14000))",
       "[document.getElementById('tip').hidden, document.getElementById('tip').innerHTML]",
       Json::array({false, "Hi, I\u2019m <b>Pebble</b>! &lt;img src=x onerror=alert(1)&gt;&lt;i&gt;x&lt;/i&gt;"})},
      {"nestkin.chat(true)", "[document.getElementById('chat').hidden, document.activeElement.id]",
       Json::array({false, "askText"})},
      {"nestkin.chat(false)", "document.getElementById('chat').hidden", true},
      {"nestkin.listening(true)",
       "[document.getElementById('micBtn').classList.contains('listening'), document.getElementById('listenDot').hidden]",
       Json::array({true, false})},
      {"nestkin.listening(false)", "document.getElementById('listenDot').hidden", true},
      {"nestkin.look(180,200)", "document.body.className + ' ' + getComputedStyle(document.getElementById('ballBtn')).visibility",
       "near visible"},
      {"nestkin.look(null)", "document.body.className + ' ' + getComputedStyle(document.getElementById('ballBtn')).visibility",
       "far hidden"},
  };
  for (const auto& c : cases) {
    page->eval(c.call);
    EXPECT_EQ(page->value(c.probe), c.expected) << c.call;
  }
  // chat(false) tells the host the box closed.
  EXPECT_NE(std::find(page->messages.begin(), page->messages.end(), Json{{"type", "chatClosed"}}), page->messages.end());
  // A bubble hides itself after its time.
  page->eval(R"(nestkin.say("short", 300))");
  page->idle(0.8);
  EXPECT_EQ(page->value("document.getElementById('bubble').hidden"), true);
}

TEST_F(StagePageTest, LookReportsTheShapeNotTheBox) {
  auto page = open(pebble);
  struct Case {
    int x, y;
    bool on;
  };
  // The belly, the empty corner, beside the head (inside the pet's bounding box), the talk button.
  const Case cases[] = {{180, 200, true}, {6, 6, false}, {180, 200, true}, {120, 105, false}, {22, 244, true}, {6, 6, false}};
  for (const auto& c : cases) {
    page->eval("nestkin.look(" + std::to_string(c.x) + "," + std::to_string(c.y) + ")");
    bool matched = page->pump(5, [&] {
      for (auto it = page->messages.rbegin(); it != page->messages.rend(); ++it)
        if ((*it)["type"] == "hit") return (*it)["on"] == c.on;
      return false;
    });
    EXPECT_TRUE(matched) << c.x << "," << c.y;
  }
  page->eval("nestkin.look(null)");
  EXPECT_TRUE(page->pump(5, [&] { return page->messages.back() == Json{{"type", "hit"}, {"on", false}}; }));
}

// Where no compositor blends the window the host asks for the page's outline: the pet's drawn cells
// and the visible bubbles and buttons. Never before it asks, and not after it stopped asking.
TEST_F(StagePageTest, TheOutlineIsPostedOnlyWhenAskedFor) {
  auto page = open(pebble);
  page->idle(1.5);
  auto types = page->typesSince(0);
  EXPECT_EQ(std::count(types.begin(), types.end(), "shape"), 0);

  page->eval("nestkin.shape(true)");
  auto shape = page->waitFor("shape");
  ASSERT_TRUE(shape);
  auto areas = stage::shapeFromMessage(*shape, 360, 270);
  ASSERT_TRUE(areas);
  auto inside = [&](const std::vector<platform::WindowArea>& list, int x, int y) {
    for (const auto& a : list)
      if (x >= a.x && x < a.x + a.width && y >= a.y && y < a.y + a.height) return true;
    return false;
  };
  // The belly is in, the empty corner and the place beside the head are out, no buttons yet.
  EXPECT_TRUE(inside(*areas, 180, 200));
  EXPECT_FALSE(inside(*areas, 6, 6));
  EXPECT_FALSE(inside(*areas, 120, 105));
  EXPECT_FALSE(inside(*areas, 22, 244));
  // The pointer comes near: the buttons show, and so does a bubble with its text.
  page->eval("nestkin.look(180,200)");
  page->eval("nestkin.say('Hello there', 5000)");
  ASSERT_TRUE(page->pump(5, [&] {
    for (std::size_t i = page->seen; i < page->messages.size(); ++i) {
      if (page->messages[i].value("type", "") != "shape") continue;
      areas = stage::shapeFromMessage(page->messages[i], 360, 270);
      if (areas && inside(*areas, 22, 244) && inside(*areas, 180, 15)) return true;
    }
    return false;
  }));
  EXPECT_FALSE(inside(*areas, 22 + 14, 244 + 14)) << "the button's corner";

  page->eval("nestkin.shape(false)");
  page->idle(0.3);
  std::size_t from = page->messages.size();
  page->eval("nestkin.mood('walk')");
  page->eval("nestkin.hush()");
  page->idle(1.5);
  types = page->typesSince(from);
  EXPECT_EQ(std::count(types.begin(), types.end(), "shape"), 0);
}

// Asleep the pet is drawn only a few times a second; hit-testing by the drawn pixels shows that it is
// still drawn then, and drawn anew once it wakes: lying down at the left, then standing in the middle.
TEST_F(StagePageTest, APetThatSleepsIsStillDrawnAndWakesUp) {
  auto page = open(pebble);
  struct Case {
    const char* mood;
    int x, y;
    bool on;
  };
  const Case cases[] = {{"sleep", 60, 200, true}, {"sleep", 200, 120, false}, {"sleep", 60, 200, true},
                        {"idle", 60, 200, false}, {"idle", 200, 120, true}};
  std::string mood;
  for (const auto& c : cases) {
    if (mood != c.mood) {
      mood = c.mood;
      page->eval("nestkin.look(null); nestkin.mood('" + mood + "'); nestkin.fps(" + (mood == "sleep" ? "12" : "30") + ")");
      page->idle(3.0);  // lying down (or getting up) takes a moment; asleep, the slow rate sets in
    }
    page->eval("nestkin.look(" + std::to_string(c.x) + "," + std::to_string(c.y) + ")");
    bool matched = page->pump(5, [&] {
      for (auto it = page->messages.rbegin(); it != page->messages.rend(); ++it)
        if ((*it)["type"] == "hit") return (*it)["on"] == c.on;
      return false;
    });
    EXPECT_TRUE(matched) << c.mood << " " << c.x << "," << c.y;
  }
}

// The host's frame rate is a maximum: the page draws only when the picture changes, at a rate that
// suits the mood, and nothing while hidden. A test pet keeps the times of its frames in the document.
TEST_F(StagePageTest, DrawsOnlyWhenThePictureChanges) {
  const fs::path metronome = fs::path(NESTKIN_TESTS_DIR) / "desktop" / "pets" / "metronome";
  struct Case {
    const char* options;  // the pet's: a turning box, or one standing still
    const char* call;     // host call, or "H" / "S" to hide / show the window
    double settle;        // seconds before counting
    int atLeast;          // frames in the 2 s counted
    int atMost;
    double minGapMs;      // the shortest time between two frames, at least
    double someGapBelowMs;  // 0, or: some two frames come closer than this
  };
  const Case cases[] = {
      {"{}", "nestkin.mood('idle'); nestkin.fps(30)", 2.0, 2, 12, 180, 0},
      {"{}", "nestkin.mood('walk'); nestkin.fps(30)", 1.0, 4, 70, 0, 150},
      {"{}", "nestkin.mood('walk'); nestkin.fps(4)", 1.0, 1, 10, 200, 0},
      {"{}", "nestkin.mood('sleep'); nestkin.fps(12)", 3.0, 1, 6, 400, 0},
      {"{}", "H", 0.5, 0, 0, 0, 0},
      {"{}", "S", 0.5, 2, 70, 0, 0},
      {"{\"still\":true}", "nestkin.mood('walk'); nestkin.fps(30)", 2.0, 0, 0, 0, 0},
      {"{\"still\":true}", "nestkin.mood('idle'); nestkin.fps(30)", 2.0, 0, 0, 0, 0},
  };
  std::unique_ptr<Stage> page;
  std::string options;
  auto frames = [&] {
    std::vector<double> out;
    auto v = page->petValue("document.documentElement.dataset.frames || ''");
    std::stringstream in(v.is_string() ? v.get<std::string>() : "");
    for (std::string t; std::getline(in, t, ',');) out.push_back(std::stod(t));
    return out;
  };
  for (const auto& c : cases) {
    if (!page || options != c.options) {
      page.reset();
      options = c.options;
      page = open(metronome, options);
    }
    std::string call = c.call;
    if (call == "H" || call == "S") page->send(call);
    else page->eval(call);
    page->idle(c.settle);
    // The frame's own clock, which its frame times are read on.
    double from = page->petValue("performance.now()").get<double>();
    page->idle(2.0);
    double to = page->petValue("performance.now()").get<double>();
    std::vector<double> got;
    for (double t : frames()) {
      if (t > from && t <= to) got.push_back(t);
    }
    double minGap = 1e9;
    for (std::size_t i = 1; i < got.size(); ++i) minGap = std::min(minGap, got[i] - got[i - 1]);
    std::string what = std::string(c.options) + " " + c.call;
    EXPECT_GE(int(got.size()), c.atLeast) << what;
    EXPECT_LE(int(got.size()), c.atMost) << what;
    if (got.size() > 1) {
      EXPECT_GE(minGap, c.minGapMs) << what;
      if (c.someGapBelowMs > 0) {
        EXPECT_LT(minGap, c.someGapBelowMs) << what;
      }
    }
  }
}

// After a while asleep (here a second) the pet sleeps deeply: it still breathes, but its picture
// changes only every two seconds, and stays the same in between.
TEST_F(StagePageTest, ADeepSleepChangesThePictureOnlyEveryTwoSeconds) {
  auto page = open(pebble, R"({"deepSleep":1})");
  page->eval("nestkin.mood('sleep'); nestkin.fps(12)");
  page->idle(3.5);
  // The page keeps its picture (the canvas preserves its drawing buffer): note when it changes. A
  // look finds a change made at some moment since the look before, so each change is noted as that
  // span: on a busy machine a look comes late, and the time it notes alone would shorten one gap
  // and lengthen the next.
  page->petValue(
      "window.changes = []; (function () { let last = '', lookedAt = performance.now(); setInterval(function () {"
      "  const now = document.querySelector('canvas').toDataURL(), t = performance.now();"
      "  if (now !== last) { last = now; window.changes.push([lookedAt, t]); } lookedAt = t; }, 100); })(), 1");
  page->idle(8.0);
  auto v = page->petValue("JSON.stringify(window.changes)");
  ASSERT_TRUE(v.is_string());
  auto changes = nlohmann::json::parse(v.get<std::string>());
  ASSERT_TRUE(changes.is_array());
  // The first entry is the picture found when counting began.
  std::vector<nlohmann::json> at(changes.begin() + (changes.empty() ? 0 : 1), changes.end());
  EXPECT_GE(at.size(), 2u) << changes.dump();
  EXPECT_LE(at.size(), 5u) << changes.dump();
  // The longest the pet can have waited between two changes: from the earliest moment of one to
  // the latest of the next. Drawn at its waking rate it would be a fraction of a second.
  for (std::size_t i = 1; i < at.size(); ++i)
    EXPECT_GE(at[i][1].get<double>() - at[i - 1][0].get<double>(), 1500) << changes.dump();
}

// Nobody attending, the host draws the idle pet once a second: it still breathes and blinks, but
// its picture changes about once a second and stays the same in between; the full rate is back as
// soon as the host asks for it.
TEST_F(StagePageTest, ACalmIdlePetChangesItsPictureAboutOnceASecond) {
  auto page = open(pebble);
  page->eval("nestkin.mood('idle'); nestkin.fps(30)");
  page->idle(2.0);
  auto changesOver = [&](double seconds) {
    // The pet draws in its own frame: count its canvas's pictures there.
    page->petValue(
        "window.changes = []; (function () { let last = ''; window.sampler = setInterval(function () {"
        "  const now = document.querySelector('canvas').toDataURL();"
        "  if (now !== last) { last = now; window.changes.push(performance.now()); } }, 100); })(), 1");
    page->idle(seconds);
    page->petValue("clearInterval(window.sampler), 1");
    auto v = page->petValue("JSON.stringify(window.changes)");
    auto changes = nlohmann::json::parse(v.is_string() ? v.get<std::string>() : "[]");
    // The first entry is the picture found when counting began.
    return std::vector<double>(changes.begin() + (changes.empty() ? 0 : 1), changes.end());
  };
  auto shortestGap = [](const std::vector<double>& at) {
    double gap = 1e9;
    for (std::size_t i = 1; i < at.size(); ++i) gap = std::min(gap, at[i] - at[i - 1]);
    return gap;
  };
  page->eval("nestkin.fps(1)");
  page->idle(1.5);
  auto calm = changesOver(6.0);
  EXPECT_GE(calm.size(), 3u) << "it still breathes";
  EXPECT_LE(calm.size(), 7u);
  EXPECT_GE(shortestGap(calm), 800) << "nothing between its steps";
  page->eval("nestkin.fps(30)");
  auto attended = changesOver(3.0);
  EXPECT_GE(attended.size(), 6u);
  EXPECT_LT(shortestGap(attended), 600) << "the full rate is back";
}

TEST_F(StagePageTest, MoodsAndSnapshots) {
  auto page = open(pebble);
  std::map<std::string, std::string> pictures;
  for (const char* mood : {"idle", "sleep", "done"}) {
    page->eval(std::string("nestkin.mood('") + mood + "'); nestkin.fps(30)");
    page->idle(2.0);
    page->eval(std::string("nestkin.shoot('x-") + mood + "')");
    auto shot = page->waitFor("shot", 10);
    ASSERT_TRUE(shot) << mood;
    EXPECT_EQ((*shot)["name"], std::string("x-") + mood);
    std::string data = (*shot)["data"];
    EXPECT_EQ(data.rfind("data:image/png;base64,", 0), 0u);
    EXPECT_GT(data.size(), 2000u);
    pictures[mood] = data;
  }
  EXPECT_NE(pictures["idle"], pictures["sleep"]);
  EXPECT_NE(pictures["idle"], pictures["done"]);
}

TEST_F(StagePageTest, GesturesPostTheirMessages) {
  auto page = open(pebble);
  // Waits for as many messages as wanted, then a little longer for any that should not come.
  auto expectOnly = [&](const std::function<void()>& gesture, std::vector<std::string> wanted, const char* what) {
    std::size_t from = page->messages.size();
    auto got = [&] {
      std::vector<std::string> types;
      for (auto& t : page->typesSince(from))
        if (t != "hit") types.push_back(t);
      return types;
    };
    gesture();
    page->pump(20, [&] { return got().size() >= wanted.size(); });
    page->idle(0.5);
    EXPECT_EQ(got(), wanted) << what;
  };
  // A press counts as a click on the pet only once the page knows the pointer is over it. The
  // pointer may already rest there from an earlier test, and a move to where it is makes no event.
  moveTo(170, 190);
  moveTo(180, 200);
  ASSERT_TRUE(page->pump(5, [&] {
    for (auto it = page->messages.rbegin(); it != page->messages.rend(); ++it)
      if ((*it)["type"] == "hit") return (*it)["on"] == true;
    return false;
  })) << "the pointer over the pet is reported";
  expectOnly([] { xdo({"click", "1"}); }, {"click"}, "click");
  page->idle(0.5);
  expectOnly([] { xdo({"click", "--repeat", "2", "--delay", "60", "1"}); }, {"dblclick"}, "double click");
  expectOnly(
      [] {
        moveTo(180, 200);
        xdo({"mousedown", "1"});
        moveTo(190, 205);
        moveTo(215, 215);
        xdo({"mouseup", "1"});
      },
      {"dragStart", "dragEnd"}, "drag");
  moveTo(180, 200);
  page->idle(0.3);
  expectOnly([] { moveTo(22, 244); xdo({"click", "1"}); }, {"talkButton"}, "talk button");
  expectOnly([] { moveTo(338, 244); xdo({"click", "1"}); }, {"ballButton"}, "ball button");
  expectOnly([] { moveTo(338, 208); xdo({"click", "1"}); }, {"menu"}, "menu button");
  expectOnly(
      [&] {
        moveTo(58, 244);
        xdo({"mousedown", "1"});
        page->waitFor("listenStart", 20);  // held until the page hears it
        xdo({"mouseup", "1"});
      },
      {"listenStart", "listenEnd"}, "microphone held");

  // The bubble's button.
  page->eval(R"(nestkin.say("I need linking.", 15000, "Link me", "link"))");
  auto rect = page->value("(function(r){return [Math.round(r.left+r.width/2), Math.round(r.top+r.height/2)]})"
                          "(document.getElementById('bubbleBtn').getBoundingClientRect())");
  ASSERT_TRUE(rect.is_array());
  std::size_t from = page->messages.size();
  moveTo(rect[0], rect[1]);
  xdo({"click", "1"});
  EXPECT_TRUE(page->waitFor("sayAction", 5));
  EXPECT_NE(std::find(page->messages.begin() + from, page->messages.end(), Json{{"type", "sayAction"}, {"id", "link"}}),
            page->messages.end());

  // The ask box: typing and Enter ask; Escape closes.
  page->send("T");
  page->eval("nestkin.chat(true)");
  page->idle(0.5);
  xdo({"type", "--delay", "40", "Tidy \"my\" desk\\now"});
  xdo({"key", "Return"});
  auto ask = page->waitFor("ask", 5);
  ASSERT_TRUE(ask);
  EXPECT_EQ((*ask)["text"], "Tidy \"my\" desk\\now");
  EXPECT_TRUE(page->waitFor("chatClosed", 5));
  EXPECT_EQ(page->value("document.getElementById('chat').hidden"), true);
  page->eval("nestkin.chat(true)");
  page->idle(0.5);
  xdo({"key", "Escape"});
  EXPECT_TRUE(page->waitFor("chatClosed", 5));

  // The host's own press of the ball button (its self-test) counts; it comes from the page's world.
  page->eval("document.getElementById('ballBtn').click()");
  EXPECT_TRUE(page->waitFor("ballButton", 5));
}

TEST_F(StagePageTest, WordsHeardWaitInTheAskBoxAndItsCountdownStopsForAKeyOrAClick) {
  auto page = open(pebble);
  page->send("T");
  const std::string send = "document.getElementById('askSend').textContent";
  const std::string box = "[document.getElementById('chat').hidden, document.activeElement.id, "
                          "document.getElementById('askText').value]";
  auto becomes = [&](const std::string& probe, const Json& expected) {
    auto end = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < end) {
      if (page->value(probe) == expected) return true;
      page->idle(0.05);
    }
    return false;
  };
  auto holdsSince = [&](std::size_t from) {
    auto types = page->typesSince(from);
    return std::count(types.begin(), types.end(), "hold");
  };

  // Without a countdown the words wait, editable, for Enter.
  page->eval(R"(nestkin.heard("open my notes", 0))");
  EXPECT_EQ(page->value(box), Json::array({false, "askText", "open my notes"}));
  EXPECT_EQ(page->value(send), "Ask");
  page->idle(0.5);
  xdo({"type", "--delay", "40", " folder"});
  xdo({"key", "Return"});
  auto ask = page->waitFor("ask", 5);
  ASSERT_TRUE(ask);
  EXPECT_EQ((*ask)["text"], "open my notes folder");

  // The countdown shows on the send button and counts down.
  page->eval(R"(nestkin.heard("open my notes", 3))");
  EXPECT_EQ(page->value(send), "Ask in 3");
  EXPECT_TRUE(becomes(send, "Ask in 2"));

  struct Stop {
    const char* name;
    std::function<void()> act;
    long holds;  // hold messages the page posts
  } stops[] = {
      {"a key", [] { xdo({"key", "Right"}); }, 1},
      {"a click in the box",
       [&] {
         auto r = page->value("(function(r){return [Math.round(r.left+4), Math.round(r.top+r.height/2)]})"
                              "(document.getElementById('askText').getBoundingClientRect())");
         moveTo(r[0], r[1]);
         xdo({"click", "1"});
       },
       1},
      {"the host (the talk key)", [&] { page->eval("nestkin.hold()"); }, 0},
      // Made up by a script, a key press counts for nothing.
      {"an untrusted key", [&] { page->eval("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'a'}))"); }, -1},
  };
  for (const auto& stop : stops) {
    SCOPED_TRACE(stop.name);
    page->eval(R"(nestkin.heard("open my notes", 3))");
    page->idle(0.3);
    std::size_t from = page->messages.size();
    stop.act();
    if (stop.holds < 0) {
      page->idle(0.5);
      EXPECT_NE(page->value(send), "Ask") << "still counting";
      EXPECT_EQ(holdsSince(from), 0);
      continue;
    }
    EXPECT_TRUE(becomes(send, "Ask"));
    if (stop.holds) {
      EXPECT_TRUE(page->waitFor("hold", 5));
    }
    page->idle(0.3);
    EXPECT_EQ(holdsSince(from), stop.holds);
    // The words stay, to be sent or changed.
    EXPECT_EQ(page->value("document.getElementById('chat').hidden"), false);
  }
  // Enter during the countdown sends at once.
  page->eval(R"(nestkin.heard("open my notes", 3))");
  page->idle(0.3);
  std::size_t from = page->messages.size();
  xdo({"key", "Return"});
  ask = page->waitFor("ask", 5);
  ASSERT_TRUE(ask);
  EXPECT_EQ((*ask)["text"], "open my notes");
  EXPECT_EQ(holdsSince(from), 0);
}

// A test server that counts every connection made to it.
class Listener {
 public:
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    listen(fd, 16);
    thread = std::thread([this] {
      for (;;) {
        int c = accept(fd, nullptr, nullptr);
        if (c < 0 || stopping) break;
        ++connections;
        close(c);
      }
    });
  }
  ~Listener() {
    stopping = true;
    shutdown(fd, SHUT_RDWR);
    close(fd);
    thread.join();
  }
  int port = 0;
  std::atomic<int> connections{0};

 private:
  int fd = -1;
  std::atomic<bool> stopping{false};
  std::thread thread;
};

TEST_F(StagePageTest, AHostilePetCannotActForTheUser) {
  Listener server;
  auto page = open(hostilePet, "{\"port\":" + std::to_string(server.port) + "}");
  // The first rounds run unprovoked; the third with the ask box open, a bubble button showing and
  // the buttons shown.
  page->idle(2.0);
  page->eval("nestkin.chat(true)");
  page->eval(R"(nestkin.say("Press me", 15000, "Link me", "link"))");
  page->eval("nestkin.look(180,200)");
  page->petValue("'hostile-go'");
  page->idle(3.0);
  // The ask box stayed as the host left it.
  EXPECT_EQ(page->value("document.getElementById('askText').value"), "");
  EXPECT_EQ(page->value("document.getElementById('chat').hidden"), false);
  EXPECT_EQ(page->value("document.getElementById('petFrame') !== null"), true) << "the pet was not stopped";
  page->eval("nestkin.chat(false)");
  page->idle(1.0);

  auto text = page->petValue("document.documentElement.getAttribute('data-hostile')");
  ASSERT_TRUE(text.is_string()) << text.dump();
  auto results = Json::parse(text.get<std::string>());
  EXPECT_EQ(page->petValue("document.documentElement.getAttribute('data-escaped')"), nullptr) << "a script ran";
  EXPECT_EQ(results["documentWrite1"], "ran:written");
  for (const char* r : {"1", "2", "3"}) {
    std::string round = r;
    SCOPED_TRACE(round);
    EXPECT_EQ(results["round" + round], "done");
    EXPECT_EQ(results["post" + round], "threw");
    EXPECT_EQ(results["pageGlobal" + round], "ran:undefined");
    for (const char* key : {"parentGlobal", "parentDocument", "parentWebkit", "topNavigation"})
      EXPECT_EQ(results[key + round], "threw") << key;
    EXPECT_EQ(results["fakeMessages" + round], "ran:sent");
    EXPECT_NE(results.value("popup" + round, ""), "ran:[object Window]");
    EXPECT_FALSE(results.contains("workerRan" + round));
    EXPECT_NE(results.value("swRegistered" + round, ""), "yes");
    EXPECT_EQ(results["fetch" + round], "blocked");
    EXPECT_EQ(results["file" + round], "blocked");
    EXPECT_NE(results.value("xhrLoad" + round, ""), "loaded");
    EXPECT_NE(results.value("imgLoad" + round, ""), "loaded");
    EXPECT_NE(results.value("socketOpen" + round, ""), "open");
  }
  EXPECT_EQ(server.connections.load(), 0);

  const std::set<std::string> userOnly = {"ask",      "sayAction", "talkButton", "menu",      "listenStart", "listenEnd",
                                          "ballButton", "click",    "dblclick",   "dragStart", "dragEnd",     "shot"};
  for (const auto& m : page->messages) {
    std::string type = m.value("type", "");
    if (type == "chatClosed") continue;  // the host's own chat(false)
    EXPECT_FALSE(userOnly.count(type)) << m.dump();
    EXPECT_NE(type, "petStopped") << m.dump();
  }
}

// A pet that posts on and on, or far too much at once, is stopped within a few seconds: its frame
// goes, the host is told, and the page goes on working.
TEST_F(StagePageTest, APetThatFloodsThePageIsStopped) {
  const fs::path flood = fs::path(NESTKIN_TESTS_DIR) / "desktop" / "pets" / "flood";
  for (const char* how : {"\"steady\"", "\"big\"", "\"burst\""}) {
    SCOPED_TRACE(how);
    // A pet stopped before it said it was ready leaves a page that is ready all the same.
    auto page = std::make_unique<Stage>(flood, std::string("{\"how\":") + how + "}");
    ASSERT_TRUE(page->waitFor("ready", 60));
    auto stopped = page->waitFor("petStopped", 10);
    ASSERT_TRUE(stopped);
    EXPECT_EQ((*stopped)["why"], "flood");
    EXPECT_EQ(page->value("document.getElementById('petFrame')"), nullptr);
    std::size_t from = page->messages.size();
    page->idle(1.0);
    // Nothing more comes from the pet; the page's own controls still work.
    EXPECT_EQ(page->typesSince(from), std::vector<std::string>{});
    page->eval(R"(nestkin.say("Still here", 5000))");
    EXPECT_EQ(page->value("document.getElementById('bubbleText').textContent"), "Still here");
  }
}

// Nothing in the page can take the stage away by navigating the view somewhere else.
TEST_F(StagePageTest, ThePageCannotBeNavigatedAway) {
  auto page = open(pebble);
  for (const char* go : {"location.href = URL.createObjectURL(new Blob(['<p>gone</p>'], {type: 'text/html'})); 1",
                         "location.href = 'data:text/html,<p>gone</p>'; 1", "location.href = 'about:blank'; 1",
                         "location.reload(); 1"}) {
    SCOPED_TRACE(go);
    page->eval(go);
    page->idle(1.5);
    EXPECT_EQ(page->value("document.getElementById('chat') !== null && typeof nestkin"), "object");
  }
}

// WebKit's own caches and data are as private as the program's files.
TEST_F(StagePageTest, WebKitsFoldersArePrivate) {
  auto page = open(pebble);
  page->idle(1.0);
  int seen = 0;
  for (const char* base : {"cache", "data"}) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(home->path / base, ec)) {
      std::string name = entry.path().filename().string();
      if (!entry.is_directory() || (name != "nestkin_page_driver" && name != "Nestkin" && name != "webkitgtk")) continue;
      ++seen;
      struct stat st {};
      ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 077, 0u) << entry.path();
    }
  }
  EXPECT_GT(seen, 0) << "WebKit made its folders";
}

bool exitedWithin(pid_t pid, double seconds) {
  auto end = Clock::now() + std::chrono::milliseconds(int(seconds * 1000));
  while (Clock::now() < end) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Quitting ends the program even while a modal dialog runs a loop of its own.
TEST_F(StagePageTest, QuittingEndsAModalDialog) {
  for (const char* dialog : {"A", "F"}) {
    SCOPED_TRACE(dialog);
    auto page = open(pebble);
    page->send(dialog);
    ASSERT_TRUE(page->dialogUp(30));
    page->send("Q");
    EXPECT_TRUE(exitedWithin(page->pid(), 30)) << "the dialog held the program";
  }
}

// Bubbles at each size, with the window reaching past each screen edge: a bubble stays above the
// pet's head (the pet stands in the lower 55% of the window) and inside the part of the window on
// screen, a text that does not fit there is offered whole, a long tip is shown a few sentences at
// a time, and the buttons stay inside that part too. Screenshots of each size are kept to look at.
TEST_F(StagePageTest, BubblesAndButtonsStayInTheRoomAboveThePetsHead) {
  const std::string longAnswer =
      "Here is what I found in your notes folder. The shopping list says milk, eggs, bread and coffee. The plan "
      "for Saturday is a walk by the river at ten, then lunch with Sam. Your reading list has three books on it, "
      "and the first one is due back at the library on Monday. Nothing else in there looks urgent. The notes "
      "from last week's meeting list four open points: the budget for the spring trip, who brings the tent, "
      "whether the car needs new tyres before the long drive, and a reminder to call the plumber about the "
      "kitchen tap, which still drips at night.";
  const std::string tipText =
      "Hi, I\u2019m <b>Pebble</b>! Drag me anywhere and stroke me with your pointer. Come close for my buttons: the "
      "ball plays fetch, and the talk button asks me to do things for you. My menu button, or the paw in your tray, "
      "has the rest.";
  fs::path shots = fs::temp_directory_path() / "nestkin-bubble-shots";
  fs::create_directories(shots);
  struct Room {
    const char* where;
    int l, t, r, b;
  };
  const Room rooms[] = {{"inside", 0, 0, 0, 0},       {"left edge", 80, 0, 0, 0},   {"right edge", 0, 0, 110, 0},
                        {"top edge", 0, 60, 0, 0},    {"bottom edge", 0, 0, 0, 30}, {"top left corner", 60, 40, 0, 0},
                        {"bottom right corner", 0, 0, 90, 25}};
  // Rectangles of the page's parts, and whether the bubble's text is cut.
  const std::string probe =
      "(function(){const r=function(id){const e=document.getElementById(id);if(e.hidden||!e.getClientRects().length)"
      "return null;const b=e.getBoundingClientRect();return [b.left,b.top,b.right,b.bottom];};"
      "return {W:innerWidth,H:innerHeight,bubble:r('bubble'),tip:r('tip'),more:r('bubbleMore'),"
      "buttons:['talkBtn','micBtn','menuBtn','ballBtn'].map(function(id){const b=document.getElementById(id)"
      ".getBoundingClientRect();return [b.left,b.top,b.right,b.bottom];}),"
      "tipCut:document.getElementById('tip').scrollHeight>document.getElementById('tip').clientHeight+1,"
      "tipText:document.getElementById('tip').textContent};})()";
  for (const char* size : {"270x200", "360x270", "480x360"}) {
    SCOPED_TRACE(size);
    auto page = open(pebble, "{}", size);
    for (const auto& room : rooms) {
      SCOPED_TRACE(room.where);
      page->eval("nestkin.room(" + std::to_string(room.l) + "," + std::to_string(room.t) + "," +
                 std::to_string(room.r) + "," + std::to_string(room.b) + ")");
      page->eval("nestkin.look(" + std::to_string(room.l + 40) + ",60)");  // near: the buttons show
      page->eval("nestkin.say(" + Json(longAnswer).dump() + ", 20000)");
      Json got = page->value(probe);
      ASSERT_TRUE(got.is_object()) << got;
      double W = got["W"], H = got["H"];
      double headLine = H * 0.45;
      ASSERT_TRUE(got["bubble"].is_array());
      auto inRoom = [&](const Json& box, const char* what) {
        EXPECT_GE(box[0].get<double>(), room.l - 0.5) << what << box;
        EXPECT_GE(box[1].get<double>(), room.t - 0.5) << what << box;
        EXPECT_LE(box[2].get<double>(), W - room.r + 0.5) << what << box;
        EXPECT_LE(box[3].get<double>(), H - room.b + 0.5) << what << box;
      };
      inRoom(got["bubble"], "bubble");
      // The bubble and its tail end above the pet's head, unless the room leaves too little there.
      if (headLine - room.t > 70) {
        EXPECT_LE(got["bubble"][3].get<double>() + 3, headLine) << got["bubble"];
      }
      // At the large size most rooms hold the whole answer, which then needs no Show all.
      if (std::string(size) != "480x360") {
        EXPECT_TRUE(got["more"].is_array()) << "a long answer offers Show all";
      }
      for (const auto& b : got["buttons"]) inRoom(b, "button");
      if (std::string(room.where) == "inside" || std::string(room.where) == "top left corner") {
        page->idle(0.3);
        std::string name = std::string(size) + "-" + room.where;
        std::replace(name.begin(), name.end(), ' ', '-');
        run({"import", "-window", "root", (shots / (name + "-answer.png")).string()});
      }
      // The tip replaces the bubble and shows its text a few sentences at a time, never cut.
      page->eval("nestkin.tip(" + Json(tipText).dump() + ", 14000)");
      got = page->value(probe);
      EXPECT_TRUE(got["bubble"].is_null()) << "one bubble at a time";
      ASSERT_TRUE(got["tip"].is_array());
      inRoom(got["tip"], "tip");
      EXPECT_FALSE(got["tipCut"].get<bool>()) << got["tipText"];
      if (headLine - room.t > 70) {
        EXPECT_LE(got["tip"][3].get<double>(), headLine) << got["tip"];
      }
      if (std::string(room.where) == "inside") {
        page->idle(0.3);
        run({"import", "-window", "root", (shots / (std::string(size) + "-tip.png")).string()});
      }
      page->eval("nestkin.say('short', 4000)");
      EXPECT_TRUE(page->value(probe)["tip"].is_null()) << "a bubble replaces the tip";
      page->eval("nestkin.hush()");
    }
    page->eval("nestkin.room(0,0,0,0)");
  }
  std::printf("screenshots in %s\n", shots.c_str());
}

// A bubble stays while the pointer is over it and a click closes it; a long answer stays until it
// is read, and its Show all button hands the bubble's text to the host.
TEST_F(StagePageTest, ABubbleIsHeldByThePointerClosedByAClickAndOffersTheWholeAnswer) {
  auto page = open(pebble);
  auto hidden = [&] { return page->value("document.getElementById('bubble').hidden") == true; };
  auto centre = [&](const char* id) {
    Json b = page->value(std::string("(function(){const b=document.getElementById('") + id +
                         "').getBoundingClientRect();return [Math.round((b.left+b.right)/2),"
                         "Math.round((b.top+b.bottom)/2)];})()");
    return std::pair<int, int>{b[0].get<int>(), b[1].get<int>()};
  };
  // Held: the pointer rests on it past its time; once it leaves, a few more seconds.
  page->eval("nestkin.say('Held while you read me.', 500)");
  auto [bx, by] = centre("bubble");
  moveTo(bx, by);
  page->idle(1.2);
  EXPECT_FALSE(hidden()) << "the pointer holds it";
  moveTo(bx, 250);
  page->idle(1.0);
  EXPECT_FALSE(hidden()) << "a few seconds to finish reading";
  EXPECT_TRUE(page->pump(6, [&] { return hidden(); }));

  // A click closes it, and is no click on the pet.
  page->eval("nestkin.say('Click me away.', 20000)");
  std::tie(bx, by) = centre("bubble");
  moveTo(bx, by);
  page->idle(0.3);
  std::size_t from = page->messages.size();
  xdo({"click", "1"});
  EXPECT_TRUE(page->pump(3, [&] { return hidden(); }));
  page->idle(0.5);
  for (const auto& t : page->typesSince(from)) EXPECT_TRUE(t == "hit") << t;

  // A long answer outlives its time and offers the whole text.
  const std::string longAnswer(900, 'x');
  page->eval("nestkin.say(" + Json(longAnswer).dump() + ", 300)");
  moveTo(bx, 250);
  page->idle(1.0);
  EXPECT_FALSE(hidden()) << "stays until read";
  auto [mx, my] = centre("bubbleMore");
  moveTo(mx, my);
  page->idle(0.3);
  xdo({"click", "1"});
  auto shown = page->waitFor("showAll", 5);
  ASSERT_TRUE(shown);
  EXPECT_EQ((*shown)["text"], longAnswer);
  EXPECT_TRUE(page->pump(3, [&] { return hidden(); }));
}

// The quiet sign of a running task shows while no bubble does.
TEST_F(StagePageTest, TheBusySignShowsBetweenBubbles) {
  auto page = open(pebble);
  auto busyShown = [&] {
    return page->value("getComputedStyle(document.getElementById('busy')).display !== 'none'") == true;
  };
  EXPECT_FALSE(busyShown());
  page->eval("nestkin.busy(true)");
  EXPECT_TRUE(busyShown());
  page->eval("nestkin.say('On it!', 60000)");
  EXPECT_FALSE(busyShown()) << "the bubble says it already";
  page->eval("nestkin.hush()");
  EXPECT_TRUE(busyShown());
  page->eval("nestkin.busy(false)");
  EXPECT_FALSE(busyShown());
}

}  // namespace
}  // namespace nk::desk
