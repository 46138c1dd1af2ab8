// The search row's magnifier and the backup banner's warning sign are painted where a label
// showing the symbol stood: the pixels must be the label's, in both themes, at the application's
// pixel ratio (this file runs in the 1x and in the 2x binary).
#include "DesignSystem/Symbols.h"
#include "DesignSystem/PillPainter.h"
#include "tests/support/ImageDifference.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmapCache>
#include <gtest/gtest.h>

namespace vessa::test {
namespace {

QPalette darkTheme() {
    QPalette p(QColor(53, 53, 53), QColor(45, 45, 45));
    p.setColor(QPalette::WindowText, QColor(230, 230, 230));
    return p;
}

TEST(LabelSymbol, PaintsTheLabelsPixelsInBothThemes) {
    const qreal ratio = qApp->devicePixelRatio();
    const QPalette previous = QApplication::palette();
    struct Case {
        const char* symbol;
        int side;
        QSize box; // the label's rect: wider and taller than the symbol, as in a row
    };
    const Case cases[] = {{"magnifyingglass", 18, {30, 40}}, {"exclamationmark.triangle.fill", 16, {16, 33}}};
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? darkTheme() : previous);
        for (const Case& c : cases) {
            QPixmapCache::clear();
            const QString name = QString::fromLatin1(c.symbol);
            const QRgb ground = QApplication::palette().color(QPalette::Window).rgb();
            QImage expected(c.box * ratio, QImage::Format_ARGB32_Premultiplied);
            expected.setDevicePixelRatio(ratio);
            expected.fill(ground);
            QLabel label;
            Symbols::showOn(&label, name, c.side);
            label.resize(c.box);
            label.render(&expected, QPoint(), QRegion(), QWidget::RenderFlags());
            for (int pass = 0; pass < 2; ++pass) { // made, then from the kept image
                QImage painted(expected.size(), expected.format());
                painted.setDevicePixelRatio(ratio);
                painted.fill(ground);
                {
                    QPainter painter(&painted);
                    paintLabelSymbol(painter, QRect(QPoint(), c.box), name, c.side, label.palette());
                }
                const char* theme = dark ? "dark" : "light";
                EXPECT_EQ(largestDifference(expected, painted), 0) << c.symbol << ", " << theme << ", pass " << pass;
                EXPECT_FALSE(paintedBox(painted, ground).isEmpty()) << c.symbol << ", " << theme;
            }
        }
    }
    QApplication::setPalette(previous);
}

} // namespace
} // namespace vessa::test
