// Text helpers of the library's full-text index: the token text that every full-text row stores
// and every full-text query is cut from, and the index letter of a tag title. Both are pure and
// may run on any thread; each thread keeps its own ICU iterators and transliterator.
#pragma once

#include <QString>
#include <QStringView>

namespace vessa {

// The space-separated tokens of `text`, in this order: its words (Unicode word segmentation;
// inside a word every Han character stands alone, and a word of decimal digits gives one token
// per digit); then every "-", "_", "." and Han character, and every decimal digit with no letter
// beside it; then the runs of ASCII letters and digits not yet among the tokens (compared
// without regard to case). No token holds a double quote. With `removingFilenameExtension` the
// file extension is dropped first ("a.b.wav" becomes "a.b").
QString formattedForFTS(const QString& text, bool removingFilenameExtension);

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
