// Reader of safetensors weight files: an 8-byte little-endian header length, a JSON header of
// {name: {dtype, shape, data_offsets}}, then the raw data. The file is mapped read-only; a model
// reads its 4-bit words in place and copies the rest, and the file is unmapped when the reader
// goes. Every header claim is checked against the file before any byte is read through it.
#pragma once

#include "Extensions/VessaError.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vessa::glap {

enum class DType { f32, f16, bf16, u32, other };

struct SafetensorsEntry {
    std::string name;
    std::string dtypeName;
    DType dtype = DType::other;
    std::vector<std::int64_t> shape;
    std::size_t offset = 0; // into the data section
    std::size_t bytes = 0;
};

class SafetensorsFile {
public:
    static Result<SafetensorsFile> open(const std::filesystem::path& path);

    SafetensorsFile(SafetensorsFile&& other) noexcept;
    SafetensorsFile& operator=(SafetensorsFile&& other) noexcept;
    SafetensorsFile(const SafetensorsFile&) = delete;
    SafetensorsFile& operator=(const SafetensorsFile&) = delete;
    ~SafetensorsFile();

    const std::filesystem::path& path() const { return path_; }
    const std::vector<SafetensorsEntry>& entries() const { return entries_; }

    // F32, F16 or BF16 data as float32 into dst (entry elements).
    Result<void> copyFloats(const SafetensorsEntry& entry, float* dst) const;
    // U32 data into dst.
    Result<void> copyWords(const SafetensorsEntry& entry, std::uint32_t* dst) const;
    // U32 data where it lies in the mapping, or null when it is not U32 or not 4-byte aligned
    // there (then it is copied). Valid while this reader lives.
    const std::uint32_t* wordsInPlace(const SafetensorsEntry& entry) const;
    // F16 or BF16 data where it lies in the mapping, or null (another dtype, or not aligned).
    const std::uint16_t* halvesInPlace(const SafetensorsEntry& entry) const;

private:
    SafetensorsFile() = default;
    void unmap();

    std::filesystem::path path_;
    const unsigned char* map_ = nullptr;
    std::size_t mapSize_ = 0;
    const unsigned char* data_ = nullptr;
    std::vector<SafetensorsEntry> entries_;
};

std::size_t elementCount(const std::vector<std::int64_t>& shape);
std::string shapeText(const std::vector<std::int64_t>& shape);

// Turns a stored key into the model's parameter path: each dotted component's snake-case parts
// are joined in lower camel case (time_pos_embed → timePosEmbed); other keys stay as they are.
std::string convertWeightKey(std::string_view key);

float halfToFloat(std::uint16_t bits);
float bfloat16ToFloat(std::uint16_t bits);

} // namespace vessa::glap
