// Kernels of the vector scan, each against several query vectors at once (the stored vector is
// loaded once and stays in registers and L1), in AVX-512, AVX2+FMA or plain C: dot products with a
// vector's compact codes, squared distances to its floats where it has no codes, and the exact
// distance vec0 itself computes.
#include "sqliteVec/VectorKernels.h"
#include "sqliteVec/VectorScan.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include <immintrin.h>

namespace vessa::vecscan {

namespace {

// Runs run(N, q) for the queries in blocks of four from q, then once for the rest (N = 1..3):
// each block keeps its accumulators in registers.
template <typename Run>
inline void inBlocksOfFour(int count, Run&& run) {
    int q = 0;
    for (; q + 4 <= count; q += 4) run(std::integral_constant<int, 4>{}, q);
    switch (count - q) {
    case 3: run(std::integral_constant<int, 3>{}, q); break;
    case 2: run(std::integral_constant<int, 2>{}, q); break;
    case 1: run(std::integral_constant<int, 1>{}, q); break;
    default: break;
    }
}

__attribute__((target("avx2,fma"))) inline float sum256(__m256 s) {
    __m128 h = _mm_add_ps(_mm256_castps256_ps128(s), _mm256_extractf128_ps(s, 1));
    h = _mm_add_ps(h, _mm_movehl_ps(h, h));
    h = _mm_add_ss(h, _mm_shuffle_ps(h, h, 1));
    return _mm_cvtss_f32(h);
}

// Plain C, any x86-64 (and the reference for the other two).
void fastScalar(const float* v, const float* queries, int count, std::size_t dimensions, float* out) {
    for (int q = 0; q < count; ++q) {
        const float* b = queries + std::size_t(q) * dimensions;
        float lanes[8] = {};
        for (std::size_t i = 0; i + 8 <= dimensions; i += 8)
            for (int l = 0; l < 8; ++l) {
                const float d = v[i + l] - b[i + l];
                lanes[l] += d * d;
            }
        float sum = 0;
        for (float lane : lanes) sum += lane;
        out[q] = sum;
    }
}

template <int N>
__attribute__((target("avx512f"))) inline void block512(const float* v, const float* queries, std::size_t dimensions,
                                                        float* out) {
    __m512 acc[N][2];
    for (int q = 0; q < N; ++q) acc[q][0] = acc[q][1] = _mm512_setzero_ps();
    for (std::size_t i = 0; i < dimensions; i += 32) {
        const __m512 x0 = _mm512_loadu_ps(v + i);
        const __m512 x1 = _mm512_loadu_ps(v + i + 16);
        for (int q = 0; q < N; ++q) {
            const float* b = queries + std::size_t(q) * dimensions + i;
            const __m512 d0 = _mm512_sub_ps(x0, _mm512_loadu_ps(b));
            const __m512 d1 = _mm512_sub_ps(x1, _mm512_loadu_ps(b + 16));
            acc[q][0] = _mm512_fmadd_ps(d0, d0, acc[q][0]);
            acc[q][1] = _mm512_fmadd_ps(d1, d1, acc[q][1]);
        }
    }
    // A tree of adds, not sixteen in a row: with several queries that chain of latencies per
    // vector cost as much as the products. Any order keeps the sum within the margin the scan
    // allows for (a sum of squares).
    for (int q = 0; q < N; ++q) out[q] = _mm512_reduce_add_ps(_mm512_add_ps(acc[q][0], acc[q][1]));
}

__attribute__((target("avx512f"))) void fast512(const float* v, const float* queries, int count,
                                                std::size_t dimensions, float* out) {
    inBlocksOfFour(count, [&](auto n, int q) {
        block512<decltype(n)::value>(v, queries + std::size_t(q) * dimensions, dimensions, out + q);
    });
}

template <int N>
__attribute__((target("avx2,fma"))) inline void block256(const float* v, const float* queries, std::size_t dimensions,
                                                         float* out) {
    __m256 acc[N][2];
    for (int q = 0; q < N; ++q) acc[q][0] = acc[q][1] = _mm256_setzero_ps();
    for (std::size_t i = 0; i < dimensions; i += 16) {
        const __m256 x0 = _mm256_loadu_ps(v + i);
        const __m256 x1 = _mm256_loadu_ps(v + i + 8);
        for (int q = 0; q < N; ++q) {
            const float* b = queries + std::size_t(q) * dimensions + i;
            const __m256 d0 = _mm256_sub_ps(x0, _mm256_loadu_ps(b));
            const __m256 d1 = _mm256_sub_ps(x1, _mm256_loadu_ps(b + 8));
            acc[q][0] = _mm256_fmadd_ps(d0, d0, acc[q][0]);
            acc[q][1] = _mm256_fmadd_ps(d1, d1, acc[q][1]);
        }
    }
    for (int q = 0; q < N; ++q) out[q] = sum256(_mm256_add_ps(acc[q][0], acc[q][1]));
}

__attribute__((target("avx2,fma"))) void fast256(const float* v, const float* queries, int count,
                                                 std::size_t dimensions, float* out) {
    inBlocksOfFour(count, [&](auto n, int q) {
        block256<decltype(n)::value>(v, queries + std::size_t(q) * dimensions, dimensions, out + q);
    });
}

void compactScalar(const int8_t* codes, const float* queries, int count, std::size_t dimensions, float* out) {
    for (int q = 0; q < count; ++q) {
        const float* b = queries + std::size_t(q) * dimensions;
        float lanes[8] = {};
        for (std::size_t i = 0; i + 8 <= dimensions; i += 8)
            for (int l = 0; l < 8; ++l) lanes[l] += float(codes[i + l]) * b[i + l];
        float sum = 0;
        for (float lane : lanes) sum += lane;
        out[q] = sum;
    }
}

// The codes are widened once per 32 dimensions and used for every query.
template <int N>
__attribute__((target("avx512f"))) inline void compactBlock512(const int8_t* codes, const float* queries,
                                                               std::size_t dimensions, float* out) {
    __m512 acc[N][2];
    for (int q = 0; q < N; ++q) acc[q][0] = acc[q][1] = _mm512_setzero_ps();
    for (std::size_t i = 0; i < dimensions; i += 32) {
        const __m512 c0 = _mm512_cvtepi32_ps(_mm512_cvtepi8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + i))));
        const __m512 c1 =
            _mm512_cvtepi32_ps(_mm512_cvtepi8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + i + 16))));
#pragma GCC unroll 4 // keeps the accumulators in registers instead of the stack
        for (int q = 0; q < N; ++q) {
            const float* b = queries + std::size_t(q) * dimensions + i;
            acc[q][0] = _mm512_fmadd_ps(c0, _mm512_loadu_ps(b), acc[q][0]);
            acc[q][1] = _mm512_fmadd_ps(c1, _mm512_loadu_ps(b + 16), acc[q][1]);
        }
    }
    for (int q = 0; q < N; ++q) out[q] = _mm512_reduce_add_ps(_mm512_add_ps(acc[q][0], acc[q][1]));
}

__attribute__((target("avx512f"))) void compact512(const int8_t* codes, const float* queries, int count,
                                                   std::size_t dimensions, float* out) {
    inBlocksOfFour(count, [&](auto n, int q) {
        compactBlock512<decltype(n)::value>(codes, queries + std::size_t(q) * dimensions, dimensions, out + q);
    });
}

template <int N>
__attribute__((target("avx2,fma"))) inline void compactBlock256(const int8_t* codes, const float* queries,
                                                                std::size_t dimensions, float* out) {
    __m256 acc[N][2];
    for (int q = 0; q < N; ++q) acc[q][0] = acc[q][1] = _mm256_setzero_ps();
    for (std::size_t i = 0; i < dimensions; i += 16) {
        const __m256 c0 = _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(codes + i))));
        const __m256 c1 =
            _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(codes + i + 8))));
#pragma GCC unroll 4 // keeps the accumulators in registers instead of the stack
        for (int q = 0; q < N; ++q) {
            const float* b = queries + std::size_t(q) * dimensions + i;
            acc[q][0] = _mm256_fmadd_ps(c0, _mm256_loadu_ps(b), acc[q][0]);
            acc[q][1] = _mm256_fmadd_ps(c1, _mm256_loadu_ps(b + 8), acc[q][1]);
        }
    }
    for (int q = 0; q < N; ++q) out[q] = sum256(_mm256_add_ps(acc[q][0], acc[q][1]));
}

__attribute__((target("avx2,fma"))) void compact256(const int8_t* codes, const float* queries, int count,
                                                    std::size_t dimensions, float* out) {
    inBlocksOfFour(count, [&](auto n, int q) {
        compactBlock256<decltype(n)::value>(codes, queries + std::size_t(q) * dimensions, dimensions, out + q);
    });
}

struct Choice {
    FastKernel kernel;
    CompactKernel compact;
    const char* name;
};

constexpr Choice kAvx512{fast512, compact512, "avx512"};
constexpr Choice kAvx2{fast256, compact256, "avx2"};
constexpr Choice kScalar{fastScalar, compactScalar, "scalar"};

Choice detect() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return kAvx512;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return kAvx2;
    return kScalar;
}

Choice& current() {
    static Choice choice = detect();
    return choice;
}

} // namespace

FastKernel fastKernel() { return current().kernel; }
CompactKernel compactKernel() { return current().compact; }
const char* kernelName() { return current().name; }

bool forceKernel(const std::string& name) {
    __builtin_cpu_init();
    if (name == "avx512" && __builtin_cpu_supports("avx512f")) current() = kAvx512;
    else if (name == "avx2" && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) current() = kAvx2;
    else if (name == "scalar") current() = kScalar;
    else return false;
    return true;
}

void quantize(const float* v, std::size_t dimensions, int8_t* codes, CompactParams& params) {
    float largest = 0;
    bool finite = true;
    for (std::size_t i = 0; i < dimensions; ++i) {
        finite = finite && std::isfinite(v[i]);
        largest = std::max(largest, std::fabs(v[i]));
    }
    params = {0, 0, 0, 0};
    std::memset(codes, 0, dimensions);
    if (!finite) {
        params.floatsOnly = 1;
        return;
    }
    // The error is measured, not assumed: whatever the scale's rounding, the residual below is the
    // exact length of what the codes miss, rounded up.
    const float scale = largest / 127.0f;
    double missed = 0, norm = 0;
    for (std::size_t i = 0; i < dimensions; ++i) {
        long code = 0;
        if (scale > 0) code = std::clamp(std::lrint(double(v[i]) / double(scale)), -127L, 127L);
        codes[i] = int8_t(code);
        const double e = double(v[i]) - double(scale) * double(code);
        missed += e * e;
        norm += double(code) * double(code);
    }
    params.scale = scale;
    params.residual = std::nextafter(float(std::sqrt(missed) * (1 + 1e-9)), std::numeric_limits<float>::infinity());
    params.codeNorm = float(norm); // at most 1024 * 127^2: exact in a float
}

// vec0's own arithmetic: one float accumulator, in order, no fused multiply-add (scalar SSE
// instructions, so no compiler setting can contract or reorder them), then a float square root.
float exactSquared(const float* a, const float* b, std::size_t dimensions) {
    __m128 acc = _mm_setzero_ps();
    for (std::size_t i = 0; i < dimensions; ++i) {
        const __m128 d = _mm_sub_ss(_mm_load_ss(a + i), _mm_load_ss(b + i));
        acc = _mm_add_ss(acc, _mm_mul_ss(d, d));
    }
    return _mm_cvtss_f32(acc);
}

namespace {

// Eight vectors' runs of eight, turned so that row k holds element k of every vector.
__attribute__((target("avx"))) inline void transpose8(__m256 r[8]) {
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
    r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
    r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
    r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
    r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
    r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
    r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
    r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
    r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

// AVX without FMA: a multiply and an add per element, rounded each, as the scalar sum does.
__attribute__((target("avx"))) void exactEightAvx(const float* const vectors[8], const float* query,
                                                 std::size_t dimensions, float out[8]) {
    __m256 acc = _mm256_setzero_ps();
    for (std::size_t i = 0; i < dimensions; i += 8) {
        __m256 r[8];
        for (int j = 0; j < 8; ++j) r[j] = _mm256_loadu_ps(vectors[j] + i);
        transpose8(r);
        for (int k = 0; k < 8; ++k) {
            const __m256 d = _mm256_sub_ps(r[k], _mm256_broadcast_ss(query + i + std::size_t(k)));
            acc = _mm256_add_ps(acc, _mm256_mul_ps(d, d));
        }
    }
    _mm256_storeu_ps(out, acc);
}

} // namespace

void exactSquaredEight(const float* const vectors[8], const float* query, std::size_t dimensions, float out[8]) {
    static const bool avx = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx");
    }();
    if (avx && dimensions % 8 == 0) return exactEightAvx(vectors, query, dimensions, out);
    for (int j = 0; j < 8; ++j) out[j] = exactSquared(vectors[j], query, dimensions);
}

float exactRoot(float squared) { return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(squared))); }

float exactDistance(const float* a, const float* b, std::size_t dimensions) {
    return exactRoot(exactSquared(a, b, dimensions));
}

} // namespace vessa::vecscan
