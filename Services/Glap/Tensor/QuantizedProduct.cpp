#include "Services/Glap/Tensor/QuantizedProduct.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vessa::glap {

namespace {

constexpr std::size_t kPanelCols = 16; // outputs per tile: two AVX registers
constexpr std::size_t kTileRows = 6;   // input rows per tile: 12 accumulators, 15 of the 16 registers
constexpr std::size_t kSliceDepth = 256; // k per dequantised slice: 16 KB, half of L1
constexpr std::size_t kUnitPanels = 4; // panels per work unit: enough units for every thread, few re-reads of x

// The scale or bias of group g for rows [first, first + valid) (valid <= 8), zeros past them. A
// 16-bit file's values are converted in the register (F16C), as the scalar path converts them.
[[gnu::target("avx2,f16c")]] inline __m256 groupValues8(const FloatBuffer& owned, const HalfValues& mapped,
                                                        std::size_t groups, std::size_t first, std::size_t valid,
                                                        std::size_t g) {
    if (valid == 8) {
        // Built in registers: eight narrow stores read back as one vector would stall on forwarding.
        const std::size_t at = first * groups + g;
        const auto i = [groups, at](std::size_t lane) { return at + lane * groups; };
        if (!mapped)
            return _mm256_setr_ps(owned[i(0)], owned[i(1)], owned[i(2)], owned[i(3)], owned[i(4)], owned[i(5)],
                                  owned[i(6)], owned[i(7)]);
        const std::uint16_t* b = mapped.bits;
        const __m128i packed = _mm_setr_epi16(short(b[i(0)]), short(b[i(1)]), short(b[i(2)]), short(b[i(3)]),
                                              short(b[i(4)]), short(b[i(5)]), short(b[i(6)]), short(b[i(7)]));
        if (mapped.bfloat) return _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_cvtepu16_epi32(packed), 16));
        return _mm256_cvtph_ps(packed);
    }
    if (!mapped) {
        alignas(32) float v[8] = {};
        for (std::size_t i = 0; i < valid; ++i) v[i] = owned[(first + i) * groups + g];
        return _mm256_load_ps(v);
    }
    alignas(16) std::uint16_t bits[8] = {};
    for (std::size_t i = 0; i < valid; ++i) bits[i] = mapped.bits[(first + i) * groups + g];
    const __m128i packed = _mm_load_si128(reinterpret_cast<const __m128i*>(bits));
    if (mapped.bfloat) return _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_cvtepu16_epi32(packed), 16));
    return _mm256_cvtph_ps(packed);
}

// Asks for the words, scales and biases of a slice ahead of its use: the tiles of the slice before
// it run meanwhile, so the slice's 16 scattered rows no longer arrive one cache miss at a time.
// Kept out of interprocedural analysis: GCC takes a function that only prefetches for one without
// effects and drops its calls.
[[gnu::noipa]] void prefetchSlice(const QuantizedMatrix& w, std::size_t row0, std::size_t rows, std::size_t k0, std::size_t depth) {
    const std::size_t wordsPerRow = w.wordsPerRow(), groups = w.groupsPerRow();
    const auto* words = reinterpret_cast<const char*>(w.words());
    const std::size_t bytes = depth / 2; // 4 bits a weight
    for (std::size_t r = row0; r < row0 + rows; ++r) {
        const char* line = words + (r * wordsPerRow + k0 / kQuantPackFactor) * sizeof(std::uint32_t);
        for (std::size_t offset = 0; offset < bytes; offset += 64) _mm_prefetch(line + offset, _MM_HINT_T0);
        const std::size_t group = r * groups + k0 / kQuantGroupSize;
        _mm_prefetch(w.mappedScales ? static_cast<const void*>(w.mappedScales.bits + group)
                                    : static_cast<const void*>(w.scales.data() + group), _MM_HINT_T0);
        _mm_prefetch(w.mappedBiases ? static_cast<const void*>(w.mappedBiases.bits + group)
                                    : static_cast<const void*>(w.biases.data() + group), _MM_HINT_T0);
    }
}

// r[i] holds 8 words of row i; afterwards r[j] holds word j of the 8 rows. (Written without
// lambdas: they would not take on the function's target.)
[[gnu::target("avx2")]] inline void transposeWords(__m256i r[8]) {
    __m256 a[8], t[8], u[8];
    for (int i = 0; i < 8; ++i) a[i] = _mm256_castsi256_ps(r[i]);
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm256_unpacklo_ps(a[i], a[i + 1]);
        t[i + 1] = _mm256_unpackhi_ps(a[i], a[i + 1]);
    }
    for (int i = 0; i < 8; i += 4) {
        u[i] = _mm256_shuffle_ps(t[i], t[i + 2], _MM_SHUFFLE(1, 0, 1, 0));
        u[i + 1] = _mm256_shuffle_ps(t[i], t[i + 2], _MM_SHUFFLE(3, 2, 3, 2));
        u[i + 2] = _mm256_shuffle_ps(t[i + 1], t[i + 3], _MM_SHUFFLE(1, 0, 1, 0));
        u[i + 3] = _mm256_shuffle_ps(t[i + 1], t[i + 3], _MM_SHUFFLE(3, 2, 3, 2));
    }
    for (int i = 0; i < 4; ++i) {
        r[i] = _mm256_castps_si256(_mm256_permute2f128_ps(u[i], u[i + 4], 0x20));
        r[i + 4] = _mm256_castps_si256(_mm256_permute2f128_ps(u[i], u[i + 4], 0x31));
    }
}

// Weight rows [row0, row0 + rows) (rows <= 16), k in [k0, k0 + depth), into slice[k - k0][16]:
// the 16 outputs of one k side by side, as the tile reads them. Rows past `rows` are zeros. Each
// value is scale·q + bias.
[[gnu::target("avx2,f16c")]] void dequantizeSlice(const QuantizedMatrix& w, std::size_t row0, std::size_t rows, std::size_t k0,
                                             std::size_t depth, float* slice) {
    const std::size_t wordsPerRow = w.wordsPerRow(), groups = w.groupsPerRow();
    const std::uint32_t* words = w.words();
    const __m256i low = _mm256_set1_epi32(0xF);
    constexpr std::size_t wordsPerGroup = kQuantGroupSize / kQuantPackFactor; // 8: one register a row
    for (std::size_t half = 0; half < kPanelCols / 8; ++half) {
        const std::size_t first = row0 + half * 8;
        const std::size_t valid = rows > half * 8 ? std::min<std::size_t>(8, rows - half * 8) : 0;
        for (std::size_t g = k0 / kQuantGroupSize; g < (k0 + depth) / kQuantGroupSize; ++g) {
            __m256i word[8];
            const std::uint32_t* at = words + first * wordsPerRow + g * wordsPerGroup;
            if (valid == 8) {
#pragma GCC unroll 8
                for (std::size_t i = 0; i < 8; ++i)
                    word[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + i * wordsPerRow));
            } else {
                for (std::size_t i = 0; i < 8; ++i)
                    word[i] = i < valid ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + i * wordsPerRow))
                                        : _mm256_setzero_si256();
            }
            transposeWords(word);
            const __m256 scale = groupValues8(w.scales, w.mappedScales, groups, first, valid, g);
            const __m256 bias = groupValues8(w.biases, w.mappedBiases, groups, first, valid, g);
            float* dst = slice + (g * kQuantGroupSize - k0) * kPanelCols + half * 8;
            for (std::size_t j = 0; j < wordsPerGroup; ++j) {
                __m256i v = word[j];
#pragma GCC unroll 8
                for (std::size_t nibble = 0; nibble < kQuantPackFactor; ++nibble) {
                    const __m256 q = _mm256_cvtepi32_ps(_mm256_and_si256(v, low));
                    _mm256_store_ps(dst + (j * kQuantPackFactor + nibble) * kPanelCols,
                                    _mm256_add_ps(_mm256_mul_ps(scale, q), bias));
                    v = _mm256_srli_epi32(v, 4);
                }
            }
        }
    }
}

// c[R, 16] (rows ldc apart) = (first ? 0 : c) + x[R, depth] · slice, then + bias[16] when given.
template <std::size_t R>
[[gnu::target("avx2,fma")]] inline void productTile(const float* x, std::size_t ldx, const float* slice, std::size_t depth,
                                                    float* c, std::size_t ldc, bool first, const float* bias) {
    // The row loops are unrolled: rolled (as -O2 leaves them) the accumulators live on the stack.
    __m256 acc[R][2];
#pragma GCC unroll 6
    for (std::size_t r = 0; r < R; ++r) {
        acc[r][0] = first ? _mm256_setzero_ps() : _mm256_loadu_ps(c + r * ldc);
        acc[r][1] = first ? _mm256_setzero_ps() : _mm256_loadu_ps(c + r * ldc + 8);
    }
    for (std::size_t k = 0; k < depth; ++k) {
        const __m256 b0 = _mm256_load_ps(slice + k * kPanelCols), b1 = _mm256_load_ps(slice + k * kPanelCols + 8);
#pragma GCC unroll 6
        for (std::size_t r = 0; r < R; ++r) {
            const __m256 a = _mm256_broadcast_ss(x + r * ldx + k);
            acc[r][0] = _mm256_fmadd_ps(a, b0, acc[r][0]);
            acc[r][1] = _mm256_fmadd_ps(a, b1, acc[r][1]);
        }
    }
    if (bias) {
        const __m256 b0 = _mm256_loadu_ps(bias), b1 = _mm256_loadu_ps(bias + 8);
#pragma GCC unroll 6
        for (std::size_t r = 0; r < R; ++r) {
            acc[r][0] = _mm256_add_ps(acc[r][0], b0);
            acc[r][1] = _mm256_add_ps(acc[r][1], b1);
        }
    }
#pragma GCC unroll 6
    for (std::size_t r = 0; r < R; ++r) {
        _mm256_storeu_ps(c + r * ldc, acc[r][0]);
        _mm256_storeu_ps(c + r * ldc + 8, acc[r][1]);
    }
}

[[gnu::target("avx2,fma")]] void tileRows(std::size_t rows, const float* x, std::size_t ldx, const float* slice,
                                          std::size_t depth, float* c, std::size_t ldc, bool first, const float* bias) {
    switch (rows) {
    case 1: productTile<1>(x, ldx, slice, depth, c, ldc, first, bias); break;
    case 2: productTile<2>(x, ldx, slice, depth, c, ldc, first, bias); break;
    case 3: productTile<3>(x, ldx, slice, depth, c, ldc, first, bias); break;
    case 4: productTile<4>(x, ldx, slice, depth, c, ldc, first, bias); break;
    case 5: productTile<5>(x, ldx, slice, depth, c, ldc, first, bias); break;
    default: productTile<6>(x, ldx, slice, depth, c, ldc, first, bias); break;
    }
}

// A run of panels of one layer: output rows [row, row + rows) of its weight.
struct WorkUnit {
    const QuantizedLinear* layer;
    std::size_t row;
    std::size_t rows;
    std::size_t column; // of out
};

[[gnu::target("avx2,fma,f16c")]] void runUnit(const WorkUnit& unit, const float* x, std::size_t m, float* out, std::size_t ldo,
                                         float* slice) {
    const QuantizedMatrix& w = unit.layer->weight;
    const std::size_t k = w.cols;
    alignas(32) float partial[kTileRows * kPanelCols];
    alignas(32) float paddedBias[kPanelCols];
    for (std::size_t k0 = 0; k0 < k; k0 += kSliceDepth) {
        const std::size_t depth = std::min(kSliceDepth, k - k0);
        const bool first = k0 == 0, last = k0 + depth == k;
        for (std::size_t p = 0; p < unit.rows; p += kPanelCols) {
            const std::size_t row = unit.row + p, cols = std::min(kPanelCols, unit.rows - p);
            dequantizeSlice(w, row, cols, k0, depth, slice);
            if (p + kPanelCols < unit.rows)
                prefetchSlice(w, row + kPanelCols, std::min(kPanelCols, unit.rows - p - kPanelCols), k0, depth);
            else if (!last)
                prefetchSlice(w, unit.row, std::min(kPanelCols, unit.rows), k0 + depth, std::min(kSliceDepth, k - k0 - depth));
            const float* bias = unit.layer->bias.data() + row;
            if (last && cols < kPanelCols) {
                std::fill_n(paddedBias, kPanelCols, 0.0f);
                std::copy_n(bias, cols, paddedBias);
                bias = paddedBias;
            }
            float* c = out + unit.column + p;
            for (std::size_t r0 = 0; r0 < m; r0 += kTileRows) {
                const std::size_t rows = std::min(kTileRows, m - r0);
                if (cols == kPanelCols) {
                    tileRows(rows, x + r0 * k + k0, k, slice, depth, c + r0 * ldo, ldo, first, last ? bias : nullptr);
                    continue;
                }
                // A last panel narrower than the tile works on a copy, so no output past it is touched.
                for (std::size_t r = 0; r < rows && !first; ++r) std::copy_n(c + (r0 + r) * ldo, cols, partial + r * kPanelCols);
                tileRows(rows, x + r0 * k + k0, k, slice, depth, partial, kPanelCols, first, last ? bias : nullptr);
                for (std::size_t r = 0; r < rows; ++r) std::copy_n(partial + r * kPanelCols, cols, c + (r0 + r) * ldo);
            }
        }
    }
}

} // namespace

bool quantizedProductAvailable() {
    static const bool available =
        __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("f16c");
    return available;
}

bool quantizedProductFits(std::span<const QuantizedLinear* const> layers) {
    if (!quantizedProductAvailable() || layers.empty()) return false;
    const std::size_t k = layers.front()->inFeatures();
    if (k == 0 || k % kQuantGroupSize != 0) return false;
    return std::all_of(layers.begin(), layers.end(), [k](const QuantizedLinear* l) {
        return l->inFeatures() == k && l->bias.size() == l->outFeatures();
    });
}

void quantizedProduct(std::span<const QuantizedLinear* const> layers, const float* x, std::size_t m, float* out,
                      std::size_t ldo) {
    if (m == 0) return;
    std::vector<WorkUnit> units;
    std::size_t column = 0;
    for (const QuantizedLinear* layer : layers) {
        const std::size_t n = layer->outFeatures();
        for (std::size_t row = 0; row < n; row += kUnitPanels * kPanelCols)
            units.push_back({layer, row, std::min(kUnitPanels * kPanelCols, n - row), column + row});
        column += n;
    }
    const std::int64_t count = std::int64_t(units.size());
#pragma omp parallel if (count > 1)
    {
        // One slice per thread, reused for every unit it takes.
        alignas(64) float slice[kSliceDepth * kPanelCols];
#pragma omp for schedule(dynamic)
        for (std::int64_t u = 0; u < count; ++u) runUnit(units[std::size_t(u)], x, m, out, ldo, slice);
    }
}

} // namespace vessa::glap
