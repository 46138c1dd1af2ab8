#include "DesignSystem/AppColor.h"
#include "DesignSystem/AppCorner.h"
#include "DesignSystem/Symbols.h"

#include <QIcon>
#include <gtest/gtest.h>

using namespace vessa;

TEST(Symbols, EverySymbolHasAnIconThatDraws) {
    for (const QString& name : Symbols::names()) {
        const QIcon icon = Symbols::icon(name);
        ASSERT_FALSE(icon.isNull()) << name.toStdString();
        EXPECT_FALSE(icon.pixmap(16, 16).isNull()) << name.toStdString();
        const QString theme = Symbols::themeName(name);
        if (!theme.startsWith(QLatin1Char(':'))) {
            EXPECT_TRUE(QIcon::hasThemeIcon(theme)) << theme.toStdString();
        }
    }
}

TEST(Symbols, UnknownSymbolFallsBackWithAWarning) {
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
    const QColor tag = colorFromHex(u" #D94C4C80 ");
    EXPECT_EQ(tag.red(), 0xD9);
    EXPECT_EQ(tag.alpha(), 0x80);
    EXPECT_EQ(toHexString(tag), QStringLiteral("#D94C4C"));
    EXPECT_EQ(toHexString(QColor()), std::nullopt);
}
