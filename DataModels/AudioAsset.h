// AudioAsset: one indexed audio file, the central record of the library (table "audioAsset"),
// with its kind AssetType and the table operations, including the asset's tags.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "DataModels/FieldList.h"
#include "DataModels/RecordTable.h"

namespace vessa {

struct AudioTag;

// Stored (and serialised) as its integer. Other stored values have no case.
enum class AssetType : int64_t { unknown = 0, sfx = 1, music = 2 };

inline std::optional<AssetType> assetTypeFromValue(int64_t value) {
    return fields::caseOf(value, AssetType::music);
}

// Runs of fields that the asset shares with its API form and a search row, in the same order in
// each; the extra arguments (a field's source) are passed on to F.
#define VESSA_ASSET_AUDIO_FIELDS(F, ...)                              \
    F(QString, format __VA_OPT__(, ) __VA_ARGS__)                     \
    F(double, duration __VA_OPT__(, ) __VA_ARGS__)                    \
    F(int64_t, sampleRate __VA_OPT__(, ) __VA_ARGS__)                 \
    F(int64_t, channels __VA_OPT__(, ) __VA_ARGS__)                   \
    F(int64_t, bitrate __VA_OPT__(, ) __VA_ARGS__)                    \
    F(std::optional<int64_t>, bitDepth __VA_OPT__(, ) __VA_ARGS__)    \
    F(int64_t, fileSize __VA_OPT__(, ) __VA_ARGS__)                   \
    F(std::optional<int64_t>, bpm __VA_OPT__(, ) __VA_ARGS__)
#define VESSA_ASSET_TAG_TEXT_FIELDS(F, ...)                           \
    F(std::optional<QString>, title __VA_OPT__(, ) __VA_ARGS__)       \
    F(std::optional<QString>, artist __VA_OPT__(, ) __VA_ARGS__)      \
    F(std::optional<QString>, genre __VA_OPT__(, ) __VA_ARGS__)       \
    F(std::optional<QString>, comment __VA_OPT__(, ) __VA_ARGS__)     \
    F(std::optional<QString>, albumTitle __VA_OPT__(, ) __VA_ARGS__)  \
    F(std::optional<QString>, grouping __VA_OPT__(, ) __VA_ARGS__)
#define VESSA_ASSET_UCS_FIELDS(F, ...)                                \
    F(std::optional<QString>, ucsCatID __VA_OPT__(, ) __VA_ARGS__)    \
    F(std::optional<QString>, ucsFxName __VA_OPT__(, ) __VA_ARGS__)   \
    F(std::optional<QString>, ucsCreatorID __VA_OPT__(, ) __VA_ARGS__) \
    F(std::optional<QString>, ucsSourceID __VA_OPT__(, ) __VA_ARGS__) \
    F(std::optional<QString>, ucsUserCategory __VA_OPT__(, ) __VA_ARGS__) \
    F(std::optional<QString>, ucsVendorCategory __VA_OPT__(, ) __VA_ARGS__) \
    F(std::optional<QString>, ucsUserData __VA_OPT__(, ) __VA_ARGS__)

// The asset's fields in column order, each F(type, name): the one list from which the members,
// the column list, fromRow and bind are made. Every default is the type's zero value.
#define VESSA_AUDIO_ASSET_FIELDS(F)                                                               \
    F(std::optional<int64_t>, id)                                                                \
    F(AssetType, assetType)                                                                      \
    F(QString, fileName)                                                                         \
    F(QString, fileHash)                                                                         \
    VESSA_ASSET_AUDIO_FIELDS(F)                                                                  \
    VESSA_ASSET_TAG_TEXT_FIELDS(F)                                                               \
    F(std::optional<QByteArray>, additionalMetadata) /* UTF-8 JSON of the file's further tags */ \
    F(std::optional<QString>, additionalMetadataText)                                            \
    F(std::optional<QByteArray>, waveformBlob)                                                   \
    F(QDateTime, dateAdded) /* UTC, stored to the millisecond */                                 \
    F(bool, isVectorized)                                                                        \
    F(bool, isFavorite)                                                                          \
    VESSA_ASSET_UCS_FIELDS(F)

struct AudioAsset {
    VESSA_RECORD_MEMBERS(AudioAsset, "audioAsset", true, VESSA_AUDIO_ASSET_FIELDS)
};

// The orders in which an asset's tags can be asked for.
enum class TagOrder {
    unordered,  // whatever the join gives
    attachment, // "audioAssetTag.rowid ASC": the order the tags were attached in
};

struct AssetTable : RecordTable<AudioAsset> {
    // The asset's tags through audioAssetTag (the `tags` association).
    static std::vector<AudioTag> fetchTags(Connection& db, int64_t assetId, TagOrder order);
};

} // namespace vessa
