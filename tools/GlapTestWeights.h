// Stand-in weights for the sound model: files with the real tensor names, dtypes and 4-bit
// layout, filled with small random values. They prove the maths and the formats, not semantic
// quality. Used by make_glap_test_weights, the tests and the benchmark.
#pragma once

#include "Extensions/VessaError.h"
#include "Services/Glap/GlapConfig.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace vessa::glap {

enum class StandInTower { audio, text };
enum class ScaleType { f16, bf16, f32 };

struct StandInOptions {
    StandInTower tower = StandInTower::audio;
    AudioModelConfig audio;
    TextModelConfig text;
    std::uint64_t seed = 1;
    bool snakeCase = false;         // snake_case keys instead of the model's camelCase paths
    ScaleType scales = ScaleType::f16; // dtype of the 4-bit layers' scales and biases
};

Result<void> writeStandInWeights(const StandInOptions& options, const std::filesystem::path& out);

// Quantises one row of cols floats in groups of 64: scale = (max − min)/15, bias = min, both
// rounded to bfloat16 precision so that F16, BF16 and F32 files hold the same parameters.
void quantizeRow(const float* w, std::size_t cols, std::uint32_t* packed, float* scales, float* biases);

// camelCase path components → snake_case (audioProjFc1 → audio_proj_fc1).
std::string snakeCaseKey(const std::string& key);

} // namespace vessa::glap
