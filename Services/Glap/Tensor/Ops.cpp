#include "Services/Glap/Tensor/Ops.h"

#include "Services/Glap/Tensor/Tensor.h"

#include <Eigen/Core>
#include <unsupported/Eigen/SpecialFunctions>
#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vessa::glap {

namespace {
using RowMap = Eigen::Map<Eigen::ArrayXf>;
using ConstRowMap = Eigen::Map<const Eigen::ArrayXf>;
} // namespace

void linearForward(const float* x, std::size_t m, std::size_t k, const float* weight, const float* bias,
                   std::size_t n, float* out, std::size_t rowGroup, std::size_t ldo) {
    if (m == 0 || n == 0) return;
    if (ldo == 0) ldo = n;
    const std::size_t tileRows = rowGroup ? rowGroup : kLinearTileRows;
    // Fixed tiles, each multiplied by one thread (BLAS runs single-threaded inside our parallel
    // region): every output's sum then runs in one order whatever the number of threads.
    // OpenBLAS's own threading splits the product by the thread count, and with it the rounding,
    // so the same sound gave different vectors on machines (or affinities) with other core counts.
    const std::int64_t rowTiles = std::int64_t((m + tileRows - 1) / tileRows);
    const std::int64_t colTiles = std::int64_t((n + kLinearTileCols - 1) / kLinearTileCols);
#pragma omp parallel for collapse(2) schedule(dynamic)
    for (std::int64_t i = 0; i < rowTiles; ++i) {
        for (std::int64_t j = 0; j < colTiles; ++j) {
            const std::size_t row = std::size_t(i) * tileRows, col = std::size_t(j) * kLinearTileCols;
            const std::size_t rows = std::min(tileRows, m - row), cols = std::min(kLinearTileCols, n - col);
            float* c = out + row * ldo + col;
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, int(rows), int(cols), int(k), 1.0f, x + row * k,
                        int(k), weight + col * k, int(k), 0.0f, c, int(ldo));
            if (!bias) continue;
            const ConstRowMap b(bias + col, Eigen::Index(cols));
            for (std::size_t r = 0; r < rows; ++r) RowMap(c + r * ldo, Eigen::Index(cols)) += b;
        }
    }
}

void layerNorm(float* x, std::size_t rows, std::size_t dim, const float* weight, const float* bias, float eps) {
    const ConstRowMap w(weight, Eigen::Index(dim));
    const ConstRowMap b(bias, Eigen::Index(dim));
#pragma omp parallel for schedule(dynamic, 16) if (rows * dim >= kParallelMinimum)
    for (std::int64_t r = 0; r < std::int64_t(rows); ++r) {
        RowMap row(x + r * dim, Eigen::Index(dim));
        const float mean = row.mean();
        row -= mean;
        const float var = row.square().mean();
        row = row * (1.0f / std::sqrt(var + eps)) * w + b;
    }
}

namespace {
using Packet = Eigen::internal::packet_traits<float>::type;
constexpr std::size_t kPacket = sizeof(Packet) / sizeof(float);

// 0.5·x·(1 + erf(x/√2)) on a packet, erf as Eigen's rational approximation (within a few ulp):
// libm's scalar erf took as long as a sixth of the audio tower's GEMMs.
inline Packet geluPacket(Packet x) {
    using namespace Eigen::internal;
    const Packet e = generic_fast_erf_float(pmul(x, pset1<Packet>(0.70710678118654752f)));
    return pmul(pmul(pset1<Packet>(0.5f), x), padd(pset1<Packet>(1.0f), e));
}

// Every element goes through the packet code, the last few through a padded packet, so a value
// gives the same bytes wherever it lies in the buffer.
void geluRange(float* x, std::size_t count) {
    std::size_t i = 0;
    for (; i + kPacket <= count; i += kPacket)
        Eigen::internal::pstoreu(x + i, geluPacket(Eigen::internal::ploadu<Packet>(x + i)));
    if (i == count) return;
    float tail[kPacket] = {};
    std::copy(x + i, x + count, tail);
    Eigen::internal::pstoreu(tail, geluPacket(Eigen::internal::ploadu<Packet>(tail)));
    std::copy(tail, tail + (count - i), x + i);
}
} // namespace

void geluErf(float* x, std::size_t count) {
    // Blocks taken as threads come free: on a busy machine a static split waits for the slowest.
    constexpr std::size_t kBlock = std::size_t(1) << 14;
    const std::int64_t blocks = std::int64_t((count + kBlock - 1) / kBlock);
#pragma omp parallel for schedule(dynamic) if (count >= kParallelMinimum)
    for (std::int64_t b = 0; b < blocks; ++b)
        geluRange(x + std::size_t(b) * kBlock, std::min(kBlock, count - std::size_t(b) * kBlock));
}

void addInPlace(float* x, const float* delta, std::size_t count) {
    constexpr std::size_t kBlock = std::size_t(1) << 14;
    const std::int64_t blocks = std::int64_t((count + kBlock - 1) / kBlock);
#pragma omp parallel for schedule(dynamic) if (count >= kParallelMinimum)
    for (std::int64_t b = 0; b < blocks; ++b) {
        const std::size_t first = std::size_t(b) * kBlock, last = std::min(count, first + kBlock);
        for (std::size_t i = first; i < last; ++i) x[i] += delta[i];
    }
}

void relu(float* x, std::size_t count) {
    RowMap a(x, Eigen::Index(count));
    a = a.max(0.0f);
}

void normalizeRows(float* x, std::size_t rows, std::size_t dim) {
    for (std::size_t r = 0; r < rows; ++r) {
        RowMap row(x + r * dim, Eigen::Index(dim));
        const float norm = std::sqrt(row.square().sum());
        row /= (norm + 1e-12f);
    }
}

void softmaxRows(float* x, std::size_t rows, std::size_t cols) {
    for (std::size_t r = 0; r < rows; ++r) {
        RowMap row(x + r * cols, Eigen::Index(cols));
        const float top = row.maxCoeff();
        row = (row - top).exp();
        row /= row.sum();
    }
}

void multiHeadAttention(const AttentionShape& s, const float* q, std::size_t ldq, const float* k, std::size_t ldk,
                        const float* v, std::size_t ldv, const float* keyMask, float* out, std::size_t ldo) {
    const std::int64_t tasks = std::int64_t(s.batch * s.heads);
    const int n = int(s.seq);
    const int d = int(s.headDim);
#pragma omp parallel
    {
        // One N×N score matrix per thread, reused for every (sequence, head) it takes.
        FloatBuffer scores(s.seq * s.seq);
#pragma omp for schedule(dynamic)
        for (std::int64_t t = 0; t < tasks; ++t) {
            const std::size_t b = std::size_t(t) / s.heads;
            const std::size_t h = std::size_t(t) % s.heads;
            const float* qh = q + b * s.seq * ldq + h * s.headDim;
            const float* kh = k + b * s.seq * ldk + h * s.headDim;
            const float* vh = v + b * s.seq * ldv + h * s.headDim;
            float* oh = out + b * s.seq * ldo + h * s.headDim;
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, n, n, d, s.scale, qh, int(ldq), kh, int(ldk), 0.0f,
                        scores.data(), n);
            if (keyMask) {
                const ConstRowMap mask(keyMask + b * s.seq, n);
                for (int r = 0; r < n; ++r) RowMap(scores.data() + std::size_t(r) * n, n) += mask;
            }
            softmaxRows(scores.data(), s.seq, s.seq);
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, n, d, n, 1.0f, scores.data(), n, vh, int(ldv), 0.0f,
                        oh, int(ldo));
        }
    }
}

} // namespace vessa::glap
