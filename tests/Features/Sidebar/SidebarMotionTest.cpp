// The sidebar's motion curves and the drag's scroll step, as pure functions.
#include <gtest/gtest.h>

#include <algorithm>

#include "Features/Sidebar/SidebarMotion.h"

namespace vessa::test {
namespace {

TEST(SidebarMotion, TheSpringStartsAtRestOvershootsALittleAndSettlesOnOne) {
    const double settle = springSettleSeconds();
    EXPECT_GT(settle, 0.3);
    EXPECT_LT(settle, 0.8) << "short enough not to hold up a click";
    EXPECT_EQ(springValue(0), 0);
    EXPECT_EQ(springValue(-1), 0);
    EXPECT_EQ(springValue(settle), 1);
    EXPECT_EQ(springValue(10), 1);
    double peak = 0;
    for (double t = 0; t < settle; t += 0.001) peak = std::max(peak, springValue(t));
    EXPECT_GT(peak, 1.0) << "damping 0.7 swings past the end";
    EXPECT_LT(peak, 1.1);
    EXPECT_NEAR(springValue(settle - 0.001), 1, 0.002) << "no jump where it is cut off";
    // Critically damped: no swing at all, and still ending on one.
    double previous = 0;
    for (double t = 0; t <= springSettleSeconds(0.3, 1); t += 0.005) {
        const double value = springValue(t, 0.3, 1);
        EXPECT_GE(value, previous);
        EXPECT_LE(value, 1);
        previous = value;
    }
}

TEST(SidebarMotion, TheDragScrollsFasterNearerTheEdgeAndNotInTheMiddle) {
    struct Case {
        int y, height, step;
    };
    for (const Case c : {Case{0, 300, -12}, Case{-40, 300, -12}, Case{23, 300, -1}, Case{24, 300, 0}, Case{150, 300, 0},
                         Case{275, 300, 0}, Case{276, 300, 1}, Case{299, 300, 12}, Case{500, 300, 12},
                         // A short list keeps a middle: the margins shrink to a quarter each.
                         Case{0, 40, -12}, Case{9, 40, -1}, Case{10, 40, 0}, Case{30, 40, 1}, Case{0, 0, 0}}) {
        EXPECT_EQ(dragAutoScrollStep(c.y, c.height), c.step) << c.y << " of " << c.height;
    }
}

} // namespace
} // namespace vessa::test
