#include "Services/Preprocess/SemanticClusterer.h"

#include <cblas.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

namespace vessa {

namespace {

constexpr std::size_t kDim = Embeddings::kDimension;
// Large enough that a typical sound (an hour is ~720 windows) is one ssyrk call.
constexpr std::size_t kRowBlock = 1024;

// Per-row bitsets of "similar enough" (S ≥ threshold), built from one triangle of S = V·Vᵀ and
// mirrored, so the relation is exactly symmetric. S itself is never kept whole.
class NeighbourSets {
public:
    NeighbourSets(const float* v, std::size_t n) : n_(n), words_((n + 63) / 64), bits_(n * words_, 0) {
        // Left uninitialised: every entry read below (j ≤ i) is written by the product first.
        const std::unique_ptr<float[]> block(new float[std::min(kRowBlock, n) * n]);
        for (std::size_t i0 = 0; i0 < n; i0 += kRowBlock) {
            const std::size_t rows = std::min(kRowBlock, n - i0);
            // Rows i0.. against the earlier rows: a plain product; the diagonal block: ssyrk's
            // lower triangle. Every pair (i > j) is computed exactly once.
            if (i0 > 0)
                cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, int(rows), int(i0), int(kDim), 1.0f,
                            v + i0 * kDim, int(kDim), v, int(kDim), 0.0f, block.get(), int(n));
            cblas_ssyrk(CblasRowMajor, CblasLower, CblasNoTrans, int(rows), int(kDim), 1.0f, v + i0 * kDim, int(kDim),
                        0.0f, block.get() + i0, int(n));
            for (std::size_t r = 0; r < rows; ++r) {
                const std::size_t i = i0 + r;
                const float* s = block.get() + r * n;
                for (std::size_t j = 0; j <= i; ++j) {
                    // A NaN similarity never passes.
                    if (s[j] >= SemanticClusterer::similarityThreshold) {
                        set(i, j);
                        set(j, i);
                    }
                }
            }
        }
    }

    bool test(std::size_t i, std::size_t j) const { return (bits_[i * words_ + j / 64] >> (j % 64)) & 1u; }
    const std::uint64_t* row(std::size_t i) const { return bits_.data() + i * words_; }
    std::size_t words() const { return words_; }

private:
    void set(std::size_t i, std::size_t j) { bits_[i * words_ + j / 64] |= std::uint64_t(1) << (j % 64); }

    std::size_t n_;
    std::size_t words_;
    std::vector<std::uint64_t> bits_;
};

Result<std::vector<SemanticCluster>> cluster(const float* v, std::size_t n, const std::vector<double>& startTimes,
                                             double duration, double windowSec) {
    if (startTimes.size() != n)
        return std::unexpected(VessaError::invalidArgument("Clustering got " + std::to_string(n) + " vectors but " +
                                                           std::to_string(startTimes.size()) + " start times"));
    std::vector<SemanticCluster> clusters;
    if (n == 0) return clusters;
    const NeighbourSets sets(v, n);

    // remaining as a bitset too, so that counting a row's remaining neighbours is word-wise.
    const std::size_t words = sets.words();
    std::vector<std::uint64_t> remaining(words, 0);
    for (std::size_t i = 0; i < n; ++i) remaining[i / 64] |= std::uint64_t(1) << (i % 64);
    std::vector<std::int64_t> counts(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        std::int64_t c = 0;
        for (std::size_t w = 0; w < words; ++w) c += std::popcount(sets.row(i)[w]);
        counts[i] = c;
    }
    std::vector<char> alive(n, 1);

    // Each pass takes the first remaining window with the largest candidate set, then removes its
    // members and lowers their neighbours' counts: O(n²) after the product instead of O(n³).
    while (true) {
        std::int64_t best = 0;
        std::size_t chosen = n;
        for (std::size_t i = 0; i < n; ++i) {
            if (alive[i] && counts[i] > best) {
                best = counts[i];
                chosen = i;
            }
        }
        if (chosen == n) break; // nothing left, or only windows with NaN similarities

        std::vector<std::size_t> members;
        for (std::size_t w = 0; w < words; ++w) {
            std::uint64_t bits = sets.row(chosen)[w] & remaining[w];
            while (bits) {
                members.push_back(w * 64 + std::size_t(std::countr_zero(bits)));
                bits &= bits - 1;
            }
        }
        for (const std::size_t m : members) {
            alive[m] = 0;
            remaining[m / 64] &= ~(std::uint64_t(1) << (m % 64));
        }
        for (const std::size_t m : members) {
            for (std::size_t w = 0; w < words; ++w) {
                std::uint64_t bits = sets.row(m)[w] & remaining[w];
                while (bits) {
                    --counts[w * 64 + std::size_t(std::countr_zero(bits))];
                    bits &= bits - 1;
                }
            }
        }

        SemanticCluster c;
        std::vector<const float*> rows;
        for (const std::size_t m : members) rows.push_back(v + m * kDim);
        c.centerVector = SemanticClusterer::calculateMeanVector(rows, kDim);
        for (std::size_t a = 0; a < members.size();) {
            std::size_t b = a;
            while (b + 1 < members.size() && members[b + 1] == members[b] + 1) ++b;
            c.timeSegments.emplace_back(startTimes[members[a]],
                                        std::min(duration, startTimes[members[b]] + windowSec));
            a = b + 1;
        }
        clusters.push_back(std::move(c));
    }
    return clusters;
}

} // namespace

std::vector<float> SemanticClusterer::calculateMeanVector(const std::vector<const float*>& rows, std::size_t dim) {
    std::vector<float> mean(dim, 0.0f);
    if (rows.empty()) return mean;
    for (const float* r : rows)
        for (std::size_t d = 0; d < dim; ++d) mean[d] += r[d];
    float norm = 0;
    for (float& x : mean) {
        x /= float(rows.size());
        norm += x * x;
    }
    norm = std::sqrt(norm) + 1e-12f;
    for (float& x : mean) x /= norm;
    return mean;
}

Result<std::vector<SemanticCluster>> SemanticClusterer::qualityThresholdClustering(
    const Embeddings& vectors, const std::vector<double>& startTimes, double duration, double windowSec) {
    if (vectors.rows > 0 && (vectors.cols != kDim || vectors.values.size() != vectors.rows * kDim))
        return std::unexpected(VessaError::invalidArgument("Clustering needs vectors of 1024 floats, not " +
                                                           std::to_string(vectors.cols)));
    return cluster(vectors.values.data(), vectors.rows, startTimes, duration, windowSec);
}

Result<std::vector<SemanticCluster>> SemanticClusterer::qualityThresholdClustering(
    const std::vector<std::vector<float>>& vectors, const std::vector<double>& startTimes, double duration,
    double windowSec) {
    std::vector<float> stacked;
    stacked.reserve(vectors.size() * kDim);
    for (std::size_t i = 0; i < vectors.size(); ++i) {
        if (vectors[i].size() != kDim)
            return std::unexpected(VessaError::invalidArgument("Clustering needs vectors of 1024 floats; vector " +
                                                               std::to_string(i) + " has " +
                                                               std::to_string(vectors[i].size())));
        stacked.insert(stacked.end(), vectors[i].begin(), vectors[i].end());
    }
    return cluster(stacked.data(), vectors.size(), startTimes, duration, windowSec);
}

} // namespace vessa
