#include <gtest/gtest.h>

#include "grid/WheelScroll.h"

namespace tarnell {
namespace {

TEST(WheelEventDeltas, NotchesBecomeLinesAndPixelsStayPrecise) {
  const ScrollDeltas notch = wheelEventDeltas(0, -120, 0, 0, false, 3);
  EXPECT_FALSE(notch.precise);
  EXPECT_DOUBLE_EQ(notch.dy, -3);
  EXPECT_DOUBLE_EQ(notch.dx, 0);
  // A high-resolution wheel reports parts of a notch.
  EXPECT_DOUBLE_EQ(wheelEventDeltas(0, 40, 0, 0, false, 3).dy, 1);
  const ScrollDeltas touchpad = wheelEventDeltas(0, -120, 5, -17, true, 3);
  EXPECT_TRUE(touchpad.precise);
  EXPECT_TRUE(touchpad.shift);
  EXPECT_DOUBLE_EQ(touchpad.dx, 5);
  EXPECT_DOUBLE_EQ(touchpad.dy, -17);
}

TEST(ScrolledOrigin, WheelLinesFollowTheMagnification) {
  const ScrollPoint origin{100, 500};
  const ScrollDeltas down{0, -1, false, false};
  EXPECT_EQ(scrolledOrigin(origin, down, 1.0, 10, 10, true), (ScrollPoint{100, 510}));
  EXPECT_EQ(scrolledOrigin(origin, down, 0.5, 10, 10, true), (ScrollPoint{100, 520}));
  const ScrollPoint large = scrolledOrigin(origin, down, 1.5, 10, 10, true);
  EXPECT_NEAR(large.y, 500 + 20.0 / 3, 1e-9);
  // Magnification below 0.1 counts as 0.1; an unflipped view moves the other way.
  EXPECT_EQ(scrolledOrigin(origin, down, 0.01, 10, 10, true), (ScrollPoint{100, 600}));
  EXPECT_EQ(scrolledOrigin(origin, down, 1.0, 10, 10, false), (ScrollPoint{100, 490}));
}

TEST(ScrolledOrigin, ShiftTurnsAWheelSidewaysButNotATouchpad) {
  const ScrollPoint origin{100, 500};
  EXPECT_EQ(scrolledOrigin(origin, {0, -2, false, true}, 1.0, 10, 10, true), (ScrollPoint{120, 500}));
  // A horizontal delta of its own keeps both deltas.
  EXPECT_EQ(scrolledOrigin(origin, {0.5, -2, false, true}, 1.0, 10, 10, true), (ScrollPoint{95, 520}));
  // Precise deltas scroll one point per unit, in both directions as usual.
  EXPECT_EQ(scrolledOrigin(origin, {-3, -7, true, true}, 1.0, 10, 10, true), (ScrollPoint{103, 507}));
}

TEST(ConstrainedOrigin, StopsAtTheDocumentsEdges) {
  EXPECT_EQ(constrainedOrigin({-50, -5}, 800, 600, 7200, 20000), (ScrollPoint{0, 0}));
  EXPECT_EQ(constrainedOrigin({9000, 30000}, 800, 600, 7200, 20000), (ScrollPoint{6400, 19400}));
  EXPECT_EQ(constrainedOrigin({30, 30}, 800, 600, 400, 300), (ScrollPoint{0, 0}));
}

}  // namespace
}  // namespace tarnell
