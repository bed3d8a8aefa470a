// When moves of the pointer over the pet window go on to the page, where the pointer is told only
// over the window: at most once an interval, and never losing the last place.
#include <gtest/gtest.h>

#include "platform/gtk/motion_pacer.h"

namespace nk::platform::gtk {

TEST(MotionPacer, TheFirstMoveGoesAtOnceAndTheLatestOfABurstWhenTheIntervalIsUp) {
  MotionPacer pacer(0.1);
  EXPECT_TRUE(pacer.arrive(10.0));
  EXPECT_FALSE(pacer.due());
  EXPECT_FALSE(pacer.arrive(10.02));
  EXPECT_FALSE(pacer.arrive(10.05));  // in place of the one before
  ASSERT_TRUE(pacer.due());
  EXPECT_DOUBLE_EQ(*pacer.due(), 10.1);
  pacer.sent(10.1);
  EXPECT_FALSE(pacer.due());
  // The next burst is paced from when the held move went on.
  EXPECT_FALSE(pacer.arrive(10.15));
  EXPECT_DOUBLE_EQ(*pacer.due(), 10.2);
}

TEST(MotionPacer, AMoveAfterAQuietIntervalGoesAtOnce) {
  MotionPacer pacer(0.1);
  EXPECT_TRUE(pacer.arrive(1.0));
  EXPECT_TRUE(pacer.arrive(1.1));
  EXPECT_TRUE(pacer.arrive(5.0));
  EXPECT_FALSE(pacer.due());
}

TEST(MotionPacer, WhileAMoveIsHeldLaterOnesWaitForItEvenPastItsTime) {
  // A timer that fires late leaves the held move to go first: a newer one must not overtake it.
  MotionPacer pacer(0.1);
  EXPECT_TRUE(pacer.arrive(0.0));
  EXPECT_FALSE(pacer.arrive(0.05));
  EXPECT_FALSE(pacer.arrive(0.3));
  EXPECT_DOUBLE_EQ(*pacer.due(), 0.1);
}

TEST(MotionPacer, AMoveSentAheadOfOtherInputPacesTheNextAndADroppedOneLeavesNothingDue) {
  MotionPacer pacer(0.1);
  EXPECT_TRUE(pacer.arrive(0.0));
  EXPECT_FALSE(pacer.arrive(0.04));
  pacer.sent(0.06);  // a press came: the held move went on first
  EXPECT_FALSE(pacer.arrive(0.1));
  EXPECT_DOUBLE_EQ(*pacer.due(), 0.16);
  pacer.drop();
  EXPECT_FALSE(pacer.due());
  EXPECT_TRUE(pacer.arrive(0.2));
}

}  // namespace nk::platform::gtk
