// Tag records: AudioTag (a tag without its embeddings), AudioAssetTag (a tag on an asset),
// TagVectorRecord (a tag with its two text embeddings, read for inference) and TagWithCount.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QHashFunctions>
#include <QString>

#include <nlohmann/json.hpp>

#include "DataModels/FieldList.h"
#include "DataModels/RecordTable.h"

namespace vessa {

#define VESSA_AUDIO_TAG_FIELDS(F) \
    F(std::optional<int64_t>, id) \
    F(QString, title)             \
    F(QString, color) /* "#RRGGBB", upper-case digits when the app writes it */

struct AudioTag {
    // Reads and writes only these three columns: the embedding columns belong to the tag service.
    VESSA_RECORD_MEMBERS(AudioTag, "audioTag", true, VESSA_AUDIO_TAG_FIELDS)

    // {"color": …, "id": …, "title": …}, keys sorted; "id" left out when absent.
    nlohmann::json toJson() const;
    // Requires "title" and "color" (strings); takes "id" when present.
    static Result<AudioTag> fromJson(const nlohmann::ordered_json& object);
};

size_t qHash(const AudioTag& tag, size_t seed = 0) noexcept;

// The longest tag title, in UTF-16 units: what the tag editor's line edit holds.
inline constexpr int kMaxTagTitleLength = 32767;

// Why a title cannot be stored as a tag's, in a sentence for the user; none when it can. Every
// path that creates or renames a tag asks this, so no caller can store an oversized title or one
// with a control character (a NUL, a line break) that would break the lists and the full text.
std::optional<QString> tagTitleProblem(const QString& title);

// The colour offered for the next new tag when `tagCount` tags exist: hue frac(n × golden ratio),
// saturation 0.65, brightness 0.85, in double ("#D94C4C" for 0 tags, "#4C75D9" for 1). Here with
// the record, so the tag views and the local API's tag routes offer the same colours.
QString generatedTagColor(qsizetype tagCount);

#define VESSA_AUDIO_ASSET_TAG_FIELDS(F) \
    F(int64_t, audioAssetId)            \
    F(int64_t, audioTagId)

struct AudioAssetTag {
    VESSA_RECORD_MEMBERS(AudioAssetTag, "audioAssetTag", false, VESSA_AUDIO_ASSET_TAG_FIELDS)
};

// Fetched only, from raw SQL on audioTag. The vectors are kept as read: 1024 native floats each.
struct TagVectorRecord {
    int64_t id = 0;
    QString title;
    std::optional<QByteArray> sfxVector;
    std::optional<QByteArray> musicVector;

    bool operator==(const TagVectorRecord&) const = default;

    static Result<TagVectorRecord> fromRow(const Row& row);
};

// A tag and the number of files that carry it (the tag page). Built in memory, never stored.
struct TagWithCount {
    AudioTag tag;
    int64_t fileCount = 0;

    int64_t id() const { return tag.id.value_or(0); }
    bool operator==(const TagWithCount&) const = default;
};

size_t qHash(const TagWithCount& tag, size_t seed = 0) noexcept;

using TagTable = RecordTable<AudioTag>;
using AssetTagTable = RecordTable<AudioAssetTag>;

} // namespace vessa
