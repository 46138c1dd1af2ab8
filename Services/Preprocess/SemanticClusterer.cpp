#include "Services/Preprocess/SemanticClusterer.h"

#include <cblas.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>

namespace vessa {

namespace {

constexpr std::size_t kDim = Embeddings::kDimension;
// Tiles of S are computed and scanned one per task, many tasks in one parallel region: on a busy
// machine a preempted thread then delays only its own tile, where a chain of multi-threaded BLAS
// calls waits at every call for its slowest thread. Small enough to stay in cache; enough tiles
// for every thread of the pool even for a typical sound (an hour is ~720 windows).
constexpr std::size_t tileSide(std::size_t n) { return n >= 4096 ? 256 : 128; }

// Each thread's tile, kept for its next tile and its next sound: a fresh block costs a page fault
// per 4 KB, which on a loaded machine is as slow as the product itself. Null when out of memory.
float* similarityTile(std::size_t floats) {
    thread_local std::unique_ptr<float[]> tile;
    thread_local std::size_t capacity = 0;
    if (capacity < floats) {
        tile.reset(new (std::nothrow) float[floats]);
        capacity = tile ? floats : 0;
    }
    return tile.get();
}

using Floats4 = float __attribute__((vector_size(16)));
using Ints4 = std::int32_t __attribute__((vector_size(16)));

// Whether any of the 16 similarities starting at s passes the threshold (NaN never does): four
// compares folded into one mask, one test for all of them.
inline bool anyOf16Passes(const float* s) {
    Floats4 a, b, c, d;
    std::memcpy(&a, s, sizeof a);
    std::memcpy(&b, s + 4, sizeof b);
    std::memcpy(&c, s + 8, sizeof c);
    std::memcpy(&d, s + 12, sizeof d);
    constexpr float t = SemanticClusterer::similarityThreshold;
    const Ints4 pass = (a >= t) | (b >= t) | (c >= t) | (d >= t);
#if defined(__SSE2__)
    return _mm_movemask_ps(__m128(pass)) != 0;
#else
    return (pass[0] | pass[1] | pass[2] | pass[3]) != 0;
#endif
}

struct Tile {
    std::size_t bi, bj; // block row and block column, bj <= bi
};

// The lower triangle of tiles, largest first: threads take them in this order, so the last ones
// taken are the small (diagonal and edge) tiles and the threads finish close together.
std::vector<Tile> tileOrder(std::size_t n, std::size_t side) {
    const std::size_t blocks = (n + side - 1) / side;
    std::vector<Tile> tiles;
    tiles.reserve(blocks * (blocks + 1) / 2);
    for (std::size_t bi = 0; bi < blocks; ++bi)
        for (std::size_t bj = 0; bj <= bi; ++bj) tiles.push_back({bi, bj});
    // A diagonal tile computes about half its entries.
    const auto work = [&](const Tile& t) {
        const std::size_t rows = std::min(side, n - t.bi * side), cols = std::min(side, n - t.bj * side);
        return t.bi == t.bj ? rows * cols / 2 : rows * cols;
    };
    std::stable_sort(tiles.begin(), tiles.end(), [&](const Tile& a, const Tile& b) { return work(a) > work(b); });
    return tiles;
}

// Per-row bitsets of "similar enough" (S ≥ threshold), built from one triangle of S = V·Vᵀ and
// mirrored, so the relation is exactly symmetric. S itself is never kept whole.
class NeighbourSets {
public:
    NeighbourSets(const float* v, std::size_t n) : n_(n), words_((n + 63) / 64), bits_(n * words_, 0) {
        const std::size_t side = tileSide(n);
        const std::vector<Tile> tiles = tileOrder(n, side);
        const auto count = std::int64_t(tiles.size());
        std::atomic<bool> outOfMemory{false};
        // BLAS calls inside the parallel loop run single-threaded, one tile per thread at a time.
#pragma omp parallel for schedule(dynamic, 1) if (count > 1)
        for (std::int64_t t = 0; t < count; ++t) {
            const auto [bi, bj] = tiles[std::size_t(t)];
            const std::size_t i0 = bi * side, j0 = bj * side;
            const std::size_t rows = std::min(side, n - i0), cols = std::min(side, n - j0);
            // Left uninitialised: every entry read is written by the product first.
            float* tile = similarityTile(side * side);
            if (!tile) {
                outOfMemory = true;
                continue;
            }
            // Off the diagonal a plain product; on it ssyrk's lower triangle. Every pair (i > j)
            // is computed exactly once.
            if (bi != bj)
                cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, int(rows), int(cols), int(kDim), 1.0f,
                            v + i0 * kDim, int(kDim), v + j0 * kDim, int(kDim), 0.0f, tile, int(cols));
            else
                cblas_ssyrk(CblasRowMajor, CblasLower, CblasNoTrans, int(rows), int(kDim), 1.0f, v + i0 * kDim,
                            int(kDim), 0.0f, tile, int(cols));
            scan(tile, cols, i0, rows, j0, cols, bi == bj);
        }
        if (outOfMemory) throw std::bad_alloc();
    }

    bool test(std::size_t i, std::size_t j) const { return (bits_[i * words_ + j / 64] >> (j % 64)) & 1u; }
    const std::uint64_t* row(std::size_t i) const { return bits_.data() + i * words_; }
    std::size_t words() const { return words_; }

private:
    // Marks the passing pairs of a rows × cols tile (row stride ld) whose first entry is
    // S(i0, j0); a diagonal tile is read on and below its diagonal only. Tiles are scanned in
    // parallel and a pair sets a bit in two rows, so the bits are set atomically.
    void scan(const float* tile, std::size_t ld, std::size_t i0, std::size_t rows, std::size_t j0, std::size_t cols,
              bool diagonal) {
        for (std::size_t r = 0; r < rows; ++r) {
            const float* s = tile + r * ld;
            const std::size_t end = diagonal ? r + 1 : cols;
            std::size_t c = 0;
            for (; c + 16 <= end; c += 16) {
                if (!anyOf16Passes(s + c)) continue;
                for (std::size_t k = c; k < c + 16; ++k)
                    if (s[k] >= SemanticClusterer::similarityThreshold) setPair(i0 + r, j0 + k);
            }
            for (; c < end; ++c)
                if (s[c] >= SemanticClusterer::similarityThreshold) setPair(i0 + r, j0 + c);
        }
    }
    void setPair(std::size_t i, std::size_t j) {
        set(i, j);
        set(j, i);
    }
    void set(std::size_t i, std::size_t j) {
        std::atomic_ref<std::uint64_t>(bits_[i * words_ + j / 64]).fetch_or(std::uint64_t(1) << (j % 64),
                                                                             std::memory_order_relaxed);
    }

    std::size_t n_;
    std::size_t words_;
    std::vector<std::uint64_t> bits_;
};

// Each row's number of set bits. Compiled twice, and the one with the processor's popcount
// instruction picked at load time: the generic one counts bits in a library call per word.
__attribute__((target_clones("popcnt", "default"))) void countBits(const std::uint64_t* bits, std::size_t n,
                                                                    std::size_t words, std::int64_t* counts) {
    for (std::size_t i = 0; i < n; ++i) {
        std::int64_t c = 0;
        for (std::size_t w = 0; w < words; ++w) c += __builtin_popcountll(bits[i * words + w]);
        counts[i] = c;
    }
}

// The first remaining window with the largest count, found without scanning every window per
// pass: windows are grouped in blocks of 64, each block remembers its best, and only blocks whose
// counts changed since the last pass are looked at again.
class BestWindow {
public:
    BestWindow(const std::vector<std::int64_t>& counts, const std::vector<char>& alive)
        : counts_(counts), alive_(alive), best_((counts.size() + 63) / 64), dirty_(best_.size(), 1) {
        for (std::size_t b = 0; b < best_.size(); ++b) stale_.push_back(b);
    }

    // Called whenever a window's count or liveness changes.
    void touch(std::size_t i) {
        const std::size_t b = i / 64;
        if (dirty_[b]) return;
        dirty_[b] = 1;
        stale_.push_back(b);
    }

    // The window, or counts.size() when no remaining window has a positive count.
    std::size_t pick() {
        for (const std::size_t b : stale_) {
            std::size_t chosen = kNone;
            std::int64_t most = 0;
            for (std::size_t i = b * 64; i < std::min(counts_.size(), b * 64 + 64); ++i) {
                if (alive_[i] && counts_[i] > most) {
                    most = counts_[i];
                    chosen = i;
                }
            }
            best_[b] = chosen;
            dirty_[b] = 0;
        }
        stale_.clear();
        std::size_t chosen = counts_.size();
        std::int64_t most = 0;
        for (const std::size_t i : best_) {
            if (i != kNone && counts_[i] > most) {
                most = counts_[i];
                chosen = i;
            }
        }
        return chosen;
    }

private:
    static constexpr std::size_t kNone = std::size_t(-1);
    const std::vector<std::int64_t>& counts_;
    const std::vector<char>& alive_;
    std::vector<std::size_t> best_;
    std::vector<char> dirty_;
    std::vector<std::size_t> stale_;
};

// The mean of count rows (row(k) is the k-th), summed in row order, into mean. Fixed, when not
// 0, is dim known at compile time: only loops of a known length are vectorised here (-O2), and
// element-wise sums and quotients are the same either way.
template <std::size_t Fixed = 0, class Row>
void meanOf(std::size_t count, std::size_t dim, Row row, float* mean) {
    const std::size_t n = Fixed ? Fixed : dim;
    std::fill_n(mean, n, 0.0f);
    for (std::size_t k = 0; k < count; ++k) {
        const float* r = row(k);
        for (std::size_t d = 0; d < n; ++d) mean[d] += r[d];
    }
    for (std::size_t d = 0; d < n; ++d) mean[d] /= float(count);
}

// Divides each of up to four vectors by (its Euclidean norm + 1e-12). A norm is a sum in index
// order, one chain of dependent additions; four of them side by side keep the adder busy, and
// each comes out exactly as it would alone. Fixed as for meanOf.
template <std::size_t Fixed = 0>
void normalise(float* const* vectors, std::size_t k, std::size_t dimension) {
    const std::size_t dim = Fixed ? Fixed : dimension;
    float norm[4] = {0, 0, 0, 0};
    if (k == 4) {
        const float *a = vectors[0], *b = vectors[1], *c = vectors[2], *e = vectors[3];
        float na = 0, nb = 0, nc = 0, ne = 0;
        for (std::size_t d = 0; d < dim; ++d) {
            na += a[d] * a[d];
            nb += b[d] * b[d];
            nc += c[d] * c[d];
            ne += e[d] * e[d];
        }
        norm[0] = na, norm[1] = nb, norm[2] = nc, norm[3] = ne;
    } else {
        for (std::size_t j = 0; j < k; ++j) {
            const float* x = vectors[j];
            float n = 0;
            for (std::size_t d = 0; d < dim; ++d) n += x[d] * x[d];
            norm[j] = n;
        }
    }
    for (std::size_t j = 0; j < k; ++j) {
        float* x = vectors[j]; // a local pointer, so that the division loop is vectorised
        const float divisor = std::sqrt(norm[j]) + 1e-12f;
        for (std::size_t d = 0; d < dim; ++d) x[d] /= divisor;
    }
}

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
    countBits(sets.row(0), n, words, counts.data());
    std::vector<char> alive(n, 1);
    BestWindow bestWindow(counts, alive);

    // Each cluster's members, in window order: memberOf[start[c]] to memberOf[start[c + 1]].
    std::vector<std::size_t> memberOf, start{0};
    memberOf.reserve(n);

    // Each pass takes the first remaining window with the largest candidate set, then removes its
    // members and lowers their neighbours' counts: O(n²) after the product instead of O(n³).
    while (true) {
        const std::size_t chosen = bestWindow.pick();
        if (chosen == n) break; // nothing left, or only windows with NaN similarities

        const std::size_t first = memberOf.size();
        for (std::size_t w = 0; w < words; ++w) {
            std::uint64_t bits = sets.row(chosen)[w] & remaining[w];
            while (bits) {
                memberOf.push_back(w * 64 + std::size_t(std::countr_zero(bits)));
                bits &= bits - 1;
            }
        }
        const std::span<const std::size_t> members(memberOf.data() + first, memberOf.size() - first);
        for (const std::size_t m : members) {
            alive[m] = 0;
            remaining[m / 64] &= ~(std::uint64_t(1) << (m % 64));
            bestWindow.touch(m);
        }
        for (const std::size_t m : members) {
            for (std::size_t w = 0; w < words; ++w) {
                std::uint64_t bits = sets.row(m)[w] & remaining[w];
                while (bits) {
                    const std::size_t j = w * 64 + std::size_t(std::countr_zero(bits));
                    --counts[j];
                    bestWindow.touch(j);
                    bits &= bits - 1;
                }
            }
        }

        SemanticCluster c;
        for (std::size_t a = 0; a < members.size();) {
            std::size_t b = a;
            while (b + 1 < members.size() && members[b + 1] == members[b] + 1) ++b;
            c.timeSegments.emplace_back(startTimes[members[a]],
                                        std::min(duration, startTimes[members[b]] + windowSec));
            a = b + 1;
        }
        clusters.push_back(std::move(c));
        start.push_back(memberOf.size());
    }

    // The centres are independent of one another and, for a sound of distinct windows, as much
    // work as the rest of this pass: four at a time per thread.
    const auto groups = std::int64_t((clusters.size() + 3) / 4);
    std::atomic<bool> outOfMemory{false};
#pragma omp parallel for schedule(dynamic, 4) if (groups > 4)
    for (std::int64_t g = 0; g < groups; ++g) {
        float* centres[4];
        const std::size_t k0 = std::size_t(g) * 4, k = std::min<std::size_t>(4, clusters.size() - k0);
        try {
            for (std::size_t j = 0; j < k; ++j) {
                std::vector<float>& centre = clusters[k0 + j].centerVector;
                centre.resize(kDim);
                const std::size_t* members = memberOf.data() + start[k0 + j];
                meanOf<kDim>(start[k0 + j + 1] - start[k0 + j], kDim,
                             [&](std::size_t m) { return v + members[m] * kDim; }, centre.data());
                centres[j] = centre.data();
            }
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
            continue;
        }
        normalise<kDim>(centres, k, kDim);
    }
    if (outOfMemory) throw std::bad_alloc();
    return clusters;
}

} // namespace

std::vector<float> SemanticClusterer::calculateMeanVector(const std::vector<const float*>& rows, std::size_t dim) {
    std::vector<float> mean(dim, 0.0f);
    if (rows.empty()) return mean;
    const auto row = [&](std::size_t k) { return rows[k]; };
    float* one = mean.data();
    if (dim == kDim) {
        meanOf<kDim>(rows.size(), dim, row, one);
        normalise<kDim>(&one, 1, dim);
    } else {
        meanOf(rows.size(), dim, row, one);
        normalise(&one, 1, dim);
    }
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
