// Distance kernels of the vector scan: squared Euclidean distances of one stored vector to several
// query vectors at once (the vector is loaded once and stays in registers and L1), in AVX-512,
// AVX2+FMA or plain C, and the exact distance vec0 itself computes.
#include "sqliteVec/VectorKernels.h"
#include "sqliteVec/VectorScan.h"

#include <cmath>
#include <cstring>

#include <immintrin.h>

namespace vessa::vecscan {

namespace {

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
    int q = 0;
    for (; q + 4 <= count; q += 4) block512<4>(v, queries + std::size_t(q) * dimensions, dimensions, out + q);
    switch (count - q) {
    case 3: block512<3>(v, queries + std::size_t(q) * dimensions, dimensions, out + q); break;
    case 2: block512<2>(v, queries + std::size_t(q) * dimensions, dimensions, out + q); break;
    case 1: block512<1>(v, queries + std::size_t(q) * dimensions, dimensions, out + q); break;
    default: break;
    }
}

// Two vectors against N queries: each vector's lanes see the same operations in the same order
// as in block512, so the sums are the same bits.
template <int N>
__attribute__((target("avx512f"))) inline void pairBlock512(const float* v, const float* w, const float* queries,
                                                            std::size_t dimensions, float* outV, float* outW) {
    __m512 acc[2][N][2];
    for (int q = 0; q < N; ++q) acc[0][q][0] = acc[0][q][1] = acc[1][q][0] = acc[1][q][1] = _mm512_setzero_ps();
    for (std::size_t i = 0; i < dimensions; i += 32) {
        const __m512 x0 = _mm512_loadu_ps(v + i);
        const __m512 x1 = _mm512_loadu_ps(v + i + 16);
        const __m512 y0 = _mm512_loadu_ps(w + i);
        const __m512 y1 = _mm512_loadu_ps(w + i + 16);
#pragma GCC unroll 4 // keeps the accumulators in registers instead of the stack
        for (int q = 0; q < N; ++q) {
            const float* b = queries + std::size_t(q) * dimensions + i;
            const __m512 b0 = _mm512_loadu_ps(b), b1 = _mm512_loadu_ps(b + 16);
            const __m512 d0 = _mm512_sub_ps(x0, b0), d1 = _mm512_sub_ps(x1, b1);
            const __m512 e0 = _mm512_sub_ps(y0, b0), e1 = _mm512_sub_ps(y1, b1);
            acc[0][q][0] = _mm512_fmadd_ps(d0, d0, acc[0][q][0]);
            acc[0][q][1] = _mm512_fmadd_ps(d1, d1, acc[0][q][1]);
            acc[1][q][0] = _mm512_fmadd_ps(e0, e0, acc[1][q][0]);
            acc[1][q][1] = _mm512_fmadd_ps(e1, e1, acc[1][q][1]);
        }
    }
    for (int q = 0; q < N; ++q) {
        outV[q] = _mm512_reduce_add_ps(_mm512_add_ps(acc[0][q][0], acc[0][q][1]));
        outW[q] = _mm512_reduce_add_ps(_mm512_add_ps(acc[1][q][0], acc[1][q][1]));
    }
}

__attribute__((target("avx512f"))) void fastPair512(const float* v, const float* w, const float* queries, int count,
                                                    std::size_t dimensions, float* outV, float* outW) {
    int q = 0;
    for (; q + 4 <= count; q += 4)
        pairBlock512<4>(v, w, queries + std::size_t(q) * dimensions, dimensions, outV + q, outW + q);
    const float* rest = queries + std::size_t(q) * dimensions;
    switch (count - q) {
    case 3: pairBlock512<3>(v, w, rest, dimensions, outV + q, outW + q); break;
    case 2: pairBlock512<2>(v, w, rest, dimensions, outV + q, outW + q); break;
    case 1: pairBlock512<1>(v, w, rest, dimensions, outV + q, outW + q); break;
    default: break;
    }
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
    for (int q = 0; q < N; ++q) {
        const __m256 s = _mm256_add_ps(acc[q][0], acc[q][1]);
        __m128 h = _mm_add_ps(_mm256_castps256_ps128(s), _mm256_extractf128_ps(s, 1));
        h = _mm_add_ps(h, _mm_movehl_ps(h, h));
        h = _mm_add_ss(h, _mm_shuffle_ps(h, h, 1));
        out[q] = _mm_cvtss_f32(h);
    }
}

__attribute__((target("avx2,fma"))) void fast256(const float* v, const float* queries, int count,
                                                 std::size_t dimensions, float* out) {
    int q = 0;
    for (; q + 4 <= count; q += 4) block256<4>(v, queries + std::size_t(q) * dimensions, dimensions, out + q);
    switch (count - q) {
    case 3: block256<3>(v, queries + std::size_t(q) * dimensions, dimensions, out + q); break;
    case 2: block256<2>(v, queries + std::size_t(q) * dimensions, dimensions, out + q); break;
    case 1: block256<1>(v, queries + std::size_t(q) * dimensions, dimensions, out + q); break;
    default: break;
    }
}

// Two vectors against N queries, each as block256 scores it.
template <int N>
__attribute__((target("avx2,fma"))) inline void pairBlock256(const float* v, const float* w, const float* queries,
                                                             std::size_t dimensions, float* outV, float* outW) {
    __m256 acc[2][N][2];
    for (int q = 0; q < N; ++q) acc[0][q][0] = acc[0][q][1] = acc[1][q][0] = acc[1][q][1] = _mm256_setzero_ps();
    for (std::size_t i = 0; i < dimensions; i += 16) {
        const __m256 x0 = _mm256_loadu_ps(v + i);
        const __m256 x1 = _mm256_loadu_ps(v + i + 8);
        const __m256 y0 = _mm256_loadu_ps(w + i);
        const __m256 y1 = _mm256_loadu_ps(w + i + 8);
#pragma GCC unroll 4 // keeps the accumulators in registers instead of the stack
        for (int q = 0; q < N; ++q) {
            const float* b = queries + std::size_t(q) * dimensions + i;
            const __m256 b0 = _mm256_loadu_ps(b), b1 = _mm256_loadu_ps(b + 8);
            const __m256 d0 = _mm256_sub_ps(x0, b0), d1 = _mm256_sub_ps(x1, b1);
            const __m256 e0 = _mm256_sub_ps(y0, b0), e1 = _mm256_sub_ps(y1, b1);
            acc[0][q][0] = _mm256_fmadd_ps(d0, d0, acc[0][q][0]);
            acc[0][q][1] = _mm256_fmadd_ps(d1, d1, acc[0][q][1]);
            acc[1][q][0] = _mm256_fmadd_ps(e0, e0, acc[1][q][0]);
            acc[1][q][1] = _mm256_fmadd_ps(e1, e1, acc[1][q][1]);
        }
    }
    float* outs[2] = {outV, outW};
    for (int r = 0; r < 2; ++r)
        for (int q = 0; q < N; ++q) {
            const __m256 s = _mm256_add_ps(acc[r][q][0], acc[r][q][1]);
            __m128 h = _mm_add_ps(_mm256_castps256_ps128(s), _mm256_extractf128_ps(s, 1));
            h = _mm_add_ps(h, _mm_movehl_ps(h, h));
            h = _mm_add_ss(h, _mm_shuffle_ps(h, h, 1));
            outs[r][q] = _mm_cvtss_f32(h);
        }
}

__attribute__((target("avx2,fma"))) void fastPair256(const float* v, const float* w, const float* queries, int count,
                                                     std::size_t dimensions, float* outV, float* outW) {
    int q = 0;
    for (; q + 4 <= count; q += 4)
        pairBlock256<4>(v, w, queries + std::size_t(q) * dimensions, dimensions, outV + q, outW + q);
    const float* rest = queries + std::size_t(q) * dimensions;
    switch (count - q) {
    case 3: pairBlock256<3>(v, w, rest, dimensions, outV + q, outW + q); break;
    case 2: pairBlock256<2>(v, w, rest, dimensions, outV + q, outW + q); break;
    case 1: pairBlock256<1>(v, w, rest, dimensions, outV + q, outW + q); break;
    default: break;
    }
}

void fastPairScalar(const float* v, const float* w, const float* queries, int count, std::size_t dimensions,
                    float* outV, float* outW) {
    fastScalar(v, queries, count, dimensions, outV);
    fastScalar(w, queries, count, dimensions, outW);
}

struct Choice {
    FastKernel kernel;
    FastPairKernel pair;
    const char* name;
};

Choice detect() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return {fast512, fastPair512, "avx512"};
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return {fast256, fastPair256, "avx2"};
    return {fastScalar, fastPairScalar, "scalar"};
}

Choice& current() {
    static Choice choice = detect();
    return choice;
}

} // namespace

FastKernel fastKernel() { return current().kernel; }
FastPairKernel fastPairKernel() { return current().pair; }
const char* kernelName() { return current().name; }

bool forceKernel(const std::string& name) {
    __builtin_cpu_init();
    if (name == "avx512" && __builtin_cpu_supports("avx512f")) current() = {fast512, fastPair512, "avx512"};
    else if (name == "avx2" && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) current() = {fast256, fastPair256, "avx2"};
    else if (name == "scalar") current() = {fastScalar, fastPairScalar, "scalar"};
    else return false;
    return true;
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

float exactDistance(const float* a, const float* b, std::size_t dimensions) {
    return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(exactSquared(a, b, dimensions))));
}

} // namespace vessa::vecscan
