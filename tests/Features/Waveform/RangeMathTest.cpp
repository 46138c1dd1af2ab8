/*
 * Checks the arithmetic that ties points on a waveform to seconds of audio: conversions both ways,
 * highlight strips, dragged ranges, the time text, and the frames of the label row and drag image.
 * The tests pass literal numbers to plain functions and share no state, so they need neither a
 * window nor a player. Many use a width of 1000 and a duration of 10, where one point is 0.01 s.
 * Zero, negative and NaN inputs are mixed in, because layout and loading can ask before there is a
 * usable size or duration.
 */
#include "Features/Waveform/RangeMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vessa;
using namespace vessa::RangeMath;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Segments are plain vectors, so a test can also build malformed ones with no number or just one.
AudioMatch match(float score, std::vector<std::vector<double>> segments) {
    AudioMatch m;
    m.score = score;
    m.segments = std::move(segments);
    return m;
}

} // namespace

// 300 of 1000 points over 10 s is 3.0 s. Positions outside the width stop at the ends, so 1400
// gives 10 and not 14, and an unusable width, duration or position gives 0.
TEST(RangeMath, TimeAndPositionConversionsClampAndNeverDivideByZero) {
    struct Case { double x, width, duration, time; };
    const Case cases[] = {
        {300, 1000, 10, 3.0}, {-40, 1000, 10, 0.0}, {1400, 1000, 10, 10.0},
        {50, 0, 10, 0.0}, {50, -5, 10, 0.0}, {50, 1000, 0, 0.0}, {50, 1000, kNaN, 0.0}, {kNaN, 1000, 10, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " in " << c.width << " over " << c.duration);
        EXPECT_DOUBLE_EQ(timeForX(c.x, c.width, c.duration), c.time);
    }
    EXPECT_DOUBLE_EQ(xForTime(2.5, 1000, 10), 250);
    EXPECT_DOUBLE_EQ(xForTime(2.5, 1000, 0), 0);
    EXPECT_DOUBLE_EQ(xForTime(2.5, 0, 10), 0);
    EXPECT_DOUBLE_EQ(xForTime(kNaN, 1000, 10), 0);
}

TEST(RangeMath, HighlightsHaveAMinimumWidthAndDrawTheBestMatchLast) {
    // A zero-length segment still shows as a 2-point strip at its start.
    auto strips = highlightStrips({match(50, {{1.0, 1.0}})}, 500, 10);
    ASSERT_EQ(strips.size(), 1u);
    // At 50 points a second the segment starts at 50; its width of 0 is raised to 2.
    EXPECT_EQ(strips[0], (HighlightStrip{50, 2}));

    // Ascending score, stable for equal scores: 95 after both 80s, the two 80s in input order.
    strips = highlightStrips({match(95, {{4, 6}}), match(80, {{1, 2}}), match(80, {{3, 5}, {7, 8}})}, 100, 10);
    ASSERT_EQ(strips.size(), 4u);
    EXPECT_EQ(strips[0], (HighlightStrip{10, 10}));
    EXPECT_EQ(strips[1], (HighlightStrip{30, 20}));
    EXPECT_EQ(strips[2], (HighlightStrip{70, 10}));
    // First in the input but last here, so it is painted over the strip from 30 to 50 that it
    // overlaps.
    EXPECT_EQ(strips[3], (HighlightStrip{40, 20}));
}

TEST(RangeMath, HighlightsSkipMalformedSegmentsAndUnusableGeometry) {
    const std::vector<AudioMatch> matches{
        match(10, {{}, {1.0}, {kNaN, 2.0}, {1.0, std::numeric_limits<double>::infinity()}, {2.0, 3.0}})};
    auto strips = highlightStrips(matches, 100, 10);
    // The good segment stands behind four bad ones, so a bad segment must be skipped without
    // ending the match.
    ASSERT_EQ(strips.size(), 1u);
    EXPECT_EQ(strips[0], (HighlightStrip{20, 10}));
    // A segment past the end is drawn past the content (the layer is clipped), not dropped.
    strips = highlightStrips({match(1, {{8, 14}})}, 100, 10);
    ASSERT_EQ(strips.size(), 1u);
    // 8 to 14 s at 10 points a second: the width stays 60 although the content ends at 100.
    EXPECT_EQ(strips[0], (HighlightStrip{80, 60}));
    EXPECT_TRUE(highlightStrips(matches, 100, 0).empty());
    EXPECT_TRUE(highlightStrips(matches, 100, kNaN).empty());
    EXPECT_TRUE(highlightStrips(matches, 0, 10).empty());
}

TEST(RangeMath, DragRangeIsOrderedAndClampedToTheContent) {
    // The drag runs from right to left here and the other way below; both must give the lower time
    // first.
    EXPECT_EQ(dragRange(300, 100, 1000, 10), (TimeRange{1.0, 3.0}));
    EXPECT_EQ(dragRange(100, 300, 1000, 10), (TimeRange{1.0, 3.0}));
    EXPECT_EQ(dragRange(900, 1500, 1000, 10), (TimeRange{9.0, 10.0}));
    EXPECT_EQ(dragRange(200, -300, 1000, 10), (TimeRange{0.0, 2.0}));
}

TEST(RangeMath, MinimumSpanIsOnePointOfTimeButAtLeastAMillisecond) {
    EXPECT_DOUBLE_EQ(minimumSpan(1000, 10), 0.01);
    // One point would be 0.0001 s here, so the floor of 0.001 applies.
    EXPECT_DOUBLE_EQ(minimumSpan(100000, 10), 0.001);
    // Half a point of width would make one point worth 20 s; the span may not exceed the 10 s
    // duration.
    EXPECT_DOUBLE_EQ(minimumSpan(0.5, 10), 10);
    EXPECT_DOUBLE_EQ(minimumSpan(1000, 0), 0.001);
    EXPECT_DOUBLE_EQ(minimumSpan(1000, -3), 0.001);
}

TEST(RangeMath, EdgeDragTable) {
    // The dx value is the pointer's travel in points and lower tells which end is held. In the
    // first case 600 points are 6 s, so the lower end goes from 2 to 8, passes 5, and the range
    // becomes 5 to 8.
    struct Case { const char* what; TimeRange committed; bool lower; double dx; double width, duration; TimeRange expected; };
    const Case cases[] = {
        {"lower passes the upper end and becomes it", {2, 5}, true, 600, 1000, 10, {5, 8}},
        {"lower stops one point short of the upper", {2, 5}, true, 299.95, 1000, 10, {4.99, 5.0}},
        {"upper dragged far right stops at D", {2, 5}, false, 5000, 1000, 10, {2, 10}},
        {"lower dragged far left stops at 0", {2, 5}, true, -5000, 1000, 10, {0, 5}},
        {"upper landing on the lower end keeps the minimum span below it", {2, 5}, false, -300, 1000, 10, {1.99, 2}},
        {"upper stopping just above the lower end keeps the span above it", {2, 5}, false, -299.5, 1000, 10, {2, 2.01}},
        {"minimum span at the end of the file stays inside D", {9.995, 10}, false, -0.5, 1000, 10, {9.995, 10}},
        {"a committed range past D is clamped first", {4, 14}, true, 100, 1000, 10, {5, 10}},
        {"no duration", {0, 0}, true, 100, 1000, 0, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The press position of 400 is arbitrary: only the distance from it counts.
        const TimeRange r = edgeDragRange(c.committed, c.lower, 400, 400 + c.dx, c.width, c.duration);
        EXPECT_NEAR(r.first, c.expected.first, 1e-9);
        EXPECT_NEAR(r.second, c.expected.second, 1e-9);
    }
}

TEST(RangeMath, EdgeDragAppliesTheWholeTranslationWithoutDrift) {
    // Each update starts from the committed range, so many small moves equal one big one.
    const TimeRange committed{2, 5};
    TimeRange last{};
    // The result is overwritten and not fed back. The last step is 100 points, or 1 s, which moves
    // the upper end from 5 to 6; adding up all the steps would move it by 5050 points.
    for (int step = 1; step <= 100; ++step)
        last = edgeDragRange(committed, false, 500, 500 + step * 1.0, 1000, 10);
    EXPECT_EQ(last, edgeDragRange(committed, false, 500, 600, 1000, 10));
    EXPECT_NEAR(last.second, 6.0, 1e-12);
    EXPECT_DOUBLE_EQ(last.first, 2.0);
}

TEST(RangeMath, FormatTimeTable) {
    struct Case { double seconds; const char* text; };
    // Minutes are not split into hours, so 3725.5 s reads 62 minutes and 5.5 seconds. Rounding
    // does not carry into the minutes: 59.996 becomes 60.00 seconds.
    const Case cases[] = {
        {0, "00:00.00"}, {75.5, "01:15.50"}, {3.25, "00:03.25"}, {65.5, "01:05.50"}, {3725.5, "62:05.50"},
        {59.996, "00:60.00"}, {-1, "00:00.00"}, {kNaN, "00:00.00"}, {std::numeric_limits<double>::infinity(), "00:00.00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatTime(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

TEST(RangeMath, LabelRowSpansTheRegionButNeverUnder168Points) {
    EXPECT_EQ(labelRowFrame(100, 600), (LabelRowFrame{100, 500}));
    // Narrow: keeps its minimum width and overhangs both sides equally.
    const LabelRowFrame narrow = labelRowFrame(200, 240);
    EXPECT_DOUBLE_EQ(narrow.width, 168);
    // The region is 40 wide, so the missing 128 points are shared as 64 on each side. An empty
    // region gives half of 168, which is 84.
    EXPECT_DOUBLE_EQ(narrow.x, 200 - 64);
    EXPECT_DOUBLE_EQ(labelRowFrame(300, 300).x, 300 - 84);
}

TEST(RangeMath, DragImageIsScaledToAtMost360PointsAndStartsAtTheRange) {
    // 1200 × 240 of a 2400-point-wide 20 s waveform, range [5, 15].
    auto g = dragImageGeometry({5, 15}, 1200, 2400, 240, 20, true);
    ASSERT_TRUE(g);
    // 1200 points must fit in 360, so everything is scaled by 0.3: 240 becomes 72 and 2400 becomes
    // 720. The range starts a quarter of the way in, at 600 points, which gives an offset of 180.
    EXPECT_DOUBLE_EQ(g->width, 360);
    EXPECT_DOUBLE_EQ(g->height, 72);
    EXPECT_DOUBLE_EQ(g->scale, 0.3);
    EXPECT_DOUBLE_EQ(g->contentWidth, 720);
    EXPECT_DOUBLE_EQ(g->offsetX, 0.3 * 600);

    // Small regions keep their size; degenerate sizes become 1 point.
    g = dragImageGeometry({0, 0}, 0, 0, 0, 10, true);
    ASSERT_TRUE(g);
    EXPECT_DOUBLE_EQ(g->width, 1);
    EXPECT_DOUBLE_EQ(g->height, 1);
    EXPECT_DOUBLE_EQ(g->offsetX, 0);

    EXPECT_FALSE(dragImageGeometry({0, 1}, 100, 1000, 100, 0, true));
    // The same geometry with a usable duration still gives no image when the last argument is
    // false.
    EXPECT_FALSE(dragImageGeometry({0, 1}, 100, 1000, 100, 10, false));
}
