/*
 * Writes, refreshes and deletes the search text of assets, and reads or clears the flags of index
 * rebuilds. An asset has a row in each of two tables under the same rowid, and each write or
 * delete by asset issues one statement per table, so the two agree only if the caller runs them in
 * one transaction. replaceRows creates missing rows in both tables, while refreshRows can create
 * only the file-name row.
 */
#include "DataModels/FullTextStore.h"

namespace vessa {

void FullTextStore::replaceRows(Connection& db, int64_t assetId, const Texts& texts) {
    auto row = db.cached(
        "INSERT OR REPLACE INTO fts_audioAsset (rowid, fileName, title, artist, genre, comment, albumTitle, "
        "grouping, additionalMetadataText, ucsCatID, ucsFxName, ucsCreatorID, ucsSourceID, ucsUserCategory, "
        "ucsVendorCategory, ucsUserData, tags) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    row->bind(1, assetId);
    // Parameter 1 is the rowid, so texts[0] binds to 2 and texts[15] to 17. The column list must
    // keep the order of Texts, or text lands in the wrong field.
    for (int c = 0; c < 16; ++c) row->bind(c + 2, texts[size_t(c)]);
    row->run();
    db.run("INSERT OR REPLACE INTO fts_fileNameSearch (rowid, tokens) VALUES (?, ?)", assetId, texts[0]);
}

void FullTextStore::refreshRows(Connection& db, int64_t assetId, const Texts& texts) {
    db.run("INSERT OR REPLACE INTO fts_fileNameSearch (rowid, tokens) VALUES (?, ?)", assetId, texts[0]);
    auto update = db.cached(
        "UPDATE fts_audioAsset SET fileName = ?, title = ?, artist = ?, genre = ?, comment = ?, albumTitle = ?, "
        "grouping = ?, additionalMetadataText = ?, ucsCatID = ?, ucsFxName = ?, ucsCreatorID = ?, ucsSourceID = ?, "
        "ucsUserCategory = ?, ucsVendorCategory = ?, ucsUserData = ?, tags = ? WHERE rowid = ?");
    // Here the rowid comes last: the texts take parameters 1 to 16 and the id takes 17. An asset
    // without a row matches nothing, and none is added.
    for (int c = 0; c < 16; ++c) update->bind(c + 1, texts[size_t(c)]);
    update->bind(17, assetId);
    update->run();
}

void FullTextStore::removeRows(Connection& db, int64_t assetId) {
    db.run("DELETE FROM fts_audioAsset WHERE rowid = ?", assetId);
    db.run("DELETE FROM fts_fileNameSearch WHERE rowid = ?", assetId);
}

// Takes a JSON array such as "[4,9]", as jsonIdArray builds it; "[]" deletes nothing.
void FullTextStore::removeRowsOf(Connection& db, const std::string& assetIdArray) {
    db.run("DELETE FROM fts_audioAsset WHERE rowid IN (SELECT value FROM json_each(?))", assetIdArray);
    db.run("DELETE FROM fts_fileNameSearch WHERE rowid IN (SELECT value FROM json_each(?))", assetIdArray);
}

void FullTextStore::clearFileNameIndex(Connection& db) { db.execute("DELETE FROM fts_fileNameSearch"); }

std::optional<QString> FullTextStore::migrationFlag(Connection& db, const char* key) {
    const auto values = db.column("SELECT value FROM searchIndexMigrationState WHERE key = ?", key);
    if (values.empty()) return std::nullopt;
    return values.front();
}

void FullTextStore::clearMigrationFlag(Connection& db, const char* key) {
    db.run("DELETE FROM searchIndexMigrationState WHERE key = ?", key);
}

} // namespace vessa
