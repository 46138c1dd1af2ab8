#include "Extensions/StringTokenText.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <thread>

// Readable failures: gtest finds this by argument-dependent lookup (QString is global).
void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

using vessa::formattedForFTS;
using vessa::pinyinInitial;

namespace {

struct TokenCase {
    const char16_t* input;
    bool removingExtension;
    const char16_t* expected;
};

bool holdsUnpairedSurrogate(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
        else if (text[i].isSurrogate()) return true;
    }
    return false;
}

} // namespace

TEST(FtsTokenText, CutsTextIntoTokens) {
    const TokenCase cases[] = {
        // The worked examples.
        {u"Door Slam 01.wav", true, u"Door Slam 0 1 0 1 01"},
        {u"Kick-01", false, u"Kick 0 1 - 0 1 01"},
        {u"abc123", false, u"abc123"}, // a letter touches the digit run: no digit tokens
        {u"爆炸", false, u"爆 炸 爆 炸"},
        {u"爆炸Boom", false, u"爆 炸 Boom 爆 炸"},
        {u"a_b", false, u"a_b _ a b"},
        // Empty, and nothing but spaces and punctuation.
        {u"", false, u""},
        {u"", true, u""},
        {u"  !?, ;:()[]  ", false, u""},
        // Every separator is a token as often as it occurs; only the extension's dot goes.
        {u"-_.", false, u"- _ ."},
        {u"a--b", false, u"a b - -"},
        {u"a.b.wav", true, u"a.b . a b"},
        {u"a.b.wav", false, u"a.b.wav . . a b wav"},
        {u"kick", true, u"kick"},
        {u".hidden", true, u"hidden ."},
        {u"dir.v2/kick", true, u"dir.v2 kick . dir v2"},
        // A run that differs from a token only in case is not added again.
        {u"KICK_kick", false, u"KICK_kick _ KICK"},
        {u"Kick.WAV", false, u"Kick.WAV . Kick WAV"},
        // Digits: free-standing runs give raw tokens, runs that touch a letter at either end none.
        {u"a1b", false, u"a1b"},
        {u"Door 1", false, u"Door 1 1"},
        {u"hit01", false, u"hit01"},
        {u"01hit", false, u"01hit"},
        {u"Snare 10", false, u"Snare 1 0 1 0 10"},
        {u"LIB01_x", false, u"LIB01_x _ LIB01 x"},
        {u"爆炸2", false, u"爆 炸 2 爆 炸"},
        // Other scripts' decimal digits count as digits but are no ASCII run.
        {u"٣٤", false, u"٣ ٤ ٣ ٤"},
        {u"Kick٣", false, u"Kick٣"},
        // A digit with a combining keycap is no pure number.
        {u"1\u20E3", false, u"1\u20E3"},
        // A supplementary-plane ideograph is one Han character.
        {u"\U00020000", false, u"\U00020000 \U00020000"},
        // Combining marks belong to their letter; the ASCII pieces of an accented word are no
        // tokens, composed or not, and a hyphen still splits words.
        {u"e\u0301cho", false, u"e\u0301cho"},
        {u"d\u00E9compos\u00E9", false, u"d\u00E9compos\u00E9"},
        {u"de\u0301compose\u0301", false, u"de\u0301compose\u0301"},
        {u"Ch\u00E2teau Gate", false, u"Ch\u00E2teau Gate"},
        {u"caf\u00E9-bar", false, u"caf\u00E9 bar -"},
        {u"Шагиkick", false, u"Шагиkick"},
        {u"zzzz-qqqq", false, u"zzzz qqqq -"},
        // A variation selector makes the ideograph's cluster no Han character.
        {u"爆\uFE00炸", false, u"爆\uFE00 炸 炸"},
        // Double quotes never reach a token.
        {u"צה\"ל", false, u"צהל"},
        {u"\"Boom\" 2", false, u"Boom 2 2"},
        // CR LF is one character and no letter.
        {u"a\r\nb", false, u"a b"},
        {u"Éclat_02", false, u"Éclat_02 _ 0 2 02"},
        // Characters are extended grapheme clusters: a mark, a joiner or a prepended sign
        // makes one character with its neighbour, which is then no digit, separator or ASCII.
        {u"1\u0301", false, u"1\u0301"},
        {u"-\u0301", false, u""},
        {u"爆\u0301", false, u"爆\u0301"},
        {u"a\u200Db", false, u"a\u200Db"},
        {u"\u06001", false, u"1"},
        {u"\U0001F1EB\U0001F1F71", false, u"1 1"},
    };
    for (const TokenCase& c : cases) {
        const QString input = QString::fromUtf16(c.input);
        SCOPED_TRACE(input.toStdString() + (c.removingExtension ? " (removing extension)" : ""));
        EXPECT_EQ(formattedForFTS(input, c.removingExtension), QString::fromUtf16(c.expected));
    }
}

TEST(FtsTokenText, UnpairedSurrogatesAreSkipped) {
    struct Case {
        QString input;
        QString expected;
    };
    const QChar high(0xD800), low(0xDC00);
    const Case cases[] = {
        {QString(high) + "kick" + low, "kick"},
        {QString(low) + high, ""},
        {"1" + QString(high) + "2", "1 2 1 2"},
        {"爆" + QString(low) + "炸", "爆 炸 爆 炸"},
        {"snare" + QString(high), "snare"},
        {QString(high) + QString(high) + QChar(0xDFFF), QString()}, // the second pair is valid: U+103FF, no letter
    };
    for (const Case& c : cases) {
        const QString result = formattedForFTS(c.input, false);
        EXPECT_EQ(result, c.expected);
        EXPECT_FALSE(holdsUnpairedSurrogate(result));
    }
}

TEST(FtsTokenText, MegabyteInputIsCutWhole) {
    // One chunk gives the words Door_Slam, 01 (0 1) and 爆炸 (爆 炸), the raw characters
    // _ - 0 1 爆 炸; the runs Door, Slam and 01 are added once for the whole text.
    const QString chunk = QStringLiteral("Door_Slam-01 爆炸 ");
    const qsizetype count = (1 << 20) / chunk.size() + 1;
    QString input;
    input.reserve(chunk.size() * count);
    for (qsizetype i = 0; i < count; ++i) input += chunk;

    QStringList expected;
    for (qsizetype i = 0; i < count; ++i) expected << "Door_Slam" << "0" << "1" << "爆" << "炸";
    for (qsizetype i = 0; i < count; ++i) expected << "_" << "-" << "0" << "1" << "爆" << "炸";
    expected << "Door" << "Slam" << "01";
    EXPECT_TRUE(formattedForFTS(input, false) == expected.join(' '));

    // One megabyte-long word stays one token, and its run is not added again.
    const QString word(1 << 20, QChar('a'));
    EXPECT_TRUE(formattedForFTS(word, false) == word);
}

TEST(FtsTokenText, SameResultOnEveryThread) {
    const QString input = QStringLiteral("Whoosh 爆炸-03 Шаги.wav");
    const QString expected = formattedForFTS(input, true);
    EXPECT_EQ(expected, QStringLiteral("Whoosh 爆 炸 0 3 Шаги 爆 炸 - 0 3 03"));
    std::vector<QString> results(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] {
            for (int n = 0; n < 200; ++n) results[i] = formattedForFTS(input, true);
        });
    for (auto& thread : threads) thread.join();
    for (const QString& result : results) EXPECT_EQ(result, expected);
}

// A query term is written here as its tokens, with "*" after a prefix term; terms joined by "|".
TEST(FtsQueryTerms, OneTermPerWord) {
    const TokenCase cases[] = {
        {u"door slam", false, u"door*|slam*"},
        // Separators and the digits or pieces that stored text adds are no terms.
        {u"zzzz-qqqq", false, u"zzzz*|qqqq*"},
        {u"Crash - Hard", false, u"Crash*|Hard*"},
        {u"hit01", false, u"hit01*"},
        {u"Kick 01", false, u"Kick*|01*"},
        {u"d\u00E9compos\u00E9", false, u"d\u00E9compos\u00E9*"},
        {u"de\u0301compose\u0301", false, u"de\u0301compose\u0301*"},
        {u"a_b", false, u"a_b*"},
        {u"door.wav", false, u"door.wav*"},
        {u"door.wav", true, u"door*"},
        // One character is matched whole: a letter, a digit, a Han character.
        {u"a : b", false, u"a|b"},
        {u"1", false, u"1"},
        {u"\u00E9", false, u"\u00E9"},
        // Han characters make a phrase with what lies between them.
        {u"爆炸", false, u"爆 炸"},
        {u"炸", false, u"炸"},
        {u"爆炸Boom", false, u"爆 炸|Boom*"},
        // Other scripts' digits are stored one by one.
        {u"٣٤", false, u"٣ ٤"},
        // Nothing to search for.
        {u"", false, u""},
        {u"-", false, u""},
        {u"- _ .", false, u""},
        {u"\"\"\"", false, u""},
        {u"*", false, u""},
        {u"  !?, ;:()[]  ", false, u""},
        {u".wav", true, u"wav*"},
        // Quotes never reach a term; a word typed twice is one term.
        {u"\"Boom\" NEAR(", false, u"Boom*|NEAR*"},
        {u"Kick kick KICK", false, u"Kick*"},
    };
    for (const TokenCase& c : cases) {
        const QString input = QString::fromUtf16(c.input);
        SCOPED_TRACE(input.toStdString() + (c.removingExtension ? " (removing extension)" : ""));
        QStringList terms;
        for (const vessa::FtsQueryTerm& term : vessa::ftsQueryTerms(input, c.removingExtension))
            terms << term.tokens + (term.prefix ? "*" : "");
        EXPECT_EQ(terms.join(u'|'), QString::fromUtf16(c.expected));
    }
}

TEST(PinyinInitial, IndexLetters) {
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"kick", u"K"},
        {u"中文", u"Z"},
        {u"Éclat", u"E"},
        {u"e\u0301clat", u"E"},
        {u"808", u"#"},
        {u"", u"#"},
        {u"ß", u"SS"},
        {u"Я", u"Я"},
        {u"ящик", u"Я"},
        {u"北京", u"B"},
        {u"ドア", u"ト"}, // the voiced mark is a diacritic too
        {u" kick", u"#"},
        {u"!Bang", u"#"},
        {u"😀 smile", u"#"},
        {u"\xD800x", u"#"},
    };
    for (const auto& [input, expected] : cases) {
        const QString text = QString::fromUtf16(input);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(pinyinInitial(text), QString::fromUtf16(expected));
    }
}
