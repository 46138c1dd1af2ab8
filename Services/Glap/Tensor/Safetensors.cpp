/*
 * Maps a weight file read-only, checks its JSON header against the file's size, and hands out
 * tensor data either by copy or as pointers into the mapping. Validation is done up front in open:
 * an entry it records has a known element size and a byte range inside the data section that
 * matches its shape. The copying and in-place methods rely on this and index data_ from the entry
 * without checking again, so an entry belongs only with the reader that produced it. Pointers
 * given out in place last as long as the mapping, which moves with the reader. The key and float
 * conversions hold no state.
 */
#include "Services/Glap/Tensor/Safetensors.h"

#include <nlohmann/json.hpp>

#include <bit>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vessa::glap {

// The header length and the tensor values are used exactly as their bytes lie in the file, with no
// swapping anywhere below.
static_assert(std::endian::native == std::endian::little, "weight files are little-endian");

namespace {

// Far above any real header (the 256k-row text tower's is well under a megabyte).
constexpr std::uint64_t kMaxHeaderBytes = 100ull << 20;

// Zero means an unknown dtype, which open turns into an error. More names are known here than in
// dtypeOf: an I64 tensor passes open with its size checked but becomes DType::other, so the
// copying methods refuse it and the in-place ones return null.
std::size_t dtypeSize(std::string_view name) {
    if (name == "F64" || name == "I64" || name == "U64") return 8;
    if (name == "F32" || name == "I32" || name == "U32") return 4;
    if (name == "F16" || name == "BF16" || name == "I16" || name == "U16") return 2;
    if (name == "I8" || name == "U8" || name == "BOOL" || name == "F8_E4M3" || name == "F8_E5M2") return 1;
    return 0;
}

DType dtypeOf(std::string_view name) {
    if (name == "F32") return DType::f32;
    if (name == "F16") return DType::f16;
    if (name == "BF16") return DType::bf16;
    if (name == "U32") return DType::u32;
    return DType::other;
}

VessaError fileError(const std::filesystem::path& path, const std::string& what) {
    return VessaError::decode("The weight file " + path.string() + " is damaged: " + what);
}

// Fractional numbers, strings and negative integers all give false and leave out untouched.
bool readNonNegative(const nlohmann::json& value, std::uint64_t& out) {
    if (value.is_number_unsigned()) {
        out = value.get<std::uint64_t>();
        return true;
    }
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
        out = std::uint64_t(value.get<std::int64_t>());
        return true;
    }
    return false;
}

} // namespace

// Moves the exponent from bias 15 to bias 127 and widens the mantissa from 10 to 23 bits, so every
// half converts exactly. 0x3C00 has exponent 15, which becomes 127, giving 0x3F800000, or 1.0.
float halfToFloat(std::uint16_t bits) {
    const std::uint32_t sign = std::uint32_t(bits & 0x8000u) << 16;
    std::uint32_t exponent = (bits >> 10) & 0x1Fu;
    std::uint32_t mantissa = bits & 0x3FFu;
    std::uint32_t out;
    if (exponent == 0x1F) {
        // Infinity and NaN keep an all-ones exponent; adding the bias difference would turn them
        // into ordinary numbers. 0x7C00 becomes 0x7F800000.
        out = sign | 0x7F800000u | (mantissa << 13);
    } else if (exponent == 0) {
        if (mantissa == 0) {
            out = sign;
        } else { // subnormal: renormalise
            // Shifts until the leading one reaches bit 10, the implicit place, and lowers the
            // exponent by as much. The smallest half, 0x0001, takes 10 shifts: 127 - 15 + 1 - 10 =
            // 103, which is 2^-24.
            int shift = 0;
            while (!(mantissa & 0x400u)) {
                mantissa <<= 1;
                ++shift;
            }
            mantissa &= 0x3FFu;
            out = sign | (std::uint32_t(127 - 15 + 1 - shift) << 23) | (mantissa << 13);
        }
    } else {
        out = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    }
    return std::bit_cast<float>(out);
}

// A bfloat16 is the upper half of a float32, so 0x3F80 becomes 0x3F800000, or 1.0.
float bfloat16ToFloat(std::uint16_t bits) { return std::bit_cast<float>(std::uint32_t(bits) << 16); }

// An empty shape is a scalar and counts 1; a zero extent gives 0. For an entry from open the
// product cannot wrap, because open multiplied the same extents with an overflow check.
std::size_t elementCount(const std::vector<std::int64_t>& shape) {
    std::size_t n = 1;
    for (const auto d : shape) n *= std::size_t(d);
    return n;
}

std::string shapeText(const std::vector<std::int64_t>& shape) {
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) text += (i ? ", " : "") + std::to_string(shape[i]);
    return text + "]";
}

// Splits at dots, then at underscores. Empty parts are dropped, so _a__b becomes aB. The first
// part keeps its case, while later ones get one capital and the rest in lower case, so a_BC
// becomes aBc.
std::string convertWeightKey(std::string_view key) {
    std::string result;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = key.find('.', start);
        const std::string_view component = key.substr(start, dot == std::string_view::npos ? dot : dot - start);
        std::vector<std::string_view> parts;
        std::size_t p = 0;
        while (p <= component.size()) {
            const std::size_t u = component.find('_', p);
            const std::string_view part = component.substr(p, u == std::string_view::npos ? u : u - p);
            if (!part.empty()) parts.push_back(part);
            if (u == std::string_view::npos) break;
            p = u + 1;
        }
        // start is zero only for the first component, so each dot of the key is kept, even next to
        // an empty component.
        if (start) result += '.';
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i == 0 || parts[i].empty()) {
                result += parts[i];
                continue;
            }
            const auto lower = [](char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
            const auto upper = [](char c) { return char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); };
            result += upper(parts[i][0]);
            for (std::size_t j = 1; j < parts[i].size(); ++j) result += lower(parts[i][j]);
        }
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return result;
}

// The member initialisers have already set map_ to null, so the unmap inside the assignment finds
// nothing to release.
SafetensorsFile::SafetensorsFile(SafetensorsFile&& other) noexcept { *this = std::move(other); }

SafetensorsFile& SafetensorsFile::operator=(SafetensorsFile&& other) noexcept {
    if (this != &other) {
        unmap();
        path_ = std::move(other.path_);
        // The source must lose its pointers, or its destructor would unmap memory this reader now
        // owns. The address stays the same, so pointers given out earlier remain valid.
        map_ = std::exchange(other.map_, nullptr);
        mapSize_ = std::exchange(other.mapSize_, 0);
        data_ = std::exchange(other.data_, nullptr);
        entries_ = std::move(other.entries_);
    }
    return *this;
}

SafetensorsFile::~SafetensorsFile() { unmap(); }

void SafetensorsFile::unmap() {
    if (map_) munmap(const_cast<unsigned char*>(map_), mapSize_);
    map_ = nullptr;
    data_ = nullptr;
    mapSize_ = 0;
}

Result<SafetensorsFile> SafetensorsFile::open(const std::filesystem::path& path) {
    // O_NONBLOCK so that a FIFO at the path cannot hang the open; fstat then rejects it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(VessaError::io("Cannot open the weight file " + path.string() + ": " +
                                              std::strerror(errno)));
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::unexpected(VessaError::io("The weight file " + path.string() + " is not a regular file"));
    }
    const std::uint64_t size = std::uint64_t(st.st_size);
    if (size < 8) {
        ::close(fd);
        return std::unexpected(fileError(path, size == 0 ? "it is empty" : "it is truncated"));
    }
    // The mapping outlives the descriptor, which is therefore closed at once on success and
    // failure alike.
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED)
        return std::unexpected(VessaError::io("Cannot map the weight file " + path.string() + ": " +
                                              std::strerror(errno)));
    // From here the reader owns the mapping, so each early return below unmaps it through the
    // destructor.
    SafetensorsFile file;
    file.path_ = path;
    file.map_ = static_cast<const unsigned char*>(map);
    file.mapSize_ = size;
    // The model reads most of the data in place: have the kernel bring in what is not yet in
    // the page cache while the header is parsed and the small tensors are converted.
    ::madvise(const_cast<unsigned char*>(file.map_), size, MADV_WILLNEED);

    std::uint64_t headerLength = 0;
    std::memcpy(&headerLength, file.map_, 8);
    // size is at least 8 here, so size - 8 cannot wrap, whereas headerLength + 8 could for a huge
    // claimed length. A file of 100 bytes allows a header of at most 92.
    if (headerLength == 0 || headerLength > size - 8 || headerLength > kMaxHeaderBytes)
        return std::unexpected(fileError(path, "its header length " + std::to_string(headerLength) +
                                                   " does not fit the file of " + std::to_string(size) + " bytes"));
    const char* headerBegin = reinterpret_cast<const char*>(file.map_ + 8);
    // The final false makes a syntax error come back as a discarded value instead of an exception.
    const nlohmann::json header = nlohmann::json::parse(headerBegin, headerBegin + headerLength, nullptr, false);
    if (header.is_discarded() || !header.is_object())
        return std::unexpected(fileError(path, "its header is not a JSON object"));
    file.data_ = file.map_ + 8 + headerLength;
    const std::uint64_t dataSize = size - 8 - headerLength;

    // The JSON object is sorted by key, so entries_ ends up in name order, not in the order of the
    // data.
    for (const auto& [name, info] : header.items()) {
        if (name == "__metadata__") continue;
        const auto bad = [&](const std::string& what) {
            return std::unexpected(fileError(path, "tensor " + name + ": " + what));
        };
        // The contains tests must come before the lookups, since operator[] on a const object
        // requires the key to exist.
        if (!info.is_object() || !info.contains("dtype") || !info["dtype"].is_string() || !info.contains("shape") ||
            !info["shape"].is_array() || !info.contains("data_offsets") || !info["data_offsets"].is_array() ||
            info["data_offsets"].size() != 2)
            return bad("malformed header entry");
        SafetensorsEntry entry;
        entry.name = name;
        entry.dtypeName = info["dtype"].get<std::string>();
        entry.dtype = dtypeOf(entry.dtypeName);
        const std::size_t elementSize = dtypeSize(entry.dtypeName);
        if (elementSize == 0) return bad("unknown dtype " + entry.dtypeName);
        // Starting from the element size makes an empty shape need one element. F16 [3, 4] goes 2,
        // 6, 24.
        std::uint64_t bytes = elementSize;
        for (const auto& d : info["shape"]) {
            std::uint64_t extent = 0;
            if (!readNonNegative(d, extent) || extent > std::uint64_t(INT64_MAX)) return bad("invalid shape");
            if (__builtin_mul_overflow(bytes, extent, &bytes)) return bad("shape overflows");
            entry.shape.push_back(std::int64_t(extent));
        }
        std::uint64_t begin = 0, end = 0;
        if (!readNonNegative(info["data_offsets"][0], begin) || !readNonNegative(info["data_offsets"][1], end) ||
            begin > end || end > dataSize)
            return bad("data offsets outside the file");
        // This equality lets copyFloats size its read from the shape and copyWords from the byte
        // count.
        if (end - begin != bytes)
            return bad("holds " + std::to_string(end - begin) + " bytes, but " + entry.dtypeName + " " +
                       shapeText(entry.shape) + " needs " + std::to_string(bytes));
        entry.offset = std::size_t(begin);
        entry.bytes = std::size_t(bytes);
        file.entries_.push_back(std::move(entry));
    }
    return file;
}

// dst must have room for elementCount(entry.shape) floats.
Result<void> SafetensorsFile::copyFloats(const SafetensorsEntry& entry, float* dst) const {
    const unsigned char* src = data_ + entry.offset;
    const std::size_t n = elementCount(entry.shape);
    switch (entry.dtype) {
    case DType::f32:
        std::memcpy(dst, src, n * 4);
        return {};
    case DType::f16:
    case DType::bf16: {
        const bool half = entry.dtype == DType::f16;
        for (std::size_t i = 0; i < n; ++i) {
            std::uint16_t bits;
            // Copied through memcpy because the data may start at an odd address.
            std::memcpy(&bits, src + 2 * i, 2);
            dst[i] = half ? halfToFloat(bits) : bfloat16ToFloat(bits);
        }
        return {};
    }
    default:
        return std::unexpected(VessaError::decode("The weight file " + path_.string() + " stores tensor " +
                                                  entry.name + " as " + entry.dtypeName +
                                                  ", but a floating-point type (F32, F16, BF16) is needed"));
    }
}

// The mapping starts on a page boundary, so alignment depends on 8 + header length + offset. With
// offset 0, a header of 104 bytes puts the data at 112, which is usable, but one of 101 puts it at
// 109, which gives null.
const std::uint32_t* SafetensorsFile::wordsInPlace(const SafetensorsEntry& entry) const {
    const unsigned char* at = data_ + entry.offset;
    if (entry.dtype != DType::u32 || reinterpret_cast<std::uintptr_t>(at) % alignof(std::uint32_t) != 0) return nullptr;
    return reinterpret_cast<const std::uint32_t*>(at);
}

// Both formats come back as raw bits, so the caller must take from entry.dtype which conversion
// applies.
const std::uint16_t* SafetensorsFile::halvesInPlace(const SafetensorsEntry& entry) const {
    const unsigned char* at = data_ + entry.offset;
    if ((entry.dtype != DType::f16 && entry.dtype != DType::bf16) ||
        reinterpret_cast<std::uintptr_t>(at) % alignof(std::uint16_t) != 0)
        return nullptr;
    return reinterpret_cast<const std::uint16_t*>(at);
}

Result<void> SafetensorsFile::copyWords(const SafetensorsEntry& entry, std::uint32_t* dst) const {
    if (entry.dtype != DType::u32)
        return std::unexpected(VessaError::decode("The weight file " + path_.string() + " stores tensor " + entry.name +
                                                  " as " + entry.dtypeName + ", but U32 is needed"));
    std::memcpy(dst, data_ + entry.offset, entry.bytes);
    return {};
}

} // namespace vessa::glap
