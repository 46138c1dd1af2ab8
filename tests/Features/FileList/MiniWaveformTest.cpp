/*
 * Checks how the small waveform of a list row is decoded, laid out and painted. A blob of
 * little-endian floats becomes samples, strokes() turns the samples into vertical lines for a
 * given size, and paint() draws those lines into a rectangle in one colour. Decoding and layout
 * are compared as numbers, while painting is read back from images pixel by pixel. The row cell is
 * tested from the raw blob, including its fallback symbol, and the widget from ready samples.
 */
#include "Features/FileList/MiniWaveformView.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vessa;

namespace {

// Packs each value as four little-endian bytes, then adds extraBytes filler bytes that need not
// make up a whole float. blobOf({0.25f}, 2) is 6 bytes long: one sample and a remainder of 2.
QByteArray blobOf(std::initializer_list<float> values, int extraBytes = 0) {
    QByteArray blob;
    for (float v : values) {
        char bytes[4];
        qToLittleEndian(v, bytes);
        blob.append(bytes, 4);
    }
    blob.append(QByteArray(extraBytes, '\x7f'));
    return blob;
}

} // namespace

// A stroke is 0.8 × height × sample long, with the sample raised to at least 0.05. NaN, infinity
// and negative values all get that floor, so a broken sample draws a dot, while a finite value
// above 1 is not cut: 2 gives 160 in a height of 100.
TEST(MiniWaveform, StrokeLengthsFollowTheSampleWithAFloor) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> samples{0, 1, 2, nan, inf, -0.5f, 0.5f};
    const auto lines = MiniWaveformView::strokes({70, 100}, samples);
    // The loop below indexes lengths by the same i, so a wrong count has to stop the test here.
    ASSERT_EQ(lines.size(), samples.size());
    const std::vector<double> lengths{4, 80, 160, 4, 4, 4, 40}; // 0.05 × 0.8, 0.8, unclamped 1.6 …
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_NEAR(lines[i].length(), lengths[i], 1e-9) << i;
        // Strokes grow both ways from the middle of the height, and stroke i stands at i × width /
        // count, here 70 / 7 = 10 apart.
        EXPECT_DOUBLE_EQ(lines[i].center().y(), 50) << i;
        EXPECT_DOUBLE_EQ(lines[i].x1(), 10.0 * double(i)) << i;
        EXPECT_DOUBLE_EQ(lines[i].x2(), lines[i].x1()) << i;
    }
    EXPECT_TRUE(MiniWaveformView::strokes({70, 100}, {}).empty());
}

TEST(MiniWaveform, AHundredValuesInTheInsetCellAreSpacedByPointEightySix) {
    const std::vector<float> samples(100, 0.5f);
    const auto lines = MiniWaveformView::strokes({86, 36}, samples);
    ASSERT_EQ(lines.size(), 100u);
    EXPECT_DOUBLE_EQ(lines[0].x1(), 0);
    EXPECT_NEAR(lines[1].x1() - lines[0].x1(), 0.86, 1e-12);
    // The step is width / count, not width / (count - 1), so the last stroke stands at 85.14, one
    // step short of the right edge.
    EXPECT_NEAR(lines[99].x1(), 86.0 * 99 / 100, 1e-9);
}

TEST(MiniWaveform, BlobsAreLittleEndianFloatsWithTheRemainderDropped) {
    struct Case {
        QByteArray blob;
        std::vector<float> samples;
    };
    std::vector<float> hundred(100);
    for (std::size_t i = 0; i < hundred.size(); ++i) hundred[i] = float(i) / 100;
    QByteArray hundredBlob;
    for (float v : hundred) hundredBlob += blobOf({v});
    // The cases are 0, 3, 6, 8 and 401 bytes long and hold 0, 0, 1, 2 and 100 whole floats. Exact
    // comparison works because decoding only moves bytes and does no arithmetic.
    for (const Case& c : {Case{QByteArray(), {}}, Case{blobOf({}, 3), {}}, Case{blobOf({0.25f}, 2), {0.25f}},
                          Case{blobOf({1.0f, -2.5f}), {1.0f, -2.5f}}, Case{hundredBlob + QByteArray(1, '\x01'), hundred}})
        EXPECT_EQ(MiniWaveformView::samplesFromBlob(c.blob), c.samples) << c.blob.size() << " bytes";
    // The bytes are read as little-endian whatever the machine: 1.0f is 00 00 80 3f.
    EXPECT_EQ(MiniWaveformView::samplesFromBlob(QByteArray::fromHex("0000803f")), std::vector<float>{1.0f});
}

TEST(MiniWaveform, PaintsStrokesInTheGivenRectAndColour) {
    QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image's pixels are read.
        QPainter painter(&image);
        // Two samples share a width of 20, so the strokes stand at x 10 and x 20. The first runs
        // from y 2 to 18; the second gets the floor, 0.05 × 0.8 × 20 = 0.8 px around y 10.
        const std::vector<float> samples{1, 0};
        MiniWaveformView::paint(painter, QRectF(10, 0, 20, 20), samples, Qt::blue);
    }
    EXPECT_GT(image.pixelColor(10, 10).blue(), 100); // the first stroke on the rect's left edge
    EXPECT_GT(image.pixelColor(10, 3).blue(), 100);  // 0.8 of 20: from 2 to 18
    EXPECT_EQ(image.pixelColor(10, 0).alpha(), 0);
    EXPECT_GT(image.pixelColor(20, 10).blue(), 50);  // the floor's dot at x 20
    EXPECT_EQ(image.pixelColor(20, 5).alpha(), 0);
    EXPECT_EQ(image.pixelColor(3, 10).alpha(), 0);   // nothing outside the rect
}

TEST(MiniWaveform, TheRowCellFallsBackToTheSymbolWithoutABlob) {
    const auto render = [](const QByteArray& blob) {
        QImage image(90, 36, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // The wave colour is blue and the symbol colour red, so the colour of a pixel tells which
        // of the two was drawn.
        MiniWaveformView::paintRowCell(painter, QRectF(0, 0, 90, 36), blob, Qt::blue, Qt::red);
        return image;
    };
    const auto count = [](const QImage& image, auto predicate) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) n += predicate(image.pixelColor(x, y)) ? 1 : 0;
        return n;
    };
    const QImage symbol = render(QByteArray());
    EXPECT_GT(count(symbol, [](QColor c) { return c.alpha() > 0 && c.red() > c.blue(); }), 0);
    // 40 % of 255 is 102, so 140 leaves room for rounding but would catch a symbol painted at full
    // strength.
    EXPECT_EQ(count(symbol, [](QColor c) { return c.alpha() > 140; }), 0); // at 40 %
    // One valid sample is enough to leave the symbol out, so no pixel may have any red in it.
    const QImage wave = render(blobOf({1, 1, 1}));
    EXPECT_EQ(count(wave, [](QColor c) { return c.red() > 0; }), 0);
    EXPECT_EQ(count(wave, [](QColor c) { return c.alpha() > 0; }) > 0, true);
    EXPECT_EQ(wave.pixelColor(0, 18).alpha(), 0); // the 2 px inset
    EXPECT_GT(wave.pixelColor(2, 18).alpha(), 0);
}

TEST(MiniWaveform, TheWidgetDrawsItsSamples) {
    MiniWaveformView view({1, 1, 1, 1}, Qt::black);
    // grab() renders at the widget's current size, so the size is set first. Four samples over 90
    // px stand at 0, 22.5, 45 and 67.5, and each stroke runs from 3.6 to 32.4 of the 36 px height.
    view.resize(view.sizeHint());
    EXPECT_EQ(view.size(), QSize(90, 36));
    const QImage image = view.grab().toImage();
    EXPECT_LT(image.pixelColor(45, 18).value(), 100); // the third stroke at 45
    EXPECT_GT(image.pixelColor(33, 18).value(), 150); // nothing between strokes
    EXPECT_GT(image.pixelColor(45, 2).value(), 150);  // nor above 0.9 of the height
}

TEST(MiniWaveform, LooksLikeOneStrokedPathAtTheColoursAlpha) {
    // The reference: every stroke in one path, stroked once with round caps, so overlapping
    // neighbours are not darker where they meet.
    std::vector<float> samples;
    // Every seventh value is scaled by 1.2 and can pass 1, and the first is 0, so both the floor
    // and the unclamped lengths occur in the comparison.
    for (int i = 0; i < 100; ++i) samples.push_back(float(std::fabs(std::sin(i * 0.37))) * (i % 7 == 0 ? 1.2f : 0.9f));
    const QColor colour = QColor::fromRgbF(0.2f, 0.68f, 0.9f, 0.8f);
    const QRectF rect(2, 0, 86, 36);
    QImage reference(90, 36, QImage::Format_ARGB32_Premultiplied);
    reference.fill(Qt::transparent);
    {
        QPainterPath path;
        for (const QLineF& line : MiniWaveformView::strokes(rect.size(), samples)) {
            // strokes() lays out from the origin, so the rectangle's corner has to be added to
            // each point.
            path.moveTo(line.p1() + rect.topLeft());
            path.lineTo(line.p2() + rect.topLeft());
        }
        QPainter painter(&reference);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(colour, MiniWaveformView::lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
        painter.drawPath(path);
    }
    QImage drawn(90, 36, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    {
        QPainter painter(&drawn);
        MiniWaveformView::paint(painter, rect, samples, colour);
    }
    // The largest difference finds a single wrong pixel, while the mean finds a small error spread
    // over the whole picture.
    int worst = 0;
    double total = 0;
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 90; ++x) {
            const int d = std::abs(qAlpha(drawn.pixel(x, y)) - qAlpha(reference.pixel(x, y)));
            worst = std::max(worst, d);
            total += d;
        }
    // Every stroke crosses y 18, the middle. Alpha 0.8 is 204 of 255; laying the colour down twice
    // would give 0.96, about 245, and fail here.
    EXPECT_LE(qAlpha(drawn.pixel(45, 18)), 205) << "the inside is at the colour's alpha, not darker";
    EXPECT_GE(qAlpha(drawn.pixel(45, 18)), 200);
    EXPECT_LE(worst, 64) << "only edge pixels may differ, and by little";
    EXPECT_LT(total / (90 * 36), 5.0) << "on average under 2 % of full alpha";
}
