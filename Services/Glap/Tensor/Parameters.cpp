#include "Services/Glap/Tensor/Parameters.h"

#include "Extensions/Diagnostics.h"
#include "Services/Glap/Tensor/Safetensors.h"

#include <random>
#include <unordered_map>

namespace vessa::glap {

namespace {

// FNV-1a: a seed that depends only on the parameter path, so initial values are reproducible.
std::uint64_t seedOf(const std::string& path) {
    std::uint64_t h = 1469598103934665603ull;
    for (const unsigned char c : path) h = (h ^ c) * 1099511628211ull;
    return h;
}

} // namespace

void ParameterSet::addConstant(std::string path, std::vector<std::int64_t> shape, FloatBuffer& data, float value) {
    slots_.push_back({std::move(path), std::move(shape), data.data(), nullptr, false,
                      [&data, value] { std::fill(data.begin(), data.end(), value); }});
}

void ParameterSet::addNormal(std::string path, std::vector<std::int64_t> shape, FloatBuffer& data) {
    const std::uint64_t seed = seedOf(path);
    slots_.push_back({std::move(path), std::move(shape), data.data(), nullptr, false, [&data, seed] {
                          std::mt19937_64 rng(seed);
                          std::normal_distribution<float> normal(0.0f, 0.02f);
                          for (float& v : data) v = normal(rng);
                      }});
}

void ParameterSet::addComputed(std::string path, std::vector<std::int64_t> shape, FloatBuffer& data) {
    slots_.push_back({std::move(path), std::move(shape), data.data(), nullptr, true, [] {}});
}

void ParameterSet::addNorm(const std::string& prefix, FloatBuffer& weight, FloatBuffer& bias) {
    addConstant(prefix + ".weight", {std::int64_t(weight.size())}, weight, 1.0f);
    addConstant(prefix + ".bias", {std::int64_t(bias.size())}, bias, 0.0f);
}

void ParameterSet::addQuantized(const std::string& prefix, QuantizedMatrix& m, FloatBuffer* bias) {
    const auto rows = std::int64_t(m.rows);
    const std::uint64_t seed = seedOf(prefix);
    // Random nibbles around zero: a small random layer, like a freshly initialised one.
    slots_.push_back({prefix + ".weight", {rows, std::int64_t(m.wordsPerRow())}, nullptr, m.packed.data(), false,
                      [&m, seed] {
                          std::mt19937 rng{std::uint32_t(seed)};
                          for (auto& w : m.packed) w = rng();
                      }});
    slots_.push_back({prefix + ".scales", {rows, std::int64_t(m.groupsPerRow())}, m.scales.data(), nullptr, false,
                      [&m] { std::fill(m.scales.begin(), m.scales.end(), 0.04f / 15.0f); }});
    slots_.push_back({prefix + ".biases", {rows, std::int64_t(m.groupsPerRow())}, m.biases.data(), nullptr, false,
                      [&m] { std::fill(m.biases.begin(), m.biases.end(), -0.02f); }});
    if (bias) addConstant(prefix + ".bias", {rows}, *bias, 0.0f);
}

Result<void> loadParameters(const std::filesystem::path& path, const ParameterSet& parameters,
                            const std::string& modelName) {
    auto file = SafetensorsFile::open(path);
    if (!file) return std::unexpected(file.error());
    std::unordered_map<std::string, const SafetensorsEntry*> byPath;
    for (const auto& entry : file->entries()) byPath.emplace(convertWeightKey(entry.name), &entry);

    std::string missing;
    for (const auto& slot : parameters.parameterSlots()) {
        const auto found = byPath.find(slot.path);
        if (found == byPath.end()) {
            slot.initialize();
            if (!slot.optional) missing += (missing.empty() ? "" : ", ") + slot.path;
            continue;
        }
        const SafetensorsEntry& entry = *found->second;
        if (entry.shape != slot.shape)
            return std::unexpected(VessaError::decode("The weight file " + path.string() + " gives tensor " +
                                                      entry.name + " the shape " + shapeText(entry.shape) +
                                                      ", but " + modelName + " needs " + shapeText(slot.shape)));
        auto copied = slot.words ? file->copyWords(entry, slot.words) : file->copyFloats(entry, slot.floats);
        if (!copied) return copied;
    }
    if (!missing.empty())
        diag::warning(modelName + ": the weight file " + path.string() + " lacks " + missing +
                      "; they keep their initial values");
    return {};
}

} // namespace vessa::glap
