#include "Services/Preprocess/OggLastGranule.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace vessa {

namespace {

constexpr std::size_t headerSize = 27;
constexpr std::int64_t noGranule = -1;

std::uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }
std::int64_t le64(const unsigned char* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return std::int64_t(v);
}

// Ogg's CRC-32: polynomial 0x04c11db7, most significant bit first, no reflection, start 0.
const std::array<std::uint32_t, 256>& crcTable() {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t r = i << 24;
            for (int b = 0; b < 8; ++b) r = (r & 0x80000000u) ? (r << 1) ^ 0x04c11db7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    return table;
}

// The length of the page at `data` when it is whole and valid (CRC checked), else 0.
std::size_t pageLength(const unsigned char* data, std::size_t available) {
    if (available < headerSize || std::memcmp(data, "OggS", 4) != 0 || data[4] != 0) return 0;
    const std::size_t segments = data[26];
    if (available < headerSize + segments) return 0;
    std::size_t length = headerSize + segments;
    for (std::size_t i = 0; i < segments; ++i) length += data[headerSize + i];
    if (length > available) return 0;
    const auto& table = crcTable();
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char byte = (i >= 22 && i < 26) ? 0 : data[i];
        crc = (crc << 8) ^ table[((crc >> 24) ^ byte) & 0xff];
    }
    return crc == le32(data + 22) ? length : 0;
}

bool readAt(int fd, std::int64_t offset, std::vector<unsigned char>& buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t n = ::pread(fd, buffer.data() + done, buffer.size() - done, off_t(offset + std::int64_t(done)));
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

} // namespace

std::optional<OggLastGranule> readOggLastGranule(int fd, std::int64_t size) {
    // The first page: the stream the tag reader parsed, and an Opus stream's pre-skip.
    std::vector<unsigned char> head(std::size_t(std::min<std::int64_t>(size, 65536 + 282)));
    if (head.size() < headerSize || !readAt(fd, 0, head)) return std::nullopt;
    const std::size_t firstLength = pageLength(head.data(), head.size());
    if (firstLength == 0) return std::nullopt;
    OggLastGranule result;
    result.serial = le32(head.data() + 14);
    const unsigned char* payload = head.data() + headerSize + head[26];
    const std::size_t payloadSize = firstLength - headerSize - head[26];
    if (payloadSize >= 12 && std::memcmp(payload, "OpusHead", 8) == 0)
        result.opusPreSkip = payload[10] | payload[11] << 8;

    // The tail, from the end backwards; a second, wider look when the first finds nothing.
    for (std::int64_t window : {std::int64_t(1) << 16, std::int64_t(1) << 20}) {
        const std::int64_t start = size > window ? size - window : 0;
        std::vector<unsigned char> tail(std::size_t(size - start));
        if (!readAt(fd, start, tail)) return std::nullopt;
        for (std::size_t at = tail.size() >= headerSize ? tail.size() - headerSize + 1 : 0; at-- > 0;) {
            if (tail[at] != 'O' || pageLength(tail.data() + at, tail.size() - at) == 0) continue;
            // Another stream after ours: a chained file, whose length is more than one stream's.
            if (le32(tail.data() + at + 14) != result.serial) return std::nullopt;
            const std::int64_t granule = le64(tail.data() + at + 6);
            if (granule == noGranule) continue;
            result.granule = granule;
            return result;
        }
        if (start == 0) break;
    }
    return std::nullopt;
}

} // namespace vessa
