/*
 * Generates a safetensors file of reproducible pseudo-random weights for one tower.
 * writeStandInWeights creates a Builder, on which audioTower or textTower registers items: names,
 * shapes and byte counts at once, and a closure that makes the data later. Builder::write first
 * turns the byte counts into header offsets, then runs the closures in the same order and appends
 * their bytes, so declared order and sizes must match what the closures return. Random values are
 * derived from the seed, the tensor's path and the row number, which keeps parallel generation
 * repeatable.
 */
#include "tools/GlapTestWeights.h"

#include <nlohmann/json.hpp>

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

namespace vessa::glap {

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Entry {
    std::string name;
    std::string dtype;
    std::vector<std::int64_t> shape;
    // Must equal the size of the blob generated for this entry: the header offsets are computed
    // from it before any data exists.
    std::size_t bytes = 0;
};

// A group of tensors generated together (a 4-bit layer's weight, scales, biases and bias).
struct Item {
    std::vector<Entry> entries;
    // Returns one blob per entry, in the order of entries.
    std::function<std::vector<Bytes>()> generate;
};

// One SplitMix64 step. The added constant matters for x = 0, which the shifts and multiplications
// alone would map back to 0.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

std::uint64_t hashName(const std::string& name, std::uint64_t seed) {
    std::uint64_t h = mix(seed);
    // Mixing after each byte makes the result depend on character order, so names with the same
    // letters rearranged get different keys.
    for (const unsigned char c : name) h = mix(h ^ c);
    return h;
}

// N(0, sigma) values for row r of a named tensor: reproducible and independent per row, so rows
// are generated in parallel.
void normalRow(std::uint64_t key, std::size_t row, float sigma, float* out, std::size_t n) {
    std::uint64_t state = mix(key ^ mix(row));
    for (std::size_t i = 0; i < n; i += 2) {
        state = mix(state);
        // Box-Muller turns two uniform numbers into two normal ones. The + 1.0 puts u1 in (0, 1],
        // so the logarithm never sees zero; its smallest value, 2^-53, limits results to about 8.6
        // sigma.
        const double u1 = (double(state >> 11) + 1.0) * 0x1.0p-53;
        state = mix(state);
        const double u2 = double(state >> 11) * 0x1.0p-53;
        const double r = std::sqrt(-2.0 * std::log(u1));
        out[i] = float(sigma * r * std::cos(2.0 * M_PI * u2));
        // For an odd n the last pair has room for its cosine half only.
        if (i + 1 < n) out[i + 1] = float(sigma * r * std::sin(2.0 * M_PI * u2));
    }
}

float roundToBfloat16(float x) {
    std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
    // The low kept bit decides ties: 0x3F808000 becomes 0x3F800000, because the sum stops at
    // 0x3F80FFFF, while 0x3F818000 carries over to 0x3F820000.
    bits += 0x7FFFu + ((bits >> 16) & 1u); // round to nearest even
    return std::bit_cast<float>(bits & 0xFFFF0000u);
}

// A value already rounded to bfloat16 has 8 significant bits and half precision holds 11, so the
// conversion is exact within half's normal range.
std::uint16_t toHalf(float x) { return std::bit_cast<std::uint16_t>(static_cast<_Float16>(x)); }

Bytes encodeFloats(const std::vector<float>& values, ScaleType type) {
    Bytes out;
    if (type == ScaleType::f32) {
        out.resize(values.size() * 4);
        std::memcpy(out.data(), values.data(), out.size());
        return out;
    }
    out.resize(values.size() * 2);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The bf16 branch simply drops the low 16 bits. That loses nothing for scales and biases,
        // since quantizeRow has already rounded them and left those bits zero.
        const std::uint16_t bits = type == ScaleType::f16 ? toHalf(values[i])
                                                          : std::uint16_t(std::bit_cast<std::uint32_t>(values[i]) >> 16);
        std::memcpy(out.data() + 2 * i, &bits, 2);
    }
    return out;
}

const char* dtypeName(ScaleType t) { return t == ScaleType::f16 ? "F16" : t == ScaleType::bf16 ? "BF16" : "F32"; }

class Builder {
public:
    Builder(const StandInOptions& o) : options_(o) {}

    std::string key(const std::string& path) const { return options_.snakeCase ? snakeCaseKey(path) : path; }

    void floats(const std::string& path, std::vector<std::int64_t> shape, std::function<void(std::vector<float>&)> fill) {
        std::size_t n = 1;
        for (auto d : shape) n *= std::size_t(d);
        // The closure runs later, from write(), so it holds its own copies of n and fill rather
        // than references to these parameters.
        items_.push_back({{{key(path), "F32", shape, n * 4}}, [n, fill] {
                              std::vector<float> v(n);
                              fill(v);
                              return std::vector<Bytes>{encodeFloats(v, ScaleType::f32)};
                          }});
    }
    void constant(const std::string& path, std::vector<std::int64_t> shape, float value) {
        floats(path, shape, [value](std::vector<float>& v) { std::fill(v.begin(), v.end(), value); });
    }
    void normal(const std::string& path, std::vector<std::int64_t> shape, float sigma = 0.02f) {
        // Hashes the path as given, not key(path), so camelCase and snake_case files made with the
        // same seed hold the same values.
        const std::uint64_t k = hashName(path, options_.seed);
        floats(path, shape, [k, sigma](std::vector<float>& v) { normalRow(k, 0, sigma, v.data(), v.size()); });
    }
    // A 4-bit layer rows × cols (out × in); bias only for linear layers.
    void quantized(const std::string& prefix, std::size_t rows, std::size_t cols, bool withBias) {
        const auto r = std::int64_t(rows);
        // Expects cols to be a multiple of 64, as quantizeRow packs whole groups only. Eight 4-bit
        // codes fill one 32-bit word: 2 rows of 128 columns give a weight of shape [2, 16] in 128
        // bytes, and scales of shape [2, 2] in 8 bytes as F16.
        const std::size_t groups = cols / 64;
        const ScaleType st = options_.scales;
        const std::size_t scaleBytes = st == ScaleType::f32 ? 4 : 2;
        std::vector<Entry> entries{{key(prefix + ".weight"), "U32", {r, std::int64_t(cols / 8)}, rows * cols / 2},
                                   {key(prefix + ".scales"), dtypeName(st), {r, std::int64_t(groups)}, rows * groups * scaleBytes},
                                   {key(prefix + ".biases"), dtypeName(st), {r, std::int64_t(groups)}, rows * groups * scaleBytes}};
        if (withBias) entries.push_back({key(prefix + ".bias"), "F32", {r}, rows * 4});
        const std::uint64_t k = hashName(prefix, options_.seed);
        items_.push_back({entries, [=] {
                              std::vector<std::uint32_t> packed(rows * cols / 8);
                              std::vector<float> scales(rows * groups), biases(rows * groups);
#pragma omp parallel
                              {
                                  // Each thread reuses its own row buffer; sharing one would mix
                                  // the values of different rows.
                                  std::vector<float> row(cols);
#pragma omp for schedule(static)
                                  // Each row writes to its own slices of packed, scales and biases
                                  // and draws from a stream keyed by its index, so no locking is
                                  // needed and the thread count does not change the result.
                                  for (std::int64_t i = 0; i < std::int64_t(rows); ++i) {
                                      normalRow(k, std::size_t(i), 0.02f, row.data(), cols);
                                      quantizeRow(row.data(), cols, packed.data() + i * (cols / 8),
                                                  scales.data() + i * groups, biases.data() + i * groups);
                                  }
                              }
                              // The blobs follow the order of the entries above: weight, scales,
                              // biases, then the optional bias.
                              std::vector<Bytes> out;
                              Bytes words(packed.size() * 4);
                              std::memcpy(words.data(), packed.data(), words.size());
                              out.push_back(std::move(words));
                              out.push_back(encodeFloats(scales, st));
                              out.push_back(encodeFloats(biases, st));
                              if (withBias) {
                                  std::vector<float> bias(rows);
                                  // The changed key gives the bias its own stream. With plain k
                                  // and row 0 it would repeat the opening values of the first
                                  // weight row.
                                  normalRow(k ^ 0xB1A5ull, 0, 0.02f, bias.data(), rows);
                                  out.push_back(encodeFloats(bias, ScaleType::f32));
                              }
                              return out;
                          }});
    }

    Result<void> write(const std::filesystem::path& path) const {
        nlohmann::json header = nlohmann::json::object();
        header["__metadata__"] = {{"format", "mlx"}};
        std::size_t offset = 0;
        for (const auto& item : items_)
            for (const auto& e : item.entries) {
                // Offsets count from the start of the data section and exclude the end: tensors of
                // 8 and 128 bytes get [0, 8] and [8, 136]. The JSON object sorts its keys, so only
                // these offsets tie a name to its data, and names must be unique.
                header[e.name] = {{"dtype", e.dtype}, {"shape", e.shape}, {"data_offsets", {offset, offset + e.bytes}}};
                offset += e.bytes;
            }
        std::string text = header.dump();
        // Pads the header with spaces, which JSON permits at the end, so the data starts on an
        // 8-byte boundary: 61 characters become 64. The length written below includes the padding.
        text.resize((text.size() + 7) / 8 * 8, ' ');
        const auto tmp = path.string() + ".part";
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return std::unexpected(VessaError::io("Cannot write " + tmp));
        const std::uint64_t length = text.size();
        out.write(reinterpret_cast<const char*>(&length), 8);
        out.write(text.data(), std::streamsize(text.size()));
        // Generates and writes one item at a time, so memory holds the data of a single item
        // rather than the whole tower.
        for (const auto& item : items_)
            for (const auto& blob : item.generate()) out.write(reinterpret_cast<const char*>(blob.data()), std::streamsize(blob.size()));
        out.close();
        // Stream errors stick, so this one check after close() covers every write above and the
        // final flush. Only then is the file renamed to its real name.
        if (!out) return std::unexpected(VessaError::io("Cannot write " + tmp));
        std::error_code ec;
        std::filesystem::rename(tmp, path, ec);
        if (ec) return std::unexpected(VessaError::io("Cannot rename " + tmp + ": " + ec.message()));
        return {};
    }

private:
    // A reference, so the options must outlive the Builder.
    const StandInOptions& options_;
    std::vector<Item> items_;
};

void audioTower(Builder& b, const AudioModelConfig& c) {
    const auto dim = std::int64_t(c.dim), mels = std::int64_t(c.melBins);
    const std::string e = "audioEncoder.";
    b.normal(e + "patchEmbed.weight", {dim, mels, std::int64_t(c.patchFrames), 1});
    b.normal(e + "patchEmbed.bias", {dim});
    b.constant(e + "initBn.weight", {mels}, 1.0f);
    b.constant(e + "initBn.bias", {mels}, 0.0f);
    b.normal(e + "initBn.runningMean", {mels}, 0.05f);
    b.floats(e + "initBn.runningVar", {mels}, [](std::vector<float>& v) {
        // Cycles through 1.00, 1.05, 1.10, 1.15 and 1.20, so every variance stays positive.
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = 1.0f + 0.05f * float(i % 5);
    });
    b.normal(e + "timePosEmbed", {1, 1, std::int64_t(c.timePatches()), dim});
    b.normal(e + "freqPosEmbed", {1, 1, 1, dim});
    for (std::size_t i = 0; i < c.blocks; ++i) {
        const std::string p = e + "blocks." + std::to_string(i) + ".";
        b.constant(p + "norm1.weight", {dim}, 1.0f);
        b.constant(p + "norm1.bias", {dim}, 0.0f);
        // One layer yields query, key and value together, hence three times dim output rows. The
        // output size comes first in these calls.
        b.quantized(p + "attn.qkv", 3 * c.dim, c.dim, true);
        b.quantized(p + "attn.proj", c.dim, c.dim, true);
        b.constant(p + "norm2.weight", {dim}, 1.0f);
        b.constant(p + "norm2.bias", {dim}, 0.0f);
        b.quantized(p + "mlp.fc1", c.mlpDim, c.dim, true);
        b.quantized(p + "mlp.fc2", c.dim, c.mlpDim, true);
    }
    b.constant(e + "norm.weight", {dim}, 1.0f);
    b.constant(e + "norm.bias", {dim}, 0.0f);
    b.quantized("audioProjFc1", c.projDim, c.dim, true);
    b.quantized("audioProjFc2", c.projDim, c.projDim, true);
}

void textTower(Builder& b, const TextModelConfig& c) {
    const auto dim = std::int64_t(c.dim);
    const std::string e = "textEncoder.";
    // One row per vocabulary entry. It is a lookup table, so it has no bias.
    b.quantized(e + "embed", c.vocab, c.dim, false);
    for (std::size_t j = 0; j < c.layers; ++j) {
        const std::string p = e + "layers." + std::to_string(j) + ".";
        b.constant(p + "selfAttnLayerNorm.weight", {dim}, 1.0f);
        b.constant(p + "selfAttnLayerNorm.bias", {dim}, 0.0f);
        for (const char* proj : {"qProj", "kProj", "vProj", "outputProj"})
            b.quantized(p + "selfAttn." + proj, c.dim, c.dim, true);
        b.constant(p + "ffnLayerNorm.weight", {dim}, 1.0f);
        b.constant(p + "ffnLayerNorm.bias", {dim}, 0.0f);
        b.quantized(p + "innerProj", c.ffnDim, c.dim, true);
        b.quantized(p + "outputProj", c.dim, c.ffnDim, true);
    }
    b.constant(e + "layerNorm.weight", {dim}, 1.0f);
    b.constant(e + "layerNorm.bias", {dim}, 0.0f);
    b.quantized("textProjFc1", c.projDim, c.dim, true);
    b.quantized("textProjFc2", c.projDim, c.projDim, true);
}

} // namespace

void quantizeRow(const float* w, std::size_t cols, std::uint32_t* packed, float* scales, float* biases) {
    for (std::size_t g = 0; g < cols / 64; ++g) {
        const float* x = w + g * 64;
        float lo = x[0], hi = x[0];
        for (std::size_t i = 1; i < 64; ++i) {
            lo = std::min(lo, x[i]);
            hi = std::max(hi, x[i]);
        }
        // Both parameters are rounded before the codes are computed, so the codes fit the values a
        // reader will decode with, not the exact minimum and range.
        const float scale = roundToBfloat16((hi - lo) / 15.0f);
        const float bias = roundToBfloat16(lo);
        scales[g] = scale;
        biases[g] = bias;
        for (std::size_t wd = 0; wd < 8; ++wd) {
            std::uint32_t word = 0;
            for (std::size_t j = 0; j < 8; ++j) {
                const float v = x[wd * 8 + j];
                // Rounding of scale and bias can push a code just outside 0 to 15, hence the
                // clamp. With a minimum of -0.3 and a maximum of 0.45 the scale is about 0.05, and
                // 0 gets code 6. A group of equal values has scale 0; its codes are all 0 and
                // decode to the bias.
                const int q = scale > 0 ? std::clamp(int(std::lround((v - bias) / scale)), 0, 15) : 0;
                // The first value takes the lowest four bits: codes 1, 2, 3 followed by zeros give
                // 0x321.
                word |= std::uint32_t(q) << (4 * j);
            }
            packed[g * 8 + wd] = word;
        }
    }
}

std::string snakeCaseKey(const std::string& key) {
    std::string out;
    for (const char c : key) {
        // Each capital gets its own underscore, while digits and dots pass through: selfAttn.qProj
        // becomes self_attn.q_proj.
        if (c >= 'A' && c <= 'Z') {
            out += '_';
            out += char(c - 'A' + 'a');
        } else {
            out += c;
        }
    }
    return out;
}

Result<void> writeStandInWeights(const StandInOptions& options, const std::filesystem::path& out) {
    Builder builder(options);
    if (options.tower == StandInTower::audio) audioTower(builder, options.audio);
    else textTower(builder, options.text);
    return builder.write(out);
}

} // namespace vessa::glap
