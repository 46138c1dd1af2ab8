// One row of the UCS catalogue and the fields the UCS file-name and bext grammars carry.
#pragma once

#include "Extensions/VessaError.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace vessa {

struct UCSCategory {
    QString category;
    QString subCategory;
    QString catID;
    QString catShort;
    std::optional<QString> explanations;
    std::optional<QString> synonyms;
    QString categoryZh;
    QString subCategoryZh;
    std::optional<QString> synonymsZh;

    bool operator==(const UCSCategory&) const = default;

    // The resource's keys ("Category", "SubCategory", "CatID", "CatShort", "Explanations",
    // "Synonyms", "Category_zh", "SubCategory_zh", "Synonyms_zh"); absent optionals left out.
    QJsonObject toJson() const;
    // Fails on a missing required key, a value that is not a string, or an empty CatID,
    // Category or CatShort (an empty CatID would let "_Creak_JD_MYLIB" parse as a UCS name).
    static Result<UCSCategory> fromJson(const QJsonObject& object);
};

size_t qHash(const UCSCategory& row, size_t seed = 0) noexcept;

// The UCS fields read from a file name or a bext description.
struct UCSParsedResult {
    QString category;
    QString subCategory;
    QString catID;       // as spelled in the catalogue
    QString fxName;      // never empty in a file-name result
    QString creatorID;   // may be empty only in a description result
    QString sourceID;    // likewise
    std::optional<QString> userCategory;    // absent rather than empty
    std::optional<QString> vendorCategory;  // absent rather than empty
    std::optional<QString> userData;        // absent rather than empty

    bool operator==(const UCSParsedResult&) const = default;
};

// What a free string names: one CatID, or a whole category with its CatIDs in catalogue order.
struct UCSExactChild {
    UCSCategory entry;
    bool operator==(const UCSExactChild&) const = default;
};
struct UCSParentCategory {
    QString category;
    QStringList catIDs;
    bool operator==(const UCSParentCategory&) const = default;
};
using UCSStringResolution = std::variant<UCSExactChild, UCSParentCategory>;

// Calls visit(codePoint, start, end) for each code point of text (UTF-16 indices; a lone
// surrogate is passed on as itself).
template <class Visit>
void forEachCodePoint(const QString& text, Visit&& visit) {
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size;) {
        const char16_t unit = text[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(text[i + 1].unicode())) {
            visit(QChar::surrogateToUcs4(unit, text[i + 1].unicode()), i, i + 2);
            i += 2;
        } else {
            visit(static_cast<char32_t>(unit), i, i + 1);
            i += 1;
        }
    }
}

} // namespace vessa
