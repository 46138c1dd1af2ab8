/*
 * Computes one unit vector per row of token ids. Scaled token embeddings plus a fixed position
 * table pass through the attention and feed-forward blocks of layers_; the unpadded positions are
 * then averaged, and a two-layer head projects the mean. Constructors only size the buffers or
 * give them initial values, and parameters() names them for loading, so the weights must be in
 * place before forward gives meaningful vectors. forward is const and keeps its intermediate
 * results in local buffers.
 */
#include "Services/Glap/GlapTextModel.h"

#include "Extensions/Diagnostics.h"
#include "Services/Glap/Tensor/Ops.h"
#include "Services/Glap/Tensor/QuantizedProduct.h"

#include <cmath>
#include <span>
#include <string>

namespace vessa::glap {

namespace {
constexpr float kNormEps = 1e-5f;
// Marks a padding key, against 0 for a kept one. As an additive bias before a softmax it leaves a
// weight of exp(−1e9), which is 0 in float.
constexpr float kMaskedKey = -1e9f;
} // namespace

GlapTextModel::GlapTextModel(TextModelConfig config) : GlapTextModel(config, WeightsFromFile{}) {
    // A weight file loaded later replaces what it holds.
    parameters().initializeAll();
}

// Sizes the buffers without giving the weights values; the position table is the exception, as it
// is computed here. c.dim has to be even for sine and cosine to fill each column, and at least 4
// because half − 1 is a divisor.
GlapTextModel::GlapTextModel(TextModelConfig config, WeightsFromFile) : config_(config) {
    const auto& c = config_;
    embed_ = QuantizedEmbedding(c.vocab, c.dim, Unallocated{});
    // Row r stands for position legacyPadIdx + 1 + r; the frequency denominator is h − 1.
    freqs_.resize(c.maxSeqLen * c.dim);
    const std::size_t half = c.dim / 2;
    for (std::size_t r = 0; r < c.maxSeqLen; ++r) {
        const double position = double(c.legacyPadIdx + 1 + r);
        for (std::size_t i = 0; i < half; ++i) {
            // Falls geometrically from 1 to 1/10000: with dim 8, half is 4 and omega runs 1,
            // 0.0464, 0.00215, 0.0001.
            const float omega = std::exp(-std::log(10000.0f) * float(i) / float(half - 1));
            const float angle = float(position) * omega;
            freqs_[r * c.dim + i] = std::sin(angle);
            freqs_[r * c.dim + half + i] = std::cos(angle);
        }
    }
    layers_.resize(c.layers);
    for (auto& l : layers_) {
        for (auto* b : {&l.attnNormWeight, &l.attnNormBias, &l.ffnNormWeight, &l.ffnNormBias}) b->resize(c.dim);
        l.qProj = QuantizedLinear(c.dim, c.dim, Unallocated{});
        l.kProj = QuantizedLinear(c.dim, c.dim, Unallocated{});
        l.vProj = QuantizedLinear(c.dim, c.dim, Unallocated{});
        l.attnOutputProj = QuantizedLinear(c.dim, c.dim, Unallocated{});
        l.innerProj = QuantizedLinear(c.dim, c.ffnDim, Unallocated{});
        l.outputProj = QuantizedLinear(c.ffnDim, c.dim, Unallocated{});
    }
    // The final norm and both projection layers come from the TowerHead base, so they are sized
    // apart from the blocks.
    allocateHead(c.dim, c.projDim);
}

// Both initializeAll and loadWeights work from this one list, so a tensor left out here would be
// neither initialised nor loaded.
ParameterSet GlapTextModel::parameters() {
    const auto& c = config_;
    const auto dim = std::int64_t(c.dim);
    ParameterSet set;
    const std::string enc = "textEncoder.";
    set.addQuantized(enc + "embed", embed_.table, nullptr);
    set.addComputed(enc + "posEncoder.freqs", {std::int64_t(c.maxSeqLen), dim}, freqs_);
    set.addLayers(enc + "layers.", layers_, [&set](const std::string& p, Layer& l) {
        set.addNorm(p + "selfAttnLayerNorm", l.attnNormWeight, l.attnNormBias);
        set.addLinear(p + "selfAttn.qProj", l.qProj);
        set.addLinear(p + "selfAttn.kProj", l.kProj);
        set.addLinear(p + "selfAttn.vProj", l.vProj);
        // Two layers of the block are called outputProj: the attention's and the FFN's.
        set.addLinear(p + "selfAttn.outputProj", l.attnOutputProj);
        set.addNorm(p + "ffnLayerNorm", l.ffnNormWeight, l.ffnNormBias);
        set.addLinear(p + "innerProj", l.innerProj);
        set.addLinear(p + "outputProj", l.outputProj);
    });
    addHead(set, enc + "layerNorm", "textProj");
    return set;
}

Result<void> GlapTextModel::loadWeights(const std::filesystem::path& file) {
    return loadInto(file, parameters(), "The text model");
}

Result<std::unique_ptr<GlapTextModel>> GlapTextModel::load(const std::filesystem::path& file, TextModelConfig config) {
    return buildAndLoad<GlapTextModel>(file, config, "GLAP text encoder ready (4-bit)");
}

Result<void> GlapTextModel::forward(const std::int32_t* ids, const std::uint8_t* paddingMask, std::size_t n,
                                    std::size_t seq, float* out) const {
    const auto& c = config_;
    // An empty batch succeeds and leaves out untouched.
    if (n == 0) return {};
    // freqs_ has maxSeqLen rows, so a longer sequence would read past its end; a seq of 0 would
    // make the modulo below divide by zero.
    if (seq == 0 || seq > c.maxSeqLen)
        return std::unexpected(VessaError::invalidArgument("A text row of " + std::to_string(seq) +
                                                           " tokens does not fit the text model's " +
                                                           std::to_string(c.maxSeqLen)));
    const std::size_t rows = n * seq;
    const std::size_t dim = c.dim;
    FloatBuffer x(rows * dim);
    if (auto looked = embed_.lookup(std::span(ids, rows), x.data()); !looked) return looked;
#pragma omp parallel for schedule(static) if (rows * dim >= kParallelMinimum)
    for (std::int64_t r = 0; r < std::int64_t(rows); ++r) {
        // Sequences lie end to end, so the remainder is the position within one: with seq 4, row 6
        // is position 2 of the second sequence. The scale applies to the embedding only, not to
        // the position.
        const float* pos = freqs_.data() + (std::size_t(r) % seq) * dim;
        float* row = x.data() + r * dim;
        for (std::size_t d = 0; d < dim; ++d) row[d] = row[d] * c.embedScale + pos[d];
    }
    // Stays empty when there is no padding mask, which the attention call below turns into a null
    // pointer.
    FloatBuffer keyMask;
    if (paddingMask) {
        keyMask.resize(rows);
        for (std::size_t i = 0; i < rows; ++i) keyMask[i] = paddingMask[i] ? kMaskedKey : 0.0f;
    }

    Scratch scratch;
    // Q, K and V side by side in one [rows, 3·dim] matrix: for a short batch the three layers are
    // then one pass over their weights, with work for every thread.
    FloatBuffer h(rows * dim), qkv(rows * 3 * dim), attended(rows * dim), inner(rows * c.ffnDim);
    // With dim 1024 and 16 heads, a head is 64 wide and its scale is 1/8. dim has to be a multiple
    // of heads, or the integer division would leave columns that no head covers.
    const AttentionShape shape{n, seq, c.heads, dim / c.heads, 1.0f / std::sqrt(float(dim / c.heads))};
    for (const auto& l : layers_) {
        // The norm works in place, so it gets a copy; x must keep the unnormalised values for the
        // residual sum.
        h = x;
        layerNorm(h.data(), rows, dim, l.attnNormWeight.data(), l.attnNormBias.data(), kNormEps);
        const QuantizedLinear* projections[] = {&l.qProj, &l.kProj, &l.vProj};
        // Both branches fill the same layout, with a stride of 3·dim: in each row Q starts at 0, K
        // at dim and V at 2·dim, which are the offsets the attention call reads.
        if (rows < QuantizedLinear::kWholeLayerRows && quantizedProductFits(projections)) {
            quantizedProduct(projections, h.data(), rows, qkv.data(), 3 * dim);
        } else {
            for (std::size_t j = 0; j < 3; ++j)
                projections[j]->forward(h.data(), rows, qkv.data() + j * dim, scratch, 0, 3 * dim);
        }
        multiHeadAttention(shape, qkv.data(), 3 * dim, qkv.data() + dim, 3 * dim, qkv.data() + 2 * dim, 3 * dim,
                           keyMask.empty() ? nullptr : keyMask.data(), attended.data(), dim);
        // h can be overwritten here because its normalised input has already gone into qkv.
        l.attnOutputProj.forward(attended.data(), rows, h.data(), scratch);
        addInPlace(x.data(), h.data(), rows * dim);

        h = x;
        layerNorm(h.data(), rows, dim, l.ffnNormWeight.data(), l.ffnNormBias.data(), kNormEps);
        l.innerProj.forward(h.data(), rows, inner.data(), scratch);
        relu(inner.data(), inner.size());
        l.outputProj.forward(inner.data(), rows, h.data(), scratch);
        addInPlace(x.data(), h.data(), rows * dim);
    }
    // The blocks normalise only their inputs, so the running sum in x still needs a norm of its
    // own before pooling.
    layerNorm(x.data(), rows, dim, normWeight_.data(), normBias_.data(), kNormEps);

    // Padding rows are computed but never pooled.
    FloatBuffer pooled(n * dim, 0.0f);
    for (std::size_t b = 0; b < n; ++b) {
        double kept = 0;
        std::vector<double> sum(dim, 0.0);
        for (std::size_t s = 0; s < seq; ++s) {
            if (paddingMask && paddingMask[b * seq + s]) continue;
            kept += 1;
            const float* row = x.data() + (b * seq + s) * dim;
            for (std::size_t d = 0; d < dim; ++d) sum[d] += row[d];
        }
        // The mean divides by the kept positions: with 4 positions and 1 padded, by 3. A fully
        // padded row has kept 0, and the floor turns 0/0 into a zero vector instead of NaN.
        const double denominator = paddingMask ? std::max(kept, 1e-7) : double(seq);
        for (std::size_t d = 0; d < dim; ++d) pooled[b * dim + d] = float(sum[d] / denominator);
    }
    FloatBuffer hidden(n * c.projDim);
    projFc1_.forward(pooled.data(), n, hidden.data(), scratch);
    relu(hidden.data(), hidden.size());
    projFc2_.forward(hidden.data(), n, out, scratch);
    // With unit rows, a plain dot product of two embeddings is their cosine similarity.
    normalizeRows(out, n, c.projDim);
    return {};
}

} // namespace vessa::glap
