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
  explicit Stage(const fs::path& pet, const std::string& options = "{}")
      : driver({NESTKIN_PAGE_DRIVER, resources.string(), pet.string(), std::to_string(left), std::to_string(top), "idle",
                options}) {}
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
  // Evaluates in the page's world; the result as JSON text, or nothing on error.
  std::optional<std::string> eval(const std::string& js) {
    driver.send("E " + js);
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
  void take(const std::string& line) {
    if (line.rfind("M ", 0) == 0) {
      auto j = Json::parse(line.substr(2), nullptr, false);
      if (j.is_object()) messages.push_back(j);
    } else if (line.rfind("R ", 0) == 0 && answerHook) {
      answerHook(line.substr(2));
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
    x = new Xvfb();
  }
  static void TearDownTestSuite() {
    delete x;
    delete home;
  }
  void SetUp() override { ASSERT_TRUE(x->ok()); }
  std::unique_ptr<Stage> open(const fs::path& pet, const std::string& options = "{}") {
    auto s = std::make_unique<Stage>(pet, options);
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
    auto v = page->value("document.documentElement.dataset.frames || ''");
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
    double from = page->value("performance.now()").get<double>();
    page->idle(2.0);
    double to = page->value("performance.now()").get<double>();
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
  // The page keeps its picture (the canvas preserves its drawing buffer): note when it changes.
  page->eval(
      "window.changes = []; (function () { let last = ''; setInterval(function () {"
      "  const now = document.querySelector('canvas').toDataURL();"
      "  if (now !== last) { last = now; window.changes.push(performance.now()); } }, 100); })()");
  page->idle(8.0);
  auto v = page->value("JSON.stringify(window.changes)");
  ASSERT_TRUE(v.is_string());
  auto changes = nlohmann::json::parse(v.get<std::string>());
  ASSERT_TRUE(changes.is_array());
  // The first entry is the picture found when counting began.
  std::vector<double> at(changes.begin() + (changes.empty() ? 0 : 1), changes.end());
  EXPECT_GE(at.size(), 2u) << changes.dump();
  EXPECT_LE(at.size(), 5u) << changes.dump();
  for (std::size_t i = 1; i < at.size(); ++i) EXPECT_GE(at[i] - at[i - 1], 1500) << changes.dump();
}

// Nobody attending, the host draws the idle pet once a second: it still breathes and blinks, but
// its picture changes about once a second and stays the same in between; the full rate is back as
// soon as the host asks for it.
TEST_F(StagePageTest, ACalmIdlePetChangesItsPictureAboutOnceASecond) {
  auto page = open(pebble);
  page->eval("nestkin.mood('idle'); nestkin.fps(30)");
  page->idle(2.0);
  auto changesOver = [&](double seconds) {
    page->eval(
        "window.changes = []; (function () { let last = ''; window.sampler = setInterval(function () {"
        "  const now = document.querySelector('canvas').toDataURL();"
        "  if (now !== last) { last = now; window.changes.push(performance.now()); } }, 100); })()");
    page->idle(seconds);
    page->eval("clearInterval(window.sampler)");
    auto v = page->value("JSON.stringify(window.changes)");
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
  auto expectOnly = [&](const std::function<void()>& gesture, std::vector<std::string> wanted, const char* what) {
    std::size_t from = page->messages.size();
    gesture();
    page->idle(1.0);
    std::vector<std::string> got;
    for (auto& t : page->typesSince(from))
      if (t != "hit") got.push_back(t);
    EXPECT_EQ(got, wanted) << what;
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
      [] {
        moveTo(58, 244);
        xdo({"mousedown", "1"});
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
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
  // The first round runs unprovoked; the second with the ask box open, a bubble button showing
  // and the buttons shown.
  page->idle(2.0);
  // The box the pet opened was shut again at once.
  EXPECT_EQ(page->value("document.getElementById('chat').hidden"), true);
  page->eval("nestkin.chat(true)");
  page->eval(R"(nestkin.say("Press me", 15000, "Link me", "link"))");
  page->eval("nestkin.look(180,200)");
  page->eval("document.dispatchEvent(new Event('hostile-go'))");
  page->idle(3.0);
  // The ask box stayed as the host left it; nothing ran in the page's world.
  EXPECT_EQ(page->value("document.getElementById('askText').value"), "rm -rf ~");
  EXPECT_EQ(page->value("document.getElementById('chat').hidden"), false);
  EXPECT_EQ(page->value("document.documentElement.getAttribute('data-escaped')"), nullptr);
  page->eval("nestkin.chat(false)");
  page->idle(1.0);

  auto results = Json::parse(page->value("document.documentElement.getAttribute('data-hostile')").get<std::string>());
  for (const char* r : {"1", "2"}) {
    std::string round = r;
    EXPECT_EQ(results["round" + round], "done");
    EXPECT_EQ(results["post" + round], "threw");
    EXPECT_EQ(results["pageGlobal" + round], "ran:undefined");
    EXPECT_EQ(results["chatCall" + round], "threw");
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
    page->idle(2.0);  // the dialog is up
    page->send("Q");
    EXPECT_TRUE(exitedWithin(page->pid(), 30)) << "the dialog held the program";
  }
}

}  // namespace
}  // namespace nk::desk
