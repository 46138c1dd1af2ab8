/*
 * Checks the colour rules that keep text legible in the light and dark themes and in several
 * foreign palettes. Contrast ratio is the common yardstick: its own values are pinned first, and
 * the later tests then measure derived colours against kBodyTextContrast. Those are the secondary
 * text, the placeholder, the accent and the text of tag chips. Most tests also set an opposite
 * limit, so that a colour cannot pass simply by jumping to black or white or by losing its hue.
 * Translucent chips are first blended over their background, since contrast only means something
 * for the colours finally seen.
 */
#include "App/VessaApp.h"
#include "DesignSystem/AppColor.h"
#include "Features/Tags/TagManager.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace vessa;

TEST(AppColor, ContrastRatiosOfKnownPairs) {
    // The ratio is (lighter + 0.05) / (darker + 0.05) of the relative luminances, so white and
    // black give 1.05 / 0.05 = 21. Swapping the arguments must not change it.
    EXPECT_NEAR(AppColor::contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(AppColor::contrastRatio(Qt::white, Qt::black), 21.0, 1e-9);
    EXPECT_NEAR(AppColor::contrastRatio(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01); // just short of AA
    // A colour against itself gives 1, the lowest ratio there is.
    EXPECT_NEAR(AppColor::contrastRatio(QColor(0x33, 0x66, 0x99), QColor(0x33, 0x66, 0x99)), 1.0, 1e-9);
}

namespace {

// Setting a role without naming a colour group fills the active, inactive and disabled groups
// alike, so it does not matter which group the code under test reads.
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
    // The factory hands ownership to the caller, hence the unique_ptr; the palette taken from the
    // style is a copy.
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
        // One colour has to serve all three backgrounds, so the least favourable of them decides
        // how soft it may become.
        for (const auto role : {QPalette::Window, QPalette::Base, QPalette::AlternateBase})
            EXPECT_GE(AppColor::contrastRatio(secondary, c.palette.color(role)), AppColor::kBodyTextContrast)
                << secondary.name().toStdString() << " on " << c.palette.color(role).name().toStdString();
        const QColor window = c.palette.color(QPalette::Window);
        // Strictly less: handing back the window text itself would satisfy the readability check
        // above but fail here.
        EXPECT_LT(AppColor::contrastRatio(secondary, window),
                  AppColor::contrastRatio(c.palette.color(QPalette::WindowText), window))
            << "secondary text stands back from the text";
    }
}

TEST(AppColor, AFaintTextIsKeptAsItIs) {
    // Grey on grey already fails: nothing softer would read, so the text itself is the secondary.
    const QPalette faint = paletteOf(QColor(0x55, 0x55, 0x55), QColor(0x50, 0x50, 0x50), QColor(0x5a, 0x5a, 0x5a),
                                     QColor(0x99, 0x99, 0x99));
    // The text reaches only about 2.6 on the window, 2.8 on the base and 2.4 on the alternate
    // rows, so there is no room to soften it.
    EXPECT_EQ(AppColor::secondaryText(faint), QColor(0x99, 0x99, 0x99));
}

TEST(AppColor, TheThemesPlaceholderTextIsTheReadableSecondaryText) {
    for (const QPalette& theme : {VessaApp::lightPalette(), VessaApp::darkPalette()})
        for (const auto group : {QPalette::Active, QPalette::Inactive}) {
            const QColor placeholder = theme.color(group, QPalette::PlaceholderText);
            // With an opaque placeholder, the ratios below describe the colour really drawn rather
            // than one that would still blend with its background.
            EXPECT_EQ(placeholder.alpha(), 255);
            EXPECT_GE(AppColor::contrastRatio(placeholder, theme.color(group, QPalette::Window)), AppColor::kBodyTextContrast)
                << placeholder.name().toStdString();
            EXPECT_GE(AppColor::contrastRatio(placeholder, theme.color(group, QPalette::Base)), AppColor::kBodyTextContrast);
        }
}

TEST(AppColor, ReadableOnMovesAColourOnlyAsFarAsItMust) {
    const QColor white(Qt::white), black(Qt::black), darkBase(0x2a, 0x2a, 0x2a), darkStripe(0x42, 0x42, 0x42);
    struct Case {
        const char* name;
        QColor colour, back, otherBack;
        bool unchanged;
    };
    // Each case needs one colour that reads on both backgrounds. On the dark pair the stripe
    // (0x42) is harder for a lightened text than the base (0x2a), so easing that stopped at the
    // base would fail.
    for (const Case& c : {Case{"already readable", QColor(0x20, 0x40, 0x90), white, QColor(0xf7, 0xf7, 0xf7), true},
                          Case{"yellow on white", QColor(0xff, 0xd6, 0x0a), white, QColor(0xf7, 0xf7, 0xf7), false},
                          Case{"blue on dark stripes", QColor(0x2a, 0x82, 0xda), darkBase, darkStripe, false},
                          Case{"darker than the dark rows", QColor(0x10, 0x10, 0x10), darkBase, darkStripe, false},
                          Case{"translucent red on white", QColor(255, 0, 0, 40), white, white, false},
                          Case{"white on white", white, white, white, false}}) {
        SCOPED_TRACE(c.name);
        const QColor out = AppColor::readableOn(c.colour, {c.back, c.otherBack});
        EXPECT_EQ(out.alpha(), 255);
        for (const QColor& back : {c.back, c.otherBack})
            EXPECT_GE(AppColor::contrastRatio(out, back), AppColor::kBodyTextContrast) << out.name().toStdString();
        // The googletest macros are built to stand unbraced in an if, so the else below belongs to
        // this condition.
        if (c.unchanged) EXPECT_EQ(out, c.colour);
        // Eased, not replaced: the colour stays short of the far end.
        else EXPECT_TRUE(out != white && out != black) << out.name().toStdString();
    }
}

TEST(AppColor, ResultRowColoursReadOnBothThemes) {
    // The tag colours the list's chips may get, from the palette's pale and dark ends.
    const QColor tags[] = {QColor(0xd9, 0x4c, 0x4c), QColor(0x4c, 0x7f, 0xd9), QColor(0x3d, 0xa3, 0x5d), QColor(0xe0, 0xa0, 0x30),
                           QColor(0xff, 0xee, 0x58), QColor(0x11, 0x11, 0x11), QColor(0xfa, 0xfa, 0xfa), QColor(0x9b, 0x59, 0xb6, 128)};
    struct Case {
        const char* theme;
        QPalette palette;
        bool selected;
    };
    for (const Case& c : {Case{"light", VessaApp::lightPalette(), false}, Case{"light", VessaApp::lightPalette(), true},
                          Case{"dark", VessaApp::darkPalette(), false}, Case{"dark", VessaApp::darkPalette(), true}}) {
        SCOPED_TRACE(std::string(c.theme) + (c.selected ? " selected" : " unselected"));
        // Unselected rows check the accent and a single chip, then skip the tag loop; the full
        // range of unselected chips has its own test further down.
        if (!c.selected) {
            // Found words and scores in the accent; a selected row draws them in its highlighted text.
            const QColor accent = AppColor::accentText(c.palette);
            for (const auto role : {QPalette::Base, QPalette::AlternateBase, QPalette::Window})
                EXPECT_GE(AppColor::contrastRatio(accent, c.palette.color(role)), AppColor::kBodyTextContrast)
                    << accent.name().toStdString();
            // Easing may lighten or darken the accent, but blue must still outweigh red.
            EXPECT_GT(accent.blue(), accent.red()) << "still the accent's hue";
            // An unselected chip keeps the tag's colour at 15 % behind its title.
            const AppColor::TagChipColors chip = AppColor::tagChip(tags[0], c.palette, false);
            // rgb() leaves the opacity out, so the colour and the 15 % are checked separately.
            EXPECT_EQ(chip.fill.rgb(), tags[0].rgb());
            EXPECT_NEAR(chip.fill.alphaF(), 0.15, 0.01);
            continue;
        }
        for (const QColor& tag : tags) {
            const AppColor::TagChipColors chip = AppColor::tagChip(tag, c.palette, true);
            // Only an opaque fill lets the text be measured directly against it below. The last
            // tag, with alpha 128, shows that a translucent tag colour gets an opaque fill too.
            EXPECT_EQ(chip.fill.alpha(), 255) << "nothing of the highlight shows through";
            EXPECT_GE(AppColor::contrastRatio(chip.text, chip.fill), AppColor::kBodyTextContrast)
                << chip.text.name().toStdString() << " on " << chip.fill.name().toStdString();
        }
    }
}

namespace {

// What the eye sees of `top` (with its opacity) over the opaque `back`.
QColor seenOver(const QColor& top, const QColor& back) {
    // Each channel moves from the back towards the top by the opacity. Pure red at 0.15 over white
    // keeps red at 1 and brings green and blue to 1 + (0 - 1) * 0.15 = 0.85. The result is opaque,
    // so it can serve as the back of another call.
    const double a = top.alphaF();
    const auto mix = [a](double t, double b) { return float(b + (t - b) * a); };
    return QColor::fromRgbF(mix(top.redF(), back.redF()), mix(top.greenF(), back.greenF()), mix(top.blueF(), back.blueF()));
}

} // namespace

TEST(AppColor, UnselectedTagChipsReadInTheirHueOnBothThemes) {
    // Every colour the app offers a new tag (the generated sequence), and picked ones from the
    // pale, dark, grey and faint ends; the grey is what a colour text that is no colour gives.
    std::vector<QColor> tags;
    for (int n = 0; n < 100; ++n) tags.push_back(colorFromHex(generatedTagColor(n)));
    for (const QColor& picked : {QColor(0xff, 0xff, 0x00), QColor(0xff, 0xee, 0x58), QColor(0x00, 0xff, 0xff),
                                 QColor(0xff, 0x00, 0x00), QColor(0x11, 0x11, 0x11), QColor(0xfa, 0xfa, 0xfa),
                                 QColor(0x80, 0x80, 0x80), colorFromHex(u"not a colour"), QColor(0x9b, 0x59, 0xb6, 128)})
        tags.push_back(picked);
    // Proves that the loop met at least one colour that needed easing; otherwise a chip that
    // always returned the tag's own colour could go unnoticed.
    bool easedOnLight = false;
    for (const auto& [theme, palette] : {std::pair{"light", VessaApp::lightPalette()}, std::pair{"dark", VessaApp::darkPalette()}}) {
        SCOPED_TRACE(theme);
        for (const QColor& tag : tags) {
            SCOPED_TRACE(tag.name(QColor::HexArgb).toStdString());
            const AppColor::TagChipColors chip = AppColor::tagChip(tag, palette, false);
            // The tint stays: the tag's colour at 15 % of its opacity.
            EXPECT_EQ(chip.fill.rgb(), tag.rgb());
            // The tag's own opacity multiplies in: alpha 128 is about 0.5, which gives a tint of
            // about 0.075.
            EXPECT_NEAR(chip.fill.alphaF(), tag.alphaF() * 0.15, 0.01);
            for (const auto role : {QPalette::Window, QPalette::Base, QPalette::AlternateBase}) {
                // Two layers are blended in drawing order: the tint over the row, then the text
                // over that result, as an unchanged text may keep the tag's translucency.
                const QColor back = seenOver(chip.fill, palette.color(role));
                EXPECT_GE(AppColor::contrastRatio(seenOver(chip.text, back), back), AppColor::kBodyTextContrast)
                    << chip.text.name().toStdString() << " on " << back.name().toStdString();
            }
            // Darkened or lightened, never turned: a coloured tag keeps its hue.
            if (tag.hsvSaturationF() > 0.2 && tag.valueF() > 0.2) {
                const QColor text = chip.text.toHsv();
                // Hue is a circle from 0 to 1, so the shorter way round counts: 0.99 and 0.01
                // differ by 0.98 one way and 0.02 the other. The condition above skips greys,
                // which have no hue, and near-blacks, where rounding shifts it. The limit of 0.02
                // is about 7 degrees.
                const double turn = std::abs(text.hsvHueF() - tag.hsvHueF());
                EXPECT_LE(std::min(turn, 1 - turn), 0.02) << chip.text.name().toStdString();
            }
            if (chip.text != tag) {
                EXPECT_EQ(chip.text.alpha(), 255);
                if (std::string(theme) == "light") easedOnLight = true;
            }
        }
        // A colour that already reads is left as it is.
        const QColor plain = std::string(theme) == "light" ? QColor(0x1f, 0x3a, 0x80) : QColor(0xff, 0xd0, 0x60);
        // Compared exactly, so even a slight needless easing fails. Each theme gets its own
        // colour, dark blue for light and pale yellow for dark.
        EXPECT_EQ(AppColor::tagChip(plain, palette, false).text, plain);
    }
    EXPECT_TRUE(easedOnLight) << "the light theme's pale tag colours need a darker text";
}
