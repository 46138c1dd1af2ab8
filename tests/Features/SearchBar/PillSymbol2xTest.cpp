// On a 2x screen (the whole application scaled by 2): a pill's or menu row's symbol painted into
// a 13 x 13 box covers that box's device pixels and stays centred in it, at its full size.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "DesignSystem/PillPainter.h"
#include "tests/support/ImageDifference.h"

using namespace vessa;
using vessa::test::paintedBox;

TEST(PillSymbolAt2x, ASymbolStaysInItsBoxOnAScaledScreen) {
    ASSERT_EQ(qApp->devicePixelRatio(), 2.0) << "run with the application scaled by 2";
    const QRgb ground = qRgb(250, 250, 250);
    for (const QString symbol : {"folder", "waveform", "timer", "document"}) {
        QImage image(QSize(40, 40) * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(ground);
        const QRectF box(10, 10, 13, 13);
        {
            QPainter painter(&image);
            paintSymbol(painter, box, symbol, Qt::black);
        }
        const QRect drawn = paintedBox(image, ground);
        ASSERT_FALSE(drawn.isEmpty()) << symbol.toStdString();
        const QRect device(20, 20, 26, 26);
        EXPECT_TRUE(device.contains(drawn)) << symbol.toStdString() << " drew over " << drawn.x() << "," << drawn.y()
                                            << " " << drawn.width() << "x" << drawn.height();
        EXPECT_GE(drawn.width(), 16) << symbol.toStdString() << " is drawn at its size, not a fraction of it";
    }
}
