/*
 * Picks the words of a query and finds where they occur in a display name. The name and each token
 * go through the same folding, so the search itself is a plain substring find on folded text. Each
 * hit is then mapped back through the recorded source spans, because folding can change the length
 * of the text.
 */
#include "Features/FileList/FilenameHighlight.h"

#include "Extensions/StringTokenText.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

namespace vessa {

QStringList filenameHighlightTokens(const SearchCriteria& criteria) {
    if (criteria.target != SearchTarget::all && criteria.target != SearchTarget::fileName) return {};
    const QString text = criteria.text.trimmed();
    if (text.isEmpty()) return {};
    QStringList tokens;
    for (const QString& piece : formattedForFTS(text, false).split(u' ')) {
        const QString token = piece.trimmed();
        if (!token.isEmpty()) tokens.append(token);
    }
    return tokens;
}

FoldedText foldForMatching(QStringView text) {
    FoldedText out;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const auto* units = reinterpret_cast<const UChar*>(text.utf16());
    const int length = int(text.size());
    int i = 0;
    while (i < length) {
        const int begin = i;
        UChar32 c;
        // Moves i past one whole code point, so a surrogate pair is never split and begin to i is
        // its span in the source.
        U16_NEXT(units, i, length, c);
        icu::UnicodeString decomposed;
        // Without a normalizer the text is still case-folded, but a precomposed accented letter
        // keeps its accent.
        if (U_SUCCESS(status)) {
            UErrorCode local = U_ZERO_ERROR;
            decomposed = nfd->normalize(icu::UnicodeString(c), local);
            if (U_FAILURE(local)) decomposed = icu::UnicodeString(c);
        } else {
            decomposed = icu::UnicodeString(c);
        }
        icu::UnicodeString kept;
        for (int k = 0; k < decomposed.length();) {
            const UChar32 part = decomposed.char32At(k);
            k += U16_LENGTH(part);
            if (u_charType(part) != U_NON_SPACING_MARK) kept.append(part);
        }
        kept.foldCase();
        if (kept.isEmpty()) {
            // A mark of its own (already decomposed input): it belongs to the letter before it.
            if (!out.sourceEnd.empty()) out.sourceEnd.back() = i;
            continue;
        }
        // Case folding can yield several units for one letter: "ß" becomes "ss", and both units
        // carry the same span.
        for (int k = 0; k < kept.length(); ++k) {
            out.folded.push_back(char16_t(kept.charAt(k)));
            out.sourceStart.push_back(begin);
            out.sourceEnd.push_back(i);
        }
    }
    return out;
}

std::vector<HighlightRange> highlightRanges(const QString& name, const QStringList& tokens) {
    std::vector<HighlightRange> ranges;
    if (name.isEmpty() || tokens.isEmpty()) return ranges;
    const FoldedText folded = foldForMatching(name);
    for (const QString& raw : tokens) {
        const QString token = raw.trimmed();
        if (token.isEmpty()) continue;
        const std::u16string needle = foldForMatching(token).folded;
        // A token of combining marks alone folds to nothing; an empty needle would match without
        // ever moving start forward.
        if (needle.empty()) continue;
        std::size_t start = 0;
        while (start < folded.folded.size()) {
            const std::size_t found = folded.folded.find(needle, start);
            if (found == std::u16string::npos) break;
            const std::size_t last = found + needle.size() - 1;
            // Token "fe" in a decomposed "Café" hits folded units 2 and 3; the mark stretched the
            // last end to 5, giving start 2, length 3.
            const int from = folded.sourceStart[found];
            const int to = folded.sourceEnd[last];
            ranges.push_back({from, to - from});
            start = found + needle.size();
        }
    }
    return ranges;
}

} // namespace vessa
