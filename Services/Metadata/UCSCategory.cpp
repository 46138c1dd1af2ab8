/*
 * Turns a catalogue row into JSON and back, and hashes it. Reading walks two tables that pair a
 * JSON key with the member it fills, first the required strings and then the optional ones, and
 * stops at the first field that fails, so the caller gets a complete row or an error naming the
 * problem. Absent optionals are left out when writing and come back as absent when read.
 */
#include "Services/Metadata/UCSCategory.h"

#include "Services/Metadata/UCSJsonFields.h"

namespace vessa {

namespace {

// Presence and content are separate rules: with nonEmpty false, a key must exist but may hold "",
// as SubCategory may.
Result<QString> requiredString(const nlohmann::ordered_json& object, const char* key, bool nonEmpty) {
    const auto value = object.find(key);
    const std::string name(key);
    if (value == object.end()) return std::unexpected(VessaError::decode("The key \"" + name + "\" is missing."));
    if (!value->is_string())
        return std::unexpected(VessaError::decode("The value of \"" + name + "\" is not a string."));
    // get_ref throws on a value of another type, so the string check has to come first.
    QString text = QString::fromStdString(value->get_ref<const std::string&>());
    if (nonEmpty && text.isEmpty())
        return std::unexpected(VessaError::decode("The value of \"" + name + "\" is empty."));
    return text;
}



} // namespace

// This json type keeps its keys sorted, so the order of the assignments does not show in the
// output.
nlohmann::json UCSCategory::toJson() const {
    nlohmann::json object = nlohmann::json::object();
    object["Category"] = category.toStdString();
    object["SubCategory"] = subCategory.toStdString();
    object["CatID"] = catID.toStdString();
    object["CatShort"] = catShort.toStdString();
    if (explanations) object["Explanations"] = explanations->toStdString();
    if (synonyms) object["Synonyms"] = synonyms->toStdString();
    object["Category_zh"] = categoryZh.toStdString();
    object["SubCategory_zh"] = subCategoryZh.toStdString();
    if (synonymsZh) object["Synonyms_zh"] = synonymsZh->toStdString();
    return object;
}

Result<UCSCategory> UCSCategory::fromJson(const nlohmann::ordered_json& object) {
    // Looking up a key in an array or a number finds nothing, so without this check such a value
    // would be reported as a missing "Category".
    if (!object.is_object()) return std::unexpected(VessaError::decode("A catalogue row must be a JSON object."));
    UCSCategory row;
    struct Required {
        const char* key;
        QString UCSCategory::*member;
        bool nonEmpty;
    };
    static const Required required[] = {
        {"Category", &UCSCategory::category, true},
        {"SubCategory", &UCSCategory::subCategory, false},
        {"CatID", &UCSCategory::catID, true},
        {"CatShort", &UCSCategory::catShort, true},
        {"Category_zh", &UCSCategory::categoryZh, false},
        {"SubCategory_zh", &UCSCategory::subCategoryZh, false},
    };
    for (const Required& field : required) {
        auto value = requiredString(object, field.key, field.nonEmpty);
        if (!value) return std::unexpected(value.error());
        row.*field.member = std::move(*value);
    }
    struct Optional {
        const char* key;
        std::optional<QString> UCSCategory::*member;
    };
    static const Optional optional[] = {
        {"Explanations", &UCSCategory::explanations},
        {"Synonyms", &UCSCategory::synonyms},
        {"Synonyms_zh", &UCSCategory::synonymsZh},
    };
    for (const Optional& field : optional) {
        auto value = optionalJsonString(object, field.key);
        if (!value) return std::unexpected(value.error());
        row.*field.member = std::move(*value);
    }
    return row;
}

// Covers the same fields as operator==, so equal rows hash alike. Each optional takes the hash so
// far as its seed.
size_t qHash(const UCSCategory& row, size_t seed) noexcept {
    size_t h = qHashMulti(seed, row.category, row.subCategory, row.catID, row.catShort, row.categoryZh,
                          row.subCategoryZh);
    h = hashOptional(row.explanations, h);
    h = hashOptional(row.synonyms, h);
    return hashOptional(row.synonymsZh, h);
}

} // namespace vessa
