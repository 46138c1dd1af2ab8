/*
 * Expands 4-bit weights to fp32 and multiplies or looks up with them. A row is cut into groups of
 * columns, each with its own scale and bias, and a weight is scale · nibble + bias; dequantizeRow
 * does this for the embedding lookup and for two of the three routes in QuantizedLinear::forward.
 * That method chooses by the number of input rows: the whole layer expanded at once,
 * quantizedProduct when it fits, or blocks of weight rows expanded and multiplied in turn. Words
 * and group values may lie in a mapped file, which must then outlive the matrix's use.
 */
#include "Services/Glap/Tensor/Quantized.h"

#include "Services/Glap/Tensor/Ops.h"
#include "Services/Glap/Tensor/QuantizedProduct.h"
#include "Services/Glap/Tensor/Safetensors.h"

#include <algorithm>
#include <cblas.h>
#include <string>
#include <vector>

namespace vessa::glap {

// c must be a multiple of kQuantGroupSize: the divisions drop a remainder, and leftover columns
// would have no scale or bias.
QuantizedMatrix::QuantizedMatrix(std::size_t r, std::size_t c)
    : rows(r), cols(c), packed(r * (c / kQuantPackFactor)), scales(r * (c / kQuantGroupSize)),
      biases(r * (c / kQuantGroupSize)) {}

namespace {

// Row `row`'s group values as fp32: straight from the buffer, or converted from the mapped file.
const float* groupValues(const FloatBuffer& owned, const HalfValues& mapped, std::size_t row, std::size_t groups,
                         float* converted) {
    // Owned values are returned in place and converted stays untouched. Otherwise the result is
    // converted itself, so it lasts only as long as the caller's buffer, and scales and biases
    // need separate ones.
    if (!mapped) return owned.data() + row * groups;
    const std::uint16_t* bits = mapped.bits + row * groups;
    // The two formats split their 16 bits differently, so the flag matters: 0x3F80 is 1.0 as BF16
    // but 1.875 as a half float.
    for (std::size_t g = 0; g < groups; ++g) converted[g] = mapped.bfloat ? bfloat16ToFloat(bits[g]) : halfToFloat(bits[g]);
    return converted;
}

} // namespace

void QuantizedMatrix::dequantizeRow(std::size_t row, float* out) const {
    const std::uint32_t* words = this->words() + row * wordsPerRow();
    const std::size_t groups = groupsPerRow();
    // A row of the widest layer (8192 inputs) has 128 groups.
    float scaleBuffer[256], biasBuffer[256];
    // Left empty, and so without a heap allocation, unless a row has more than 256 groups.
    std::vector<float> wideScales, wideBiases;
    float* sConverted = scaleBuffer;
    float* bConverted = biasBuffer;
    if (groups > 256) {
        wideScales.resize(groups), wideBiases.resize(groups);
        sConverted = wideScales.data(), bConverted = wideBiases.data();
    }
    const float* s = groupValues(scales, mappedScales, row, groups, sConverted);
    const float* b = groupValues(biases, mappedBiases, row, groups, bConverted);
    for (std::size_t g = 0; g < groups; ++g) {
        const float scale = s[g];
        const float bias = b[g];
        for (std::size_t w = 0; w < kQuantGroupSize / kQuantPackFactor; ++w) {
            std::uint32_t word = words[g * (kQuantGroupSize / kQuantPackFactor) + w];
            float* o = out + g * kQuantGroupSize + w * kQuantPackFactor;
            // The lowest nibble is the first column. A word ending in hex 21, with scale 0.5 and
            // bias -1, gives o[0] = 0.5 · 1 - 1 = -0.5 and o[1] = 0.5 · 2 - 1 = 0.
            for (std::size_t j = 0; j < kQuantPackFactor; ++j, word >>= 4) o[j] = scale * float(word & 0xFu) + bias;
        }
    }
}

void QuantizedMatrix::dequantizeAll(float* out) const {
#pragma omp parallel for schedule(dynamic, 16)
    // Each iteration writes only its own row of out, which must hold rows · cols floats.
    for (std::int64_t r = 0; r < std::int64_t(rows); ++r) dequantizeRow(std::size_t(r), out + std::size_t(r) * cols);
}

// The sizes swap places: the matrix has one row per output and one column per input.
QuantizedLinear::QuantizedLinear(std::size_t in, std::size_t out) : weight(out, in), bias(out) {}

void QuantizedLinear::forward(const float* x, std::size_t m, float* out, Scratch& scratch, std::size_t rowGroup,
                              std::size_t ldo) const {
    if (m == 0) return;
    const std::size_t k = weight.cols, n = weight.rows;
    if (ldo == 0) ldo = n;
    if (m >= kWholeLayerRows) {
        // Many rows (audio windows, padded text): dequantising the whole layer once is cheap
        // next to the product, which then runs as one large GEMM.
        float* w = scratch.get(weight.rows * weight.cols);
        weight.dequantizeAll(w);
        linearForward(x, m, weight.cols, w, bias.data(), weight.rows, out, rowGroup, ldo);
        return;
    }
    // Few rows (a text query): the product is bound by reading the weights, so they are
    // dequantised a cache-sized block at a time and multiplied at once, instead of writing and
    // re-reading the whole layer in fp32.
    const QuantizedLinear* self[] = {this};
    if (quantizedProductFits(self)) {
        quantizedProduct(self, x, m, out, ldo);
        return;
    }
    const std::int64_t blocks = std::int64_t((n + kRowBlock - 1) / kRowBlock);
#pragma omp parallel
    {
        // Declared inside the parallel region, so each thread has its own block and reuses it for
        // all the blocks it takes.
        FloatBuffer w(kRowBlock * k);
#pragma omp for schedule(static)
        for (std::int64_t b = 0; b < blocks; ++b) {
            // A block of weight rows is a range of output columns, so threads write to separate
            // parts of out. The last block takes what remains of n.
            const std::size_t first = std::size_t(b) * kRowBlock, rows = std::min(kRowBlock, n - first);
            for (std::size_t r = 0; r < rows; ++r) weight.dequantizeRow(first + r, w.data() + r * k);
            // Without a row group the loop below runs once over all m rows. With m = 10 and a
            // group of 4 it multiplies 4, 4 and 2 rows.
            const std::size_t group = rowGroup ? rowGroup : m;
            for (std::size_t r0 = 0; r0 < m; r0 += group)
                cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, int(std::min(group, m - r0)), int(rows), int(k), 1.0f,
                            x + r0 * k, int(k), w.data(), int(k), 0.0f, out + r0 * ldo + first, int(ldo));
        }
    }
    // The blocks above write bare products, so the bias is added here; linearForward adds it
    // itself on the other route.
    for (std::size_t r = 0; r < m; ++r)
        for (std::size_t o = 0; o < n; ++o) out[r * ldo + o] += bias[o];
}

QuantizedEmbedding::QuantizedEmbedding(std::size_t r, std::size_t dim) : table(r, dim) {}

Result<void> QuantizedEmbedding::lookup(std::span<const std::int32_t> ids, float* out) const {
    // All ids are checked before any row is written, so an error leaves out untouched, and the
    // parallel loop, which cannot be left by a return, needs no error path.
    for (const std::int32_t id : ids) {
        if (id < 0 || std::size_t(id) >= table.rows)
            return std::unexpected(VessaError::invalidArgument(
                "Token id " + std::to_string(id) + " is outside the text model's table of " +
                std::to_string(table.rows) + " rows (tokenizer and weights do not match)"));
    }
#pragma omp parallel for schedule(static) if (ids.size() * table.cols >= kParallelMinimum)
    for (std::int64_t i = 0; i < std::int64_t(ids.size()); ++i)
        table.dequantizeRow(std::size_t(ids[std::size_t(i)]), out + std::size_t(i) * table.cols);
    return {};
}

} // namespace vessa::glap
