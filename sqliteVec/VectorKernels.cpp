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
    for (int q = 0; q < N; ++q) {
        alignas(64) float lanes[16];
        _mm512_store_ps(lanes, _mm512_add_ps(acc[q][0], acc[q][1]));
        float sum = 0;
        for (float lane : lanes) sum += lane;
        out[q] = sum;
    }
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

struct Choice {
    FastKernel kernel;
    const char* name;
};

Choice detect() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return {fast512, "avx512"};
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return {fast256, "avx2"};
    return {fastScalar, "scalar"};
}

Choice& current() {
    static Choice choice = detect();
    return choice;
}

} // namespace

FastKernel fastKernel() { return current().kernel; }
const char* kernelName() { return current().name; }

bool forceKernel(const std::string& name) {
    __builtin_cpu_init();
    if (name == "avx512" && __builtin_cpu_supports("avx512f")) current() = {fast512, "avx512"};
    else if (name == "avx2" && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) current() = {fast256, "avx2"};
    else if (name == "scalar") current() = {fastScalar, "scalar"};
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
