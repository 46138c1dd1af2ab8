// A plain double-precision forward of both towers, written from the model's description and
// reading the weight file on its own (no code shared with the model library), so the tests can
// hold the optimised towers against it.
#pragma once

#include "Services/Glap/GlapConfig.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vessa::testing {

class GlapReference {
public:
    // Reads every tensor of a camelCase stand-in file; 4-bit layers are dequantised to doubles.
    explicit GlapReference(const std::filesystem::path& file);

    // One window [mels, frames] → 1024 doubles.
    std::vector<double> audio(const float* window, std::size_t frames, const glap::AudioModelConfig& c) const;
    // One row of ids with its padding mask (1 = padding) → 1024 doubles.
    std::vector<double> text(const std::vector<std::int32_t>& ids, const std::vector<std::uint8_t>& mask,
                             const glap::TextModelConfig& c) const;

    const std::vector<double>& tensor(const std::string& name) const;
    bool has(const std::string& name) const { return tensors_.count(name) > 0; }

private:
    std::map<std::string, std::vector<double>> tensors_;
};

} // namespace vessa::testing
