/*
 * Checks that symbol names give icons that draw, that colours convert to and from hex text, and
 * that icons take the text colour of the palette in force. The tint tests change the application's
 * palette, which the whole process shares, so they run in the SymbolTint fixture, which puts the
 * old one back. They judge by pixels: an icon or a widget is drawn into an image, and solidNear
 * counts how many opaque pixels have the expected colour.
 */
#include "DesignSystem/AppColor.h"
#include "DesignSystem/AppCorner.h"
#include "DesignSystem/Symbols.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace vessa;

TEST(Symbols, EverySymbolHasAnIconThatDraws) {
    for (const QString& name : Symbols::names()) {
        const QIcon icon = Symbols::icon(name);
        ASSERT_FALSE(icon.isNull()) << name.toStdString();
        EXPECT_FALSE(icon.pixmap(16, 16).isNull()) << name.toStdString();
        const QString theme = Symbols::themeName(name);
        // A name starting with a colon is a Qt resource path, which the icon theme knows nothing
        // about. Other names must exist in the theme.
        if (!theme.startsWith(QLatin1Char(':'))) {
            EXPECT_TRUE(QIcon::hasThemeIcon(theme)) << theme.toStdString();
        }
    }
}

TEST(Symbols, UnknownSymbolFallsBackWithAWarning) {
    // The capture has to start before the lookup, since the warning is printed during it. The
    // exact comparison below also fails if the warning comes twice.
    testing::internal::CaptureStdout();
    const QIcon icon = Symbols::icon("no.such.symbol");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(icon.isNull());
    EXPECT_EQ(out, "⚠️ No icon for the symbol no.such.symbol\n");
}

TEST(Symbols, DesignColoursAndTagColoursFromHex) {
    EXPECT_FLOAT_EQ(AppColor::waveColor().alphaF(), 0.8f);
    EXPECT_EQ(AppColor::spectrogramColor().red(), 204);
    EXPECT_EQ(AppColor::spectrogramColor().green(), 0);
    EXPECT_EQ(AppCorner::large, 10);
    // The blanks around the text are ignored and the alpha comes last, unlike the #AARRGGBB form
    // that QColor reads itself. Going back to text drops the alpha, and an invalid colour gives no
    // text at all.
    const QColor tag = colorFromHex(u" #D94C4C80 ");
    EXPECT_EQ(tag.red(), 0xD9);
    EXPECT_EQ(tag.alpha(), 0x80);
    EXPECT_EQ(toHexString(tag), QStringLiteral("#D94C4C"));
    EXPECT_EQ(toHexString(QColor()), std::nullopt);
}

namespace {

// Restores the application's palette after a test that changes it.
class SymbolTint : public testing::Test {
protected:
    // The saved palette is read when the fixture is constructed, which is before the test body can
    // change it.
    void TearDown() override { QApplication::setPalette(saved_); }

    static QPalette themed(QColor window, QColor text, QColor disabled, QColor highlighted) {
        QPalette p(text, window);
        p.setColor(QPalette::WindowText, text);
        // Must follow the line above: setColor without a group sets the role for all groups and
        // would overwrite the disabled colour.
        p.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
        p.setColor(QPalette::HighlightedText, highlighted);
        return p;
    }
    static QPalette dark() { return themed(QColor(0x35, 0x35, 0x35), QColor(0xe6, 0xe6, 0xe6), QColor(0x80, 0x80, 0x80), Qt::white); }
    static QPalette light() { return themed(QColor(0xef, 0xef, 0xef), QColor(0x10, 0x10, 0x10), QColor(0xbe, 0xbe, 0xbe), Qt::white); }

    // How many of the image's solid pixels (alpha 255) are within 6 of `colour` in every
    // channel, and how many solid pixels there are.
    static std::pair<int, int> solidNear(const QImage& picture, const QColor& colour, QRect area = {}) {
        const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
        // No area means the whole image. The loops below include bottom() and right(), because
        // QRect counts those as its last row and column.
        if (area.isNull()) area = image.rect();
        int near = 0, solid = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QRgb c = image.pixel(x, y);
                // Half-transparent edge pixels are left out, as their colour suffers from
                // rounding. In a grab of a whole widget the background is opaque too, so there
                // only the first number of the pair is of use.
                if (qAlpha(c) != 255) continue;
                ++solid;
                if (std::abs(qRed(c) - colour.red()) <= 6 && std::abs(qGreen(c) - colour.green()) <= 6 &&
                    std::abs(qBlue(c) - colour.blue()) <= 6)
                    ++near;
            }
        return {near, solid};
    }

    QPalette saved_ = QApplication::palette();
};

} // namespace

TEST_F(SymbolTint, AnIconTakesTheTextColourOfTheApplicationsPaletteForItsMode) {
    struct Case {
        QIcon::Mode mode;
        QPalette::ColorGroup group;
        QPalette::ColorRole role;
    };
    // A theme icon and one of ours, both drawn in a dark ink of their own.
    for (const char* symbol : {"play.fill", "tag"}) {
        ASSERT_TRUE(Symbols::isSymbolic(QString::fromLatin1(symbol)));
        for (const QPalette& palette : {dark(), light()})
            for (const Case& c : {Case{QIcon::Normal, QPalette::Active, QPalette::WindowText},
                                  Case{QIcon::Disabled, QPalette::Disabled, QPalette::WindowText},
                                  Case{QIcon::Selected, QPalette::Active, QPalette::HighlightedText}}) {
                // Set before the pixmap is asked for, because the tint is chosen from the palette
                // at that moment.
                QApplication::setPalette(palette);
                const QColor expected = palette.color(c.group, c.role);
                const QImage image = Symbols::icon(QString::fromLatin1(symbol)).pixmap(QSize(32, 32), c.mode).toImage();
                const auto [near, solid] = solidNear(image, expected);
                // Without this an empty picture would pass the next check with 0 equal to 0.
                EXPECT_GT(solid, 20) << symbol;
                EXPECT_EQ(near, solid) << symbol << " in mode " << int(c.mode) << " wants " << expected.name().toStdString();
            }
    }
}

TEST_F(SymbolTint, TintedPixmapsAreKeptPerColourAndMadeAgainForANewOne) {
    const QIcon icon = Symbols::icon(QStringLiteral("folder"));
    QApplication::setPalette(light());
    // Equal cache keys mean the same pixmap data, so the key shows whether a tint was reused or
    // made again.
    const qint64 first = icon.pixmap(16, 16).cacheKey();
    // A newly made icon gives the same key, so the tints are not kept in the single QIcon object.
    EXPECT_EQ(Symbols::icon(QStringLiteral("folder")).pixmap(16, 16).cacheKey(), first) << "a repaint reuses the tint";
    QApplication::setPalette(dark());
    // The icon made under the light palette is asked again: an existing icon follows the change
    // without being replaced.
    const QPixmap onDark = icon.pixmap(16, 16);
    EXPECT_NE(onDark.cacheKey(), first);
    EXPECT_EQ(solidNear(onDark.toImage(), dark().color(QPalette::WindowText)).first,
              solidNear(onDark.toImage(), dark().color(QPalette::WindowText)).second);
    QApplication::setPalette(light());
    EXPECT_EQ(icon.pixmap(16, 16).cacheKey(), first) << "the light tint is still kept";
}

namespace {
// Paints one symbol with QIcon::paint, as item delegates do.
class SymbolCanvas : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        Symbols::icon(QStringLiteral("star.fill")).paint(&painter, rect());
    }
};
} // namespace

TEST_F(SymbolTint, AnIconPaintedOnAWidgetTakesThatWidgetsPalette) {
    QApplication::setPalette(light());
    SymbolCanvas canvas;
    canvas.resize(32, 32);
    QPalette own = light();
    own.setColor(QPalette::WindowText, QColor(200, 30, 40));
    // Only the canvas has the red text colour while the application keeps the light palette, so
    // the two sources can be told apart by their pixels.
    canvas.setPalette(own);
    const QImage shot = canvas.grab().toImage();
    EXPECT_GT(solidNear(shot, QColor(200, 30, 40)).first, 20);
    EXPECT_EQ(solidNear(shot, light().color(QPalette::WindowText)).first, 0);
}

TEST_F(SymbolTint, ButtonsAndLabelsFollowAThemeChange) {
    QApplication::setPalette(light());
    QWidget window;
    auto* button = new QToolButton(&window);
    // An auto-raised button draws no frame at rest, which keeps the count to the icon's own
    // pixels.
    button->setAutoRaise(true);
    button->setIcon(Symbols::icon(QStringLiteral("play.fill")));
    button->setIconSize(QSize(24, 24));
    button->setGeometry(0, 0, 40, 40);
    auto* label = new QLabel(&window);
    Symbols::showOn(label, QStringLiteral("magnifyingglass"), 24);
    label->setGeometry(50, 0, 40, 40);
    window.resize(100, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // grab() paints the widget anew, so each count reflects the palette at the time of the call.
    const auto inkOf = [](QWidget* widget, const QColor& colour) { return solidNear(widget->grab().toImage(), colour).first; };
    const QColor lightInk = light().color(QPalette::WindowText), darkInk = dark().color(QPalette::WindowText);
    EXPECT_GT(inkOf(button, lightInk), 20);
    EXPECT_GT(inkOf(label, lightInk), 20);
    QApplication::setPalette(dark()); // what a theme change in the settings does
    // Lets the events that follow the palette change reach the widgets before they are looked at.
    // Neither icon is set again by the test.
    QCoreApplication::processEvents();
    EXPECT_GT(inkOf(button, darkInk), 20);
    EXPECT_EQ(inkOf(button, lightInk), 0);
    EXPECT_GT(inkOf(label, darkInk), 20);
    EXPECT_EQ(inkOf(label, lightInk), 0);
}

TEST(Symbols, ATintKeepsTheShapesAlphaAndItsPixelRatio) {
    // The size is in device pixels. At a ratio of 2 it is 4 × 4 logical units, so the rectangle
    // below fills the left half: pixel (1, 1) is inside it and (7, 7) is not.
    QPixmap shape(8, 8);
    shape.setDevicePixelRatio(2);
    shape.fill(Qt::transparent);
    {
        QPainter painter(&shape);
        painter.fillRect(QRect(0, 0, 2, 4), QColor(0, 0, 0, 128)); // logical units: 4 × 8 pixels
    }
    const QImage tinted = Symbols::tinted(shape, QColor(10, 200, 30)).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(tinted.devicePixelRatio(), 2);
    EXPECT_EQ(qAlpha(tinted.pixel(7, 7)), 0);
    const QRgb inside = tinted.pixel(1, 1);
    // The tolerances cover the rounding of colours stored multiplied by their alpha: 200 × 128 /
    // 255 is stored as 100, which reads back as 199.
    EXPECT_NEAR(qAlpha(inside), 128, 1);
    EXPECT_NEAR(qGreen(inside), 200, 3);
    EXPECT_NEAR(qRed(inside), 10, 3);
}
