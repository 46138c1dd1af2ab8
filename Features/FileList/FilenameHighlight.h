// Which parts of a row's display name the current text search colours: the query's full-text
// tokens, each found case- and accent-blind in the name, every non-overlapping occurrence from
// left to right. Widget-free and pure.
#pragma once

#include "Services/Search/SearchCriteria.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace vessa {

// The query's tokens for the name highlight: empty unless the target is all or file name and
// the trimmed text is not empty; otherwise formattedForFTS(text) split at spaces, empty pieces
// dropped, order and repeats kept.
QStringList filenameHighlightTokens(const SearchCriteria& criteria);

struct HighlightRange {
    int start = 0;  // in UTF-16 units of the name
    int length = 0;
    bool operator==(const HighlightRange&) const = default;
};

// The name folded for matching: NFD, combining marks dropped, case-folded; with, for every
// UTF-16 unit of `folded`, the span of the original name it came from.
struct FoldedText {
    std::u16string folded;
    std::vector<int> sourceStart;
    std::vector<int> sourceEnd;
};
FoldedText foldForMatching(QStringView text);

// The ranges of `name` to colour, token by token (ranges of different tokens may overlap).
std::vector<HighlightRange> highlightRanges(const QString& name, const QStringList& tokens);

} // namespace vessa
