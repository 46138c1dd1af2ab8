/*
 * Makes search tokens from catalogue rows, gives them an identifier, converts them to and from
 * JSON and hashes them. An absent subCategory is what marks a token as a whole category, so absent
 * and empty strings stay distinct throughout. toJson leaves absent optionals out and fromJson
 * reads them back as absent, which lets a stored token compare equal to its source. A new field
 * has to be added to the conversions, the key list and the hash together.
 */
#include "Services/Metadata/UCSToken.h"

#include "Services/Metadata/UCSCategory.h"
#include "Services/Metadata/UCSJsonFields.h"

namespace vessa {

// A category token for "DOORS" gives "CAT_DOORS", the same form UCSViewModel::categoryNode uses
// for its node id. With an empty category name the CatID is the fallback.
QString UCSToken::id() const {
    if (!subCategory && !category.isEmpty()) return QStringLiteral("CAT_") + category;
    return catID;
}

UCSToken UCSToken::ofRow(const UCSCategory& row) {
    return UCSToken{row.category, row.subCategory, row.catID, row.synonyms, row.categoryZh, row.subCategoryZh,
                    row.synonymsZh};
}

nlohmann::ordered_json UCSToken::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["category"] = category.toStdString();
    if (subCategory) json["subCategory"] = subCategory->toStdString();
    json["catID"] = catID.toStdString();
    // A present but empty string is still written, as "".
    if (synonyms) json["synonyms"] = synonyms->toStdString();
    if (categoryZh) json["categoryZh"] = categoryZh->toStdString();
    if (subCategoryZh) json["subCategoryZh"] = subCategoryZh->toStdString();
    if (synonymsZh) json["synonymsZh"] = synonymsZh->toStdString();
    return json;
}

Result<UCSToken> UCSToken::fromJson(const nlohmann::ordered_json& object) {
    if (!object.is_object()) return std::unexpected(VessaError::decode("The UCS token is not a JSON object."));
    const auto category = object.find("category");
    const auto catID = object.find("catID");
    // The end test must come first, since the end iterator may not be dereferenced.
    if (category == object.end() || !category->is_string())
        return std::unexpected(VessaError::decode("The UCS token has no \"category\"."));
    if (catID == object.end() || !catID->is_string())
        return std::unexpected(VessaError::decode("The UCS token has no \"catID\"."));
    UCSToken token;
    token.category = QString::fromStdString(category->get_ref<const std::string&>());
    token.catID = QString::fromStdString(catID->get_ref<const std::string&>());
    // Pairs a JSON key with the member it fills, so one loop serves all the optional fields.
    struct Field {
        const char* key;
        std::optional<QString> UCSToken::*member;
    };
    static const Field fields[] = {
        {"subCategory", &UCSToken::subCategory},     {"synonyms", &UCSToken::synonyms},
        {"categoryZh", &UCSToken::categoryZh},       {"subCategoryZh", &UCSToken::subCategoryZh},
        {"synonymsZh", &UCSToken::synonymsZh},
    };
    for (const Field& field : fields) {
        auto value = optionalJsonString(object, field.key);
        if (!value) return std::unexpected(value.error());
        // The selection field.member binds before .*, so this assigns to the token member that the
        // table entry points to.
        token.*field.member = std::move(*value);
    }
    return token;
}

// Same order as toJson writes them, with the optional keys listed whether or not a token has them.
const QStringList& UCSToken::jsonKeys() {
    static const QStringList keys{QStringLiteral("category"),   QStringLiteral("subCategory"),
                                  QStringLiteral("catID"),      QStringLiteral("synonyms"),
                                  QStringLiteral("categoryZh"), QStringLiteral("subCategoryZh"),
                                  QStringLiteral("synonymsZh")};
    return keys;
}

// Each step feeds the previous hash in as the seed. Every field that equality compares takes part.
size_t qHash(const UCSToken& token, size_t seed) noexcept {
    size_t h = qHashMulti(seed, token.category, token.catID);
    h = hashOptional(token.subCategory, h);
    h = hashOptional(token.synonyms, h);
    h = hashOptional(token.categoryZh, h);
    h = hashOptional(token.subCategoryZh, h);
    return hashOptional(token.synonymsZh, h);
}

} // namespace vessa
