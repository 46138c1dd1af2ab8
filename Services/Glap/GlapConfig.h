// Dimensions of the two towers. The defaults are the released model's; tests build tiny ones.
#pragma once

#include <cstddef>

namespace vessa::glap {

inline constexpr std::size_t kEmbeddingDim = 1024;

struct AudioModelConfig {
    std::size_t melBins = 64;
    std::size_t targetLength = 1008; // frames per chunk
    std::size_t patchFrames = 4;     // time stride of the patch convolution (kernel = stride)
    std::size_t dim = 768;
    std::size_t heads = 12;
    std::size_t mlpDim = 3072;
    std::size_t blocks = 12;
    std::size_t projDim = kEmbeddingDim;
    std::size_t microBatch = 16;     // windows per internal pass; bounds the scratch

    std::size_t timePatches() const { return targetLength / patchFrames; }
    static AudioModelConfig tiny() {
        AudioModelConfig c;
        c.dim = 64;
        c.heads = 4;
        c.mlpDim = 256;
        c.blocks = 2;
        return c;
    }
};

struct TextModelConfig {
    std::size_t vocab = 256206;
    std::size_t dim = 1024;
    std::size_t heads = 16;
    std::size_t ffnDim = 8192;
    std::size_t layers = 24;
    std::size_t maxSeqLen = 514;
    std::size_t legacyPadIdx = 1;
    float embedScale = 32.0f;
    std::size_t projDim = kEmbeddingDim;

    static TextModelConfig tiny() {
        TextModelConfig c;
        c.dim = 64;
        c.heads = 4;
        c.ffnDim = 256;
        c.layers = 2;
        return c;
    }
};

} // namespace vessa::glap
