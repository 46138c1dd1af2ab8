// Distance kernels of the vector scan (see VectorScan.h).
#pragma once

#include <cstddef>
#include <string>

namespace vessa::vecscan {

// Squared distances of `vector` to each of `count` query vectors laid out one after another.
// Summation order differs from vec0's; the scan rescores its finalists with exactSquared().
using FastKernel = void (*)(const float* vector, const float* queries, int count, std::size_t dimensions, float* out);
FastKernel fastKernel();

// Squared distance exactly as vec0 accumulates it (float, in order, no fused multiply-add).
float exactSquared(const float* a, const float* b, std::size_t dimensions);

} // namespace vessa::vecscan
