#include "App/VessaApp.h"
#include "DesignSystem/AppColor.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

#include <gtest/gtest.h>

#include <memory>

using namespace vessa;

TEST(AppColor, ContrastRatiosOfKnownPairs) {
    EXPECT_NEAR(AppColor::contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(AppColor::contrastRatio(Qt::white, Qt::black), 21.0, 1e-9);
    EXPECT_NEAR(AppColor::contrastRatio(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01); // just short of AA
    EXPECT_NEAR(AppColor::contrastRatio(QColor(0x33, 0x66, 0x99), QColor(0x33, 0x66, 0x99)), 1.0, 1e-9);
}

namespace {

QPalette paletteOf(QColor window, QColor base, QColor alternate, QColor text) {
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, alternate);
    p.setColor(QPalette::WindowText, text);
    return p;
}

} // namespace

TEST(AppColor, SecondaryTextIsSofterThanTheTextButReadableOnEveryBackground) {
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    struct Case {
        const char* name;
        QPalette palette;
    };
    for (const Case& c : {Case{"light", VessaApp::lightPalette()}, Case{"dark", VessaApp::darkPalette()},
                          Case{"fusion", fusion->standardPalette()},
                          Case{"black on white", paletteOf(Qt::white, Qt::white, Qt::white, Qt::black)},
                          Case{"white on black", paletteOf(Qt::black, Qt::black, QColor(0x20, 0x20, 0x20), Qt::white)},
                          Case{"sepia", paletteOf(QColor(0xf4, 0xec, 0xd8), QColor(0xfb, 0xf6, 0xea),
                                                  QColor(0xee, 0xe4, 0xcc), QColor(0x3b, 0x2f, 0x20))}}) {
        SCOPED_TRACE(c.name);
        const QColor secondary = AppColor::secondaryText(c.palette);
        for (const auto role : {QPalette::Window, QPalette::Base, QPalette::AlternateBase})
            EXPECT_GE(AppColor::contrastRatio(secondary, c.palette.color(role)), AppColor::kBodyTextContrast)
                << secondary.name().toStdString() << " on " << c.palette.color(role).name().toStdString();
        const QColor window = c.palette.color(QPalette::Window);
        EXPECT_LT(AppColor::contrastRatio(secondary, window),
                  AppColor::contrastRatio(c.palette.color(QPalette::WindowText), window))
            << "secondary text stands back from the text";
    }
}

TEST(AppColor, AFaintTextIsKeptAsItIs) {
    // Grey on grey already fails: nothing softer would read, so the text itself is the secondary.
    const QPalette faint = paletteOf(QColor(0x55, 0x55, 0x55), QColor(0x50, 0x50, 0x50), QColor(0x5a, 0x5a, 0x5a),
                                     QColor(0x99, 0x99, 0x99));
    EXPECT_EQ(AppColor::secondaryText(faint), QColor(0x99, 0x99, 0x99));
}

TEST(AppColor, TheThemesPlaceholderTextIsTheReadableSecondaryText) {
    for (const QPalette& theme : {VessaApp::lightPalette(), VessaApp::darkPalette()})
        for (const auto group : {QPalette::Active, QPalette::Inactive}) {
            const QColor placeholder = theme.color(group, QPalette::PlaceholderText);
            EXPECT_EQ(placeholder.alpha(), 255);
            EXPECT_GE(AppColor::contrastRatio(placeholder, theme.color(group, QPalette::Window)), AppColor::kBodyTextContrast)
                << placeholder.name().toStdString();
            EXPECT_GE(AppColor::contrastRatio(placeholder, theme.color(group, QPalette::Base)), AppColor::kBodyTextContrast);
        }
}
