// One row of the UCS catalogue and the fields the UCS file-name and bext grammars carry.
#pragma once

#include "Extensions/VessaError.h"

#include <QString>
#include <QStringView>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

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
    nlohmann::json toJson() const;
    // Fails on a missing required key, a value that is not a string, or an empty CatID,
    // Category or CatShort (an empty CatID would let "_Creak_JD_MYLIB" parse as a UCS name).
    static Result<UCSCategory> fromJson(const nlohmann::ordered_json& object);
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
void forEachCodePoint(QStringView text, Visit&& visit) {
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

inline bool isAscii(QStringView text) {
    for (QChar c : text)
        if (c.unicode() >= 0x80) return false;
    return true;
}

// UTF-8 of text into a reused buffer (ASCII is copied as is).
inline void toUtf8(QStringView text, std::string& out) {
    if (isAscii(text)) {
        out.resize(static_cast<std::size_t>(text.size()));
        for (qsizetype i = 0; i < text.size(); ++i) out[static_cast<std::size_t>(i)] = static_cast<char>(text[i].unicode());
        return;
    }
    const QByteArray bytes = text.toUtf8();
    out.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Code-point order, case-sensitive: how the catalogue's names sort. UTF-16 order differs for
// characters above the BMP (surrogates), which are moved after U+E000..U+FFFF here.
inline bool codePointLess(QStringView a, QStringView b) {
    auto order = [](char16_t unit) -> char32_t {
        if (unit >= 0xE000) return unit - 0x800;
        if (unit >= 0xD800) return unit + 0x2000;
        return unit;
    };
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x != y) return order(x) < order(y);
    }
    return a.size() < b.size();
}

} // namespace vessa
