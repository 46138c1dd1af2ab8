// Dense kernels of the towers. GEMMs go to OpenBLAS; the loops around them are OpenMP, so that
// one thread pool serves both and a GEMM called inside one of our parallel loops runs on its
// own thread. All matrices are row-major float32.
#pragma once

#include <cstddef>

namespace vessa::glap {

// Element-wise loops below this size run on the calling thread: a parallel region costs more than
// the work, and on a busy machine every region waits for its slowest thread.
inline constexpr std::size_t kParallelMinimum = std::size_t(1) << 16;
// The tiles of linearForward's product: large enough that packing stays small beside the
// arithmetic, small enough that a batch of windows gives every thread several.
inline constexpr std::size_t kLinearTileRows = 512;
inline constexpr std::size_t kLinearTileCols = 384;

// C[M,N] = X[M,K] · W[N,K]ᵀ (+ bias[N] when given): the linear layer's product. With a row
// group (the tokens of one window), every group is multiplied on its own, so that its rows give
// the same bytes wherever the group lies in X: BLAS kernels round a row by its place in the
// block they multiply. Rows of out are ldo apart (0: n).
void linearForward(const float* x, std::size_t m, std::size_t k, const float* weight, const float* bias,
                   std::size_t n, float* out, std::size_t rowGroup = 0, std::size_t ldo = 0);

// Row-wise layer normalisation over the last axis, in place.
void layerNorm(float* x, std::size_t rows, std::size_t dim, const float* weight, const float* bias, float eps);

// Exact GELU, 0.5·x·(1 + erf(x/√2)), in place.
void geluErf(float* x, std::size_t count);

// x += delta, element-wise (the residual connections).
void addInPlace(float* x, const float* delta, std::size_t count);

// max(x, 0), in place.
void relu(float* x, std::size_t count);

// v / (‖v‖₂ + 1e-12) per row, in place.
void normalizeRows(float* x, std::size_t rows, std::size_t dim);

// Multi-head attention, softmax(q·kᵀ·scale + mask)·v, one (sequence, head) at a time in an
// N×N scratch, never as one [B,H,N,N] tensor. Row r of sequence b of q starts at
// q + (b·seq + r)·ldq, head h at column h·headDim (likewise k, v, out). keyMask, when given, is
// [batch, seq] additive (−1e9 at padding keys, 0 elsewhere).
struct AttentionShape {
    std::size_t batch = 0;
    std::size_t seq = 0;
    std::size_t heads = 0;
    std::size_t headDim = 0;
    float scale = 1.0f;
};
void multiHeadAttention(const AttentionShape& shape, const float* q, std::size_t ldq, const float* k,
                        std::size_t ldk, const float* v, std::size_t ldv, const float* keyMask, float* out,
                        std::size_t ldo);

// Row-wise softmax, in place (max subtracted first, so −1e9 entries become exact zeros).
void softmaxRows(float* x, std::size_t rows, std::size_t cols);

} // namespace vessa::glap
