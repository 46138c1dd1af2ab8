// Distance kernels of the vector scan (see VectorScan.h).
#pragma once

#include <cstddef>
#include <string>

namespace vessa::vecscan {

// Squared distances of `vector` to each of `count` query vectors laid out one after another.
// Summation order differs from vec0's; the scan rescores its finalists with exactSquared().
using FastKernel = void (*)(const float* vector, const float* queries, int count, std::size_t dimensions, float* out);
FastKernel fastKernel();

// The same squared distances for two stored vectors at once, each bit for bit what FastKernel
// gives it: the query vectors are loaded once for both, which halves the loads that bound the
// kernel when a search has several query vectors.
using FastPairKernel = void (*)(const float* first, const float* second, const float* queries, int count,
                                std::size_t dimensions, float* outFirst, float* outSecond);
FastPairKernel fastPairKernel();

// Squared distance exactly as vec0 accumulates it (float, in order, no fused multiply-add).
float exactSquared(const float* a, const float* b, std::size_t dimensions);

} // namespace vessa::vecscan
