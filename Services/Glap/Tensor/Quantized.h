// 4-bit affine quantised weights in MLX's packed layout, kept resident as stored: U32 words
// [rows, cols/8], element k of a row in word k/8 at bits 4·(k%8), low nibble first; one scale
// and one bias per group of 64 elements; w = scale·q + bias. A layer is dequantised into fp32
// scratch only for the duration of one product. The words are read in place from the mapped
// weight file when they come from one (the model keeps the mapping), else from `packed`.
#pragma once

#include "Extensions/VessaError.h"
#include "Services/Glap/Tensor/Tensor.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace vessa::glap {

inline constexpr std::size_t kQuantGroupSize = 64;
inline constexpr std::size_t kQuantPackFactor = 8; // nibbles per U32 word

// Shapes only: the buffers are left empty for a weight file to fill (or map).
struct Unallocated {};

// 16-bit floats (IEEE half or bfloat16) where they lie in a mapped weight file.
struct HalfValues {
    const std::uint16_t* bits = nullptr;
    bool bfloat = false;
    explicit operator bool() const { return bits != nullptr; }
};

struct QuantizedMatrix {
    std::size_t rows = 0;
    std::size_t cols = 0;
    WordBuffer packed;  // [rows, cols/8]
    FloatBuffer scales; // [rows, cols/64]
    FloatBuffer biases; // [rows, cols/64]

    QuantizedMatrix() = default;
    QuantizedMatrix(std::size_t rows, std::size_t cols);
    QuantizedMatrix(std::size_t rows, std::size_t cols, Unallocated) : rows(rows), cols(cols) {}

    // The words: in the mapped file when they are read from there, else `packed`.
    const std::uint32_t* words() const { return mappedWords ? mappedWords : packed.data(); }
    const std::uint32_t* mappedWords = nullptr;
    // Scales and biases stored as 16-bit floats are read in place too (converted per group as a
    // row is dequantised); null when they are in `scales` and `biases`.
    HalfValues mappedScales, mappedBiases;

    std::size_t wordsPerRow() const { return cols / kQuantPackFactor; }
    std::size_t groupsPerRow() const { return cols / kQuantGroupSize; }

    void dequantizeRow(std::size_t row, float* out) const;
    // All rows into out [rows, cols], in parallel.
    void dequantizeAll(float* out) const;
};

// A linear layer a → b with bias, x·Wᵀ + b, on a quantised W [b, a].
class QuantizedLinear {
public:
    QuantizedLinear() = default;
    QuantizedLinear(std::size_t inFeatures, std::size_t outFeatures);
    QuantizedLinear(std::size_t inFeatures, std::size_t outFeatures, Unallocated)
        : weight(outFeatures, inFeatures, Unallocated{}) {}

    std::size_t inFeatures() const { return weight.cols; }
    std::size_t outFeatures() const { return weight.rows; }

    // Inputs of at least this many rows dequantise the whole layer for one GEMM; fewer rows go
    // through the fused product (QuantizedProduct.h), or, on a processor without it, through
    // blocks of kRowBlock output rows per thread.
    static constexpr std::size_t kWholeLayerRows = 128;
    static constexpr std::size_t kRowBlock = 64;

    // x [m, in] → out [m, out], rows ldo apart (0: out); scratch holds the dequantised weight. A
    // row group makes every group of rows give the same bytes wherever it lies in x (see
    // linearForward); the fused product gives that for every row on its own.
    void forward(const float* x, std::size_t m, float* out, Scratch& scratch, std::size_t rowGroup = 0,
                 std::size_t ldo = 0) const;

    QuantizedMatrix weight;
    FloatBuffer bias; // [out]
};

// A token table rows × dim whose rows are dequantised only when looked up.
class QuantizedEmbedding {
public:
    QuantizedEmbedding() = default;
    QuantizedEmbedding(std::size_t rows, std::size_t dim);
    QuantizedEmbedding(std::size_t rows, std::size_t dim, Unallocated) : table(rows, dim, Unallocated{}) {}

    std::size_t rows() const { return table.rows; }
    std::size_t dim() const { return table.cols; }

    // out [ids.size(), dim]; an id outside the table is a typed error, never an out-of-bounds read.
    Result<void> lookup(std::span<const std::int32_t> ids, float* out) const;

    QuantizedMatrix table;
};

} // namespace vessa::glap
