/*
 * Keeps chunk rows and their vectors in step across two tables that share the chunk id. Inserts
 * write the chunk first because its new id becomes the vector's rowid. Deletes go the other way,
 * since an asset's vectors can be found only through its chunk rows. The steps are separate
 * statements, so a caller that needs them to succeed or fail together must run them in one
 * transaction.
 */
#include "DataModels/ChunkStore.h"

#include "DataModels/IdList.h"

namespace vessa {

void ChunkStore::insertWithVector(Connection& db, AudioChunk& chunk, const std::optional<QByteArray>& vector) {
    insert(db, chunk);
    if (vector) db.run("INSERT INTO vec_chunks(rowid, embedding) VALUES (?, ?)", *chunk.id, *vector);
}

ChunkStore::Snapshot ChunkStore::snapshotOf(Connection& db, int64_t assetId) {
    Snapshot snapshot;
    snapshot.chunks = fetchAll(db, "WHERE audioAssetId = ? ORDER BY id", assetId);
    // Adds one entry per chunk, so vectors[i] belongs to chunks[i]. A missing vector row and a
    // NULL embedding both become an absent entry.
    for (const AudioChunk& chunk : snapshot.chunks) {
        auto vector = db.cached("SELECT embedding FROM vec_chunks WHERE rowid = ?");
        vector->bindAll(*chunk.id);
        if (vector->step() && !vector->row().isNullAt(0)) snapshot.vectors.push_back(vector->row().blobAt(0));
        else snapshot.vectors.push_back(std::nullopt);
    }
    return snapshot;
}

// The join skips chunks without a vector row and sets no order, so the results cannot be matched
// to chunks by position; snapshotOf serves that purpose.
std::vector<std::optional<QByteArray>> ChunkStore::vectorsOf(Connection& db, int64_t assetId) {
    std::vector<std::optional<QByteArray>> vectors;
    auto statement = db.cached("SELECT v.embedding FROM vec_chunks v JOIN audioChunk c ON v.rowid = c.id WHERE c.audioAssetId = ?");
    statement->bindAll(assetId);
    while (statement->step()) {
        const Row row = statement->row();
        vectors.push_back(row.isNullAt(0) ? std::nullopt : std::optional<QByteArray>(row.blobAt(0)));
    }
    return vectors;
}

std::vector<int64_t> ChunkStore::idsOf(Connection& db, int64_t assetId) {
    return integerColumn(db, "SELECT id FROM audioChunk WHERE audioAssetId = ?", assetId);
}

// Takes the ids as JSON text such as "[3,8]", so one parameter carries a list of any length; "[]"
// gives no ids.
std::vector<int64_t> ChunkStore::idsOfAssets(Connection& db, const std::string& assetIdArray) {
    return integerColumn(db, "SELECT id FROM audioChunk WHERE audioAssetId IN (SELECT value FROM json_each(?)) ORDER BY id",
                         assetIdArray);
}

void ChunkStore::removeVector(Connection& db, int64_t chunkId) { db.run("DELETE FROM vec_chunks WHERE rowid = ?", chunkId); }

void ChunkStore::removeVectorsOf(Connection& db, int64_t assetId) {
    // The ids first: the statement reading them must not stay open across the deletes.
    for (int64_t chunkId : idsOf(db, assetId)) removeVector(db, chunkId);
}

void ChunkStore::removeAllOf(Connection& db, int64_t assetId) {
    // Must come before the row delete, which removes the ids this step looks up.
    removeVectorsOf(db, assetId);
    db.run("DELETE FROM audioChunk WHERE audioAssetId = ?", assetId);
}

} // namespace vessa
