// On a 2x screen (the whole application scaled by 2): a symbol painted into a 16 × 16 rect fills
// that rect's 32 × 32 device pixels and no more, as its kept sidebar pixmap does, and a symbol's
// pixmap asked for at 2x is 32 device pixels wide.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "DesignSystem/Symbols.h"
#include "Features/Sidebar/SidebarItemDelegate.h"
#include "tests/support/ImageDifference.h"

using namespace vessa;
using vessa::test::paintedBox;

TEST(SidebarPaintAt2x, SymbolsKeepTheirSizeOnAScaledScreen) {
    ASSERT_EQ(qApp->devicePixelRatio(), 2.0) << "run with the application scaled by 2";
    const QRgb ground = qRgb(40, 40, 40);
    for (const QString symbol : {"folder", "star", "plus", "magnifyingglass", "tag"}) {
        QImage direct(QSize(48, 48) * 2, QImage::Format_ARGB32_Premultiplied);
        direct.setDevicePixelRatio(2);
        direct.fill(ground);
        QImage kept = direct;
        const QRect rect(8, 8, 16, 16);
        {
            QPainter painter(&direct);
            Symbols::icon(symbol).paint(&painter, rect);
        }
        {
            QPainter painter(&kept);
            SidebarItemDelegate::paintSymbol(&painter, symbol, rect);
        }
        const QRect box = paintedBox(direct, ground);
        ASSERT_FALSE(box.isEmpty()) << symbol.toStdString();
        EXPECT_TRUE(QRect(16, 16, 32, 32).contains(box)) << symbol.toStdString() << " drew over " << box.x() << ","
                                                         << box.y() << " " << box.width() << "x" << box.height();
        EXPECT_GE(box.width(), 20) << symbol.toStdString() << " is drawn at its size, not half of it";
        EXPECT_EQ(kept, direct) << symbol.toStdString();
        EXPECT_EQ(Symbols::icon(symbol).pixmap(QSize(16, 16), 2.0).size(), QSize(32, 32)) << symbol.toStdString();
    }
}
