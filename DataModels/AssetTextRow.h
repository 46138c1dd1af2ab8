// FilenameSearchIndexRow: the text columns of an asset that its full-text rows are made from, as
// AssetStore reads them for the full-text rebuild.
#pragma once

#include <cstdint>
#include <optional>

#include <QString>

namespace vessa {

struct FilenameSearchIndexRow {
    int64_t id = 0;
    QString fileName;
    std::optional<QString> title, artist, genre, comment, albumTitle, grouping, additionalMetadataText,
        ucsCatID, ucsFxName, ucsCreatorID, ucsSourceID, ucsUserCategory, ucsVendorCategory, ucsUserData;
    bool operator==(const FilenameSearchIndexRow&) const = default;
};

} // namespace vessa
