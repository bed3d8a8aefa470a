// The pet window object alone, on the headless backend: dragging, the room the page is told of,
// the shape, hiding during full screen with its polls, and the keyboard for the ask box.
#include "stage/window.h"

#include "app/point_text.h"
#include "platform/headless/headless.h"
#include "support.h"

namespace nk::test {

using platform::MouseEventKind;
using platform::headless::HeadlessBackend;
using platform::headless::MemoryWindow;

class WindowObject : public ::testing::Test {
 protected:
  TempHome home;
  HeadlessBackend backend{fixedStart()};
  Settings settings{home.root / "settings.json"};
  std::vector<std::string> sent;
  std::vector<bool> shapeAsked;
  int pointerTicks = 0;
  int moves = 0;
  bool overPet = false;
  bool unattended = false;
  stage::Window window{backend, settings,
                       stage::WindowHooks{
                           [this](const std::string& call) { sent.push_back(call); },
                           [this](bool on) { shapeAsked.push_back(on); },
                           [this] { ++pointerTicks; },
                           [this] { ++moves; },
                           [this] { return overPet; },
                           [this] { return unattended; },
                       }};
  const Size medium{360, 270};

  MemoryWindow& made(bool forSheet = false) {
    window.create(medium, forSheet);
    return *backend.window();
  }
  platform::headless::MemoryScreens& screens() { return backend.screenKnobs(); }
  platform::headless::VirtualLoop& clock() { return backend.clock(); }
};

TEST_F(WindowObject, OpensHiddenWhereItWasLeftWhenThePetIsStillOnAMonitor) {
  struct Case {
    std::optional<std::string> stored;
    bool forSheet;
    Point expected;
  } cases[] = {
      {std::nullopt, false, {1920 - 360 - 24, 0}},
      {"{100, 200}", false, {100, 200}},
      {"{100, 200}", true, {1920 - 360 - 24, 0}},  // a mood sheet is taken in the usual place
      {"{5000, 200}", false, {1920 - 360 - 24, 0}},  // far off every monitor
      {"{1900, 200}", false, {1920 - 360 - 24, 0}},  // near one, but the pet would be cut off
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.value_or("nothing"));
    if (c.stored) settings.set(key::origin, *c.stored);
    else settings.remove(key::origin);
    MemoryWindow& w = made(c.forSheet);
    EXPECT_EQ(w.frame(), (Rect{c.expected, medium}));
    EXPECT_FALSE(w.visible());
  }
}

TEST_F(WindowObject, ADragNeedsTheButtonDownMovesWithThePointerAndStoresWhereItEnded) {
  MemoryWindow& w = made();
  screens().pointerAt = {1700, 100};
  window.beginDrag();  // the page's word without the button down: no drag
  EXPECT_FALSE(window.drag());
  window.mouse(MouseEventKind::LeftDown);
  window.beginDrag();
  ASSERT_TRUE(window.drag());
  screens().pointerAt = {1500, 400};
  window.mouse(MouseEventKind::LeftDragged);
  EXPECT_EQ(w.frame().origin, (Point{1336, 300}));
  // Dragged far past the left edge, the pet stays on the monitor.
  screens().pointerAt = {-3000, 400};
  window.mouse(MouseEventKind::LeftDragged);
  EXPECT_TRUE(stage::Window::bodyOnScreens(w.frame(), window.monitors()));
  screens().pointerAt = {1500, 400};
  window.mouse(MouseEventKind::LeftDragged);

  overPet = true;
  window.mouse(MouseEventKind::LeftUp);
  EXPECT_FALSE(window.drag());
  EXPECT_FALSE(w.ignoresMouseEvents());  // the pointer is on the pet: clicks are caught
  EXPECT_EQ(settings.get(key::origin), "{1336, 300}");
}

TEST_F(WindowObject, ThePageHearsOfItsRoomOnlyWhenItChanges) {
  MemoryWindow& w = made();
  window.tellRoom();
  EXPECT_TRUE(sent.empty()) << "inside the work area: the whole window, as a new page assumes";
  // The window manager puts the window half off the right edge.
  w.setFrame({{1800, 0}, medium});
  window.moved(w.frame());
  EXPECT_EQ(moves, 1);
  EXPECT_EQ(sent, std::vector<std::string>{"nestkin.room(0,0,240,0)"});
  window.tellRoom();
  EXPECT_EQ(sent.size(), 1u);
  window.newPage();  // a new page knows nothing yet
  EXPECT_EQ(sent, (std::vector<std::string>{"nestkin.room(0,0,240,0)", "nestkin.room(0,0,240,0)"}));
  // Shown, a move by the window manager is stored; hidden it is not.
  EXPECT_FALSE(settings.get(key::origin));
  w.show();
  w.setFrame({{1000, 0}, medium});
  window.moved(w.frame());
  EXPECT_EQ(sent.back(), "nestkin.room(0,0,0,0)");
  EXPECT_EQ(settings.get(key::origin), "{1000, 0}");
}

TEST_F(WindowObject, WithoutACompositorTheWindowIsCutToWhatThePageDraws) {
  MemoryWindow& w = made();
  Json shape = Json::parse(R"({"type":"shape","cell":4,"runs":[10,2,5],"parts":[]})");
  window.reshape(shape);
  EXPECT_FALSE(w.shape);  // not asked for: nothing changes
  window.compositorChanged(false);
  window.compositorChanged(false);  // no change, no second word to the page
  EXPECT_EQ(shapeAsked, std::vector<bool>{true});
  window.reshape(shape);
  ASSERT_TRUE(w.shape);
  EXPECT_EQ(*w.shape, (std::vector<platform::WindowArea>{{8, 40, 12, 4}}));
  window.compositorChanged(true);
  EXPECT_EQ(shapeAsked, (std::vector<bool>{true, false}));
  EXPECT_FALSE(w.shape);
}

// Nobody attending, the pointer is looked for four times a second instead of fifteen; attention
// brings the full rate back at the next look at the polls.
TEST_F(WindowObject, ThePointerPollSlowsWhileNobodyAttends) {
  MemoryWindow& w = made();
  w.show();
  window.updatePolling();
  clock().advance(1.0 + 1e-3);
  EXPECT_EQ(pointerTicks, 15);
  unattended = true;
  window.updatePolling();
  EXPECT_EQ(window.mouseEvery(), stage::Window::calmPointerPoll);
  pointerTicks = 0;
  clock().advance(1.0);
  EXPECT_EQ(pointerTicks, 4);
  unattended = false;
  window.updatePolling();
  pointerTicks = 0;
  clock().advance(stage::Window::pointerPoll + 1e-3);
  EXPECT_EQ(pointerTicks, 1);
}

TEST_F(WindowObject, FullScreenHidesThePetAndItsEndBringsItBack) {
  MemoryWindow& w = made();
  w.show();
  window.updatePolling();
  clock().advance(1);
  EXPECT_GT(pointerTicks, 0);
  screens().fullScreen = Rect{{0, 0}, {1920, 1080}};
  clock().advance(0.5);
  EXPECT_FALSE(w.visible());
  EXPECT_TRUE(window.hiddenForFullScreen());
  window.updatePolling();  // as the window's visibility observer does
  int ticks = pointerTicks;
  clock().advance(2);
  EXPECT_EQ(pointerTicks, ticks) << "a hidden pet follows no pointer";
  screens().fullScreen.reset();
  clock().advance(0.5);
  EXPECT_TRUE(w.visible());
  EXPECT_FALSE(window.hiddenForFullScreen());
}

TEST_F(WindowObject, FullScreenIsLeftAloneWhenTheSettingIsOffOrTheUserChose) {
  MemoryWindow& w = made();
  settings.set(key::hideDuringFullScreen, false);
  w.show();
  window.updatePolling();
  screens().fullScreen = Rect{{0, 0}, {1920, 1080}};
  clock().advance(1);
  EXPECT_TRUE(w.visible());
  settings.set(key::hideDuringFullScreen, true);
  clock().advance(0.5);
  ASSERT_FALSE(w.visible());
  // Shown by the user during full screen: it stays, and the end of full screen changes nothing.
  window.toggleShown();
  window.updatePolling();
  EXPECT_TRUE(w.visible());
  EXPECT_FALSE(settings.get(key::hidden));
  clock().advance(1);
  EXPECT_TRUE(w.visible());
  screens().fullScreen.reset();
  clock().advance(1);
  EXPECT_TRUE(w.visible());
}

TEST_F(WindowObject, AMoodSheetsWindowRunsNoPolls) {
  MemoryWindow& w = made(true);
  w.show();
  window.updatePolling();
  screens().fullScreen = Rect{{0, 0}, {1920, 1080}};
  clock().advance(2);
  EXPECT_EQ(pointerTicks, 0);
  EXPECT_EQ(screens().fullScreenReads, 0);
  EXPECT_TRUE(w.visible());
}

TEST_F(WindowObject, TheAskBoxTakesTheKeyboardAndGivesItBack) {
  MemoryWindow& w = made();
  window.giveBackKeyboard();  // nothing taken: nothing given
  EXPECT_TRUE(backend.desk().activated.empty());
  backend.desk().frontmost = platform::AppRef{42, false};
  window.takeKeyboard();
  EXPECT_TRUE(w.visible());
  EXPECT_TRUE(w.isKey());
  EXPECT_EQ(window.previousApp(), (platform::AppRef{42, false}));
  window.giveBackKeyboard();
  EXPECT_FALSE(w.typing());
  EXPECT_EQ(backend.desk().activated, (std::vector<platform::AppRef>{{42, false}}));
  EXPECT_FALSE(window.previousApp());
}

TEST_F(WindowObject, WithoutAWindowEverythingIsANoOp) {
  window.tellRoom();
  window.moved({{0, 0}, medium});
  window.screensChanged();
  window.resize(medium);
  window.checkFullScreen();
  window.updatePolling();
  window.toggleShown();
  window.takeKeyboard();
  window.giveBackKeyboard();
  window.reshape(Json::object());
  clock().advance(2);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(pointerTicks, 0);
}

}  // namespace nk::test
