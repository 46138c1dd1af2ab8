// The painted shadow: where it reaches, that a long panel's shadow (drawn from a short cached
// image with its middle stretched) matches a directly blurred one at the corners and is even
// along the straight edges, and that the offset moves it.
#include "DesignSystem/PaintedShadow.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace vessa;

namespace {

constexpr int kPad = 30;

// The shadow alone of a w x h panel at (kPad, kPad), on a transparent image.
QImage shadowOf(int w, int h, const ShadowStyle& style, qreal corner = 10) {
    QImage image(w + 2 * kPad, h + 2 * kPad, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    PaintedShadow(style).paint(painter, QRectF(kPad, kPad, w, h), corner);
    return image;
}

int alphaAt(const QImage& image, int x, int y) { return qAlpha(image.pixel(x, y)); }

const ShadowStyle kStyle{QColor(0, 0, 0, 200), 10, QPointF(0, 0)};

} // namespace

TEST(PaintedShadow, ReachesBlurRadiusAroundTheShapeAndNoFurther) {
    const QImage image = shadowOf(100, 40, kStyle);
    const int midY = kPad + 20;
    EXPECT_GT(alphaAt(image, kPad + 50, midY), 150) << "under the panel the shadow is dense";
    EXPECT_GT(alphaAt(image, kPad - 3, midY), 0) << "it spills past the edge";
    EXPECT_LT(alphaAt(image, kPad - 3, midY), alphaAt(image, kPad + 2, midY)) << "and fades outwards";
    EXPECT_EQ(alphaAt(image, kPad - 12, midY), 0) << "nothing beyond the blur";
    EXPECT_EQ(alphaAt(image, kPad + 50, kPad + 40 + 12), 0);
    // Left and right, top and bottom are mirror images.
    EXPECT_EQ(alphaAt(image, kPad - 4, midY), alphaAt(image, kPad + 100 + 3, midY));
    EXPECT_EQ(alphaAt(image, kPad + 50, kPad - 4), alphaAt(image, kPad + 50, kPad + 40 + 3));
}

TEST(PaintedShadow, ALongPanelMatchesADirectBlurAtItsCornersAndIsEvenAlongItsEdges) {
    // 2 x corner + 4 x blur + 1 = 61: the longest side still blurred whole.
    const int whole = 61;
    const QImage direct = shadowOf(whole, whole, kStyle);
    const QImage stretched = shadowOf(400, 300, kStyle);
    const int half = whole / 2 + kPad;
    for (int y = 0; y < half; ++y)
        for (int x = 0; x < half; ++x) {
            ASSERT_EQ(stretched.pixel(x, y), direct.pixel(x, y)) << "top left corner at " << x << "," << y;
            const int right = direct.width() - 1 - x;
            const int bottom = direct.height() - 1 - y;
            ASSERT_EQ(stretched.pixel(stretched.width() - 1 - x, stretched.height() - 1 - y), direct.pixel(right, bottom))
                << "bottom right corner at " << x << "," << y;
        }
    // Every column of the straight top edge carries the same profile.
    for (int y = 0; y < kPad + 15; ++y)
        for (int x = half; x < stretched.width() - half; x += 17)
            ASSERT_EQ(stretched.pixel(x, y), stretched.pixel(stretched.width() / 2, y)) << x << "," << y;
}

TEST(PaintedShadow, TheOffsetMovesTheShadowAndTheReachCoversIt) {
    const ShadowStyle down{QColor(0, 0, 0, 200), 10, QPointF(0, 4)};
    const QImage still = shadowOf(100, 40, kStyle);
    const QImage moved = shadowOf(100, 40, down);
    for (int y = 0; y + 4 < still.height(); ++y) ASSERT_EQ(moved.pixel(70, y + 4), still.pixel(70, y)) << y;
    EXPECT_EQ(PaintedShadow(down).reach(), 14);
    EXPECT_EQ(PaintedShadow(kStyle).reach(), 10);
    EXPECT_TRUE(shadowOf(100, 40, {QColor(0, 0, 0, 0), 10, {}}).pixel(kPad + 50, kPad + 20) == 0u)
        << "a transparent colour draws nothing";
}
