#include "Services/Metadata/UCSCategory.h"

#include "Services/Metadata/UCSJsonFields.h"

namespace vessa {

namespace {

Result<QString> requiredString(const QJsonObject& object, QLatin1StringView key, bool nonEmpty) {
    const QJsonValue value = object.value(key);
    const std::string name(key.data(), key.size());
    if (value.isUndefined()) return std::unexpected(VessaError::decode("The key \"" + name + "\" is missing."));
    if (!value.isString())
        return std::unexpected(VessaError::decode("The value of \"" + name + "\" is not a string."));
    QString text = value.toString();
    if (nonEmpty && text.isEmpty())
        return std::unexpected(VessaError::decode("The value of \"" + name + "\" is empty."));
    return text;
}



} // namespace

QJsonObject UCSCategory::toJson() const {
    QJsonObject object;
    object.insert(QStringLiteral("Category"), category);
    object.insert(QStringLiteral("SubCategory"), subCategory);
    object.insert(QStringLiteral("CatID"), catID);
    object.insert(QStringLiteral("CatShort"), catShort);
    if (explanations) object.insert(QStringLiteral("Explanations"), *explanations);
    if (synonyms) object.insert(QStringLiteral("Synonyms"), *synonyms);
    object.insert(QStringLiteral("Category_zh"), categoryZh);
    object.insert(QStringLiteral("SubCategory_zh"), subCategoryZh);
    if (synonymsZh) object.insert(QStringLiteral("Synonyms_zh"), *synonymsZh);
    return object;
}

Result<UCSCategory> UCSCategory::fromJson(const QJsonObject& object) {
    UCSCategory row;
    struct Required {
        QLatin1StringView key;
        QString UCSCategory::*member;
        bool nonEmpty;
    };
    static const Required required[] = {
        {QLatin1StringView("Category"), &UCSCategory::category, true},
        {QLatin1StringView("SubCategory"), &UCSCategory::subCategory, false},
        {QLatin1StringView("CatID"), &UCSCategory::catID, true},
        {QLatin1StringView("CatShort"), &UCSCategory::catShort, true},
        {QLatin1StringView("Category_zh"), &UCSCategory::categoryZh, false},
        {QLatin1StringView("SubCategory_zh"), &UCSCategory::subCategoryZh, false},
    };
    for (const Required& field : required) {
        auto value = requiredString(object, field.key, field.nonEmpty);
        if (!value) return std::unexpected(value.error());
        row.*field.member = std::move(*value);
    }
    struct Optional {
        QLatin1StringView key;
        std::optional<QString> UCSCategory::*member;
    };
    static const Optional optional[] = {
        {QLatin1StringView("Explanations"), &UCSCategory::explanations},
        {QLatin1StringView("Synonyms"), &UCSCategory::synonyms},
        {QLatin1StringView("Synonyms_zh"), &UCSCategory::synonymsZh},
    };
    for (const Optional& field : optional) {
        auto value = optionalJsonString(object, field.key);
        if (!value) return std::unexpected(value.error());
        row.*field.member = std::move(*value);
    }
    return row;
}

size_t qHash(const UCSCategory& row, size_t seed) noexcept {
    size_t h = qHashMulti(seed, row.category, row.subCategory, row.catID, row.catShort, row.categoryZh,
                          row.subCategoryZh);
    h = hashOptional(row.explanations, h);
    h = hashOptional(row.synonyms, h);
    return hashOptional(row.synonymsZh, h);
}

} // namespace vessa
