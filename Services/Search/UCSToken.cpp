/*
 * Converts a UCS token to and from a JSON object, derives its id and hashes it. Only the category
 * and the catID are required; the other fields are optional, left out when written and none when
 * missing on reading. A new field has to be added to the writer, the reader, the key list and the
 * hash together, or it is lost on a round trip or missing from one of them.
 */
#include "Services/Search/UCSToken.h"

#include "Services/Metadata/UCSJsonFields.h"

namespace vessa {

QString UCSToken::id() const {
    // Without a subcategory the id comes from the category and catID is ignored: a category
    // "DOORS" gives "CAT_DOORS". A subcategory that is present but empty still counts as one, and
    // then catID is the id.
    if (!subCategory && !category.isEmpty()) return QStringLiteral("CAT_") + category;
    return catID;
}

QJsonObject UCSToken::toJson() const {
    QJsonObject object;
    object.insert(QStringLiteral("category"), category);
    if (subCategory) object.insert(QStringLiteral("subCategory"), *subCategory);
    object.insert(QStringLiteral("catID"), catID);
    if (synonyms) object.insert(QStringLiteral("synonyms"), *synonyms);
    if (categoryZh) object.insert(QStringLiteral("categoryZh"), *categoryZh);
    if (subCategoryZh) object.insert(QStringLiteral("subCategoryZh"), *subCategoryZh);
    if (synonymsZh) object.insert(QStringLiteral("synonymsZh"), *synonymsZh);
    return object;
}

Result<UCSToken> UCSToken::fromJson(const QJsonObject& object) {
    const QJsonValue category = object.value(QLatin1StringView("category"));
    const QJsonValue catID = object.value(QLatin1StringView("catID"));
    // value() gives an undefined value for a missing key, so this one test refuses both a missing
    // key and a wrong type. An empty string passes.
    if (!category.isString()) return std::unexpected(VessaError::decode("The UCS token has no \"category\"."));
    if (!catID.isString()) return std::unexpected(VessaError::decode("The UCS token has no \"catID\"."));
    UCSToken token;
    token.category = category.toString();
    token.catID = catID.toString();
    struct Field {
        QLatin1StringView key;
        std::optional<QString> UCSToken::*member;
    };
    // Each row pairs a key with a pointer to the member it fills, so the loop below treats the
    // optional fields alike.
    static const Field fields[] = {
        {QLatin1StringView("subCategory"), &UCSToken::subCategory},
        {QLatin1StringView("synonyms"), &UCSToken::synonyms},
        {QLatin1StringView("categoryZh"), &UCSToken::categoryZh},
        {QLatin1StringView("subCategoryZh"), &UCSToken::subCategoryZh},
        {QLatin1StringView("synonymsZh"), &UCSToken::synonymsZh},
    };
    for (const Field& field : fields) {
        auto value = optionalJsonString(object, field.key);
        if (!value) return std::unexpected(value.error());
        token.*field.member = std::move(*value);
    }
    return token;
}

const QStringList& UCSToken::jsonKeys() {
    static const QStringList keys{QStringLiteral("category"),   QStringLiteral("subCategory"),
                                  QStringLiteral("catID"),      QStringLiteral("synonyms"),
                                  QStringLiteral("categoryZh"), QStringLiteral("subCategoryZh"),
                                  QStringLiteral("synonymsZh")};
    return keys;
}

size_t qHash(const UCSToken& token, size_t seed) noexcept {
    // Each step's result seeds the next, so the same text in another field leads to a different
    // chain of inputs.
    size_t h = qHashMulti(seed, token.category, token.catID);
    h = hashOptional(token.subCategory, h);
    h = hashOptional(token.synonyms, h);
    h = hashOptional(token.categoryZh, h);
    h = hashOptional(token.subCategoryZh, h);
    return hashOptional(token.synonymsZh, h);
}

} // namespace vessa
