// The window cut to what the stage page draws where no compositing manager blends it: what a
// "shape" message may say, and when the program asks for one.
#include "stage/host_calls.h"
#include "stage/shape.h"
#include "support.h"

namespace nk::test {

using platform::WindowArea;

namespace {

// How many of the window's pixels the areas cover, each counted once.
int covered(const std::vector<WindowArea>& areas, int width, int height) {
  std::vector<bool> on(static_cast<std::size_t>(width * height));
  for (const auto& a : areas) {
    for (int y = a.y; y < a.y + a.height; ++y) {
      for (int x = a.x; x < a.x + a.width; ++x) on[static_cast<std::size_t>(y * width + x)] = true;
    }
  }
  return static_cast<int>(std::count(on.begin(), on.end(), true));
}

bool inside(const std::vector<WindowArea>& areas, int x, int y) {
  for (const auto& a : areas) {
    if (x >= a.x && x < a.x + a.width && y >= a.y && y < a.y + a.height) return true;
  }
  return false;
}

}  // namespace

TEST(ShapeMessage, RunsAndPartsBecomeAreasWithinTheWindow) {
  struct Case {
    const char* name;
    const char* message;
    int pixels;  // covered in a 100 by 80 window
  } cases[] = {
      {"nothing drawn", R"({"cell":4,"runs":[],"parts":[]})", 0},
      {"one run", R"({"cell":4,"runs":[2,1,3],"parts":[]})", 8 * 4},
      {"runs of two rows", R"({"cell":2,"runs":[0,0,50,1,0,50],"parts":[]})", 100 * 4},
      {"a run past the edge is cut", R"({"cell":16,"runs":[4,5,64],"parts":[]})", 20 * 16},
      {"a plain box", R"({"cell":4,"runs":[],"parts":[[10,10,20,10,0]]})", 200},
      {"a box hanging off the window", R"({"cell":4,"runs":[],"parts":[[-10,-5,20,10,0]]})", 50},
      {"an empty box", R"({"cell":4,"runs":[],"parts":[[10,10,0,10,0]]})", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto areas = stage::shapeFromMessage(Json::parse(c.message), 100, 80);
    ASSERT_TRUE(areas.has_value());
    EXPECT_EQ(covered(*areas, 100, 80), c.pixels);
    for (const auto& a : *areas) {
      EXPECT_TRUE(a.x >= 0 && a.y >= 0 && a.width > 0 && a.height > 0 && a.x + a.width <= 100 && a.y + a.height <= 80);
    }
  }
}

TEST(ShapeMessage, ARoundedBoxLeavesItsCornersOut) {
  auto areas = stage::shapeFromMessage(Json::parse(R"({"cell":4,"runs":[],"parts":[[10,10,30,30,15]]})"), 100, 80);
  ASSERT_TRUE(areas.has_value());
  // A circle of 15: its middle and the middles of its sides are in, the box's corners are not.
  EXPECT_TRUE(inside(*areas, 25, 25));
  EXPECT_TRUE(inside(*areas, 25, 10));
  EXPECT_TRUE(inside(*areas, 10, 25));
  EXPECT_TRUE(inside(*areas, 39, 25));
  EXPECT_FALSE(inside(*areas, 10, 10));
  EXPECT_FALSE(inside(*areas, 39, 39));
  EXPECT_FALSE(inside(*areas, 13, 13));
  int area = covered(*areas, 100, 80);
  EXPECT_NEAR(area, 3.14159 * 15 * 15, 40);
}

TEST(ShapeMessage, AMalformedOrOversizedMessageIsRefusedWhole) {
  std::string tooManyRuns = R"({"cell":1,"runs":[)";
  for (std::size_t i = 0; i <= stage::maxShapeRuns; ++i) tooManyRuns += (i ? ",0,0,1" : "0,0,1");
  tooManyRuns += R"(],"parts":[]})";
  std::string tooManyParts = R"({"cell":1,"runs":[],"parts":[)";
  for (std::size_t i = 0; i <= stage::maxShapeParts; ++i) tooManyParts += (i ? ",[0,0,1,1,0]" : "[0,0,1,1,0]");
  tooManyParts += "]}";
  const char* cases[] = {
      R"({"type":"shape"})",
      R"({"cell":0,"runs":[],"parts":[]})",
      R"({"cell":17,"runs":[],"parts":[]})",
      R"({"cell":2.5,"runs":[],"parts":[]})",
      R"({"cell":"4","runs":[],"parts":[]})",
      R"({"cell":4,"runs":[1,2],"parts":[]})",
      R"({"cell":4,"runs":[1,3,2],"parts":[]})",
      R"({"cell":4,"runs":[-1,0,2],"parts":[]})",
      R"({"cell":4,"runs":[1,0,99999],"parts":[]})",
      R"({"cell":4,"runs":[1,0,"2"],"parts":[]})",
      R"({"cell":4,"runs":{},"parts":[]})",
      R"({"cell":4,"runs":[],"parts":[[1,2,3,4]]})",
      R"({"cell":4,"runs":[],"parts":[[1,2,-3,4,0]]})",
      R"({"cell":4,"runs":[],"parts":[[1,2,3,4,1000]]})",
      R"({"cell":4,"runs":[],"parts":[[1e300,2,3,4,0]]})",
      R"({"cell":4,"runs":[],"parts":[[null,2,3,4,0]]})",
      R"({"cell":4,"runs":[],"parts":"box"})",
      tooManyRuns.c_str(),
      tooManyParts.c_str(),
  };
  for (const char* c : cases) {
    SCOPED_TRACE(std::string(c).substr(0, 80));
    EXPECT_FALSE(stage::shapeFromMessage(Json::parse(c), 100, 80).has_value());
  }
}

class ShapeTest : public ReadyTest {
 protected:
  void startReady() {
    start();
    clock().advance(0);  // the offline rules compile and the page loads
    app->didReceiveScriptMessage(Json{{"type", "ready"}, {"ok", true}});
    page().evaluated.clear();
  }
};

TEST_F(ShapeTest, OnlyWithoutACompositorIsTheWindowCutToThePage) {
  startReady();
  auto& window = *backend->window();
  Json shape = Json::parse(R"({"type":"shape","cell":4,"runs":[10,2,5],"parts":[]})");
  // A compositor blends the window: the page is not asked, and a message changes nothing.
  app->didReceiveScriptMessage(shape);
  EXPECT_FALSE(window.shape.has_value());

  window.compositorChanged(false);
  EXPECT_EQ(page().evaluated, std::vector<std::string>{host::shapeCall(true)});
  app->didReceiveScriptMessage(shape);
  ASSERT_TRUE(window.shape.has_value());
  EXPECT_EQ(*window.shape, (std::vector<WindowArea>{{8, 40, 12, 4}}));
  // Nothing drawn still leaves a pixel for the page to draw into.
  app->didReceiveScriptMessage(Json::parse(R"({"type":"shape","cell":4,"runs":[],"parts":[]})"));
  ASSERT_TRUE(window.shape.has_value());
  EXPECT_EQ(window.shape->size(), 1u);
  // A malformed message keeps the last good shape.
  app->didReceiveScriptMessage(shape);
  app->didReceiveScriptMessage(Json::parse(R"({"type":"shape","cell":99,"runs":[],"parts":[]})"));
  EXPECT_EQ(*window.shape, (std::vector<WindowArea>{{8, 40, 12, 4}}));

  // A compositor comes: the whole window again, and the page stops reading its pixels.
  page().evaluated.clear();
  window.compositorChanged(true);
  EXPECT_FALSE(window.shape.has_value());
  EXPECT_EQ(page().evaluated, std::vector<std::string>{host::shapeCall(false)});
  app->didReceiveScriptMessage(shape);
  EXPECT_FALSE(window.shape.has_value());

  // A page loaded afresh without a compositor is asked again in the handshake.
  window.compositorChanged(false);
  page().evaluated.clear();
  app->loadStage();
  app->didReceiveScriptMessage(Json{{"type", "ready"}, {"ok", true}});
  EXPECT_NE(std::find(page().evaluated.begin(), page().evaluated.end(), host::shapeCall(true)), page().evaluated.end());
}

}  // namespace nk::test
