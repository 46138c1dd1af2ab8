// Tag suggestions for one asset: a tag is suggested when its title's tokens stand next to each
// other in the file name's token text (score 1), or when the best cosine between any of the
// asset's chunk vectors and either of the tag's two text vectors is above 0.118. Tags already on
// the asset, and tags without both vectors, are never suggested. Pure core code: the tag store's
// recommendTags() runs the three steps on a worker.
#pragma once

#include "DataModels/AudioTag.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace vessa {

class Connection;

namespace TagRecommender {

inline constexpr float kSimilarityThreshold = 0.118f;
inline constexpr float kNameMatchScore = 1.0f;

// What the scoring needs of one asset, read in one snapshot.
struct Input {
    QString fileName;
    std::vector<float> audioFloats;   // chunkCount × 1024, row-major, in read order
    std::size_t chunkCount = 0;
    // Tags with two 1024-float vectors, ascending id, without those already on the asset: their
    // ids and titles, and their vectors copied once into two candidates × 1024 row-major buffers.
    std::vector<int64_t> candidateIds;
    std::vector<QString> candidateTitles;
    std::vector<float> sfx;
    std::vector<float> music;
};

// None when the asset is missing or not vectorized, has no usable chunk vector, or no candidate
// is left. A chunk or tag vector of another size than 4096 bytes is skipped. Throws database
// errors (inside a pool read).
std::optional<Input> readInput(Connection& db, int64_t assetId);

// The ids of at most `limit` suggestions, best first; equal scores keep ascending id, and name
// matches (1.0) stay ahead of equal vector scores. A NaN score never qualifies.
std::vector<int64_t> score(const Input& input, int limit);

// The tags of `ids` in that order; ids whose row is gone are skipped. The ids are bound as one
// JSON array, never pasted into the statement.
std::vector<AudioTag> readTags(Connection& db, const std::vector<int64_t>& ids);

} // namespace TagRecommender
} // namespace vessa
