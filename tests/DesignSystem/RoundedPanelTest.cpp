// Rounded panel backgrounds from kept pixmaps: the pixels are those of the path filled and
// stroked directly, at 1x and 2x, for the banner's and the filter field's looks in both themes;
// a fill is rendered once and reused, and another size, ratio or colour gets its own.
#include "DesignSystem/RoundedPanel.h"
#include "tests/support/ImageDifference.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <gtest/gtest.h>

using namespace vessa;
using vessa::test::largestDifference;

namespace {

// The size is in logical pixels: 100 x 50 at ratio 2 gives a 200 x 100 image, which painters still
// address as 100 x 50. The ground is filled in first so that translucent panels have something to
// blend with.
QImage canvas(QSize size, qreal ratio, const QColor& ground) {
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(ground);
    return image;
}

// How the panels were painted before: the antialiased path itself.
void paintDirectly(QPainter& painter, const QRect& rect, const RoundedPanel::Style& style) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // With an outline the path moves in by half a pixel, so that at 1x a pen of width 1 centred on
    // it covers one whole pixel row instead of two halves. The fill uses the same inset path.
    if (style.outline.isValid())
        shape.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), style.radius, style.radius);
    else
        shape.addRoundedRect(QRectF(rect), style.radius, style.radius);
    painter.fillPath(shape, style.fill);
    if (style.outline.isValid()) {
        painter.setPen(QPen(style.outline, 1));
        painter.drawPath(shape);
    }
    painter.restore();
}

QColor withAlpha(QColor color, float alpha) {
    color.setAlphaF(alpha);
    return color;
}

} // namespace

TEST(RoundedPanel, BlendsThePixelsOfThePathPaintedDirectly) {
    struct Case {
        const char* name;
        QRect rect;
        RoundedPanel::Style style;
        QColor ground;
    };
    const QColor lightWindow(246, 245, 244), darkWindow(36, 36, 36);
    const RoundedPanel::Style banner{10, QColor(255, 204, 0, 38), {}};
    const Case cases[] = {
        {"banner light", QRect(0, 0, 720, 52), banner, lightWindow},
        {"banner dark, two lines", QRect(0, 0, 480, 70), banner, darkWindow},
        {"filter light", QRect(0, 0, 240, 30), {6, withAlpha(Qt::white, 0.7f), withAlpha(QColor(128, 128, 128), 0.18f)}, lightWindow},
        {"filter dark", QRect(0, 0, 236, 31), {6, withAlpha(QColor(45, 45, 45), 0.7f), withAlpha(QColor(160, 160, 160), 0.18f)}, darkWindow},
        {"offset in its parent", QRect(13, 7, 200, 40), banner, lightWindow},
    };
    for (const Case& c : cases)
        for (const qreal ratio : {1.0, 2.0}) {
            // QRect::right() is x + width - 1, so the offset case gives 13 + 200 - 1 + 10 = 222
            // columns. That leaves 9 beyond the panel, where a stray pixel would show up as a
            // difference.
            const QSize size(c.rect.right() + 10, c.rect.bottom() + 10);
            QImage direct = canvas(size, ratio, c.ground), kept = canvas(size, ratio, c.ground);
            {
                // The inner scope ends the painter before the image is compared.
                QPainter painter(&direct);
                paintDirectly(painter, c.rect, c.style);
            }
            {
                QPainter painter(&kept);
                RoundedPanel::paint(painter, c.rect, c.style);
            }
            // No tolerance: a single channel off by one fails the case.
            EXPECT_EQ(largestDifference(direct, kept), 0) << c.name << " @" << ratio;
        }
}

TEST(RoundedPanel, AShapeIsRenderedOnceAndAnotherGetsItsOwn) {
    const RoundedPanel::Style style{10, QColor(255, 204, 0, 38), {}};
    const auto fill = RoundedPanel::fillPixmap;
    const QPixmap first = fill(QSize(300, 40), 1.0, style);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.size(), QSize(300, 40));
    // Copies of a pixmap share their cache key, so equal keys show that the kept one was handed
    // back, not that an equal one was drawn again.
    EXPECT_EQ(fill(QSize(300, 40), 1.0, style).cacheKey(), first.cacheKey());

    // Each of these four differs from the first in one respect: width, ratio, fill alpha, or
    // having an outline.
    const QPixmap wider = fill(QSize(301, 40), 1.0, style);
    const QPixmap sharp = fill(QSize(300, 40), 2.0, style);
    const QPixmap other = fill(QSize(300, 40), 1.0, {10, QColor(255, 204, 0, 60), {}});
    const RoundedPanel::Style framed{10, QColor(255, 204, 0, 38), Qt::black};
    const QPixmap outlined = fill(QSize(300, 40), 1.0, framed); // inset by half a pixel
    for (const QPixmap* p : {&wider, &sharp, &other, &outlined}) EXPECT_NE(p->cacheKey(), first.cacheKey());
    // Whether there is an outline matters, since it insets the fill, but its colour does not:
    // white finds the pixmap made for black.
    EXPECT_EQ(fill(QSize(300, 40), 1.0, {10, QColor(255, 204, 0, 38), Qt::white}).cacheKey(), outlined.cacheKey())
        << "the outline's colour is no part of the fill";
    // Pixmap sizes are in device pixels: 300 x 40 at ratio 2 is 600 x 80.
    EXPECT_EQ(sharp.size(), QSize(600, 80));
    EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
    // A corner stays clear, the middle holds the fill.
    const QImage image = first.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    // Premultiplied by alpha 38, the red 255 becomes 38 and the green 204 becomes 30.
    EXPECT_EQ(image.pixel(150, 20), qPremultiply(QColor(255, 204, 0, 38).rgba()));
    // An empty size gives a null pixmap, not an error.
    EXPECT_TRUE(fill(QSize(0, 40), 1.0, style).isNull());
}
