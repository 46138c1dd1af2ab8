// The text tower: a pre-norm transformer encoder over token ids with a sinusoidal position
// table and a projection head into the space shared with the audio tower. Read-only once loaded.
#pragma once

#include "Extensions/VessaError.h"
#include "Services/Glap/GlapConfig.h"
#include "Services/Glap/Tensor/Parameters.h"
#include "Services/Glap/Tensor/Quantized.h"
#include "Services/Glap/Tensor/Tensor.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace vessa::glap {

class GlapTextModel : private TowerHead {
public:
    explicit GlapTextModel(TextModelConfig config = {});
    GlapTextModel(TextModelConfig config, WeightsFromFile);

    static Result<std::unique_ptr<GlapTextModel>> load(const std::filesystem::path& file, TextModelConfig config = {});
    Result<void> loadWeights(const std::filesystem::path& file);

    const TextModelConfig& config() const { return config_; }

    // ids: [n, seq] token ids; paddingMask: [n, seq], non-zero at padding, or null for none.
    // out: [n, projDim] unit rows. seq may be shorter than maxSeqLen (a trimmed batch).
    Result<void> forward(const std::int32_t* ids, const std::uint8_t* paddingMask, std::size_t n, std::size_t seq,
                         float* out) const;

    ParameterSet parameters();

private:
    struct Layer {
        FloatBuffer attnNormWeight, attnNormBias, ffnNormWeight, ffnNormBias;
        QuantizedLinear qProj, kProj, vProj, attnOutputProj, innerProj, outputProj;
    };

    TextModelConfig config_;
    QuantizedEmbedding embed_;
    FloatBuffer freqs_; // [maxSeqLen, dim]
    std::vector<Layer> layers_;
};

} // namespace vessa::glap
