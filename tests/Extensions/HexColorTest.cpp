#include "Extensions/HexColor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vessa;

namespace {
Rgba bytes(int r, int g, int b, int a = 255) { return {r / 255.0, g / 255.0, b / 255.0, a / 255.0}; }
const Rgba grey{0.5, 0.5, 0.5, 1.0};
const Rgba black{0, 0, 0, 1};
} // namespace

TEST(HexColor, ParseTable) {
    const struct {
        const char16_t* text;
        Rgba expected;
    } table[] = {
        {u"FF8000", bytes(255, 128, 0)},
        {u"#ff8000", bytes(255, 128, 0)},
        {u"  #Ff8000 \n", bytes(255, 128, 0)},
        {u"\t#FF8000\r\n", bytes(255, 128, 0)},
        {u"\u00A0FF8000\u2028", bytes(255, 128, 0)},       // Unicode white space trims too
        {u"#11223380", bytes(0x11, 0x22, 0x33, 128)},      // RRGGBBAA: alpha is the last byte
        {u"11223380", bytes(0x11, 0x22, 0x33, 128)},
        {u"#abc", grey},
        {u"#abcd", grey},
        {u"", grey},
        {u"#", grey},
        {u"   ", grey},
        {u"1234567", grey},
        {u"zzzzzz", black},                                // nothing readable reads as 0
        {u"12zzzz", bytes(0, 0, 0x12)},                    // the leading digits land in the low bits
        {u"#abc#def", bytes(0xab, 0xcd, 0xef)},            // every "#" goes before counting
        {u"##a#b#c#d#e#f", bytes(0xab, 0xcd, 0xef)},
        {u"0x1234", bytes(0, 0x12, 0x34)},                 // a 0x prefix is read, and counted
        {u"0X12", grey},
        {u"é12345", black},                                // six characters, nothing readable
        {u"g\u030112345", black},                          // g + combining accent is one character
        {u"12\r\n345", bytes(0, 0, 0x12)},                 // CR LF is one character: six in all
        {u"ff\U0001F600abc", bytes(0, 0, 0xff)},           // one emoji is one character
    };
    for (const auto& row : table) {
        const QString text = QString::fromUtf16(row.text);
        EXPECT_EQ(parseHexColor(text), row.expected) << text.toStdString();
    }
}

TEST(HexColor, HugeAndHostileTextStillGivesAColour) {
    EXPECT_EQ(parseHexColor(QString(1 << 20, QLatin1Char('#'))), grey);
    EXPECT_EQ(parseHexColor(QString(1 << 20, QLatin1Char('f'))), grey);
    EXPECT_EQ(parseHexColor(QString(1 << 20, QChar(0x301))), grey); // combining marks only
    // Six characters whose first is followed by many combining marks: still six characters.
    QString marks = QStringLiteral("a") + QString(100000, QChar(0x301)) + QStringLiteral("bcdef");
    EXPECT_EQ(parseHexColor(marks), bytes(0, 0, 0xa));
}

TEST(HexColor, FormatTable) {
    EXPECT_EQ(toHexString({1, 0.5, 0, 1}), QStringLiteral("#FF8000")); // 127.5 rounds up
    EXPECT_EQ(toHexString({1, 0.5, 0, 0.1}), QStringLiteral("#FF8000")); // alpha never written
    EXPECT_EQ(toHexString({0, 0, 0, 1}), QStringLiteral("#000000"));
    EXPECT_EQ(toHexString({1.2, -0.3, 0.999, 1}), QStringLiteral("#FF00FF")); // clamped after rounding
    EXPECT_EQ(toHexString({2.0 / 255 - 1e-9, 0, 0, 1}), QStringLiteral("#020000"));
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(toHexString({std::nan(""), 0, 0, 1}), std::nullopt);
    EXPECT_EQ(toHexString({0, inf, 0, 1}), std::nullopt);
    EXPECT_EQ(toHexString({0, 0, -inf, 1}), std::nullopt);
}

TEST(HexColor, RoundTripGivesTheDigitsBackInUpperCase) {
    for (const char* text : {"ff8000", "D94C4C", "00aaFF", "123456", "000000", "ffffff", "7f7f80"}) {
        const auto back = toHexString(parseHexColor(QString::fromLatin1(text)));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, QStringLiteral("#") + QString::fromLatin1(text).toUpper());
    }
}

TEST(HexColor, GeneratedTagColours) {
    const char* expected[] = {"#D94C4C", "#4C75D9", "#9ED94C", "#D94CC7"};
    for (int n = 0; n < 4; ++n) {
        const double hue = std::fmod(n * 0.618033988749895, 1.0);
        EXPECT_EQ(toHexString(hsbToRgb(hue, 0.65, 0.85)), QString::fromLatin1(expected[n])) << n;
    }
    EXPECT_EQ(toHexString(hsbToRgb(std::nan(""), 0, 1)), QStringLiteral("#FFFFFF"));
}
