// FullTextStore: every statement on the two full-text tables, both keyed by the asset id:
// "fts_audioAsset" (the asset's text fields and tag titles as token text) and
// "fts_fileNameSearch" (the file name alone), and on "searchIndexMigrationState", the flags of
// their rebuilds. The token texts come made (StringTokenText); nothing here tokenises. A search's
// MATCH reads are the text-hits function's (Services/Database/TextHits), which every connection
// registers when it opens.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <QString>

#include "Services/Database/Connection.h"

namespace vessa {

struct FullTextStore {
    // In the column order of fts_audioAsset: fileName, title, artist, genre, comment, albumTitle,
    // grouping, additionalMetadataText, the seven UCS fields, tags. The file-name text is
    // fts_fileNameSearch's too.
    using Texts = std::array<QString, 16>;

    // Both rows of the asset, written whole.
    static void replaceRows(Connection& db, int64_t assetId, const Texts& texts);
    // The rebuild's write: the file-name row whole, the other row's columns where it exists.
    static void refreshRows(Connection& db, int64_t assetId, const Texts& texts);
    static void removeRows(Connection& db, int64_t assetId);
    static void removeRowsOf(Connection& db, const std::string& assetIdArray);
    static void clearFileNameIndex(Connection& db);

    // The stored value of a rebuild flag, none when it is not set.
    static std::optional<QString> migrationFlag(Connection& db, const char* key);
    static void clearMigrationFlag(Connection& db, const char* key);
};

} // namespace vessa
