// Which part of the pet window lies inside the work area, at each size near each screen edge:
// the page keeps its buttons and bubbles there.
#include <gtest/gtest.h>

#include "stage/room.h"

namespace nk::test {

namespace {

// A 1280 by 800 monitor with a 30-point panel along its top and one of 40 along its bottom.
const std::vector<platform::Screen> screens{{{{0, 0}, {1280, 800}}, {{0, 40}, {1280, 730}}}};

}  // namespace

TEST(StageRoom, EachSizeNearEachEdge) {
  struct Size2 {
    const char* name;
    double w, h;
  };
  const Size2 sizes[] = {{"Small", 270, 200}, {"Medium", 360, 270}, {"Large", 480, 360}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(s.name);
    struct Case {
      const char* where;
      Point origin;  // bottom-left corner of the window
      RoomInsets want;
    };
    // The pet (the middle 40% of the window) may stand at an edge: the rest reaches beyond it.
    const int side = static_cast<int>(s.w * 0.3);
    const Case cases[] = {
        {"middle", {400, 300}, {}},
        {"left edge", {-s.w * 0.3, 300}, {side, 0, 0, 0}},
        {"right edge", {1280 - s.w * 0.7, 300}, {0, 0, side, 0}},
        {"under the top panel", {400, 800 - s.h + 20}, {0, 50, 0, 0}},
        {"on the bottom panel", {400, 10}, {0, 0, 0, 30}},
        {"top left corner", {-20, 800 - s.h}, {20, 30, 0, 0}},
        {"bottom right corner", {1280 - s.w + 15, 0}, {0, 0, 15, 40}},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.where);
      RoomInsets got = roomInsets({c.origin, {s.w, s.h}}, screens);
      EXPECT_EQ(got, c.want) << got.left << "," << got.top << "," << got.right << "," << got.bottom;
    }
  }
}

TEST(StageRoom, TheMonitorIsTheOneThePetStandsOn) {
  // Two monitors side by side; the second has no panels.
  std::vector<platform::Screen> two = screens;
  two.push_back({{{1280, 0}, {1920, 1080}}, {{1280, 0}, {1920, 1080}}});
  // Feet on the second monitor: what reaches over the first one counts as outside.
  EXPECT_EQ(roomInsets({{1200, 900}, {360, 270}}, two), (RoomInsets{80, 90, 0, 0}));
  EXPECT_EQ(roomInsets({{1200, 500}, {360, 270}}, two), (RoomInsets{80, 0, 0, 0}));
  // No monitors, or a window wholly outside them: the page keeps its usual places.
  EXPECT_EQ(roomInsets({{0, 0}, {360, 270}}, {}), RoomInsets{});
  EXPECT_EQ(roomInsets({{5000, 5000}, {360, 270}}, screens), RoomInsets{});
}

TEST(StageRoom, OnlyAChangeIsSent) {
  // A page starts with the whole window as its room: a window inside the work area needs no call.
  EXPECT_EQ(StageRoom().update({{400, 300}, {360, 270}}, screens), std::nullopt);
  StageRoom room;
  Rect frame{{-50, 300}, {360, 270}};
  EXPECT_EQ(room.update(frame, screens), "nestkin.room(50,0,0,0)");
  EXPECT_EQ(room.update(frame, screens), std::nullopt);
  frame.origin.x = -60;
  EXPECT_EQ(room.update(frame, screens), "nestkin.room(60,0,0,0)");
  room.forget();
  EXPECT_EQ(room.update(frame, screens), "nestkin.room(60,0,0,0)");
}

}  // namespace nk::test
