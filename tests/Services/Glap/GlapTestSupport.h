// Shared pieces of the model tests: temporary folders, stand-in weight files, generated log-mel
// features and byte-level edits of safetensors files.
#pragma once

#include "Services/Glap/GlapConfig.h"
#include "tools/GlapTestWeights.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vessa::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// A tiny tower's stand-in file (camelCase, F16 scales unless told otherwise).
std::filesystem::path writeTinyWeights(const std::filesystem::path& file, glap::StandInTower tower,
                                       std::uint64_t seed = 1, bool snakeCase = false,
                                       glap::ScaleType scales = glap::ScaleType::f16);

// windows × 64 × frames log-mel-like values (decibels around −40, reproducible by seed).
std::vector<float> randomFeatures(std::size_t windows, std::size_t frames, std::uint64_t seed);

// Runs fn over the raw bytes of one tensor of a safetensors file, in place.
void editTensorBytes(const std::filesystem::path& file, const std::string& name,
                     const std::function<void(std::uint8_t* bytes, std::size_t size)>& fn);

// The sentencepiece model trained by the test fixture.
std::filesystem::path testTokenizerModel();

double maxAbsDiff(const float* a, const double* b, std::size_t n);
double maxAbsDiff(const float* a, const float* b, std::size_t n);
double rowNorm(const float* row, std::size_t n);

} // namespace vessa::testing
