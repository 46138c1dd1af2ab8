#include "Services/Visualize/AudioVisualProcessor.h"

#include "Services/Preprocess/FftwPlanner.h"

#include <QtConcurrent/QtConcurrentRun>

#include <fftw3.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <cmath>
#include <memory>
#include <mutex>
#include <new>
#include <numbers>
#include <utility>
#include <vector>

namespace vessa {

namespace {

// Buckets between two looks at the stop flag: a few microseconds of work each.
constexpr std::int64_t bucketsPerStopCheck = 64;
// Spectrogram columns computed before they are written into the rows of the mask: four 16 × 16
// byte transposes wide, a cache line of each row.
constexpr std::int64_t columnsPerBlock = 64;

using Bytes16 = std::uint8_t __attribute__((vector_size(16)));

// Vector types of W lanes for the bin mapping, which is compiled once per instruction set.
template <int W>
struct Lanes;
template <>
struct Lanes<4> {
    using Floats = float __attribute__((vector_size(16)));
    using Ints = std::int32_t __attribute__((vector_size(16)));
    using Bytes = std::uint8_t __attribute__((vector_size(4)));
};
template <>
struct Lanes<8> {
    using Floats = float __attribute__((vector_size(32)));
    using Ints = std::int32_t __attribute__((vector_size(32)));
    using Bytes = std::uint8_t __attribute__((vector_size(8)));
};

// Largest magnitude of n samples, NaN ignored. Eight independent accumulators so the compiler
// turns the loop into vector compares without needing relaxed floating-point rules.
float maxMagnitude(const float* samples, std::size_t n) {
    std::array<float, 8> acc{};
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        for (std::size_t j = 0; j < 8; ++j) {
            const float a = std::fabs(samples[i + j]);
            acc[j] = a > acc[j] ? a : acc[j];
        }
    }
    float m = 0;
    for (float a : acc) m = a > m ? a : m;
    for (; i < n; ++i) {
        const float a = std::fabs(samples[i]);
        m = a > m ? a : m;
    }
    return m;
}

// The one r2c plan of the process. Plans are made under the process-wide planner lock; executing
// it on each call's own aligned arrays (fftwf_execute_dft_r2c) needs no lock.
fftwf_plan spectrogramPlan() {
    static const fftwf_plan plan = [] {
        float* in = fftwf_alloc_real(AudioVisualProcessor::frameSize);
        fftwf_complex* out = fftwf_alloc_complex(AudioVisualProcessor::frameSize / 2 + 1);
        fftwf_plan made = nullptr;
        if (in && out) {
            std::lock_guard lock(fftwPlannerMutex());
            made = fftwf_plan_dft_r2c_1d(AudioVisualProcessor::frameSize, in, out, FFTW_ESTIMATE);
        }
        fftwf_free(in);
        fftwf_free(out);
        return made;
    }();
    return plan;
}

// The analysis window: a Hann window normalised to unit power, as the mask values were fixed with.
const std::array<float, AudioVisualProcessor::frameSize>& analysisWindow() {
    static const auto window = [] {
        std::array<float, AudioVisualProcessor::frameSize> w{};
        for (int n = 0; n < AudioVisualProcessor::frameSize; ++n)
            w[std::size_t(n)] = float(0.8165 * (1.0 - std::cos(2.0 * std::numbers::pi * n / AudioVisualProcessor::frameSize)));
        return w;
    }();
    return window;
}

// The squared magnitude at which each mask byte begins: v = trunc(-2.55 × 20·log10(s)) is at
// least j exactly when s <= 10^(-j/51). thresholds[0] is 1 (0 dB), thresholds[255] 1e-5 (-100 dB).
const std::array<float, 256>& maskThresholds() {
    static const auto table = [] {
        std::array<float, 256> t{};
        for (int j = 0; j < 256; ++j) t[std::size_t(j)] = float(std::pow(10.0, -j / 51.0));
        return t;
    }();
    return table;
}

// A squared magnitude to its mask byte: 20·log10 of it in dB, -100 dB and below leave the pixel
// unpainted (255), 0 dB and above (and NaN) paint it fully (0), truncated in between. A cheap
// log2 from the float's bits picks the byte within one or two, and the threshold table settles
// it exactly.
std::uint8_t exactMaskByte(float squaredMagnitude, const std::array<float, 256>& thresholds) {
    const float s = squaredMagnitude;
    if (!(s < 1.0f)) return 0;
    if (s <= thresholds[255]) return 255;
    const auto bits = std::bit_cast<std::uint32_t>(s);
    const float f = std::bit_cast<float>((bits & 0x007fffffu) | 0x3f800000u) - 1.0f;
    const float log2s = float(int(bits >> 23) - 127) + f * (1.4425449f + f * (-0.7181452f + f * 0.2755986f));
    int v = std::clamp(int(-15.352487f * log2s), 0, 254);
    while (v < 255 && s <= thresholds[std::size_t(v + 1)]) ++v;
    while (v > 0 && s > thresholds[std::size_t(v)]) --v;
    return std::uint8_t(v);
}

// Lane values of 0 to 255 narrowed to bytes (each lane's low byte, picked by one shuffle), and
// whether any lane of a mask is set. Written as whole-vector shuffles, so that the compiler keeps
// them in vector registers instead of narrowing and testing lane by lane.
using Bytes32 = std::uint8_t __attribute__((vector_size(32)));

[[gnu::always_inline]] inline void storeBytes(const Lanes<4>::Ints& lanes, std::uint8_t* out) {
    Bytes16 bytes;
    std::memcpy(&bytes, &lanes, sizeof bytes);
    const auto packed = __builtin_shufflevector(bytes, bytes, 0, 4, 8, 12);
    std::memcpy(out, &packed, sizeof packed);
}
[[gnu::always_inline]] inline void storeBytes(const Lanes<8>::Ints& lanes, std::uint8_t* out) {
    Bytes32 bytes;
    std::memcpy(&bytes, &lanes, sizeof bytes);
    const auto packed = __builtin_shufflevector(bytes, bytes, 0, 4, 8, 12, 16, 20, 24, 28);
    std::memcpy(out, &packed, sizeof packed);
}
[[gnu::always_inline]] inline bool anyLane(const Lanes<4>::Ints& mask) {
    const auto pair = __builtin_shufflevector(mask, mask, 0, 1) | __builtin_shufflevector(mask, mask, 2, 3);
    return (pair[0] | pair[1]) != 0;
}
[[gnu::always_inline]] inline bool anyLane(const Lanes<8>::Ints& mask) {
    return anyLane(Lanes<4>::Ints(__builtin_shufflevector(mask, mask, 0, 1, 2, 3) |
                                  __builtin_shufflevector(mask, mask, 4, 5, 6, 7)));
}

// Squared magnitudes to their mask bytes, W at a time, the same bytes as exactMaskByte without a
// table look-up for almost every bin: -51·log10(s) from the float's exponent and a polynomial in
// its mantissa is within 1e-4 of the true value (checked against the thresholds for every float
// of the painted range, by the tests too), so its truncation is the byte whenever it lies more
// than 1e-3 from a whole number. The few bins that lie closer go through the threshold table.
template <int W>
[[gnu::always_inline]] inline void mapVector(typename Lanes<W>::Floats s, std::uint8_t* out,
                                             const std::array<float, 256>& thresholds) {
    using Floats = typename Lanes<W>::Floats;
    using Ints = typename Lanes<W>::Ints;
    const float lowest = thresholds[255];
    const Ints inRange = (s < 1.0f) & (s > lowest); // false for NaN
    const Floats x = inRange ? s : Floats{} + 0.5f;  // a harmless value elsewhere
    Ints bits;
    std::memcpy(&bits, &x, sizeof bits);
    const Ints exponent = (bits >> 23) - 127;
    const Ints mantissaBits = (bits & 0x007fffff) | 0x3f800000;
    Floats m;
    std::memcpy(&m, &mantissaBits, sizeof m);
    m -= 1.0f;
    // -51·log10 of the mantissa (in [1, 2)): a degree-6 Chebyshev fit, error below 4e-5.
    const Floats q =
        -3.751296571136534e-05f +
        m * (-22.14531071577444f +
             m * (11.012565819776393f +
                  m * (-6.977855161244274f +
                       m * (4.186597485027325f + m * (-1.8056583755164575f + m * 0.3771891612998059f)))));
    // -51·log10(s) = -51·log10(2)·exponent - 51·log10(mantissa).
    const Floats y = __builtin_convertvector(exponent, Floats) * -15.352529779f + q;
    const Ints truncated = __builtin_convertvector(y, Ints);
    const Floats fraction = y - __builtin_convertvector(truncated, Floats);
    const Ints doubtful = inRange & ((fraction < 1e-3f) | (fraction > 1.0f - 1e-3f));
    // Below the range 255; at or above 1, and NaN, 0.
    const Ints bytes = inRange ? truncated : ((s < 1.0f) ? Ints{} + 255 : Ints{});
    storeBytes(bytes, out);
    if (!anyLane(doubtful)) return;
    for (int lane = 0; lane < W; ++lane)
        if (doubtful[lane]) out[lane] = exactMaskByte(s[lane], thresholds);
}

// count is a multiple of 16 (of every W).
template <int W>
[[gnu::always_inline]] inline void mapBins(const float* squared, std::uint8_t* out, int count,
                                           const std::array<float, 256>& thresholds) {
    for (int k = 0; k < count; k += W) {
        typename Lanes<W>::Floats s;
        std::memcpy(&s, squared + k, sizeof s);
        mapVector<W>(s, out + k, thresholds);
    }
}

// One transform's bins straight to their bytes, W bins at a time, in the packed convention the
// bytes were defined with: every term twice the DFT, and bin 0 holding DC and Nyquist together.
// The bytes of each 16 bins are a piece, and pieces lie pieceStride apart (see ColumnBlock).
// next, when given, is the next frame of samples (two per bin), fetched a line at a time along
// the way so that it arrives from memory while this one is mapped.
template <int W>
[[gnu::always_inline]] inline void mapSpectrum(const fftwf_complex* spectrum, std::uint8_t* out,
                                               std::size_t pieceStride, const std::array<float, 256>& thresholds,
                                               const float* next) {
    using Floats = typename Lanes<W>::Floats;
    const float* X = &spectrum[0][0];
    for (int k = 0; k < AudioVisualProcessor::binCount; k += W) {
        if (next) __builtin_prefetch(next + 2 * k);
        Floats a, b; // (re, im) of the first W / 2 bins and of the next W / 2
        std::memcpy(&a, X + 2 * k, sizeof a);
        std::memcpy(&b, X + 2 * k + W, sizeof b);
        a += a;
        b += b;
        a *= a;
        b *= b;
        Floats s;
        if constexpr (W == 8)
            s = __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14) +
                __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15);
        else
            s = __builtin_shufflevector(a, b, 0, 2, 4, 6) + __builtin_shufflevector(a, b, 1, 3, 5, 7);
        if (k == 0) {
            const float dc = 2.0f * X[0];
            const float nyquist = 2.0f * X[2 * AudioVisualProcessor::binCount];
            s[0] = dc * dc + nyquist * nyquist;
        }
        mapVector<W>(s, out + std::size_t(k / 16) * pieceStride + std::size_t(k % 16), thresholds);
    }
}

// The frame times the window into the transform's input; the pointers never overlap, which lets
// the compiler use vector multiplies.
[[gnu::always_inline]] inline void applyWindow(float* __restrict out, const float* __restrict frame,
                                               const float* __restrict window) {
    for (int n = 0; n < AudioVisualProcessor::frameSize; ++n) out[n] = frame[n] * window[n];
}

// One column: the windowed frame, its transform on the call's own buffers, its bytes.
template <int W>
[[gnu::always_inline]] inline void transformColumn(fftwf_plan plan, const float* frame, const float* window, float* in,
                                                   fftwf_complex* out, std::uint8_t* bytes, std::size_t pieceStride,
                                                   const std::array<float, 256>& thresholds, const float* next) {
    applyWindow(in, frame, window);
    fftwf_execute_dft_r2c(plan, in, out);
    mapSpectrum<W>(out, bytes, pieceStride, thresholds, next);
}

void mapBinsBaseline(const float* squared, std::uint8_t* out, int count, const std::array<float, 256>& thresholds) {
    mapBins<4>(squared, out, count, thresholds);
}
void transformColumnBaseline(fftwf_plan plan, const float* frame, const float* window, float* in, fftwf_complex* out,
                             std::uint8_t* bytes, std::size_t pieceStride, const std::array<float, 256>& thresholds,
                             const float* next) {
    transformColumn<4>(plan, frame, window, in, out, bytes, pieceStride, thresholds, next);
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2")]] void mapBinsAvx2(const float* squared, std::uint8_t* out, int count,
                                         const std::array<float, 256>& thresholds) {
    mapBins<8>(squared, out, count, thresholds);
}
[[gnu::target("avx2")]] void transformColumnAvx2(fftwf_plan plan, const float* frame, const float* window, float* in,
                                                 fftwf_complex* out, std::uint8_t* bytes, std::size_t pieceStride,
                                                 const std::array<float, 256>& thresholds, const float* next) {
    transformColumn<8>(plan, frame, window, in, out, bytes, pieceStride, thresholds, next);
}

// Sixteen bins at a time with AVX-512: the float's exponent and mantissa come from one
// instruction each, lane conditions are mask registers, and the polynomial is fused multiply-adds
// (which keeps -51·log10 within the same 1e-4, checked again for every float of the painted
// range). Nothing else is contracted, so the squared magnitudes are those of the other forms.
#define VESSA_AVX512 gnu::target("avx512f"), gnu::optimize("fp-contract=off")
// GCC 12 takes the intrinsics' deliberately undefined pass-through operands for uninitialised
// reads (up to the block writer below).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

[[VESSA_AVX512, gnu::always_inline]] inline void mapVector16(__m512 s, std::uint8_t* out,
                                                             const std::array<float, 256>& thresholds) {
    const __mmask16 belowOne = _mm512_cmp_ps_mask(s, _mm512_set1_ps(1.0f), _CMP_LT_OQ); // false for NaN
    const __mmask16 inRange = belowOne & _mm512_cmp_ps_mask(s, _mm512_set1_ps(thresholds[255]), _CMP_GT_OQ);
    const __m512 x = _mm512_mask_blend_ps(inRange, _mm512_set1_ps(0.5f), s); // a harmless value elsewhere
    const __m512 exponent = _mm512_getexp_ps(x);
    const __m512 m = _mm512_sub_ps(_mm512_getmant_ps(x, _MM_MANT_NORM_1_2, _MM_MANT_SIGN_src), _mm512_set1_ps(1.0f));
    __m512 q = _mm512_set1_ps(0.3771891612998059f);
    q = _mm512_fmadd_ps(q, m, _mm512_set1_ps(-1.8056583755164575f));
    q = _mm512_fmadd_ps(q, m, _mm512_set1_ps(4.186597485027325f));
    q = _mm512_fmadd_ps(q, m, _mm512_set1_ps(-6.977855161244274f));
    q = _mm512_fmadd_ps(q, m, _mm512_set1_ps(11.012565819776393f));
    q = _mm512_fmadd_ps(q, m, _mm512_set1_ps(-22.14531071577444f));
    q = _mm512_fmadd_ps(q, m, _mm512_set1_ps(-3.751296571136534e-05f));
    const __m512 y = _mm512_fmadd_ps(exponent, _mm512_set1_ps(-15.352529779f), q);
    const __m512i truncated = _mm512_cvttps_epi32(y);
    const __m512 fraction = _mm512_sub_ps(y, _mm512_cvtepi32_ps(truncated));
    const __mmask16 doubtful = inRange & (_mm512_cmp_ps_mask(fraction, _mm512_set1_ps(1e-3f), _CMP_LT_OQ) |
                                          _mm512_cmp_ps_mask(fraction, _mm512_set1_ps(1.0f - 1e-3f), _CMP_GT_OQ));
    // Below the range 255; at or above 1, and NaN, 0.
    const __m512i outside = _mm512_maskz_mov_epi32(belowOne, _mm512_set1_epi32(255));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm512_cvtepi32_epi8(_mm512_mask_mov_epi32(outside, inRange, truncated)));
    if (!doubtful) return;
    alignas(64) float lanes[16];
    _mm512_store_ps(lanes, s);
    for (int lane = 0; lane < 16; ++lane)
        if (doubtful & (1u << lane)) out[lane] = exactMaskByte(lanes[lane], thresholds);
}

[[VESSA_AVX512]] void mapBinsAvx512(const float* squared, std::uint8_t* out, int count,
                                    const std::array<float, 256>& thresholds) {
    for (int k = 0; k < count; k += 16) mapVector16(_mm512_loadu_ps(squared + k), out + k, thresholds);
}

[[VESSA_AVX512]] void transformColumnAvx512(fftwf_plan plan, const float* frame, const float* window, float* in,
                                            fftwf_complex* out, std::uint8_t* bytes, std::size_t pieceStride,
                                            const std::array<float, 256>& thresholds, const float* next) {
    for (int n = 0; n < AudioVisualProcessor::frameSize; n += 16)
        _mm512_storeu_ps(in + n, _mm512_mul_ps(_mm512_loadu_ps(frame + n), _mm512_loadu_ps(window + n)));
    fftwf_execute_dft_r2c(plan, in, out);
    const float* X = &out[0][0];
    // Squares of the doubled (re, im) pairs of 16 bins, re² and im² gathered into two vectors.
    const __m512i re = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i im = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    for (int k = 0; k < AudioVisualProcessor::binCount; k += 16) {
        if (next) {
            __builtin_prefetch(next + 2 * k);
            __builtin_prefetch(next + 2 * k + 16);
        }
        __m512 a = _mm512_loadu_ps(X + 2 * k), b = _mm512_loadu_ps(X + 2 * k + 16);
        a = _mm512_add_ps(a, a);
        b = _mm512_add_ps(b, b);
        a = _mm512_mul_ps(a, a);
        b = _mm512_mul_ps(b, b);
        __m512 s = _mm512_add_ps(_mm512_permutex2var_ps(a, re, b), _mm512_permutex2var_ps(a, im, b));
        if (k == 0) {
            const float dc = 2.0f * X[0];
            const float nyquist = 2.0f * X[2 * AudioVisualProcessor::binCount];
            s = _mm512_mask_mov_ps(s, 1, _mm512_set1_ps(dc * dc + nyquist * nyquist));
        }
        mapVector16(s, bytes + std::size_t(k / 16) * pieceStride, thresholds);
    }
}
#undef VESSA_AVX512
#endif

// A block of columnsPerBlock columns' bytes on their way into the mask's rows. The bytes of 16
// consecutive bins of one column are a piece; the pieces of one group of 16 bins lie side by
// side for all the block's columns, so that 16 columns of a group (a 16 × 16 square to transpose)
// are 256 contiguous bytes.
struct ColumnBlock {
    static constexpr std::size_t pieceStride = std::size_t(columnsPerBlock) * 16; // from one group to the next
    static std::uint8_t* column(std::uint8_t* block, std::int64_t b) { return block + std::size_t(b) * 16; }
    static const std::uint8_t* square(const std::uint8_t* block, int group, int firstColumn) {
        return block + std::size_t(group) * pieceStride + std::size_t(firstColumn) * 16;
    }
};

// Where bin k's row of the mask receives the block's columns.
inline std::uint8_t* rowStart(std::uint8_t* mask, int k, std::int64_t columns, std::int64_t blockStart) {
    return mask + std::size_t(AudioVisualProcessor::binCount - 1 - k) * std::size_t(columns) + std::size_t(blockStart);
}

// 16 rows of 16 bytes transposed in place: rows[q][b] becomes rows[b][q]. Four rounds of byte
// interleaving, each pairing row i with row i + 8.
void transpose16(Bytes16 rows[16]) {
    for (int round = 0; round < 4; ++round) {
        Bytes16 next[16];
        for (int i = 0; i < 8; ++i) {
            next[2 * i] = __builtin_shufflevector(rows[i], rows[i + 8], 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6,
                                                  22, 7, 23);
            next[2 * i + 1] = __builtin_shufflevector(rows[i], rows[i + 8], 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13,
                                                      29, 14, 30, 15, 31);
        }
        for (int i = 0; i < 16; ++i) rows[i] = next[i];
    }
}

// A block's first `columns` columns into the mask's rows: each 16 × 16 square transposed, its 16
// row pieces written where their rows take the block.
void writeBlockBaseline(const std::uint8_t* block, std::int64_t blockColumns, std::uint8_t* mask, std::int64_t columns,
                        std::int64_t blockStart) {
    for (int group = 0; group < AudioVisualProcessor::binCount / 16; ++group)
        for (int first = 0; first < blockColumns; first += 16) {
            Bytes16 rows[16];
            std::memcpy(rows, ColumnBlock::square(block, group, first), sizeof rows);
            transpose16(rows);
            const auto width = std::size_t(std::min<std::int64_t>(16, blockColumns - first));
            for (int q = 0; q < 16; ++q)
                std::memcpy(rowStart(mask, group * 16 + q, columns, blockStart) + first, &rows[q], width);
        }
}

#if defined(__x86_64__) || defined(__i386__)
// The same with AVX-512's two-table byte permutes: a square is four registers of four columns
// each; each register of four transposed rows takes its bytes from the first two registers and
// from the last two in one permute each, and one blend joins them.
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] void writeBlockAvx512(const std::uint8_t* block, std::int64_t blockColumns,
                                                                     std::uint8_t* mask, std::int64_t columns,
                                                                     std::int64_t blockStart) {
    // Output byte 16·r + c of register j (row 4j + r, column c) is byte q = 4j + r of column c,
    // which lies at 16·(c % 4) + q of register c / 4; the permute pairs registers (0, 1) and (2, 3).
    alignas(64) std::uint8_t index[4][64];
    for (int j = 0; j < 4; ++j)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 16; ++c)
                index[j][16 * r + c] = std::uint8_t(64 * ((c % 8) / 4) + 16 * (c % 4) + 4 * j + r);
    const __m512i pick[4] = {_mm512_load_si512(index[0]), _mm512_load_si512(index[1]), _mm512_load_si512(index[2]),
                             _mm512_load_si512(index[3])};
    constexpr __mmask64 lastEight = 0xFF00FF00FF00FF00ull; // columns 8 to 15 of each row
    for (int group = 0; group < AudioVisualProcessor::binCount / 16; ++group)
        for (int first = 0; first < blockColumns; first += 16) {
            const std::uint8_t* square = ColumnBlock::square(block, group, first);
            const __m512i a0 = _mm512_loadu_si512(square), a1 = _mm512_loadu_si512(square + 64);
            const __m512i a2 = _mm512_loadu_si512(square + 128), a3 = _mm512_loadu_si512(square + 192);
            const bool whole = blockColumns - first >= 16;
            for (int j = 0; j < 4; ++j) {
                const __m512i rows = _mm512_mask_blend_epi8(lastEight, _mm512_permutex2var_epi8(a0, pick[j], a1),
                                                            _mm512_permutex2var_epi8(a2, pick[j], a3));
                std::uint8_t* r0 = rowStart(mask, group * 16 + 4 * j, columns, blockStart) + first;
                if (whole) {
                    // Rows 4j to 4j + 3 lie one row apart, going up the mask.
                    const auto up = std::ptrdiff_t(columns);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(r0), _mm512_castsi512_si128(rows));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(r0 - up), _mm512_extracti32x4_epi32(rows, 1));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(r0 - 2 * up), _mm512_extracti32x4_epi32(rows, 2));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(r0 - 3 * up), _mm512_extracti32x4_epi32(rows, 3));
                } else {
                    alignas(64) std::uint8_t bytes[64];
                    _mm512_store_si512(bytes, rows);
                    for (int r = 0; r < 4; ++r)
                        std::memcpy(r0 - std::ptrdiff_t(r) * std::ptrdiff_t(columns), bytes + 16 * r,
                                    std::size_t(blockColumns - first));
                }
            }
        }
}
#pragma GCC diagnostic pop
#endif

// The widest forms this processor runs; the same bytes either way.
struct ColumnKernels {
    void (*mapBins)(const float*, std::uint8_t*, int, const std::array<float, 256>&);
    void (*transformColumn)(fftwf_plan, const float*, const float*, float*, fftwf_complex*, std::uint8_t*, std::size_t,
                            const std::array<float, 256>&, const float*);
    void (*writeBlock)(const std::uint8_t*, std::int64_t, std::uint8_t*, std::int64_t, std::int64_t);
};
const ColumnKernels& columnKernels() {
    static const ColumnKernels kernels = [] {
        ColumnKernels k{&mapBinsBaseline, &transformColumnBaseline, &writeBlockBaseline};
#if defined(__x86_64__) || defined(__i386__)
        if (__builtin_cpu_supports("avx512f")) k = {&mapBinsAvx512, &transformColumnAvx512, &writeBlockBaseline};
        else if (__builtin_cpu_supports("avx2")) k = {&mapBinsAvx2, &transformColumnAvx2, &writeBlockBaseline};
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
            __builtin_cpu_supports("avx512vbmi"))
            k.writeBlock = &writeBlockAvx512;
#endif
        return k;
    }();
    return kernels;
}

// Planes below this size are not worth keeping; above it they are kept by size class, so the
// masks of files of slightly different lengths still share them.
constexpr std::size_t pooledPlaneMinimum = 64 * 1024;
constexpr std::size_t pooledPlanes = 4;

std::size_t planeClass(std::size_t bytes) {
    return (bytes + pooledPlaneMinimum - 1) / pooledPlaneMinimum * pooledPlaneMinimum;
}

struct PlanePool {
    std::mutex mutex;
    std::vector<std::pair<void*, std::size_t>> planes; // (plane, size class)
    PlanePool() { planes.reserve(pooledPlanes); }
};

PlanePool& planePool() {
    static PlanePool* pool = new PlanePool; // never freed: a mask may outlive the statics
    return *pool;
}

struct FftwDeleter {
    void operator()(void* p) const { fftwf_free(p); }
};

} // namespace

void* detail::allocateMaskPlane(std::size_t bytes) {
    if (bytes < pooledPlaneMinimum) return ::operator new(bytes);
    const std::size_t size = planeClass(bytes);
    {
        PlanePool& pool = planePool();
        std::lock_guard lock(pool.mutex);
        for (auto it = pool.planes.begin(); it != pool.planes.end(); ++it) {
            if (it->second != size) continue;
            void* plane = it->first;
            pool.planes.erase(it);
            return plane;
        }
    }
    return ::operator new(size);
}

void detail::releaseMaskPlane(void* plane, std::size_t bytes) noexcept {
    if (bytes >= pooledPlaneMinimum) {
        PlanePool& pool = planePool();
        std::lock_guard lock(pool.mutex);
        if (pool.planes.size() < pooledPlanes) {
            pool.planes.emplace_back(plane, planeClass(bytes)); // within the reserved room: no throw
            return;
        }
    }
    ::operator delete(plane);
}

AudioVisualProcessor::SpectrogramLayout AudioVisualProcessor::spectrogramLayout(std::int64_t frames) {
    SpectrogramLayout layout;
    if (frames <= frameSize) return layout;
    layout.hop = frames > 2847 ? (frames - frameSize) / 800 : 1;
    layout.columns = (frames - frameSize) / layout.hop;
    return layout;
}

std::uint8_t AudioVisualProcessor::maskByte(float squaredMagnitude) {
    // Through the spectrogram's own mapping, so what is checked here is what it draws.
    float squared[16];
    std::fill_n(squared, 16, squaredMagnitude);
    std::uint8_t bytes[16];
    columnKernels().mapBins(squared, bytes, 16, maskThresholds());
    return bytes[0];
}

AudioVisualProcessor& AudioVisualProcessor::shared() {
    static AudioVisualProcessor* instance = new AudioVisualProcessor; // never freed, like the pool it feeds
    return *instance;
}

PeakLanes AudioVisualProcessor::computePeaks(const PcmBuffer& buffer, std::int64_t targetSamples, std::stop_token stop) {
    const auto frames = std::int64_t(buffer.frameLength());
    if (frames == 0 || buffer.channelCount() == 0 || targetSamples < 1) return {};
    const std::int64_t bucket = std::max<std::int64_t>(frames / targetSamples, 1);
    const std::int64_t count = (frames + bucket - 1) / bucket;

    PeakLanes lanes;
    lanes.reserve(std::size_t(buffer.channelCount()));
    for (int ch = 0; ch < buffer.channelCount(); ++ch) {
        const float* samples = buffer.channel(ch).data();
        std::vector<float> lane(static_cast<std::size_t>(count));
        for (std::int64_t b = 0; b < count; ++b) {
            if (b % bucketsPerStopCheck == 0 && stop.stop_requested()) return {};
            const std::int64_t start = b * bucket;
            lane[std::size_t(b)] = maxMagnitude(samples + start, std::size_t(std::min(bucket, frames - start)));
        }
        lanes.push_back(std::move(lane));
    }
    return lanes;
}

std::vector<SpectrogramMask> AudioVisualProcessor::computeSpectrogram(const PcmBuffer& buffer, std::stop_token stop) {
    const auto frames = std::int64_t(buffer.frameLength());
    if (frames == 0 || buffer.channelCount() == 0) return {};
    const SpectrogramLayout layout = spectrogramLayout(frames);
    if (layout.columns < 1) return {};
    const fftwf_plan plan = spectrogramPlan();
    if (!plan) return {};

    std::unique_ptr<float, FftwDeleter> in(fftwf_alloc_real(frameSize));
    std::unique_ptr<fftwf_complex, FftwDeleter> out(fftwf_alloc_complex(frameSize / 2 + 1));
    if (!in || !out) return {};
    const auto& window = analysisWindow();
    const auto& thresholds = maskThresholds();
    const ColumnKernels& kernels = columnKernels();
    std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[columnsPerBlock * binCount]);
    if (!block) return {};

    std::vector<SpectrogramMask> masks;
    masks.reserve(std::size_t(buffer.channelCount()));
    for (int ch = 0; ch < buffer.channelCount(); ++ch) {
        SpectrogramMask mask;
        mask.columns = layout.columns;
        try {
            mask.bytes.resize(std::size_t(layout.columns) * binCount); // every byte is written below
        } catch (const std::bad_alloc&) {
            // Lanes are matched to channels by position: a missing one would shift the rest.
            return {};
        }
        const float* samples = buffer.channel(ch).data();
        for (std::int64_t blockStart = 0; blockStart < layout.columns; blockStart += columnsPerBlock) {
            const std::int64_t blockColumns = std::min(columnsPerBlock, layout.columns - blockStart);
            for (std::int64_t b = 0; b < blockColumns; ++b) {
                if (stop.stop_requested()) return {};
                const std::int64_t column = blockStart + b;
                const float* frame = samples + column * layout.hop;
                // Long files put each frame far from the last: the one after next is fetched
                // meanwhile, so that it has a whole column's time to arrive.
                kernels.transformColumn(plan, frame, window.data(), in.get(), out.get(),
                                        ColumnBlock::column(block.get(), b), ColumnBlock::pieceStride, thresholds,
                                        column + 2 < layout.columns ? frame + 2 * layout.hop : nullptr);
            }
            // Rows run across columns: the block goes into each row as one contiguous run (a cache
            // line's worth, so that a line of the mask is written once, not piecewise).
            kernels.writeBlock(block.get(), blockColumns, mask.bytes.data(), layout.columns, blockStart);
        }
        masks.push_back(std::move(mask));
    }
    return masks;
}

QFuture<PeakLanes> AudioVisualProcessor::generateWaveform(const PcmBuffer& buffer, std::int64_t targetSamples,
                                                          std::stop_token stop) const {
    return QtConcurrent::run([buffer, targetSamples, stop] { return computePeaks(buffer, targetSamples, stop); });
}

QFuture<std::vector<SpectrogramMask>> AudioVisualProcessor::generateSpectrogram(const PcmBuffer& buffer,
                                                                                std::stop_token stop) const {
    return QtConcurrent::run([buffer, stop] { return computeSpectrogram(buffer, stop); });
}

} // namespace vessa
