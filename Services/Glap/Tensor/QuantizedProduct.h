// The product of a few input rows with 4-bit layers, for inputs too short to pay for a dense
// copy of the weights (a text query is three prompts of a few dozen tokens). Each thread
// dequantises a 16-output, 256-deep slice of a layer straight into the layout its AVX2 tile
// reads, and every input row passes over that slice while it is in L1; the weights are read once
// per call and the product never goes through BLAS's packing copies.
//
// Every output is one FMA chain over k in order, then the bias: its bytes depend neither on the
// number of threads nor on the other rows of x, so a prompt gives the same vector alone or in a
// batch, in any process on the same machine.
#pragma once

#include "Services/Glap/Tensor/Quantized.h"

#include <cstddef>
#include <span>

namespace vessa::glap {

// Whether this processor runs the fused product (AVX2, FMA and F16C).
bool quantizedProductAvailable();

// Whether the fused product takes these layers: the processor has it, and all of them read the
// same number of inputs, a whole number of quantisation groups.
bool quantizedProductFits(std::span<const QuantizedLinear* const> layers);

// x [m, k] through each layer side by side: layer i's outputs land in out's columns from the sum
// of the earlier layers' widths, rows ldo apart (one call for a block's Q, K and V). Only when
// quantizedProductFits(layers).
void quantizedProduct(std::span<const QuantizedLinear* const> layers, const float* x, std::size_t m, float* out,
                      std::size_t ldo);

} // namespace vessa::glap
