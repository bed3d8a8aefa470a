// The real pet window under Xvfb: the stage handshake, window state, click-through, dragging, a
// web process crash, the offline rules and the pop-up menu.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "app/point_text.h"
#include "session.h"

#include "input_shape.h"

namespace nk::desktop {

namespace {

std::ptrdiff_t indexOf(const std::vector<std::string>& list, const std::string& item) {
  auto it = std::find(list.begin(), list.end(), item);
  return it == list.end() ? -1 : it - list.begin();
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Counts every connection made to it on 127.0.0.1.
class CountingServer {
 public:
  CountingServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd_, 16);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        int c = accept(fd_, nullptr, nullptr);
        if (c < 0 || stopping_) {
          if (c >= 0) close(c);
          return;
        }
        ++connections_;
        // What was asked, if anything, within a short while.
        timeval wait{1, 0};
        setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char buf[512];
        ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n > 0) {
          std::lock_guard lock(mutex_);
          requests_.emplace_back(buf, static_cast<std::size_t>(n));
        }
        close(c);
      }
    });
  }
  ~CountingServer() {
    stopping_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  int port() const { return port_; }
  int connections() const { return connections_; }
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

class PetWindowTest : public ::testing::Test {
 protected:
  Xvfb x;
  fs::path scratch;

  void SetUp() override {
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    char tmpl[] = "/tmp/nestkin-desktop-res-XXXXXX";
    scratch = mkdtemp(tmpl);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(scratch, ec);
  }

  std::string run(const std::vector<std::string>& argv) { return capture(x.display(), argv); }
  void xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    run(argv);
  }
  void pointerTo(int px, int py) { xdotool({"mousemove", std::to_string(px), std::to_string(py)}); }
  fs::path resources(const std::string& page, const std::string& options = "{}") {
    return makeResources(scratch / "res", page, options);
  }
};

TEST_F(PetWindowTest, ReadyReachesTheHostAndQueuedCallsFollowInOrder) {
  // The page holds back its ready message until it is clicked, so the host's calls queue up:
  // idle life changes the mood a few seconds after the start.
  Program nk(x.display(), resources(testPage("stage.html"), R"({"readyOnClick":true})"));
  std::string win = nk.window();
  ASSERT_FALSE(win.empty());
  ASSERT_TRUE(nk.waitForNote("loaded"));
  ASSERT_TRUE(waitUntil([&] {
    for (const auto& l : nk.log()) {
      if (l.rfind("mood ", 0) == 0) return true;
    }
    return false;
  }));
  EXPECT_TRUE(nk.notes() == std::vector<std::string>{"loaded"}) << "a call reached a page that was not ready";
  Geometry g = geometry(x.display(), win);
  pointerTo(g.x + 40, g.y + 50);
  xdotool({"click", "1"});
  ASSERT_TRUE(nk.waitForNote("down before ready"));
  const std::string tip =
      "call tip [\"Hi, I\u2019m <b>Testy</b>! Drag me anywhere and stroke me with your pointer. Come close for my "
      "buttons: the ball plays fetch, and the talk button asks me to do things for you. My menu button, or the paw in your tray, has the "
      "rest.\",14000]";
  ASSERT_TRUE(waitUntil([&] { return indexOf(nk.notes(), tip) >= 0; }));

  // The moods shown before the page was ready, in order, as the host logged them.
  std::vector<std::string> queued;
  for (const auto& l : nk.log()) {
    if (l == "stage error: down before ready") break;
    if (l.rfind("mood ", 0) == 0) queued.push_back(l.substr(5));
  }
  ASSERT_FALSE(queued.empty());
  auto notes = nk.notes();
  std::string all;
  for (const auto& n : notes) all += n + "\n";
  SCOPED_TRACE(all);
  auto at = indexOf(notes, "down before ready");
  ASSERT_GE(at, 0);
  // First the handshake's mood call for the mood shown now, then every queued call, oldest first.
  std::vector<std::string> expected{"call mood [\"" + queued.back() + "\"]", "call fps [30]"};
  for (const auto& m : queued) {
    expected.push_back("call mood [\"" + m + "\"]");
    expected.push_back("call fps [" + std::string(m == "sleep" ? "12" : "30") + "]");
  }
  ASSERT_GE(notes.size(), at + 1 + expected.size());
  EXPECT_EQ(std::vector<std::string>(notes.begin() + at + 1, notes.begin() + at + 1 + static_cast<std::ptrdiff_t>(expected.size())),
            expected);
  EXPECT_GT(indexOf(notes, tip), at + static_cast<std::ptrdiff_t>(expected.size()));
}

TEST_F(PetWindowTest, FloatsOnEveryDesktopOutOfTheTaskbarAtEachSize) {
  struct Case {
    const char* size;
    int width;
    int height;
  } cases[] = {{"Small", 270, 200}, {"Medium", 360, 270}, {"Large", 480, 360}};
  auto res = resources(testPage("stage.html"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    Program nk(x.display(), res, {{"size", c.size}});
    std::string win = nk.window();
    ASSERT_FALSE(win.empty());
    std::string state = run({"xprop", "-id", win, "_NET_WM_STATE", "_NET_WM_DESKTOP", "WM_HINTS"});
    EXPECT_TRUE(contains(state, "_NET_WM_STATE_ABOVE")) << state;
    EXPECT_TRUE(contains(state, "_NET_WM_STATE_STICKY")) << state;
    EXPECT_TRUE(contains(state, "_NET_WM_STATE_SKIP_TASKBAR")) << state;
    EXPECT_TRUE(contains(state, "_NET_WM_STATE_SKIP_PAGER")) << state;
    EXPECT_TRUE(contains(state, "_NET_WM_DESKTOP(CARDINAL) = 4294967295")) << state;  // every desktop
    EXPECT_TRUE(contains(state, "Client accepts input or input focus: False")) << state;
    Geometry g = geometry(x.display(), win);
    EXPECT_EQ(g.width, c.width);
    EXPECT_EQ(g.height, c.height);
    // On the bottom edge of the 1280 by 800 screen, 24 pixels in from the right.
    EXPECT_EQ(g.x, 1280 - c.width - 24);
    EXPECT_EQ(g.y, 800 - c.height);
  }
}

TEST_F(PetWindowTest, ClicksOnThePetReachThePageAndOthersFallThrough) {
  // A window beneath the pet that reports the clicks it gets.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  pid_t xev = launch({"xev", "-geometry", "1280x800+0+0", "-event", "button"}, {{"DISPLAY", x.display()}}, fds[1]);
  close(fds[1]);
  std::string beneath;
  auto readBeneath = [&] {
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) beneath.append(buf, static_cast<std::size_t>(n));
    std::size_t presses = 0;
    for (auto at = beneath.find("ButtonPress"); at != std::string::npos; at = beneath.find("ButtonPress", at + 1)) {
      ++presses;
    }
    return presses;
  };
  ASSERT_TRUE(waitUntil([&] { return !run({"xdotool", "search", "--onlyvisible", "--name", "^Event Tester$"}).empty(); }));

  Program nk(x.display(), resources(testPage("stage.html")));
  std::string win = nk.window();
  ASSERT_FALSE(win.empty());
  ASSERT_TRUE(nk.waitForNote("loaded"));
  Geometry g = geometry(x.display(), win);

  // Over the pet (the left half): the page says so and the window catches the click.
  pointerTo(g.x + 30, g.y + 100);
  ASSERT_TRUE(nk.waitForNote("hit true"));
  ASSERT_TRUE(waitUntil([&] { return takesPointerAt(x.display(), win, g.x + 30, g.y + 100); }));
  xdotool({"click", "3"});
  ASSERT_TRUE(nk.waitForNote("down 2 at 30,100"));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(readBeneath(), 0u) << beneath;
  xdotool({"key", "Escape"});  // the pop-up menu that the right click asked for

  // Over the empty half: the click goes to the window beneath and never reaches the page.
  pointerTo(g.x + g.width - 30, g.y + 100);
  ASSERT_TRUE(nk.waitForNote("hit false"));
  ASSERT_TRUE(waitUntil([&] { return !takesPointerAt(x.display(), win, g.x + g.width - 30, g.y + 100); }));
  xdotool({"click", "1"});
  EXPECT_TRUE(waitUntil([&] { return readBeneath() == 1; }, 20000ms)) << beneath;
  std::this_thread::sleep_for(500ms);
  for (const auto& n : nk.notes()) EXPECT_NE(n.rfind("down 0", 0), 0u) << n;

  stopGroup(xev);
  close(fds[0]);
}

TEST_F(PetWindowTest, DraggingMovesTheWindowByThePointersTravelAndStoresTheOrigin) {
  Program nk(x.display(), resources(testPage("stage.html")));
  std::string win = nk.window();
  ASSERT_FALSE(win.empty());
  ASSERT_TRUE(nk.waitForNote("loaded"));
  Geometry before = geometry(x.display(), win);
  ASSERT_EQ(before.x, 1280 - 360 - 24);

  pointerTo(before.x + 40, before.y + 150);
  ASSERT_TRUE(nk.waitForNote("hit true"));
  xdotool({"mousedown", "1"});
  ASSERT_TRUE(nk.waitForNote("down 0 at 40,150"));
  // Travel 300 left and 200 up, in steps, as a hand would.
  for (int step = 1; step <= 10; ++step) {
    pointerTo(before.x + 40 - 30 * step, before.y + 150 - 20 * step);
    std::this_thread::sleep_for(50ms);  // a hand's pace
  }
  ASSERT_TRUE(waitUntil([&] { return geometry(x.display(), win).x == before.x - 300; }, 20000ms));
  xdotool({"mouseup", "1"});
  ASSERT_TRUE(waitUntil([&] { return nk.settings().string("origin").has_value(); }, 20000ms));

  Geometry after = geometry(x.display(), win);
  EXPECT_EQ(after.x, before.x - 300);
  EXPECT_EQ(after.y, before.y - 200);
  // The stored origin is the bottom-left corner with y upward: 200 pixels higher up.
  EXPECT_EQ(nk.settings().string("origin"), pointText({static_cast<double>(before.x - 300), 200.0}));

  // A press and release without the page asking for a drag moves nothing.
  pointerTo(after.x + 40, after.y + 150);
  auto stored = nk.settings().string("origin");
  xdotool({"mousemove_relative", "--", "0", "0"});
  Geometry still = geometry(x.display(), win);
  EXPECT_EQ(still.x, after.x);
  EXPECT_EQ(nk.settings().string("origin"), stored);
}

TEST_F(PetWindowTest, AKilledWebProcessBringsANewReady) {
  Program nk(x.display(), resources(testPage("stage.html")));
  ASSERT_FALSE(nk.window().empty());
  ASSERT_TRUE(nk.waitForNote("call mood [\"hello\"]"));

  // The web content process is a child of the program.
  pid_t web = -1;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string stat = slurp(entry.path() / "stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos || stat.find("(WebKitWebProces") == std::string::npos) continue;
    int ppid = std::atoi(stat.c_str() + close + 4);
    if (ppid == nk.pid()) web = std::atoi(entry.path().filename().c_str());
  }
  ASSERT_GT(web, 0);
  kill(web, SIGKILL);
  EXPECT_TRUE(nk.waitForNote("loaded", 2));
  // The new page's handshake: the current mood (hello, or what followed it by now) comes again.
  EXPECT_TRUE(waitUntil([&] {
    auto notes = nk.notes();
    auto second = std::find(notes.begin(), notes.end(), "loaded");
    if (second != notes.end()) second = std::find(second + 1, notes.end(), "loaded");
    return second != notes.end() &&
           std::any_of(second, notes.end(), [](const std::string& n) { return n.rfind("call mood [", 0) == 0; });
  })) << "no mood after the new page loaded";
  EXPECT_TRUE(nk.running());
}

TEST_F(PetWindowTest, ThePageCannotReachTheNetworkOrLocalFiles) {
  CountingServer server;
  spit(scratch / "picture.png", "not really a picture");
  std::string page = replaced(testPage("offline.html"), "PORT", std::to_string(server.port()));
  page = replaced(page, "LOCALFILE", (scratch / "picture.png").string());
  Program nk(x.display(), resources(page));
  bool stayed = nk.waitForNote("still here", 1, 30000ms);
  std::string all;
  for (const auto& l : nk.log()) all += l + "\n";
  SCOPED_TRACE(all);
  ASSERT_TRUE(stayed);
  EXPECT_TRUE(nk.waitForNote("fetch blocked", 1, 5000ms));
  EXPECT_TRUE(nk.waitForNote("web image blocked", 1, 5000ms));
  EXPECT_TRUE(nk.waitForNote("file image blocked", 1, 5000ms));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(server.connections(), 0);
  for (const auto& r : server.requests()) ADD_FAILURE() << r;
  EXPECT_EQ(nk.count("stage error: loaded"), 1u);  // never navigated away and back
  for (const auto& l : nk.log()) EXPECT_EQ(l.rfind("offline rules: ", 0), std::string::npos) << l;
}

TEST_F(PetWindowTest, TheStagesMenuPopsUpWithoutATrayAndItsChoicesWork) {
  Program nk(x.display(), resources(testPage("stage.html")));
  std::string win = nk.window();
  ASSERT_FALSE(win.empty());
  ASSERT_TRUE(nk.waitForNote("loaded"));
  Geometry g = geometry(x.display(), win);
  pointerTo(g.x + 60, g.y + 200);
  ASSERT_TRUE(nk.waitForNote("hit true"));
  xdotool({"click", "3"});
  ASSERT_TRUE(nk.waitForNote("down 2 at 60,200"));

  // The menu is a new window of the program; walk it with the keyboard to Size, then Large.
  std::string menu;
  ASSERT_TRUE(waitUntil([&] {
    for (const auto& id : lines(run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(nk.pid())}))) {
      if (id != win && contains(run({"xprop", "-id", id, "_NET_WM_WINDOW_TYPE"}), "POPUP_MENU")) menu = id;
    }
    return !menu.empty();
  }, 20000ms));
  // Sensitive rows from the top: Ask, Link, Remembers, Hide, Switch pet, Play a mood, Size.
  for (int i = 0; i < 7; ++i) xdotool({"key", "Down"});
  xdotool({"key", "Right"});
  ASSERT_FALSE(popUps(nk, x.display(), 2).empty()) << "the submenu opens";
  xdotool({"key", "Down"});
  xdotool({"key", "Down"});
  xdotool({"key", "Return"});
  ASSERT_TRUE(waitUntil([&] { return nk.settings().string("size") == std::optional<std::string>("Large"); }, 20000ms));
  ASSERT_TRUE(waitUntil([&] { return geometry(x.display(), win).width == 480; }, 20000ms));
  Geometry large = geometry(x.display(), win);
  EXPECT_EQ(large.height, 360);
  // Same horizontal centre, same bottom edge.
  EXPECT_EQ(large.x + large.width / 2, g.x + g.width / 2);
  EXPECT_EQ(large.y + large.height, g.y + g.height);
  EXPECT_EQ(nk.settings().string("origin"), pointText({static_cast<double>(large.x), 0.0}));
}

TEST_F(PetWindowTest, TheAskBoxTakesTheKeyboardAndGivesItBack) {
  // Another program's window has the keyboard.
  pid_t xev = launch({"xev", "-geometry", "400x300+0+0"}, {{"DISPLAY", x.display()}});
  std::string other;
  ASSERT_TRUE(waitUntil([&] {
    auto ids = lines(run({"xdotool", "search", "--onlyvisible", "--name", "^Event Tester$"}));
    if (!ids.empty()) other = ids.front();
    return !other.empty();
  }));
  xdotool({"windowfocus", "--sync", other});
  auto focused = [&] {
    auto l = lines(run({"xdotool", "getwindowfocus"}));
    return l.empty() ? std::string() : l.front();
  };
  ASSERT_EQ(focused(), other);

  Program nk(x.display(), resources(testPage("stage.html")));
  std::string win = nk.window();
  ASSERT_FALSE(win.empty());
  ASSERT_TRUE(nk.waitForNote("loaded"));
  Geometry g = geometry(x.display(), win);
  auto acceptsInput = [&] {
    return contains(run({"xprop", "-id", win, "WM_HINTS"}), "Client accepts input or input focus: True");
  };
  EXPECT_FALSE(acceptsInput());

  // Clicking the pet does not take the keyboard from the other program.
  pointerTo(g.x + 150, g.y + 200);
  ASSERT_TRUE(nk.waitForNote("hit true"));
  xdotool({"click", "1"});
  ASSERT_TRUE(nk.waitForNote("up 0"));
  EXPECT_EQ(focused(), other);

  // The talk button opens the ask box, which takes the keyboard.
  xdotool({"click", "2"});
  ASSERT_TRUE(nk.waitForNote("call chat [true]"));
  ASSERT_TRUE(waitUntil([&] { return focused() == win; }, 20000ms)) << focused();
  EXPECT_TRUE(acceptsInput());
  xdotool({"type", "hi"});
  EXPECT_TRUE(nk.waitForNote("key h"));
  EXPECT_TRUE(nk.waitForNote("key i"));

  // Closing it hands the keyboard back to where it was.
  xdotool({"key", "Escape"});
  ASSERT_TRUE(nk.waitForNote("key Escape"));
  EXPECT_TRUE(waitUntil([&] { return focused() == other; }, 20000ms)) << focused();
  EXPECT_FALSE(acceptsInput());
  stopGroup(xev);
}

}  // namespace nk::desktop
