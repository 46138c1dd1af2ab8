// The highlight words of the criteria and the coloured ranges of names.
#include "Features/FileList/FilenameHighlight.h"

#include <gtest/gtest.h>

using namespace vessa;

namespace {
// The coloured characters as a mask: '^' coloured, '.' not.
std::string mask(const QString& name, const QStringList& tokens) {
    std::string out(std::size_t(name.size()), '.');
    for (const HighlightRange& r : highlightRanges(name, tokens))
        for (int i = r.start; i < r.start + r.length; ++i) out[std::size_t(i)] = '^';
    return out;
}

QStringList tokensFor(const QString& text, SearchTarget target = SearchTarget::fileName) {
    SearchCriteria criteria;
    criteria.text = text;
    criteria.target = target;
    return filenameHighlightTokens(criteria);
}
} // namespace

TEST(FileListHighlight, Table) {
    struct Case {
        QString name;
        QStringList tokens;
        std::string expected;
    };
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
    EXPECT_TRUE(tokensFor(QStringLiteral("rain"), SearchTarget::semantic).isEmpty());
    EXPECT_TRUE(tokensFor(QStringLiteral("   \n"), SearchTarget::all).isEmpty());
    EXPECT_EQ(tokensFor(QStringLiteral("rain"), SearchTarget::all), QStringList{QStringLiteral("rain")});
    const QStringList hyphen = tokensFor(QStringLiteral("door-slam"));
    EXPECT_TRUE(hyphen.contains(QStringLiteral("door")));
    EXPECT_TRUE(hyphen.contains(QStringLiteral("slam")));
    EXPECT_TRUE(hyphen.contains(QStringLiteral("-")));
}
