// Distance kernels of the vector scan (see VectorScan.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vessa::vecscan {

// Squared distances of `vector` to each of `count` query vectors laid out one after another.
// Summation order differs from vec0's; the scan rescores its finalists with exactSquared(). Used
// for vectors without compact codes and where the scan reads vec0's blobs.
using FastKernel = void (*)(const float* vector, const float* queries, int count, std::size_t dimensions, float* out);
FastKernel fastKernel();

// Dot products of one vector's compact codes (int8, one per dimension) with each of `count` query
// vectors. Any summation order: the scan allows for its rounding in the bounds it derives.
using CompactKernel = void (*)(const int8_t* codes, const float* queries, int count, std::size_t dimensions, float* out);
CompactKernel compactKernel();

// One vector's compact copy: codes[i] = round(v[i] / scale) in [-127, 127], with the length of
// what the codes leave out (|v - scale * codes|, rounded up) and the codes' own squared length.
// A vector with a non-finite value has no compact copy (`floatsOnly`): the scan scores its floats.
struct CompactParams {
    float scale;
    float residual;
    float codeNorm;
    uint32_t floatsOnly;
};
void quantize(const float* vector, std::size_t dimensions, int8_t* codes, CompactParams& params);

// Squared distance exactly as vec0 accumulates it (float, in order, no fused multiply-add).
float exactSquared(const float* a, const float* b, std::size_t dimensions);
// vec0's square root of such a sum (a float's, correctly rounded).
float exactRoot(float squared);
// exactSquared of eight vectors to one query at once, each the very bits exactSquared gives it:
// one vector a lane, so each lane's sum keeps vec0's order (dimensions a multiple of 8).
void exactSquaredEight(const float* const vectors[8], const float* query, std::size_t dimensions, float out[8]);

} // namespace vessa::vecscan
