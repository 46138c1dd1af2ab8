/*
 * Records where each parameter of a model lives and fills those places from a weight file or with
 * initial values. The add methods only append slots, each with a path, a shape, pointers into the
 * model and a closure; data is written when initializeAll or loadParameters runs. The model must
 * therefore stay at its address, and its layer vectors must not reallocate, while the set is in
 * use. loadParameters points slots into the mapped file where it can and copies otherwise, and
 * TowerHead keeps the returned mapping so that those pointers stay valid.
 */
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
    // Bytes are read as unsigned, so a non-ASCII path gives the same seed whether or not the
    // platform's char is signed. The product wraps modulo 2^64.
    for (const unsigned char c : path) h = (h ^ c) * 1099511628211ull;
    return h;
}

} // namespace

void ParameterSet::addConstant(std::string path, std::vector<std::int64_t> shape, FloatBuffer& data, float value) {
    // Counted before the slot is built, because shape is moved into it.
    const std::size_t n = elementCount(shape);
    slots_.push_back({std::move(path), std::move(shape), &data, nullptr, nullptr, nullptr, false,
                      [&data, n, value] { data.assign(n, value); }});
}

void ParameterSet::addNormal(std::string path, std::vector<std::int64_t> shape, FloatBuffer& data) {
    const std::uint64_t seed = seedOf(path);
    const std::size_t n = elementCount(shape);
    slots_.push_back({std::move(path), std::move(shape), &data, nullptr, nullptr, nullptr, false, [&data, n, seed] {
                          // The generator is created inside the closure, so a parameter gets the
                          // same values on every run, whatever other slots were filled before it.
                          std::mt19937_64 rng(seed);
                          std::normal_distribution<float> normal(0.0f, 0.02f);
                          data.resize(n);
                          for (float& v : data) v = normal(rng);
                      }});
}

void ParameterSet::addComputed(std::string path, std::vector<std::int64_t> shape, FloatBuffer& data) {
    // The initializer does nothing, so the computed value survives when the file lacks the tensor;
    // the true marks it optional, which keeps it out of the warning.
    slots_.push_back({std::move(path), std::move(shape), &data, nullptr, nullptr, nullptr, true, [] {}});
}

void ParameterSet::addNorm(const std::string& prefix, FloatBuffer& weight, FloatBuffer& bias) {
    // The shape comes from the buffer's present size, so both buffers must be sized before this
    // call. An empty one would register shape {0}, and the file's tensor would then be refused.
    addConstant(prefix + ".weight", {std::int64_t(weight.size())}, weight, 1.0f);
    addConstant(prefix + ".bias", {std::int64_t(bias.size())}, bias, 0.0f);
}

void ParameterSet::initializeAll() const {
    for (const auto& slot : slots_) slot.initialize();
}

void ParameterSet::addQuantized(const std::string& prefix, QuantizedMatrix& m, FloatBuffer* bias) {
    const auto rows = std::int64_t(m.rows);
    const std::uint64_t seed = seedOf(prefix);
    const std::size_t words = m.rows * m.wordsPerRow(), groups = m.rows * m.groupsPerRow();
    // Random nibbles around zero: a small random layer, like a freshly initialised one.
    slots_.push_back({prefix + ".weight", {rows, std::int64_t(m.wordsPerRow())}, nullptr, &m.packed, &m.mappedWords,
                      nullptr, false, [&m, words, seed] {
                          std::mt19937 rng{std::uint32_t(seed)};
                          m.mappedWords = nullptr;
                          m.packed.resize(words);
                          for (auto& w : m.packed) w = rng();
                      }});
    slots_.push_back({prefix + ".scales", {rows, std::int64_t(m.groupsPerRow())}, &m.scales, nullptr, nullptr,
                      &m.mappedScales, false, [&m, groups] {
                          // The mapping is cleared because groupValues prefers it to the buffer: a
                          // stale one would hide the values set here.
                          m.mappedScales = {};
                          // With the bias of -0.02 this step spreads the 16 nibble values evenly
                          // about zero: 0 gives -0.02 and 15 gives 15 · 0.04/15 - 0.02 = +0.02.
                          m.scales.assign(groups, 0.04f / 15.0f);
                      }});
    slots_.push_back({prefix + ".biases", {rows, std::int64_t(m.groupsPerRow())}, &m.biases, nullptr, nullptr,
                      &m.mappedBiases, false, [&m, groups] {
                          m.mappedBiases = {};
                          m.biases.assign(groups, -0.02f);
                      }});
    if (bias) addConstant(prefix + ".bias", {rows}, *bias, 0.0f);
}

Result<MappedWeights> loadParameters(const std::filesystem::path& path, const ParameterSet& parameters,
                                     const std::string& modelName) {
    auto opened = SafetensorsFile::open(path);
    if (!opened) return std::unexpected(opened.error());
    auto file = std::make_shared<const SafetensorsFile>(std::move(*opened));
    std::unordered_map<std::string, const SafetensorsEntry*> byPath;
    // When two names convert to the same key, emplace keeps the first entry. Entries that match no
    // slot are ignored.
    for (const auto& entry : file->entries()) byPath.emplace(convertWeightKey(entry.name), &entry);

    std::string missing;
    for (const auto& slot : parameters.parameterSlots()) {
        const auto found = byPath.find(slot.path);
        if (found == byPath.end()) {
            // Runs for optional slots too, where it does nothing. A missing tensor is not an
            // error, only a name in the warning.
            slot.initialize();
            if (!slot.optional) missing += (missing.empty() ? "" : ", ") + slot.path;
            continue;
        }
        const SafetensorsEntry& entry = *found->second;
        // The match must be exact, dimension by dimension, so the resizes below give the buffer
        // the size the model expects. An error return here or later releases the file while
        // earlier slots may already point into it, which is why the model cannot be used
        // afterwards.
        if (entry.shape != slot.shape)
            return std::unexpected(VessaError::decode("The weight file " + path.string() + " gives tensor " +
                                                      entry.name + " the shape " + shapeText(entry.shape) +
                                                      ", but " + modelName + " needs " + shapeText(slot.shape)));
        if (slot.words) {
            if (slot.mappedWords) {
                // A null result means the words cannot be used where they lie; the slot then drops
                // its mapped pointer and takes a copy.
                if (const std::uint32_t* inPlace = file->wordsInPlace(entry)) {
                    *slot.mappedWords = inPlace;
                    // Swapping with an empty temporary frees the old buffer's memory, which
                    // clear() would not promise.
                    WordBuffer().swap(*slot.words);
                    continue;
                }
                *slot.mappedWords = nullptr;
            }
            slot.words->resize(elementCount(entry.shape));
            if (auto copied = file->copyWords(entry, slot.words->data()); !copied) return std::unexpected(copied.error());
        } else {
            if (slot.mappedHalves) {
                // The same choice as for the words, but the slot also notes whether the bits are
                // BF16, since groupValues needs that to convert them.
                if (const std::uint16_t* inPlace = file->halvesInPlace(entry)) {
                    *slot.mappedHalves = {inPlace, entry.dtype == DType::bf16};
                    FloatBuffer().swap(*slot.floats);
                    continue;
                }
                *slot.mappedHalves = {};
            }
            slot.floats->resize(elementCount(entry.shape));
            if (auto copied = file->copyFloats(entry, slot.floats->data()); !copied) return std::unexpected(copied.error());
        }
    }
    // Reported once after the loop, so a file lacking many tensors gives a single message.
    if (!missing.empty())
        diag::warning(modelName + ": the weight file " + path.string() + " lacks " + missing +
                      "; they keep their initial values");
    return file;
}

void TowerHead::allocateHead(std::size_t dim, std::size_t projDim) {
    // The norm buffers need their real size already here, because addNorm reads their shapes from
    // it.
    normWeight_.resize(dim);
    normBias_.resize(dim);
    projFc1_ = QuantizedLinear(dim, projDim, Unallocated{});
    projFc2_ = QuantizedLinear(projDim, projDim, Unallocated{});
}

// Call after allocateHead, which sets the sizes that become the slots' shapes.
void TowerHead::addHead(ParameterSet& set, const std::string& normPrefix, const std::string& projPrefix) {
    set.addNorm(normPrefix, normWeight_, normBias_);
    set.addLinear(projPrefix + "Fc1", projFc1_);
    set.addLinear(projPrefix + "Fc2", projFc2_);
}

Result<void> TowerHead::loadInto(const std::filesystem::path& file, const ParameterSet& parameters,
                                 const std::string& modelName) {
    auto mapped = loadParameters(file, parameters, modelName);
    if (!mapped) return std::unexpected(mapped.error());
    // An earlier mapping is released only now, when each slot of the set has been pointed at the
    // new file or given its own buffer.
    weightsFile_ = std::move(*mapped);
    return {};
}

} // namespace vessa::glap
