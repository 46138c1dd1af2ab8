/*
 * Pins down the arithmetic behind the waveform pane without creating a widget: an offered size,
 * channel count and zoom become a content width, a body height and bands, and those decide where
 * axis labels and time ticks go. The tables hold inputs beside hand-worked results, so a new case
 * is one more row. The ruler tests pass in a function that measures text: with the real label font
 * where spacing is judged, and with a fixed 6 px per character where exact positions are expected.
 */
#include "Features/Waveform/WorkspaceGeometry.h"

#include "Features/Waveform/AudioWorkspaceLayout.h"

#include <QFontMetricsF>

#include <QSet>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vessa;

// One row of the size table. The offered size still includes the 32 px axis column and the 24 px
// ruler, so 432 x 224 leaves 400 x 200 for the content at zoom 1.
struct GeometryCase {
    QSizeF offered;
    int channels;
    qreal zoom;
    // Zoom stretches the width alone: at 2.5 the 400 px become 1000, while the body and band
    // heights stay as they were.
    qreal contentWidth, bodyHeight, bandHeight;
    int bands;
};

TEST(WorkspaceGeometry, SizesTable) {
    // Sizes stop at zero instead of going negative: 20 px less a 32 px axis gives width 0, yet the
    // height is still 300 - 24 = 276. A body without height keeps its two bands, each 0 high.
    for (const GeometryCase& c : {GeometryCase{{20, 300}, 1, 1, 0, 276, 276, 1},       // narrower than the axis
                                  GeometryCase{{432, 10}, 2, 1, 400, 0, 0, 2},         // lower than the ruler
                                  GeometryCase{{432, 224}, 0, 1, 400, 200, 200, 1},    // no channels: one band
                                  GeometryCase{{432, 224}, 1, 1, 400, 200, 200, 1},
                                  GeometryCase{{432, 224}, 2, 1, 400, 200, 99, 2},     // one 2 px gap
                                  GeometryCase{{432, 224}, 2, 2.5, 1000, 200, 99, 2},
                                  GeometryCase{{432, 224}, 2, 20, 8000, 200, 99, 2},
                                  GeometryCase{{432, 224}, 2, 35, 8000, 200, 99, 2}, // clamped to 20
                                  GeometryCase{{432, 224}, 2, 0.2, 400, 200, 99, 2},   // clamped to 1
                                  GeometryCase{{432, 224}, 2, 1.99, 796, 200, 99, 2}}) {
        SCOPED_TRACE(testing::Message() << c.offered.width() << "x" << c.offered.height() << " zoom " << c.zoom);
        // The third argument is the gap between bands. Two channels in a 200 px body get (200 - 2)
        // / 2 = 99 px each, and a single band has no gap to subtract.
        const auto g = WorkspaceGeometry::make(c.offered, c.channels, 2, c.zoom);
        EXPECT_DOUBLE_EQ(g.contentWidth, c.contentWidth);
        EXPECT_DOUBLE_EQ(g.bodyHeight, c.bodyHeight);
        EXPECT_DOUBLE_EQ(g.bandHeight, c.bandHeight);
        EXPECT_EQ(g.bandCount, c.bands);
    }
}

TEST(WorkspaceGeometry, BandsAndTheSeparatorInTheMiddleOfTheGap) {
    const auto stereo = WorkspaceGeometry::make({432, 224}, 2, 2, 1);
    EXPECT_DOUBLE_EQ(stereo.bandTop(0), 0);
    EXPECT_DOUBLE_EQ(stereo.bandTop(1), 101);
    // The first band ends at 99 and the next starts at 101, so the middle of the gap is 100.
    EXPECT_DOUBLE_EQ(stereo.separatorY(0), 100);
    // The height is built backwards from the wanted result: 24 for the ruler, eight bands of 50
    // and the seven gaps between them. Each band then starts 52 px after the one before.
    const auto eight = WorkspaceGeometry::make({432, 24 + 8 * 50 + 7 * 2}, 8, 2, 1);
    EXPECT_DOUBLE_EQ(eight.bandHeight, 50);
    EXPECT_DOUBLE_EQ(eight.bandTop(7), 7 * 52);
}

TEST(WorkspaceGeometry, AxisLabelsStayInsideTheirBand) {
    const auto g = WorkspaceGeometry::make({432, 224}, 2, 2, 1); // bands of 99 at 0 and 101
    const YAxisMark top{"0", 0}, bottom{"0", 1}, middle{"-\u221E", 0.5}, near{"-3", 0.146};
    // Half the height of a label, which is centred on its y. To fit a band from 0 to 99, that
    // centre has to lie between 7 and 92.
    constexpr qreal half = 7;
    struct Case {
        YAxisMark mark;
        int band;
        qreal y;
    };
    // The mark at ratio 0.146 lies at 14.454, already more than 7 px from the edge, so it shows
    // that labels with room are not moved.
    const Case cases[] = {
        {top, 0, 7},        // the body's top: moved down, not cut off
        {bottom, 0, 92},    // 99 - 7, clear of the next band's top label
        {top, 1, 108},      // 101 + 7
        {bottom, 1, 193},   // the body's bottom: moved up
        {middle, 1, 150.5}, // inner labels sit on their line
        {near, 0, 0.146 * 99},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(axisLabelY(c.mark, c.band, g, half), c.y) << c.mark.label.toStdString() << " in band " << c.band;
    // The bottom label of one band and the top label of the next stay two half-heights apart.
    EXPECT_GE(axisLabelY(top, 1, g, half) - axisLabelY(bottom, 0, g, half), 2 * half);
    // A band lower than a label leaves it on its line.
    const auto low = WorkspaceGeometry::make({432, 24 + 10}, 1, 2, 1);
    // A 10 px band can't hold a 14 px label: the lower limit would be 7 and the upper one 3. No
    // position satisfies both, so the mark's own y of 0 is kept.
    EXPECT_DOUBLE_EQ(axisLabelY(top, 0, low, half), 0);
}

// The labels and ratios run in parallel, from the top of the band (0) to its bottom (1).
struct MarksCase {
    AudioDisplayMode mode;
    qreal height;
    QStringList labels;
    std::vector<double> ratios;
};

// Waveform ratios come from turning decibels into amplitude around a centre line at 0.5: -6 dB is
// 10^(-6/20) = 0.5012, so the upper mark lies at (1 - 0.5012) / 2 = 0.2494 and its mirror at
// 0.7506. Spectrogram ratios are linear in frequency, so 15k of 20k lies at 0.25. The heights 200
// and 200.5 pin a limit: exactly 200 still gets the middle set, and anything denser starts above
// it.
TEST(YAxisMarks, LabelsAndRatiosTable) {
    const QString inf = QStringLiteral("-\u221E");
    for (const MarksCase& c : std::initializer_list<MarksCase>{
        MarksCase{AudioDisplayMode::waveform, 100, {"0", "-6", inf, "-6", "0"}, {0, 0.2494, 0.5, 0.7506, 1}},
        MarksCase{AudioDisplayMode::waveform, 200,
                  {"0", "-3", "-6", "-12", inf, "-12", "-6", "-3", "0"},
                  {0, 0.1460, 0.2494, 0.3744, 0.5, 0.6256, 0.7506, 0.8540, 1}},
        MarksCase{AudioDisplayMode::waveform, 200.5,
                  {"0", "-3", "-6", "-9", "-15", inf, "-15", "-9", "-6", "-3", "0"},
                  {0, 0.1460, 0.2494, 0.3226, 0.4111, 0.5, 0.5889, 0.6774, 0.7506, 0.8540, 1}},
        MarksCase{AudioDisplayMode::spectrogram, 100, {"20k", "15k", "10k", "5k", "0"}, {0, 0.25, 0.5, 0.75, 1}},
        MarksCase{AudioDisplayMode::spectrogram, 200,
                  {"20k", "16k", "12k", "8k", "4k", "0"}, {0, 0.2, 0.4, 0.6, 0.8, 1}},
        MarksCase{AudioDisplayMode::spectrogram, 200.5,
                  {"20k", "18k", "16k", "14k", "12k", "10k", "8k", "6k", "4k", "2k", "0"},
                  {0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1}},
        MarksCase{AudioDisplayMode::waveform, 0, {"0", "-6", inf, "-6", "0"}, {0, 0.2494, 0.5, 0.7506, 1}}}) {
        SCOPED_TRACE(testing::Message() << (c.mode == AudioDisplayMode::waveform ? "waveform " : "spectrogram ") << c.height);
        const auto marks = yAxisMarks(c.mode, c.height);
        // Has to stop the test on a mismatch, because the loop indexes the expected lists by the
        // position in marks.
        ASSERT_EQ(marks.size(), std::size_t(c.labels.size()));
        for (std::size_t i = 0; i < marks.size(); ++i) {
            EXPECT_EQ(marks[i].label, c.labels[qsizetype(i)]) << i;
            // The table's ratios are rounded to four decimals, so half a unit of the last one is
            // allowed.
            EXPECT_NEAR(marks[i].yRatio, c.ratios[i], 0.00005) << i;
        }
    }
}

TEST(YAxisMarks, EqualityAndHashCoverBothFields) {
    const YAxisMark a{"-6", 0.25}, b{"-6", 0.25}, c{"-6", 0.75}, d{"-3", 0.25};
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(a, d);
    // Equal marks must hash alike for QSet to work. Unequal ones may collide, so no difference in
    // hashes is demanded.
    EXPECT_EQ(qHash(a), qHash(b));
    // The mirrored halves of a band repeat labels, never a whole mark.
    const auto marks = yAxisMarks(AudioDisplayMode::waveform, 300);
    // Were the label alone compared, the two "-6" marks of one band would merge and the set would
    // come out smaller.
    const QSet<YAxisMark> unique(marks.begin(), marks.end());
    EXPECT_EQ(unique.size(), qsizetype(marks.size()));
}

// The step sets the number of decimals: 0.25 needs two, 0.2 one and 0.005 three. The duration
// decides about hours: a file of 3599 s stays at "59:00", one of 3600 s reaches "1:00:00". A time
// that is negative or not a number reads as the start.
TEST(RulerLabel, FormatsFollowTheStepAndTheLength) {
    struct Case {
        double step, duration, t;
        const char* text;
    };
    for (const Case& c : {Case{1, 75, 75, "1:15"}, Case{0.25, 1, 0.75, "0:00.75"}, Case{0.2, 1, 0.6, "0:00.6"},
                          Case{0.1, 10, 0.3, "0:00.3"}, // 0.3 is not exact in binary: never "0:00.2"
                          Case{0.005, 0.1, 0.035, "0:00.035"}, Case{0.0001, 0.001, 0.0003, "0:00.0003"},
                          Case{30, 600, 90, "1:30"}, Case{60, 3599, 3540, "59:00"}, Case{600, 3600, 3600, "1:00:00"},
                          Case{1, 7322, 7322, "2:02:02"}, Case{0.1, 4000, 3661.3, "1:01:01.3"},
                          Case{1, 59, std::nan(""), "0:00"}, Case{1, 59, -3, "0:00"}}) {
        const RulerFormat format = RulerFormat::forStep(c.step, c.duration);
        EXPECT_EQ(format.label(c.t), QString::fromLatin1(c.text)) << c.t << " by " << c.step << " of " << c.duration;
    }
}

namespace {

// A label read back into seconds: "h:mm:ss.f", "m:ss.f" or "m:ss".
double secondsOf(const QString& label) {
    // Each part shifts the sum up by a factor of 60, so two and three parts work alike:
    // "1:01:01.3" goes 1, 61, 3661.3.
    double total = 0;
    for (const QString& part : label.split(QLatin1Char(':'))) total = total * 60 + part.toDouble();
    return total;
}

} // namespace

TEST(RulerTicks, LabelsAreDistinctInOrderAndApartAtEveryLengthAndZoom) {
    const QFontMetricsF metrics(AudioWorkspaceLayout::labelFont());
    const auto width = [&](const QString& text) { return metrics.horizontalAdvance(text); };
    const qreal digit = width(QStringLiteral("0"));
    // The visible width of a pane, at zoom 1, 2.5 and 20.
    for (const qreal contentWidth : {180.0, 400.0, 1000.0, 8000.0})
        for (const double duration : {0.0004, 0.01, 0.05, 0.3, 1.0, 2.5, 7.0, 59.0, 61.0, 600.0, 3599.0, 3600.0, 7322.5,
                                      86400.0 * 3}) {
            SCOPED_TRACE(testing::Message() << duration << " s over " << contentWidth << " px");
            const std::vector<RulerTick> ticks = rulerTicks(duration, contentWidth, width);
            ASSERT_GE(ticks.size(), 2u) << "a file with a length shows more than its start";
            EXPECT_EQ(ticks.front().seconds, 0);
            EXPECT_LE(ticks.back().seconds, duration * (1 + 1e-9));
            QSet<QString> seen;
            for (std::size_t i = 0; i < ticks.size(); ++i) {
                const RulerTick& tick = ticks[i];
                EXPECT_FALSE(seen.contains(tick.label)) << "repeated " << tick.label.toStdString();
                seen.insert(tick.label);
                // Reading the label back proves that its decimals are enough for the step. The
                // tolerance grows with the time, since a double is coarser at three days than at a
                // millisecond.
                EXPECT_NEAR(secondsOf(tick.label), tick.seconds, 1e-9 + tick.seconds * 1e-12) << tick.label.toStdString();
                // The tick line itself stays at its true place in time; labelX, the centre of the
                // text, is what may be moved to keep the label inside.
                EXPECT_NEAR(tick.x, tick.seconds / duration * contentWidth, 1e-6);
                const qreal half = width(tick.label) / 2;
                EXPECT_GE(tick.labelX - half, 0) << tick.label.toStdString() << " leaves the ruler";
                EXPECT_LE(tick.labelX + half, contentWidth) << tick.label.toStdString() << " leaves the ruler";
                if (i == 0) continue;
                const RulerTick& before = ticks[i - 1];
                EXPECT_GT(tick.seconds, before.seconds);
                // Measured from the right edge of one label to the left edge of the next. It uses
                // labelX because a label pulled in at an end can come closer to its neighbour than
                // the tick lines do.
                const qreal gap = (tick.labelX - half) - (before.labelX + width(before.label) / 2);
                EXPECT_GE(gap, 2) << before.label.toStdString() << " and " << tick.label.toStdString() << " overlap";
                // Not sparse either: neighbours stay within a few label widths of each other (but
                // for a file of a few samples, where the finest step is still wide).
                if (tick.seconds - before.seconds > rulerSteps().front() * 1.5) {
                    // The factor 1.5 above tells a coarser step from the finest one without
                    // relying on an exact comparison of differences between doubles.
                    EXPECT_LE(tick.x - before.x, 4 * width(tick.label) + 4 * digit)
                        << before.label.toStdString() << " to " << tick.label.toStdString();
                }
            }
        }
}

TEST(RulerTicks, AShortFileReadsInFractionsAndZoomMakesTheStepFiner) {
    const QFontMetricsF metrics(AudioWorkspaceLayout::labelFont());
    const auto width = [&](const QString& text) { return metrics.horizontalAdvance(text); };
    const auto labels = [&](double duration, qreal contentWidth) {
        QStringList out;
        for (const RulerTick& tick : rulerTicks(duration, contentWidth, width)) out.append(tick.label);
        return out;
    };
    const QStringList oneSecond = labels(1, 400);
    EXPECT_GE(oneSecond.size(), 4);
    EXPECT_EQ(oneSecond.front(), QStringLiteral("0:00.0"));
    const QStringList zoomed = labels(1, 8000);
    // The content is 20 times as wide, so a step that stayed the same would fail this.
    EXPECT_GT(zoomed.size(), 4 * oneSecond.size());
    EXPECT_TRUE(zoomed.front().startsWith(QStringLiteral("0:00.0")));
    EXPECT_EQ(labels(600, 400).front(), QStringLiteral("0:00")) << "whole seconds for a long file";
    EXPECT_EQ(labels(7322.5, 400).back().count(QLatin1Char(':')), 2) << "hours for a file past an hour";
}

TEST(RulerTicks, NoLengthHasOneTickAtTheStart) {
    const auto width = [](const QString& text) { return 6.0 * text.size(); };
    for (const double duration : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        const std::vector<RulerTick> ticks = rulerTicks(duration, 400, width);
        ASSERT_EQ(ticks.size(), 1u) << duration;
        EXPECT_EQ(ticks[0].label, QStringLiteral("0:00"));
        EXPECT_EQ(ticks[0].x, 0);
        // "0:00" has four characters, so the fake measure makes it 4 * 6 = 24 px wide.
        EXPECT_EQ(ticks[0].labelX, 13); // pulled inside the ruler: half of 24 px and 1 px
    }
    EXPECT_EQ(rulerTicks(5, 0, width).size(), 1u) << "a pane with no width yet";
}
