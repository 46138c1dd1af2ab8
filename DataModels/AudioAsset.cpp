#include "DataModels/AudioAsset.h"

#include "DataModels/AudioTag.h"
#include "DataModels/FieldList.h"
#include "DataModels/RecordCoding.h"

#include <algorithm>

namespace vessa {

namespace fields {
// Strict: a stored value with no case is a decode error, not an unknown asset.
void read(RowReader& r, const char* column, AssetType& value) { readCase(r, column, value, assetTypeFromValue, "an asset type"); }
} // namespace fields

VESSA_DEFINE_ROW_CODING(AudioAsset, VESSA_AUDIO_ASSET_FIELDS)

std::vector<AudioTag> AssetTable::fetchTags(Connection& db, int64_t assetId, TagOrder order) {
    static const std::string columns = "audioTag.id AS id, audioTag.title AS title, audioTag.color AS color";
    static const std::string from = " FROM audioTag JOIN audioAssetTag ON audioAssetTag.audioTagId = audioTag.id"
                                    " WHERE audioAssetTag.audioAssetId = ?";
    static const std::string unordered = "SELECT " + columns + from;
    if (order != TagOrder::attachment) return fetchRecords<AudioTag>(db, unordered, assetId);
    // In the order of attachment: the link rows' ids (the first column) come with the tags, from
    // the index the look-up reads anyway, and the handful of tags is sorted here: ordering them in
    // SQL set up a sorter on every call.
    static const std::string withAttachment = "SELECT audioAssetTag.rowid AS attachment, " + columns + from;
    auto statement = db.cached(withAttachment);
    statement->bindAll(assetId);
    std::vector<std::pair<int64_t, AudioTag>> attached;
    while (statement->step()) {
        auto tag = AudioTag::fromRow(statement->row());
        if (!tag) raise(std::move(tag.error()));
        attached.emplace_back(statement->row().int64At(0), std::move(*tag));
    }
    std::sort(attached.begin(), attached.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<AudioTag> tags;
    tags.reserve(attached.size());
    for (auto& [attachment, tag] : attached) tags.push_back(std::move(tag));
    return tags;
}

} // namespace vessa
