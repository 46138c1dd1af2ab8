#include "DataModels/AudioAsset.h"

#include "DataModels/AudioTag.h"
#include "DataModels/RecordCoding.h"

namespace vessa {

std::optional<AssetType> assetTypeFromValue(int64_t value) {
    if (value < 0 || value > 2) return std::nullopt;
    return static_cast<AssetType>(value);
}

Result<AudioAsset> AudioAsset::fromRow(const Row& row) {
    RowReader r(row, tableName, columns);
    AudioAsset a;
    a.id = r.optionalInteger("id");
    const int64_t type = r.integer("assetType");
    if (const auto kind = assetTypeFromValue(type)) a.assetType = *kind;
    else if (!r.failed()) r.reject("assetType", std::to_string(type) + " is not an asset type.");
    a.fileName = r.text("fileName");
    a.fileHash = r.text("fileHash");
    a.format = r.text("format");
    a.duration = r.real("duration");
    a.sampleRate = r.integer("sampleRate");
    a.channels = r.integer("channels");
    a.bitrate = r.integer("bitrate");
    a.bitDepth = r.optionalInteger("bitDepth");
    a.fileSize = r.integer("fileSize");
    a.bpm = r.optionalInteger("bpm");
    a.title = r.optionalText("title");
    a.artist = r.optionalText("artist");
    a.genre = r.optionalText("genre");
    a.comment = r.optionalText("comment");
    a.albumTitle = r.optionalText("albumTitle");
    a.grouping = r.optionalText("grouping");
    a.additionalMetadata = r.optionalBytes("additionalMetadata");
    a.additionalMetadataText = r.optionalText("additionalMetadataText");
    a.waveformBlob = r.optionalBytes("waveformBlob");
    a.dateAdded = r.date("dateAdded");
    a.isVectorized = r.boolean("isVectorized");
    a.isFavorite = r.boolean("isFavorite");
    a.ucsCatID = r.optionalText("ucsCatID");
    a.ucsFxName = r.optionalText("ucsFxName");
    a.ucsCreatorID = r.optionalText("ucsCreatorID");
    a.ucsSourceID = r.optionalText("ucsSourceID");
    a.ucsUserCategory = r.optionalText("ucsUserCategory");
    a.ucsVendorCategory = r.optionalText("ucsVendorCategory");
    a.ucsUserData = r.optionalText("ucsUserData");
    return r.finish(std::move(a));
}

void AudioAsset::bind(Statement& s) const {
    s.bind(1, id);
    s.bind(2, assetType);
    s.bind(3, fileName);
    s.bind(4, fileHash);
    s.bind(5, format);
    s.bind(6, duration);
    s.bind(7, sampleRate);
    s.bind(8, channels);
    s.bind(9, bitrate);
    s.bind(10, bitDepth);
    s.bind(11, fileSize);
    s.bind(12, bpm);
    s.bind(13, title);
    s.bind(14, artist);
    s.bind(15, genre);
    s.bind(16, comment);
    s.bind(17, albumTitle);
    s.bind(18, grouping);
    s.bind(19, additionalMetadata);
    s.bind(20, additionalMetadataText);
    s.bind(21, waveformBlob);
    s.bind(22, databaseDateText(dateAdded));
    s.bind(23, isVectorized);
    s.bind(24, isFavorite);
    s.bind(25, ucsCatID);
    s.bind(26, ucsFxName);
    s.bind(27, ucsCreatorID);
    s.bind(28, ucsSourceID);
    s.bind(29, ucsUserCategory);
    s.bind(30, ucsVendorCategory);
    s.bind(31, ucsUserData);
}

std::vector<AudioTag> AssetTable::fetchTags(Connection& db, int64_t assetId, TagOrder order) {
    static const std::string base = "SELECT audioTag.id AS id, audioTag.title AS title, audioTag.color AS color"
                                    " FROM audioTag JOIN audioAssetTag ON audioAssetTag.audioTagId = audioTag.id"
                                    " WHERE audioAssetTag.audioAssetId = ?";
    static const std::string byAttachment = base + " ORDER BY audioAssetTag.rowid ASC";
    return fetchRecords<AudioTag>(db, order == TagOrder::attachment ? byAttachment : base, assetId);
}

} // namespace vessa
