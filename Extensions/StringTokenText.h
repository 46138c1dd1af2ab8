// Text helpers of the library's full-text index: the token text that every full-text row stores
// and every full-text query is cut from, and the index letter of a tag title. Both are pure and
// may run on any thread; each thread keeps its own ICU iterators and transliterator.
#pragma once

#include <QString>
#include <QStringView>

#include <vector>

namespace vessa {

// The space-separated tokens of `text`, in this order: its words (Unicode word segmentation;
// inside a word every Han character stands alone, and a word of decimal digits gives one token
// per digit); then every "-", "_", "." and Han character, and every decimal digit with no letter
// beside it; then the runs of ASCII letters and digits not yet among the tokens (compared
// without regard to case). No token holds a double quote. With `removingFilenameExtension` the
// file extension is dropped first ("a.b.wav" becomes "a.b").
QString formattedForFTS(const QString& text, bool removingFilenameExtension);

// One term of a full-text query: a token, or the tokens of a phrase joined by single spaces
// (a word with Han characters: each of them, and the pieces between them, in order).
struct FtsQueryTerm {
    QString tokens;
    bool prefix = false; // matches indexed tokens that begin with it, not only equal ones
};

// The terms a full-text query is made of: one per word of `text`, cut by the same word
// segmentation as formattedForFTS, so each term finds the tokens stored for that word. The
// separators, free-standing digits and ASCII runs that formattedForFTS adds for stored text are
// no terms: a "-", a "1" or the "d" of "décomposé" would match nearly every name. A word of
// one character is matched exactly, a longer one as a prefix; ASCII digit runs are kept whole
// ("01"), other scripts' digits make a phrase of single digits, as they are stored. A word
// typed twice gives one term. Text without words gives none. No term holds a double quote.
std::vector<FtsQueryTerm> ftsQueryTerms(const QString& text, bool removingFilenameExtension);

// The index letter of a title: its first character upper-cased when that is an ASCII letter;
// otherwise the first character transliterated from Mandarin to Latin with its diacritics
// stripped, upper-cased, when that gives a letter ("中" files under "Z", "É" under "E",
// "Я" stays "Я", "ß" becomes "SS"); otherwise, and for an empty title, "#".
QString pinyinInitial(const QString& text);

// True when every code point of `character` (one extended grapheme cluster) is a CJK unified or
// compatibility ideograph (U+3400-4DBF, 4E00-9FFF, F900-FAFF, 20000-2EBEF, 30000-323AF).
bool isHanCharacter(QStringView character);
// True when `text` is not empty and every code point is a decimal digit of any script (Nd).
bool isPureDecimalNumber(QStringView text);

} // namespace vessa
