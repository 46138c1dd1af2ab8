// A UCS search token: one subcategory row of the catalogue, or a whole category (no
// subcategory; the category's short code in catID). Built by the UCS browse model, carried by
// the search criteria and stored in the search history as JSON.
#pragma once

#include "Extensions/VessaError.h"

#include <QHashFunctions>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

namespace vessa {

struct UCSCategory;

struct UCSToken {
    QString category;
    std::optional<QString> subCategory;
    QString catID;
    std::optional<QString> synonyms;
    std::optional<QString> categoryZh;
    std::optional<QString> subCategoryZh;
    std::optional<QString> synonymsZh;

    // "CAT_" + category for a category token with a category name; otherwise the CatID.
    QString id() const;
    bool isCategory() const { return !subCategory.has_value(); }
    // The token of one catalogue row, its optionals as the row has them.
    static UCSToken ofRow(const UCSCategory& row);

    bool operator==(const UCSToken&) const = default;

    // The keys in field order, an absent optional left out: the form the search history stores.
    nlohmann::ordered_json toJson() const;
    static const QStringList& jsonKeys();
    // Fails when "category" or "catID" is missing or not a string, or an optional key holds
    // something other than a string (null counts as absent).
    static Result<UCSToken> fromJson(const nlohmann::ordered_json& object);
};

size_t qHash(const UCSToken& token, size_t seed = 0) noexcept;

} // namespace vessa

template <>
struct std::hash<vessa::UCSToken> {
    std::size_t operator()(const vessa::UCSToken& token) const noexcept { return vessa::qHash(token); }
};
