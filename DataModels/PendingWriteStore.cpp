/*
 * Stores, lists and deletes the notes of pending file writes, each tied to an asset by id.
 */
#include "DataModels/PendingWriteStore.h"

namespace vessa {

// The values are selected from the asset's own row, so an unknown asset inserts nothing instead of
// leaving a note without an owner.
std::optional<int64_t> PendingWriteStore::add(Connection& db, int64_t assetId, const QString& targetPath,
                                              const QString& oldFileHash, const QString& newFileHash, int64_t newFileSize,
                                              const std::string& dateRecorded) {
    db.run("INSERT INTO pendingFileWrite (audioAssetId, targetPath, oldFileHash, newFileHash, newFileSize, dateRecorded)"
           " SELECT id, ?, ?, ?, ?, ? FROM audioAsset WHERE id = ?",
           targetPath, oldFileHash, newFileHash, newFileSize, dateRecorded, assetId);
    // Must come before lastInsertRowId, which after an insert of no rows would still report the id
    // of an earlier one.
    if (db.changes() == 0) return std::nullopt;
    return db.lastInsertRowId();
}

// Ascending id order; the old hash and the recording date are stored but not read back here.
std::vector<PendingWriteStore::Note> PendingWriteStore::all(Connection& db) {
    std::vector<Note> notes;
    auto statement = db.cached("SELECT id, audioAssetId, targetPath, newFileHash, newFileSize FROM pendingFileWrite ORDER BY id");
    while (statement->step()) {
        const Row row = statement->row();
        notes.push_back({row.int64At(0), row.int64At(1), row.textAt(2), row.textAt(3), row.int64At(4)});
    }
    return notes;
}

void PendingWriteStore::remove(Connection& db, int64_t id) { db.run("DELETE FROM pendingFileWrite WHERE id = ?", id); }

void PendingWriteStore::removeOfAsset(Connection& db, int64_t assetId) {
    db.run("DELETE FROM pendingFileWrite WHERE audioAssetId = ?", assetId);
}

} // namespace vessa
