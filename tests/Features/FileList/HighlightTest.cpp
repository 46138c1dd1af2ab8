// The highlight words of the criteria and the coloured ranges of names.
#include "Features/FileList/FilenameHighlight.h"
#include "Features/FileList/TagChipLayout.h"

#include <gtest/gtest.h>

using namespace vessa;

namespace {
// The coloured characters as a mask: '^' coloured, '.' not.
std::string mask(const QString& name, const QStringList& tokens) {
    // One mask character per UTF-16 unit, the same unit in which the ranges count. An e with a
    // separate combining accent therefore takes two places in the mask.
    std::string out(std::size_t(name.size()), '.');
    for (const HighlightRange& r : highlightRanges(name, tokens))
        for (int i = r.start; i < r.start + r.length; ++i) out[std::size_t(i)] = '^';
    return out;
}

QStringList tokensFor(const QString& text, SearchTarget target = SearchTarget::fileName) {
    SearchCriteria criteria;
    criteria.text = text;
    criteria.target = target;
    // Goes through the real token function, so cases built with this helper cover the splitting of
    // the text as well as the matching.
    return filenameHighlightTokens(criteria);
}
} // namespace

TEST(FileListHighlight, Table) {
    struct Case {
        QString name;
        QStringList tokens;
        std::string expected;
    };
    // Some rules behind the masks: matches of one token do not overlap, so "aa" in "aaa" colours
    // two letters, while matches of different tokens may, so "ab" and "bc" cover all of "abc".
    // Case and accents are ignored. The token "SS" finds the single letter ß, so a match can be
    // shorter than its token. A blank token colours nothing.
    const std::vector<Case> cases = {
        {QStringLiteral("Rain_Heavy_RAIN"), tokensFor(QStringLiteral("rain")), "^^^^.......^^^^"},
        {QStringLiteral("Banana"), {QStringLiteral("a")}, ".^.^.^"},
        {QStringLiteral("aaa"), {QStringLiteral("aa")}, "^^."},
        {QStringLiteral("abc"), {QStringLiteral("ab"), QStringLiteral("bc")}, "^^^"},
        {QStringLiteral("Café Crowd"), {QStringLiteral("cafe")}, "^^^^......"},
        // A decomposed é (e + combining acute): the mark belongs to the letter.
        {QStringLiteral("Cafe\u0301"), {QStringLiteral("CAFÉ")}, "^^^^^"},
        {QStringLiteral("Door-Slam-2"), tokensFor(QStringLiteral("door-slam")), "^^^^^^^^^^."},
        {QStringLiteral("Straße"), {QStringLiteral("SS")}, "....^."},
        {QStringLiteral("Kick 01"), {QStringLiteral(" ")}, "......."},
        {QString(), {QStringLiteral("a")}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(mask(c.name, c.tokens), c.expected) << c.name.toStdString();
}

TEST(FileListHighlight, TokensComeFromTextAndTargetOnly) {
    // A semantic search does not look for the words literally, so there is nothing in the name to
    // colour.
    EXPECT_TRUE(tokensFor(QStringLiteral("rain"), SearchTarget::semantic).isEmpty());
    EXPECT_TRUE(tokensFor(QStringLiteral("   \n"), SearchTarget::all).isEmpty());
    EXPECT_EQ(tokensFor(QStringLiteral("rain"), SearchTarget::all), QStringList{QStringLiteral("rain")});
    // The hyphen is a token too, besides the two words. That is why the second hyphen of
    // "Door-Slam-2" is coloured in the table above although it does not follow "door".
    const QStringList hyphen = tokensFor(QStringLiteral("door-slam"));
    EXPECT_TRUE(hyphen.contains(QStringLiteral("door")));
    EXPECT_TRUE(hyphen.contains(QStringLiteral("slam")));
    EXPECT_TRUE(hyphen.contains(QStringLiteral("-")));
}

TEST(FileListChips, HeightAloneMatchesTheLaidOutChips) {
    struct Case {
        std::vector<int> widths;
        int available;
        int lines;
    };
    // Chips 10 high, 4 apart: 30 + 4 + 30 + 4 + 30 = 98 fits 98, not 97; a chip wider than the
    // space takes a line of its own.
    const std::vector<Case> cases = {
        {{}, 100, 0}, {{30, 30, 30}, 98, 1}, {{30, 30, 30}, 97, 2}, {{200, 10}, 50, 2}, {{10, 200, 10}, 50, 3},
    };
    for (const Case& c : cases) {
        const auto laid = TagChipLayout::layout(c.widths, 10, c.available);
        // Gaps lie between lines, so there is one fewer than lines: two lines give 10 + 4 + 10 =
        // 24. No chips is a separate case, as the formula would yield -4.
        const int expected = c.lines == 0 ? 0 : c.lines * 10 + (c.lines - 1) * TagChipLayout::kSpacing;
        EXPECT_EQ(laid.height, expected) << c.widths.size() << " chips in " << c.available;
        // The height can be asked for without positions; if it differed from the layout, the
        // reserved space would not fit the chips drawn.
        EXPECT_EQ(TagChipLayout::height(c.widths, 10, c.available), laid.height) << c.widths.size() << " chips in " << c.available;
    }
}
