// The audio tower: a patch transformer over the log-mel spectrogram with a projection head into
// the 1024-dimensional space shared with the text tower. Read-only once loaded, so any number of
// threads may run forward passes on one instance.
#pragma once

#include "Extensions/VessaError.h"
#include "Services/Glap/GlapConfig.h"
#include "Services/Glap/Tensor/Parameters.h"
#include "Services/Glap/Tensor/Quantized.h"
#include "Services/Glap/Tensor/Tensor.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace vessa::glap {

class GlapAudioModel : private TowerHead {
public:
    explicit GlapAudioModel(AudioModelConfig config = {});
    GlapAudioModel(AudioModelConfig config, WeightsFromFile);

    // Builds a tower and loads its weights; nothing of a failed load is kept.
    static Result<std::unique_ptr<GlapAudioModel>> load(const std::filesystem::path& file,
                                                        AudioModelConfig config = {});
    Result<void> loadWeights(const std::filesystem::path& file);

    const AudioModelConfig& config() const { return config_; }

    // mel: [windows, mels, frames] row-major log-mel features → out: [windows, projDim], unit rows.
    // Windows are run in micro-batches; no computation mixes windows.
    Result<void> forward(const float* mel, std::size_t windows, std::size_t mels, std::size_t frames,
                         float* out) const;

    ParameterSet parameters();

private:
    struct Block {
        FloatBuffer norm1Weight, norm1Bias, norm2Weight, norm2Bias;
        QuantizedLinear qkv, proj, fc1, fc2;
    };

    void forwardMicroBatch(const float* mel, std::size_t windows, std::size_t frames, float* out) const;
    void forwardChunk(const float* normalized, std::size_t windows, std::size_t paddedFrames, std::size_t start,
                      std::size_t chunkFrames, float* pooledSum, Scratch& scratch) const;

    AudioModelConfig config_;
    FloatBuffer patchWeight_, patchBias_;
    FloatBuffer bnWeight_, bnBias_, bnMean_, bnVar_;
    FloatBuffer timePos_, freqPos_;
    std::vector<Block> blocks_;
};

} // namespace vessa::glap
