/*
 * Turns batches of log-mel windows into unit embedding rows. Construction sizes the weight
 * buffers, parameters() binds them to names and shapes, and loading a file goes through that same
 * set, so it has to happen before inference. A forward call checks the input's shape, splits the
 * windows into micro-batches, normalises and pads each of them, and cuts the time axis into
 * chunks. Every chunk runs through the transformer and adds its mean token to a running sum, which
 * is then averaged, projected and normalised. Forward passes only read the weights and keep their
 * working buffers local.
 */
#include "Services/Glap/GlapAudioModel.h"

#include "Extensions/Diagnostics.h"
#include "Services/Glap/Tensor/Ops.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace vessa::glap {

namespace {
constexpr float kBlockNormEps = 1e-6f;
constexpr float kBatchNormEps = 1e-5f;
} // namespace

// Delegates for the allocation and then fills the buffers through parameters(), so the model has
// defined values even when no weight file follows.
GlapAudioModel::GlapAudioModel(AudioModelConfig config) : GlapAudioModel(config, WeightsFromFile{}) {
    // A weight file loaded later replaces what it holds.
    parameters().initializeAll();
}

// Sizes the buffers without initialising the weights, which spares the fill when a file is about
// to overwrite them. A tower built this way must be loaded before forward() is called.
GlapAudioModel::GlapAudioModel(AudioModelConfig config, WeightsFromFile) : config_(config) {
    const auto& c = config_;
    patchWeight_.resize(c.dim * c.melBins * c.patchFrames);
    patchBias_.resize(c.dim);
    for (auto* b : {&bnWeight_, &bnBias_, &bnMean_, &bnVar_}) b->resize(c.melBins);
    timePos_.resize(c.timePatches() * c.dim);
    // One row of dim values rather than one per patch: a patch spans all the mel bands, so there
    // is a single frequency position.
    freqPos_.resize(c.dim);
    blocks_.resize(c.blocks);
    for (auto& block : blocks_) {
        for (auto* b : {&block.norm1Weight, &block.norm1Bias, &block.norm2Weight, &block.norm2Bias}) b->resize(c.dim);
        block.qkv = QuantizedLinear(c.dim, 3 * c.dim, Unallocated{});
        block.proj = QuantizedLinear(c.dim, c.dim, Unallocated{});
        block.fc1 = QuantizedLinear(c.dim, c.mlpDim, Unallocated{});
        block.fc2 = QuantizedLinear(c.mlpDim, c.dim, Unallocated{});
    }
    allocateHead(c.dim, c.projDim);
}

// The shapes given here must multiply out to the buffer sizes set in the constructor; with the
// default configuration the patch weight is 768 × 64 × 4 × 1 = 196608 floats. Changing a dimension
// therefore means changing both places.
ParameterSet GlapAudioModel::parameters() {
    const auto& c = config_;
    const auto dim = std::int64_t(c.dim), mels = std::int64_t(c.melBins);
    ParameterSet set;
    const std::string enc = "audioEncoder.";
    // The (dim, mel, frame, channel) order also fixes how forwardChunk flattens a patch, so the
    // two must change together.
    set.addNormal(enc + "patchEmbed.weight", {dim, mels, std::int64_t(c.patchFrames), 1}, patchWeight_);
    set.addConstant(enc + "patchEmbed.bias", {dim}, patchBias_, 0.0f);
    set.addConstant(enc + "initBn.weight", {mels}, bnWeight_, 1.0f);
    set.addConstant(enc + "initBn.bias", {mels}, bnBias_, 0.0f);
    set.addConstant(enc + "initBn.runningMean", {mels}, bnMean_, 0.0f);
    set.addConstant(enc + "initBn.runningVar", {mels}, bnVar_, 1.0f);
    set.addNormal(enc + "timePosEmbed", {1, 1, std::int64_t(c.timePatches()), dim}, timePos_);
    set.addNormal(enc + "freqPosEmbed", {1, 1, 1, dim}, freqPos_);
    set.addLayers(enc + "blocks.", blocks_, [&set](const std::string& p, Block& b) {
        set.addNorm(p + "norm1", b.norm1Weight, b.norm1Bias);
        set.addLinear(p + "attn.qkv", b.qkv);
        set.addLinear(p + "attn.proj", b.proj);
        set.addNorm(p + "norm2", b.norm2Weight, b.norm2Bias);
        set.addLinear(p + "mlp.fc1", b.fc1);
        set.addLinear(p + "mlp.fc2", b.fc2);
    });
    addHead(set, enc + "norm", "audioProj");
    return set;
}

Result<void> GlapAudioModel::loadWeights(const std::filesystem::path& file) {
    return loadInto(file, parameters(), "The audio model");
}

Result<std::unique_ptr<GlapAudioModel>> GlapAudioModel::load(const std::filesystem::path& file,
                                                             AudioModelConfig config) {
    return buildAndLoad<GlapAudioModel>(file, config, "GLAP audio encoder ready (4-bit)");
}

Result<void> GlapAudioModel::forward(const float* mel, std::size_t windows, std::size_t mels, std::size_t frames,
                                     float* out) const {
    if (mels != config_.melBins)
        return std::unexpected(VessaError::invalidArgument("The audio model needs " +
                                                           std::to_string(config_.melBins) + " mel bands, not " +
                                                           std::to_string(mels)));
    // An empty batch succeeds without touching out, but only after the mel count has passed its
    // check.
    if (windows == 0) return {};
    // Chunks are cut at multiples of the target length after padding, so only an input shorter
    // than one patch can leave a chunk without a patch.
    if (frames < config_.patchFrames)
        return std::unexpected(VessaError::invalidArgument("An audio window of " + std::to_string(frames) +
                                                           " frames is shorter than one patch of " +
                                                           std::to_string(config_.patchFrames)));
    const std::size_t windowFloats = mels * frames;
    // With the default micro-batch of 16, 40 windows run as 16, 16 and 8. Both pointers advance by
    // whole windows, so the output rows keep the input order.
    for (std::size_t b0 = 0; b0 < windows; b0 += config_.microBatch) {
        const std::size_t n = std::min(config_.microBatch, windows - b0);
        forwardMicroBatch(mel + b0 * windowFloats, n, frames, out + b0 * config_.projDim);
    }
    return {};
}

void GlapAudioModel::forwardMicroBatch(const float* mel, std::size_t windows, std::size_t frames, float* out) const {
    const auto& c = config_;
    // Only input longer than one chunk is padded, up to the next multiple: at a target of 1008,
    // 1010 frames become 2016 and make two chunks, while 500 frames stay 500 and make one short
    // chunk.
    const std::size_t L = c.targetLength;
    // The padding comes after the batch normalisation: padded frames are zeros in normalised units.
    const std::size_t padded = (frames > L && frames % L) ? (frames / L + 1) * L : frames;
    FloatBuffer normalized(windows * c.melBins * padded, 0.0f);
#pragma omp parallel for collapse(2) schedule(dynamic, 8)
    for (std::int64_t b = 0; b < std::int64_t(windows); ++b) {
        for (std::int64_t m = 0; m < std::int64_t(c.melBins); ++m) {
            // Folds (x - mean) / sqrt(var + eps) * weight + bias into one multiply and one add per
            // sample. With mean -2, variance 4, weight 1 and bias 0, the scale is about 0.5 and
            // the shift about 1, so an input of 2 gives 2.
            const float s = bnWeight_[m] / std::sqrt(bnVar_[m] + kBatchNormEps);
            const float shift = bnBias_[m] - bnMean_[m] * s;
            const float* src = mel + (b * c.melBins + m) * frames;
            float* dst = normalized.data() + (b * c.melBins + m) * padded;
            for (std::size_t t = 0; t < frames; ++t) dst[t] = src[t] * s + shift;
        }
    }
    Scratch scratch;
    // Must start at zero, because forwardChunk adds to it instead of overwriting it.
    FloatBuffer pooled(windows * c.dim, 0.0f);
    std::size_t chunks = 0;
    for (std::size_t start = 0; start < padded; start += L, ++chunks)
        forwardChunk(normalized.data(), windows, padded, start, std::min(L, padded - start), pooled.data(), scratch);
    // Every chunk weighs the same, even one that is mostly padding.
    for (float& v : pooled) v /= float(chunks);

    FloatBuffer hidden(windows * c.projDim);
    // One row per window: a window's vector does not depend on the windows beside it.
    projFc1_.forward(pooled.data(), windows, hidden.data(), scratch, 1);
    relu(hidden.data(), hidden.size());
    projFc2_.forward(hidden.data(), windows, out, scratch, 1);
    normalizeRows(out, windows, c.projDim);
}

void GlapAudioModel::forwardChunk(const float* normalized, std::size_t windows, std::size_t paddedFrames,
                                  std::size_t start, std::size_t chunkFrames, float* pooledSum,
                                  Scratch& scratch) const {
    const auto& c = config_;
    // Counts whole patches only: a chunk of 1008 frames gives 252, and one of 1007 gives 251,
    // whose last 3 frames are not read. The subtraction is unsigned, so chunkFrames must be at
    // least patchFrames.
    const std::size_t P = (chunkFrames - c.patchFrames) / c.patchFrames + 1;
    const std::size_t rows = windows * P;
    const std::size_t patchSize = c.melBins * c.patchFrames;
    const std::size_t dim = c.dim;

    // The patch convolution (kernel = stride) is one GEMM over patches flattened in the
    // weight's (mel, frame, channel) order.
    FloatBuffer patches(rows * patchSize);
#pragma omp parallel for collapse(2) schedule(dynamic, 8)
    for (std::int64_t b = 0; b < std::int64_t(windows); ++b) {
        for (std::int64_t p = 0; p < std::int64_t(P); ++p) {
            float* dst = patches.data() + (b * P + p) * patchSize;
            for (std::size_t m = 0; m < c.melBins; ++m) {
                const float* src = normalized + (b * c.melBins + m) * paddedFrames + start + p * c.patchFrames;
                for (std::size_t dt = 0; dt < c.patchFrames; ++dt) dst[m * c.patchFrames + dt] = src[dt];
            }
        }
    }
    FloatBuffer x(rows * dim);
    // Products run window by window (P rows each), so a window gives the same bytes wherever the
    // indexer puts it in a batch.
    linearForward(patches.data(), rows, patchSize, patchWeight_.data(), patchBias_.data(), dim, x.data(), P);
#pragma omp parallel for schedule(dynamic, 32)
    for (std::int64_t r = 0; r < std::int64_t(rows); ++r) {
        // Time positions restart with each window and each chunk. With 252 patches per window, row
        // 300 is patch 48 of window 1 and takes time row 48.
        const float* time = timePos_.data() + (std::size_t(r) % P) * dim;
        float* row = x.data() + r * dim;
        for (std::size_t d = 0; d < dim; ++d) row[d] += time[d] + freqPos_[d];
    }

    // wide is used twice per block, first for the joined q, k and v and then for the MLP's hidden
    // layer, so it has room for the larger of the two: max(2304, 3072) = 3072 floats per row by
    // default.
    FloatBuffer h(rows * dim), attended(rows * dim), wide(rows * std::max(3 * dim, c.mlpDim));
    // The last value scales the attention scores by the inverse root of the head size: 768 / 12 =
    // 64 gives 0.125. dim must be divisible by heads.
    const AttentionShape shape{windows, P, c.heads, dim / c.heads, 1.0f / std::sqrt(float(dim / c.heads))};
    for (const auto& block : blocks_) {
        // The norm works in place, so it gets a copy and x keeps the unnormalised residual that
        // the block's output is added to.
        h = x;
        layerNorm(h.data(), rows, dim, block.norm1Weight.data(), block.norm1Bias.data(), kBlockNormEps);
        // qkv columns are (part, head, dim): q, k and v are column blocks of one row.
        block.qkv.forward(h.data(), rows, wide.data(), scratch, P);
        multiHeadAttention(shape, wide.data(), 3 * dim, wide.data() + dim, 3 * dim, wide.data() + 2 * dim, 3 * dim,
                           nullptr, attended.data(), dim);
        block.proj.forward(attended.data(), rows, h.data(), scratch, P);
        addInPlace(x.data(), h.data(), rows * dim);

        // The copy is taken again because x now includes the attention output, which the MLP half
        // has to see.
        h = x;
        layerNorm(h.data(), rows, dim, block.norm2Weight.data(), block.norm2Bias.data(), kBlockNormEps);
        block.fc1.forward(h.data(), rows, wide.data(), scratch, P);
        geluErf(wide.data(), rows * c.mlpDim);
        block.fc2.forward(wide.data(), rows, h.data(), scratch, P);
        addInPlace(x.data(), h.data(), rows * dim);
    }
    layerNorm(x.data(), rows, dim, normWeight_.data(), normBias_.data(), kBlockNormEps);

    // A chunk never has more than targetLength / patchFrames tokens, so the pieces' mean of
    // means is the plain mean over the chunk's tokens.
    for (std::size_t b = 0; b < windows; ++b) {
        float* acc = pooledSum + b * dim;
        for (std::size_t d = 0; d < dim; ++d) {
            double sum = 0;
            for (std::size_t p = 0; p < P; ++p) sum += x[(b * P + p) * dim + d];
            // Summed in double to limit rounding over the tokens. This adds only the chunk's mean;
            // the caller divides by the number of chunks once all have run.
            acc[d] += float(sum / double(P));
        }
    }
}

} // namespace vessa::glap
