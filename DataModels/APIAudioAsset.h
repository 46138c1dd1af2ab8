// APIAudioAsset: the JSON form of an asset that the local HTTP interface returns. This is the
// only definition of that form: an absent optional leaves its key out (never null), dates are
// ISO 8601 in UTC with whole seconds and "Z", bytes are base64 text.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include "DataModels/AudioAsset.h"
#include "DataModels/FieldList.h"
#include "Extensions/VessaError.h"

namespace vessa {

struct AudioTag;

// The JSON form's fields in key order, each F(type, name, source): `asset` fields are copied from
// the asset of that name, `own` ones are the form's alone.
#define VESSA_API_AUDIO_ASSET_FIELDS(F)                       \
    F(std::optional<int64_t>, id, asset)                      \
    F(QString, fileName, asset)                               \
    VESSA_ASSET_AUDIO_FIELDS(F, asset)                        \
    VESSA_ASSET_TAG_TEXT_FIELDS(F, asset)                     \
    F(std::optional<QByteArray>, additionalMetadata, asset)   \
    F(QDateTime, dateAdded, asset)                            \
    F(bool, isFavorite, asset)                                \
    VESSA_ASSET_UCS_FIELDS(F, asset)                          \
    F(QStringList, tags, own) /* tag titles, in the order given */ \
    F(std::optional<QStringList>, warnings, own)

// A date as the API writes it: UTC, whole seconds (milliseconds dropped), "2024-05-01T12:00:00Z".
std::string isoSeconds(const QDateTime& date);

struct APIAudioAsset {
    VESSA_API_AUDIO_ASSET_FIELDS(VESSA_DECLARE_FIELD)

    bool operator==(const APIAudioAsset&) const = default;

    // Every shared field of the asset; `tags` = the titles of `tags` in order; no warnings.
    static APIAudioAsset from(const AudioAsset& asset, const std::vector<AudioTag>& tags);

    // The keys in field order.
    nlohmann::ordered_json toJson() const;
    static Result<APIAudioAsset> fromJson(const nlohmann::ordered_json& object);
};

} // namespace vessa
