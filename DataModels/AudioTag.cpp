/*
 * Holds the tag records' row and JSON coding, the title check, the generated colours and the
 * hashes. Row coding for the two stored records is expanded from their field lists, while the
 * vector record reads its columns by hand. JSON reading reports bad input as a decode error and
 * does not throw for a missing or mistyped field.
 */
#include "DataModels/AudioTag.h"

#include "DataModels/FieldList.h"
#include "DataModels/RecordCoding.h"
#include "Extensions/HexColor.h"

#include <cmath>

namespace vessa {

std::optional<QString> tagTitleProblem(const QString& title) {
    if (title.size() > kMaxTagTitleLength)
        return QStringLiteral("A tag title can have at most %1 characters.").arg(kMaxTagTitleLength);
    // Checks each UTF-16 unit; tabs count as control characters too.
    for (const QChar c : title)
        if (c.category() == QChar::Other_Control) return QStringLiteral("A tag title cannot contain control characters.");
    return std::nullopt;
}

QString generatedTagColor(qsizetype tagCount) {
    double whole = 0;
    // Keeps only the fractional part: 2 tags give 1.236, so hue 0.236. Successive hues land far
    // apart without knowing the final number of tags.
    const double hue = std::modf(double(tagCount) * 0.618033988749895, &whole);
    return toHexString(hsbToRgb(hue, 0.65, 0.85)).value_or(QStringLiteral("#888888"));
}

VESSA_DEFINE_ROW_CODING(AudioTag, VESSA_AUDIO_TAG_FIELDS)

nlohmann::json AudioTag::toJson() const {
    nlohmann::json object = nlohmann::json::object();
    if (id) object["id"] = *id;
    object["title"] = title.toStdString();
    object["color"] = color.toStdString();
    return object;
}

Result<AudioTag> AudioTag::fromJson(const nlohmann::ordered_json& object) {
    // find on a value that is not an object returns end(), so these lookups may precede the
    // is_object check.
    const auto title = object.find("title");
    const auto color = object.find("color");
    if (!object.is_object() || title == object.end() || !title->is_string() || color == object.end() || !color->is_string())
        return std::unexpected(VessaError::decode("A tag needs the text fields \"title\" and \"color\"."));
    // Filled by position in field-list order. Title and colour have the same type, so swapping
    // them in the list would compile and exchange them here.
    AudioTag tag{std::nullopt, QString::fromStdString(title->get<std::string>()),
                 QString::fromStdString(color->get<std::string>())};
    const auto id = object.find("id");
    if (id == object.end() || id->is_null()) return tag;
    // Any number; one that is not a whole int64 reads as 0, as it always has.
    if (id->is_number_integer() && !(id->is_number_unsigned() && id->get<uint64_t>() > uint64_t(INT64_MAX)))
        tag.id = id->get<int64_t>();
    else if (id->is_number()) {
        const double number = id->get<double>();
        // 7.0 gives 7 and 7.5 gives 0. The bound lies just below 2^63, about 9.223e18, so the cast
        // cannot overflow; larger unsigned integers also end here as 0.
        tag.id = number == std::trunc(number) && std::abs(number) < 9.2e18 ? static_cast<int64_t>(number) : 0;
    } else return std::unexpected(VessaError::decode("The \"id\" of a tag must be an integer."));
    return tag;
}

// Covers the fields that equality compares. Hashing has_value separately keeps an absent id
// distinct from id 0.
size_t qHash(const AudioTag& tag, size_t seed) noexcept {
    return qHashMulti(seed, tag.id.has_value(), tag.id.value_or(0), tag.title, tag.color);
}

size_t qHash(const TagWithCount& tag, size_t seed) noexcept { return qHashMulti(seed, tag.tag, tag.fileCount); }

VESSA_DEFINE_ROW_CODING(AudioAssetTag, VESSA_AUDIO_ASSET_TAG_FIELDS)

Result<TagVectorRecord> TagVectorRecord::fromRow(const Row& row) {
    RowReader r(row, "audioTag");
    TagVectorRecord record;
    record.id = r.integer("id");
    record.title = r.text("title");
    // A NULL vector reads as absent, whereas id and title are required.
    record.sfxVector = r.optionalBytes("sfxVector");
    record.musicVector = r.optionalBytes("musicVector");
    return r.finish(std::move(record));
}

} // namespace vessa
