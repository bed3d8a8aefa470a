// The GTK backend's conversion between bottom-left, y-up points and GDK's top-left, y-down pixels.
#include <gtest/gtest.h>

#include "platform/gtk/coords.h"

namespace nk::platform::gtk {

TEST(GtkCoords, RectanglesConvertBothWays) {
  struct Case {
    const char* name;
    GdkBox primary;
    Rect rect;
    GdkBox gdk;
  } cases[] = {
      {"bottom-left corner", {0, 0, 1280, 800}, {{0, 0}, {360, 270}}, {0, 530, 360, 270}},
      {"default place, 24 in from the right", {0, 0, 1280, 800}, {{896, 0}, {360, 270}}, {896, 530, 360, 270}},
      {"top edge", {0, 0, 1280, 800}, {{10, 600}, {480, 200}}, {10, 0, 480, 200}},
      {"above the primary monitor", {0, 0, 1280, 800}, {{0, 900}, {100, 100}}, {0, -200, 100, 100}},
      {"primary monitor not at the origin", {1920, 200, 1280, 800}, {{0, 0}, {270, 200}}, {1920, 800, 270, 200}},
      {"left of a shifted primary", {1920, 0, 1280, 1024}, {{-1920, 100}, {360, 270}}, {0, 654, 360, 270}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(gdkFromRect(c.rect, c.primary), c.gdk);
    EXPECT_EQ(rectFromGdk(c.gdk, c.primary), c.rect);
  }
}

TEST(GtkCoords, FractionalPointsRoundToTheNearestPixel) {
  GdkBox primary{0, 0, 1000, 1000};
  EXPECT_EQ(gdkFromRect({{10.4, 20.6}, {100, 50}}, primary), (GdkBox{10, 1000 - 21 - 50, 100, 50}));
  EXPECT_EQ(gdkFromRect({{-10.6, 0}, {100, 50}}, primary), (GdkBox{-11, 950, 100, 50}));
}

TEST(GtkCoords, PointerPositions) {
  struct Case {
    GdkBox primary;
    double x, y;
    Point expected;
  } cases[] = {
      {{0, 0, 1280, 800}, 0, 0, {0, 800}},
      {{0, 0, 1280, 800}, 100, 799, {100, 1}},
      {{1920, 0, 1280, 800}, 1920, 800, {0, 0}},
      {{0, 300, 1280, 800}, 50, 0, {50, 1100}},
  };
  for (const auto& c : cases) EXPECT_EQ(pointFromGdk(c.x, c.y, c.primary), c.expected);
}

}  // namespace nk::platform::gtk
