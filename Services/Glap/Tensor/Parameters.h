// The named parameters of a model and their loading from a safetensors file. A model lists
// each of its buffers under its parameter path; the loader checks every needed tensor's dtype
// and shape before copying it, and gives the parameters the file lacks a fixed-seed value.
#pragma once

#include "Extensions/Diagnostics.h"
#include "Extensions/VessaError.h"
#include "Services/Glap/Tensor/Quantized.h"
#include "Services/Glap/Tensor/Tensor.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <string>
#include <vector>

namespace vessa::glap {

struct ParameterSlot {
    std::string path;
    std::vector<std::int64_t> shape;
    FloatBuffer* floats = nullptr;    // F32/F16/BF16 in the file, sized by the loader
    WordBuffer* words = nullptr;      // U32 in the file, sized by the loader
    const std::uint32_t** mappedWords = nullptr; // set to the words in the mapped file instead of copying them
    HalfValues* mappedHalves = nullptr;          // likewise for 16-bit floats (4-bit scales and biases)
    bool optional = false;            // missing without a warning (it has a computed value)
    std::function<void()> initialize; // the fixed-seed value used when the file lacks the tensor
};

class ParameterSet {
public:
    // An fp32 tensor initialised with a constant when the file lacks it.
    void addConstant(std::string path, std::vector<std::int64_t> shape, FloatBuffer& data, float value);
    // An fp32 tensor initialised with fixed-seed N(0, 0.02) values.
    void addNormal(std::string path, std::vector<std::int64_t> shape, FloatBuffer& data);
    // A tensor that already holds its computed value.
    void addComputed(std::string path, std::vector<std::int64_t> shape, FloatBuffer& data);
    // weight, scales, biases and (optionally) bias of a 4-bit layer under prefix.
    void addQuantized(const std::string& prefix, QuantizedMatrix& matrix, FloatBuffer* bias);
    void addLinear(const std::string& prefix, QuantizedLinear& layer) { addQuantized(prefix, layer.weight, &layer.bias); }
    // prefix.weight (ones) and prefix.bias (zeros) of a normalisation layer.
    void addNorm(const std::string& prefix, FloatBuffer& weight, FloatBuffer& bias);
    // The numbered layers of a stack: add(prefix + "i.", layer) for each.
    template <typename Layer, typename Add>
    void addLayers(const std::string& prefix, std::vector<Layer>& layers, Add add) {
        for (std::size_t i = 0; i < layers.size(); ++i) add(prefix + std::to_string(i) + ".", layers[i]);
    }
    // Gives every parameter its initial value (a tower built without a weight file).
    void initializeAll() const;

    const std::vector<ParameterSlot>& parameterSlots() const { return slots_; }

private:
    std::vector<ParameterSlot> slots_;
};

class SafetensorsFile;
// The mapped weight file a loaded model reads its 4-bit words from; it lives as long as the model.
using MappedWeights = std::shared_ptr<const SafetensorsFile>;

// Loads the file into the parameters: the 4-bit layers (words, and scales and biases stored as
// 16-bit floats) are read in place from the mapping, which the caller keeps; everything else is
// converted into the model's buffers. A damaged file or a
// needed tensor of the wrong dtype or shape is an error that names the file and the tensor; the
// caller then drops the model.
Result<MappedWeights> loadParameters(const std::filesystem::path& file, const ParameterSet& parameters,
                                     const std::string& modelName);

// What both towers end with: the encoder's final norm, a two-layer projection head into the
// shared space, and the mapped weight file their 4-bit words are read from in place.
class TowerHead {
protected:
    // Sizes the norm and shapes the two layers without buffers of their own (the loader fills them).
    void allocateHead(std::size_t dim, std::size_t projDim);
    // normPrefix.weight/.bias, then projPrefix + "Fc1" and "Fc2".
    void addHead(ParameterSet& set, const std::string& normPrefix, const std::string& projPrefix);
    // Loads the file into the tower's parameters and keeps the mapping only when the load succeeds.
    Result<void> loadInto(const std::filesystem::path& file, const ParameterSet& parameters,
                          const std::string& modelName);

    FloatBuffer normWeight_, normBias_;
    QuantizedLinear projFc1_, projFc2_;
    MappedWeights weightsFile_;
};

// Given to a tower's constructor when its weight file is read next: its parameters then get no
// buffers and no initial values of their own (the loader gives them to the tensors the file
// lacks), which spares a pass of random numbers and a zero-filled copy of every weight.
struct WeightsFromFile {};

// Builds a tower with its dimensions and loads its weights; nothing of a failed load is kept.
template <typename Model, typename Config>
Result<std::unique_ptr<Model>> buildAndLoad(const std::filesystem::path& file, Config config,
                                            std::string_view readyMessage) {
    checkBlasThreading();
    auto model = std::make_unique<Model>(config, WeightsFromFile{});
    if (auto loaded = model->loadWeights(file); !loaded) return std::unexpected(loaded.error());
    diag::success(readyMessage);
    return model;
}

} // namespace vessa::glap
