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

#include "DataModels/RecordTable.h"

namespace vessa {

struct AudioTag;

// Stored (and serialised) as its integer. Other stored values have no case.
enum class AssetType : int64_t { unknown = 0, sfx = 1, music = 2 };

std::optional<AssetType> assetTypeFromValue(int64_t value);

struct AudioAsset {
    std::optional<int64_t> id;
    AssetType assetType = AssetType::unknown;
    QString fileName;
    QString fileHash;
    QString format;
    double duration = 0;
    int64_t sampleRate = 0;
    int64_t channels = 0;
    int64_t bitrate = 0;
    std::optional<int64_t> bitDepth;
    int64_t fileSize = 0;
    std::optional<int64_t> bpm;
    std::optional<QString> title;
    std::optional<QString> artist;
    std::optional<QString> genre;
    std::optional<QString> comment;
    std::optional<QString> albumTitle;
    std::optional<QString> grouping;
    std::optional<QByteArray> additionalMetadata; // UTF-8 JSON of the file's further tags
    std::optional<QString> additionalMetadataText;
    std::optional<QByteArray> waveformBlob;
    QDateTime dateAdded; // UTC, stored to the millisecond
    bool isVectorized = false;
    bool isFavorite = false;
    std::optional<QString> ucsCatID;
    std::optional<QString> ucsFxName;
    std::optional<QString> ucsCreatorID;
    std::optional<QString> ucsSourceID;
    std::optional<QString> ucsUserCategory;
    std::optional<QString> ucsVendorCategory;
    std::optional<QString> ucsUserData;

    bool operator==(const AudioAsset&) const = default;

    static constexpr const char* tableName = "audioAsset";
    static constexpr bool hasId = true;
    static constexpr std::array<const char*, 31> columns = {
        "id", "assetType", "fileName", "fileHash", "format", "duration", "sampleRate", "channels",
        "bitrate", "bitDepth", "fileSize", "bpm", "title", "artist", "genre", "comment",
        "albumTitle", "grouping", "additionalMetadata", "additionalMetadataText", "waveformBlob",
        "dateAdded", "isVectorized", "isFavorite", "ucsCatID", "ucsFxName", "ucsCreatorID",
        "ucsSourceID", "ucsUserCategory", "ucsVendorCategory", "ucsUserData",
    };
    static Result<AudioAsset> fromRow(const Row& row);
    void bind(Statement& statement) const;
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
