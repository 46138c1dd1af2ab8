// A small library of names that cut into words in every way the token text knows (hyphens,
// digit suffixes, free-standing digits, accents composed and decomposed, Han characters, UCS
// names), with queries and what they must find: the exact hits and the first-ranked name. The
// engine's test and the local API's test search the same table.
#pragma once

#include "Services/Search/SearchTypes.h"

#include <QString>

#include <set>
#include <vector>

namespace vessa::test::words {

inline const std::vector<QString>& fileNames() {
    static const std::vector<QString> names = {
        QStringLiteral("Crash-Hard 01.wav"),
        QStringLiteral("Crash Soft.wav"),
        QStringLiteral("Hard Stop.wav"),
        QStringLiteral("Metal-Door-Slam.wav"),
        QStringLiteral("Whoosh-Fast.wav"),
        QStringLiteral("hit01.wav"),
        QStringLiteral("Hit02 Rim.wav"),
        QStringLiteral("Kick 1.wav"),
        QStringLiteral("Snare 10.wav"),
        QString::fromUtf16(u"d\u00E9compos\u00E9.wav"),              // composed (NFC)
        QString::fromUtf16(u"de\u0301compose\u0301 Long Tail.wav"),  // decomposed (NFD)
        QStringLiteral("Decompose Rumble.wav"),
        QString::fromUtf16(u"Cr\u00E8me br\u00FBl\u00E9e.wav"),
        QString::fromUtf16(u"\u00C9t\u00E9 Chaud.wav"),
        QString::fromUtf16(u"Ch\u00E2teau Gate.wav"),
        QStringLiteral("Chateau Ambience Room.wav"),
        QStringLiteral("Church Bell.wav"),
        QString::fromUtf16(u"爆炸 Boom.wav"),
        QString::fromUtf16(u"大爆炸.wav"),
        QString::fromUtf16(u"炸鸡.wav"),
        QStringLiteral("DOORWood_Slam Heavy_JD_LIB.wav"),
        QStringLiteral("GUNAuto_AK47 Burst_XY_LIB01.wav"),
        QStringLiteral("Take 2.wav"),
        QStringLiteral("Drum Loop.wav"),
    };
    return names;
}

struct Case {
    QString query;
    SearchTokenConnection connection;
    std::set<QString> hits; // file names
    QString first;          // the first-ranked hit; empty when nothing is found
};

inline std::vector<Case> cases() {
    const auto OR = SearchTokenConnection::orConnection;
    const auto AND = SearchTokenConnection::andConnection;
    const QString decomposeNfc = QString::fromUtf16(u"d\u00E9compos\u00E9.wav");
    const QString decomposeNfd = QString::fromUtf16(u"de\u0301compose\u0301 Long Tail.wav");
    const std::set<QString> decompose = {decomposeNfc, decomposeNfd, QStringLiteral("Decompose Rumble.wav")};
    return {
        // The hyphen is no term of its own, nor a word without a match.
        {"zzzz-qqqq", OR, {}, {}},
        {"-", OR, {}, {}},
        {"Crash-Hard", OR, {"Crash-Hard 01.wav", "Crash Soft.wav", "Hard Stop.wav"}, "Crash-Hard 01.wav"},
        {"Crash-Hard", AND, {"Crash-Hard 01.wav"}, "Crash-Hard 01.wav"},
        // A digit suffix stays with its word; a digit run is one term.
        {"zzzz01", OR, {}, {}},
        {"hit01", OR, {"hit01.wav"}, "hit01.wav"},
        {"hit", OR, {"hit01.wav", "Hit02 Rim.wav"}, "hit01.wav"},
        {"01", OR, {"Crash-Hard 01.wav"}, "Crash-Hard 01.wav"},
        // A free-standing digit finds free-standing digits only, not the 1 of hit01 or LIB01.
        {"1", OR, {"Kick 1.wav", "Crash-Hard 01.wav", "Snare 10.wav"}, "Kick 1.wav"},
        // Accents: composed or decomposed, with or without them, the same word; the name that is
        // just the word ranks first. No letter of an accented word stands alone.
        {QString::fromUtf16(u"d\u00E9compos\u00E9"), OR, decompose, decomposeNfc},
        {QString::fromUtf16(u"de\u0301compose\u0301"), OR, decompose, decomposeNfc},
        {"decompose", OR, decompose, decomposeNfc},
        {QString::fromUtf16(u"br\u00FBl\u00E9e"), OR, {QString::fromUtf16(u"Cr\u00E8me br\u00FBl\u00E9e.wav")},
         QString::fromUtf16(u"Cr\u00E8me br\u00FBl\u00E9e.wav")},
        {QString::fromUtf16(u"\u00E9t\u00E9"), OR, {QString::fromUtf16(u"\u00C9t\u00E9 Chaud.wav")},
         QString::fromUtf16(u"\u00C9t\u00E9 Chaud.wav")},
        {QString::fromUtf16(u"Ch\u00E2teau"), OR,
         {QString::fromUtf16(u"Ch\u00E2teau Gate.wav"), "Chateau Ambience Room.wav"},
         QString::fromUtf16(u"Ch\u00E2teau Gate.wav")},
        {"d", OR, {}, {}},
        {"t", OR, {}, {}},
        // Han characters: a word is its characters in a row, one character finds each name with it.
        {QString::fromUtf16(u"爆炸"), OR, {QString::fromUtf16(u"爆炸 Boom.wav"), QString::fromUtf16(u"大爆炸.wav")},
         QString::fromUtf16(u"爆炸 Boom.wav")},
        {QString::fromUtf16(u"炸"), OR,
         {QString::fromUtf16(u"爆炸 Boom.wav"), QString::fromUtf16(u"大爆炸.wav"), QString::fromUtf16(u"炸鸡.wav")},
         QString::fromUtf16(u"炸鸡.wav")},
        // UCS names: the parts between underscores and the whole name part.
        {"slam", OR, {"Metal-Door-Slam.wav", "DOORWood_Slam Heavy_JD_LIB.wav"}, "Metal-Door-Slam.wav"},
        {"AK47", OR, {"GUNAuto_AK47 Burst_XY_LIB01.wav"}, "GUNAuto_AK47 Burst_XY_LIB01.wav"},
        {"DOORWood_Slam", OR, {"DOORWood_Slam Heavy_JD_LIB.wav"}, "DOORWood_Slam Heavy_JD_LIB.wav"},
    };
}

} // namespace vessa::test::words
