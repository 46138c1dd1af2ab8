// The two ways tag titles are matched against typed text. They differ on purpose: lists filter
// by containment ignoring case only (accents count: "ab" does not find "Ábaco"), while the
// popover's "is this text an existing tag" test is plain case-insensitive equality.
#pragma once

#include <QString>

namespace vessa {

// Containment ignoring case (full case folding); diacritics and everything else count. The
// text is used as typed: a space matches only titles with a space.
inline bool tagTitleContains(const QString& title, const QString& text) {
    return title.contains(text, Qt::CaseInsensitive);
}
// The same test on a title folded once ahead (QString::toCaseFolded) and a folded query.
inline bool foldedTitleContains(const QString& foldedTitle, const QString& foldedText) {
    return foldedTitle.contains(foldedText);
}

// Equality ignoring case only: no trimming, no folding of accents.
inline bool tagTitleEqualsIgnoringCase(const QString& title, const QString& text) {
    return title.compare(text, Qt::CaseInsensitive) == 0;
}

} // namespace vessa
