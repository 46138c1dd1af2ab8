#include "Features/Waveform/WorkspaceGeometry.h"

#include <QSet>

#include <gtest/gtest.h>

#include <cmath>

using namespace vessa;

struct GeometryCase {
    QSizeF offered;
    int channels;
    qreal zoom;
    qreal contentWidth, bodyHeight, bandHeight;
    int bands, ticks;
};

TEST(WorkspaceGeometry, SizesTable) {
    for (const GeometryCase& c : {GeometryCase{{20, 300}, 1, 1, 0, 276, 276, 1, 8},       // narrower than the axis
                                  GeometryCase{{432, 10}, 2, 1, 400, 0, 0, 2, 8},         // lower than the ruler
                                  GeometryCase{{432, 224}, 0, 1, 400, 200, 200, 1, 8},    // no channels: one band
                                  GeometryCase{{432, 224}, 1, 1, 400, 200, 200, 1, 8},
                                  GeometryCase{{432, 224}, 2, 1, 400, 200, 99, 2, 8},     // one 2 px gap
                                  GeometryCase{{432, 224}, 2, 2.5, 1000, 200, 99, 2, 20},
                                  GeometryCase{{432, 224}, 2, 20, 8000, 200, 99, 2, 160},
                                  GeometryCase{{432, 224}, 2, 35, 8000, 200, 99, 2, 160}, // clamped to 20
                                  GeometryCase{{432, 224}, 2, 0.2, 400, 200, 99, 2, 8},   // clamped to 1
                                  GeometryCase{{432, 224}, 2, 1.99, 796, 200, 99, 2, 15}}) {
        SCOPED_TRACE(testing::Message() << c.offered.width() << "x" << c.offered.height() << " zoom " << c.zoom);
        const auto g = WorkspaceGeometry::make(c.offered, c.channels, 2, c.zoom);
        EXPECT_DOUBLE_EQ(g.contentWidth, c.contentWidth);
        EXPECT_DOUBLE_EQ(g.bodyHeight, c.bodyHeight);
        EXPECT_DOUBLE_EQ(g.bandHeight, c.bandHeight);
        EXPECT_EQ(g.bandCount, c.bands);
        EXPECT_EQ(g.tickCount, c.ticks);
        EXPECT_DOUBLE_EQ(g.tickX(0), 0);
        EXPECT_DOUBLE_EQ(g.tickX(g.tickCount - 1), g.contentWidth);
    }
}

TEST(WorkspaceGeometry, BandsAndTheSeparatorInTheMiddleOfTheGap) {
    const auto stereo = WorkspaceGeometry::make({432, 224}, 2, 2, 1);
    EXPECT_DOUBLE_EQ(stereo.bandTop(0), 0);
    EXPECT_DOUBLE_EQ(stereo.bandTop(1), 101);
    EXPECT_DOUBLE_EQ(stereo.separatorY(0), 100);
    const auto eight = WorkspaceGeometry::make({432, 24 + 8 * 50 + 7 * 2}, 8, 2, 1);
    EXPECT_DOUBLE_EQ(eight.bandHeight, 50);
    EXPECT_DOUBLE_EQ(eight.bandTop(7), 7 * 52);
}

TEST(WorkspaceGeometry, TickTimesAndEndLabelPlacement) {
    const auto g = WorkspaceGeometry::make({432, 224}, 1, 2, 1); // 8 ticks over 400 px
    EXPECT_DOUBLE_EQ(g.tickTime(0, 7), 0);
    EXPECT_DOUBLE_EQ(g.tickTime(1, 7), 1);
    EXPECT_DOUBLE_EQ(g.tickTime(7, 7), 7);
    EXPECT_DOUBLE_EQ(g.tickTime(5, 0), 0);
    EXPECT_DOUBLE_EQ(g.tickTime(5, std::nan("")), 0);
    EXPECT_DOUBLE_EQ(g.rulerLabelX(0), 14);
    EXPECT_DOUBLE_EQ(g.rulerLabelX(g.tickX(3)), g.tickX(3));
    EXPECT_DOUBLE_EQ(g.rulerLabelX(400), 386);
    EXPECT_DOUBLE_EQ(g.rulerLabelX(399.2), 385.2);
}

TEST(WorkspaceGeometry, BandEdgeAxisLabelsMoveAwayFromTheirNeighbours) {
    const auto g = WorkspaceGeometry::make({432, 224}, 2, 2, 1); // bands of 99 at 0 and 101
    const YAxisMark top{"0", 0}, bottom{"0", 1}, middle{"-\u221E", 0.5};
    EXPECT_DOUBLE_EQ(axisLabelY(top, 0, g), 0);        // first band's top stays
    EXPECT_DOUBLE_EQ(axisLabelY(top, 1, g), 105);      // 101 + 4
    EXPECT_DOUBLE_EQ(axisLabelY(bottom, 0, g), 95);    // 99 - 4
    EXPECT_DOUBLE_EQ(axisLabelY(bottom, 1, g), 200);   // last band's bottom stays
    EXPECT_DOUBLE_EQ(axisLabelY(middle, 1, g), 150.5);
}

struct MarksCase {
    AudioDisplayMode mode;
    qreal height;
    QStringList labels;
    std::vector<double> ratios;
};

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
        ASSERT_EQ(marks.size(), std::size_t(c.labels.size()));
        for (std::size_t i = 0; i < marks.size(); ++i) {
            EXPECT_EQ(marks[i].label, c.labels[qsizetype(i)]) << i;
            EXPECT_NEAR(marks[i].yRatio, c.ratios[i], 0.00005) << i;
        }
    }
}

TEST(YAxisMarks, EqualityAndHashCoverBothFields) {
    const YAxisMark a{"-6", 0.25}, b{"-6", 0.25}, c{"-6", 0.75}, d{"-3", 0.25};
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(a, d);
    EXPECT_EQ(qHash(a), qHash(b));
    // The mirrored halves of a band repeat labels, never a whole mark.
    const auto marks = yAxisMarks(AudioDisplayMode::waveform, 300);
    const QSet<YAxisMark> unique(marks.begin(), marks.end());
    EXPECT_EQ(unique.size(), qsizetype(marks.size()));
}

TEST(RulerLabel, MinutesSecondsAndTenthsAboveZoomTwo) {
    struct Case {
        double t;
        qreal zoom;
        const char* text;
    };
    for (const Case& c : {Case{75.5, 2, "1:15"}, Case{75.5, 2.5, "1:15.5"}, Case{75.5, 1, "1:15"},
                          Case{0, 1, "0:00"}, Case{0, 20, "0:00.0"}, Case{59.99, 4, "0:59.9"},
                          Case{3600, 1, "60:00"}, Case{1.3, 2.01, "0:01.3"},
                          Case{std::nan(""), 1, "0:00"}})
        EXPECT_EQ(rulerLabel(c.t, c.zoom), QString::fromLatin1(c.text)) << c.t << " at " << c.zoom;
}

TEST(RulerLabel, NoDurationReadsZeroOnEveryTick) {
    const auto g = WorkspaceGeometry::make({432, 224}, 1, 2, 4);
    for (int i = 0; i < g.tickCount; ++i) EXPECT_EQ(rulerLabel(g.tickTime(i, 0), 1), "0:00");
}
