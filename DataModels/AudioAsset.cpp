#include "DataModels/AudioAsset.h"

#include "DataModels/AudioTag.h"
#include "DataModels/FieldList.h"
#include "DataModels/RecordCoding.h"

namespace vessa {

namespace fields {
// Strict: a stored value with no case is a decode error, not an unknown asset.
void read(RowReader& r, const char* column, AssetType& value) { readCase(r, column, value, assetTypeFromValue, "an asset type"); }
} // namespace fields

VESSA_DEFINE_ROW_CODING(AudioAsset, VESSA_AUDIO_ASSET_FIELDS)

std::vector<AudioTag> AssetTable::fetchTags(Connection& db, int64_t assetId, TagOrder order) {
    static const std::string base = "SELECT audioTag.id AS id, audioTag.title AS title, audioTag.color AS color"
                                    " FROM audioTag JOIN audioAssetTag ON audioAssetTag.audioTagId = audioTag.id"
                                    " WHERE audioAssetTag.audioAssetId = ?";
    static const std::string byAttachment = base + " ORDER BY audioAssetTag.rowid ASC";
    return fetchRecords<AudioTag>(db, order == TagOrder::attachment ? byAttachment : base, assetId);
}

} // namespace vessa
