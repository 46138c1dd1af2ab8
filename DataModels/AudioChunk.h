// AudioChunk: one stored cluster of analysis windows of an asset (table "audioChunk"). Its
// embedding lives in vec_chunks under the chunk's id; it is carried here only while a chunk is
// being written and is never read back.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DataModels/RecordTable.h"

namespace vessa {

struct AudioChunk {
    std::optional<int64_t> id;
    int64_t audioAssetId = 0;
    std::vector<std::vector<double>> segments; // [start, end] pairs in seconds
    std::optional<std::vector<float>> embedding; // not a column

    bool operator==(const AudioChunk&) const = default;

    static constexpr const char* tableName = "audioChunk";
    static constexpr bool hasId = true;
    static constexpr std::array<const char*, 3> columns = {"id", "audioAssetId", "segments"};
    static Result<AudioChunk> fromRow(const Row& row);
    // Throws an encode error for a NaN or an infinity in the segments.
    void bind(Statement& statement) const;
};

// The segments as stored: JSON text such as [[0,10],[5,15]]. Non-finite numbers throw.
std::string encodeSegments(const std::vector<std::vector<double>>& segments);
// A JSON list of number lists, or a decode error.
Result<std::vector<std::vector<double>>> decodeSegments(std::string_view json);

using ChunkTable = RecordTable<AudioChunk>;

} // namespace vessa
