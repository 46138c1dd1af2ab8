#include "DataModels/AudioAsset.h"

#include "DataModels/AudioTag.h"
#include "DataModels/FieldList.h"
#include "DataModels/RecordCoding.h"

namespace vessa {

std::optional<AssetType> assetTypeFromValue(int64_t value) {
    if (value < 0 || value > 2) return std::nullopt;
    return static_cast<AssetType>(value);
}

namespace fields {

// Strict: a stored value with no case is a decode error, not an unknown asset.
void read(RowReader& r, const char* column, AssetType& value) {
    const int64_t raw = r.integer(column);
    if (const auto kind = assetTypeFromValue(raw)) value = *kind;
    else if (!r.failed()) r.reject(column, std::to_string(raw) + " is not an asset type.");
}

} // namespace fields

Result<AudioAsset> AudioAsset::fromRow(const Row& row) {
    RowReader r(row, tableName, columns);
    AudioAsset a;
    size_t column = 0;
#define VESSA_READ_FIELD(type, name) fields::read(r, columns[column++], a.name);
    VESSA_AUDIO_ASSET_FIELDS(VESSA_READ_FIELD)
#undef VESSA_READ_FIELD
    return r.finish(std::move(a));
}

void AudioAsset::bind(Statement& s) const {
    int parameter = 0;
#define VESSA_BIND_FIELD(type, name) fields::bind(s, ++parameter, name);
    VESSA_AUDIO_ASSET_FIELDS(VESSA_BIND_FIELD)
#undef VESSA_BIND_FIELD
}

std::vector<AudioTag> AssetTable::fetchTags(Connection& db, int64_t assetId, TagOrder order) {
    static const std::string base = "SELECT audioTag.id AS id, audioTag.title AS title, audioTag.color AS color"
                                    " FROM audioTag JOIN audioAssetTag ON audioAssetTag.audioTagId = audioTag.id"
                                    " WHERE audioAssetTag.audioAssetId = ?";
    static const std::string byAttachment = base + " ORDER BY audioAssetTag.rowid ASC";
    return fetchRecords<AudioTag>(db, order == TagOrder::attachment ? byAttachment : base, assetId);
}

} // namespace vessa
