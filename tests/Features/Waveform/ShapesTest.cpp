#include "Features/Waveform/PlayheadCursorView.h"
#include "Features/Waveform/SpectrogramImage.h"
#include "Features/Waveform/WaveformShape.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vessa;

TEST(WaveformShape, NoPeaksGiveAnEmptyPath) {
    EXPECT_TRUE(WaveformShape().bars({100, 50}).empty());
    EXPECT_TRUE(WaveformShape().path({100, 50}).isEmpty());
}

TEST(WaveformShape, OnePeakIsOneBarAsWideAsTheLaneLessHalfAPoint) {
    const auto bars = WaveformShape({0.3f}).bars({200, 40});
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_DOUBLE_EQ(bars[0].width(), 199.5);
    EXPECT_EQ(bars[0].topLeft(), QPointF(0, 0)); // its own maximum: full height
    EXPECT_DOUBLE_EQ(bars[0].height(), 40);
}

TEST(WaveformShape, SilentOrNonFinitePeaksDrawOnePointBarsOnTheCentre) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const std::vector<float>& peaks : {std::vector<float>{0, 0, 0, 0}, std::vector<float>{nan, inf, -inf, 0}}) {
        const auto bars = WaveformShape(peaks).bars({40, 30});
        ASSERT_EQ(bars.size(), 4u);
        for (std::size_t i = 0; i < bars.size(); ++i) {
            EXPECT_DOUBLE_EQ(bars[i].height(), 1);
            EXPECT_DOUBLE_EQ(bars[i].top(), 15);
            EXPECT_DOUBLE_EQ(bars[i].left(), 10.0 * double(i));
            EXPECT_DOUBLE_EQ(bars[i].width(), 9.5);
        }
    }
}

TEST(WaveformShape, MorePeaksThanPointsOverlapAtOnePoint) {
    const auto bars = WaveformShape(std::vector<float>(2000, 0.5f)).bars({1000, 10});
    ASSERT_EQ(bars.size(), 2000u);
    EXPECT_DOUBLE_EQ(bars[1].left(), 0.5);
    for (const QRectF& bar : bars) ASSERT_DOUBLE_EQ(bar.width(), 1);
}

TEST(WaveformShape, HeightsAreRelativeToTheLanesOwnMaximum) {
    // 1e30 is the maximum: the 0.5e30 bar spans half the height, centred; NaN counts as silence.
    const auto bars = WaveformShape({1e30f, 0.5e30f, std::numeric_limits<float>::quiet_NaN()}).bars({30, 100});
    ASSERT_EQ(bars.size(), 3u);
    EXPECT_EQ(bars[0], QRectF(0, 0, 9.5, 100));
    EXPECT_EQ(bars[1], QRectF(10, 25, 9.5, 50));
    EXPECT_EQ(bars[2], QRectF(20, 50, 9.5, 1));
    // A lane of one value is drawn at full height whatever the value.
    EXPECT_DOUBLE_EQ(WaveformShape({0.01f, 0.01f}).bars({10, 80})[1].height(), 80);
}

TEST(WaveformShape, AStripGivesOnlyTheBarsItMeets) {
    const WaveformShape shape(std::vector<float>(500, 1.0f));
    const QSizeF lane(20000, 50); // step 40, bars 39.5 wide
    const auto strip = shape.bars(lane, 1000, 1100);
    ASSERT_EQ(strip.size(), 3u); // bars 25, 26 and 27 (which starts at 1080)
    EXPECT_DOUBLE_EQ(strip.front().left(), 1000);
    EXPECT_DOUBLE_EQ(strip.back().left(), 1080);
    // A strip that starts inside a bar includes that bar.
    EXPECT_DOUBLE_EQ(shape.bars(lane, 1039, 1039.2).front().left(), 1000);
    const QRectF all = shape.path(lane).boundingRect();
    EXPECT_DOUBLE_EQ(all.width(), 19999.5);
    EXPECT_EQ(shape.path(lane, QRectF(1000, 0, 100, 50)).boundingRect(), QRectF(1000, 0, 119.5, 50));
}

// The lane's path is filled to the very pixels of its bars added one after another from the left,
// for bars apart, touching and overlapping, at whole and fractional offsets and at two pixel ratios.
TEST(WaveformShape, ThePathFillsTheSamePixelsAsItsBarsInOrder) {
    std::vector<float> peaks;
    for (int i = 0; i < 2000; ++i) peaks.push_back(float(0.5 + 0.5 * std::sin(i * 0.37)));
    for (const int count : {7, 300, 1000})
        for (const QSizeF lane : {QSizeF(1000, 12), QSizeF(777.3, 7.5)})
            for (const qreal ratio : {1.0, 2.0})
                for (const QPointF origin : {QPointF(0, 0), QPointF(0.25, 3.5)}) {
                    const WaveformShape shape(std::vector<float>(peaks.begin(), peaks.begin() + count));
                    QPainterPath inOrder;
                    for (const QRectF& bar : shape.bars(lane)) inOrder.addRoundedRect(bar, 1, 1);
                    auto fill = [&](const QPainterPath& path) {
                        QImage image((QSizeF(1010, 24) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
                        image.setDevicePixelRatio(ratio);
                        image.fill(Qt::white);
                        QPainter painter(&image);
                        painter.setRenderHint(QPainter::Antialiasing);
                        painter.fillPath(path.translated(origin), QColor(40, 120, 200, 200));
                        return image;
                    };
                    EXPECT_EQ(fill(shape.path(lane)), fill(inOrder))
                        << count << " bars on " << lane.width() << " x " << lane.height() << " at ratio " << ratio;
                }
}

TEST(PlayheadCursor, IsTenPixelsWideAndIgnoresTheMouse) {
    PlayheadCursorView view;
    EXPECT_EQ(view.width(), 10);
    EXPECT_TRUE(view.testAttribute(Qt::WA_TransparentForMouseEvents));
    view.place(100, 20, 80);
    EXPECT_EQ(view.geometry(), QRect(95, 17, 10, 83)); // raised 3 px over the lanes' top
}

TEST(PlayheadCursor, PaintsARedTriangleAndALine) {
    PlayheadCursorView view;
    view.resize(10, 60);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const auto isRed = [&](int x, int y) {
        const QColor c = image.pixelColor(x, y);
        return c.red() > 200 && c.green() < 60 && c.blue() < 60 && c.alpha() > 200;
    };
    EXPECT_TRUE(isRed(1, 0));  // the triangle's wide top
    EXPECT_TRUE(isRed(8, 0));
    EXPECT_TRUE(isRed(5, 4));
    EXPECT_FALSE(isRed(0, 8)); // its sides narrow downwards
    EXPECT_TRUE(isRed(5, 30)); // the line
    EXPECT_TRUE(isRed(5, 59));
    EXPECT_FALSE(isRed(3, 30));
    EXPECT_FALSE(isRed(7, 30));
}

TEST(WaveformShape, SpectrogramMasksBecomeTintedCoverage) {
    SpectrogramMask mask;
    mask.columns = 2;
    mask.bytes.assign(2 * 1024, 255);
    mask.bytes[0] = 0;            // row 0 (the top, bin 1023), column 0: fully painted
    mask.bytes[1023 * 2 + 1] = 128; // the bottom row, column 1: half
    const QImage image = spectrogramImage(mask, QColor(200, 0, 200, 255));
    ASSERT_EQ(image.size(), QSize(2, 1024));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(200, 0, 200, 255));
    EXPECT_EQ(image.pixelColor(1, 0).alpha(), 0);
    EXPECT_NEAR(image.pixelColor(1, 1023).alpha(), 127, 1);
    EXPECT_TRUE(spectrogramImage(SpectrogramMask{}, Qt::red).isNull());
    mask.bytes.pop_back(); // a plane that does not match its columns is refused
    EXPECT_TRUE(spectrogramImage(mask, Qt::red).isNull());
}
