// Painting kept off the raster engine's thread hand-offs: the bands cover an area exactly and
// stay under the size that the engine would split, a banded fill or pixmap gives the pixels of a
// plain one, and a scroll bar drawn from the cached images looks as the base style draws it in
// every state (a slider that moved, a disabled bar, another palette).
#include "DesignSystem/CachedScrollBarStyle.h"
#include "DesignSystem/SerialPaint.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QStyleFactory>

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/ImageDifference.h"

using namespace vessa;
using vessa::test::largestDifference;

namespace {


QImage canvas(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(30, 90, 160));
    return image;
}

} // namespace

TEST(SerialPaint, BandsCoverTheAreaInRowsOfFewScanLines) {
    struct Case {
        QRect area;
        qreal ratio;
        int bands;
    };
    const int step = SerialPaint::kBandDevicePixels;
    for (const Case& c : {
             Case{QRect(0, 0, 10, 20), 1.0, 1},                                // fits in one
             Case{QRect(5, 7, 1, 800), 1.0, (800 + step - 1) / step},          // a divider
             Case{QRect(3, 0, 950, 14), 1.0, 1},                               // a horizontal bar
             Case{QRect(0, 0, 950, 568), 1.0, (568 + step - 1) / step},        // the list's veil
             Case{QRect(0, 2, 14, 552), 2.0, (552 + step / 2 - 1) / (step / 2)}, // half as tall at 2x
             Case{QRect(0, 0, 14, step + 1), 1.0, 2},                          // one row over
         }) {
        const QList<QRect> bands = SerialPaint::bands(c.area, c.ratio);
        ASSERT_EQ(bands.size(), c.bands) << c.area.width() << "x" << c.area.height() << " @" << c.ratio;
        QRegion covered;
        int total = 0;
        for (const QRect& band : bands) {
            EXPECT_TRUE(c.area.contains(band));
            EXPECT_LE(band.height() * c.ratio, step);
            EXPECT_EQ(band.width(), c.area.width());
            total += band.width() * band.height();
            covered += band;
        }
        EXPECT_EQ(covered, QRegion(c.area)); // no gap
        EXPECT_EQ(total, c.area.width() * c.area.height()); // no overlap
    }
}

TEST(SerialPaint, BandedFillAndPixmapGiveThePlainPixels) {
    const QSize size(120, 300);
    const QRect area(7, 3, 90, 290);
    const QColor translucent(128, 128, 128, 51);
    QImage plain = canvas(size), banded = canvas(size);
    {
        QPainter p(&plain);
        p.fillRect(area, translucent);
    }
    {
        QPainter p(&banded);
        SerialPaint::fillRect(p, area, translucent);
    }
    EXPECT_EQ(plain, banded);

    for (const qreal ratio : {1.0, 2.0}) {
        QPixmap picture(QSize(60, 250) * ratio);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        {
            QPainter p(&picture);
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(QColor(250, 200, 10, 160));
            p.drawEllipse(QRectF(2, 2, 56, 246));
        }
        QImage plainImage = canvas(size * ratio), bandedImage = canvas(size * ratio);
        plainImage.setDevicePixelRatio(ratio);
        bandedImage.setDevicePixelRatio(ratio);
        {
            QPainter p(&plainImage);
            p.drawPixmap(QPoint(11, 9), picture);
        }
        {
            QPainter p(&bandedImage);
            SerialPaint::drawPixmap(p, QPoint(11, 9), picture);
        }
        EXPECT_EQ(largestDifference(plainImage, bandedImage), 0) << "at " << ratio << "x";
    }
}

TEST(CachedScrollBarStyle, DrawsTheBarAsItsBaseStyleDoesInEveryState) {
    std::unique_ptr<QStyle> base(QStyleFactory::create(QStringLiteral("Fusion")));
    ASSERT_TRUE(base);
    for (const Qt::Orientation orientation : {Qt::Vertical, Qt::Horizontal}) {
        QScrollBar direct(orientation), cached(orientation);
        direct.setStyle(base.get());
        cached.setStyle(CachedScrollBarStyle::shared());
        const QSize size = orientation == Qt::Vertical ? QSize(14, 552) : QSize(936, 14);
        for (QScrollBar* bar : {&direct, &cached}) {
            bar->resize(size);
            bar->setRange(0, 2000);
            bar->setPageStep(500);
        }
        const auto same = [&](const char* what) {
            EXPECT_LE(largestDifference(direct.grab().toImage(), cached.grab().toImage()), 1)
                << what << (orientation == Qt::Vertical ? " (vertical)" : " (horizontal)");
        };
        same("at the start");
        // Drawn twice: the second paint is copied from the images the first one made.
        same("from the cache");
        for (QScrollBar* bar : {&direct, &cached}) bar->setValue(1300);
        same("with the slider moved");
        for (QScrollBar* bar : {&direct, &cached}) bar->setPageStep(80);
        same("with a shorter slider");
        for (QScrollBar* bar : {&direct, &cached}) bar->setEnabled(false);
        same("disabled");
        QPalette dark = direct.palette();
        dark.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
        dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
        dark.setColor(QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
        for (QScrollBar* bar : {&direct, &cached}) {
            bar->setEnabled(true);
            bar->setPalette(dark);
        }
        same("in another palette");
    }
}
