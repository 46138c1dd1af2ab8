// SemanticClusterer: groups the window vectors of one sound into clusters of near-identical
// windows (cosine ≥ 0.995003), each with a unit centre vector and the time ranges of its runs of
// consecutive windows, so that a steady sound stores one vector instead of dozens.
#pragma once

#include "Extensions/VessaError.h"
#include "Services/Glap/TextEmbedder.h"

#include <utility>
#include <vector>

namespace vessa {

struct SemanticCluster {
    std::vector<float> centerVector;                      // 1024 floats, unit length
    std::vector<std::pair<double, double>> timeSegments; // (startTime, endTime) seconds, window order
};

struct SemanticClusterer {
    static constexpr float similarityThreshold = 0.995003f;

    // vectors: one 1024-float unit row per window, in window order; startTimes: one per window.
    // Clusters come back in the order they formed; ties between equally large candidates go to
    // the lowest window index. Windows whose vectors hold NaN join no cluster.
    static Result<std::vector<SemanticCluster>> qualityThresholdClustering(const Embeddings& vectors,
                                                                           const std::vector<double>& startTimes,
                                                                           double duration, double windowSec);
    static Result<std::vector<SemanticCluster>> qualityThresholdClustering(
        const std::vector<std::vector<float>>& vectors, const std::vector<double>& startTimes, double duration,
        double windowSec);

    // The mean of the rows, divided by (its Euclidean norm + 1e-12).
    static std::vector<float> calculateMeanVector(const std::vector<const float*>& rows, std::size_t dim);
};

} // namespace vessa
