// ChunkStore: every statement on an asset's chunks (table "audioChunk") and on their vectors
// (the vec0 table "vec_chunks", keyed by the chunk id). It is the one place that writes a
// vector. vec0 answers "rowid IN (...)" with a scan of the whole table, so vectors are read and
// deleted one rowid at a time. Every operation throws (VessaException) inside a pool closure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>

#include "DataModels/AudioChunk.h"

namespace vessa {

struct ChunkStore : ChunkTable {
    // Inserts the chunk (it takes the new id) and, when given, its vector.
    static void insertWithVector(Connection& db, AudioChunk& chunk, const std::optional<QByteArray>& vector);
    // The asset's chunks with their vectors (none where a chunk has none), read together.
    struct Snapshot {
        std::vector<AudioChunk> chunks;
        std::vector<std::optional<QByteArray>> vectors;
    };
    static Snapshot snapshotOf(Connection& db, int64_t assetId);
    // The stored vectors of the asset's chunks, none for a NULL one.
    static std::vector<std::optional<QByteArray>> vectorsOf(Connection& db, int64_t assetId);
    static std::vector<int64_t> idsOf(Connection& db, int64_t assetId);
    // The chunk ids of every asset of the list, ascending.
    static std::vector<int64_t> idsOfAssets(Connection& db, const std::string& assetIdArray);
    static void removeVector(Connection& db, int64_t chunkId);
    // The vectors of the asset's chunks; the chunk rows stay (deleting the asset removes them by
    // cascade, after which its vectors could not be found any more).
    static void removeVectorsOf(Connection& db, int64_t assetId);
    // The asset's chunks with their vectors.
    static void removeAllOf(Connection& db, int64_t assetId);
};

} // namespace vessa
