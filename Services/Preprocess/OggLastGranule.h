// OggLastGranule: the length of an Ogg file's first logical stream from the granule position of
// its own last complete page. The tag reader takes the last "OggS" it finds, which may be cut
// short or damaged, and misses one that straddles its search blocks (it then reports an earlier
// page, or nothing). Pages here are checked whole, with their CRC, and must belong to the first
// page's stream.
#pragma once

#include <cstdint>
#include <optional>

namespace vessa {

struct OggLastGranule {
    std::uint32_t serial = 0;      // of the first page's stream
    std::int64_t granule = 0;      // of that stream's last complete page with a position
    std::int64_t opusPreSkip = 0;  // from its OpusHead, 0 for other codecs
};

// Reads the head and the tail (at most 1 MiB) of the open file `fd` of `size` bytes; none when
// the file does not start with an Ogg page, its stream has no positioned page in the tail, or a
// page of another stream follows it (chained streams: the caller keeps what it had).
std::optional<OggLastGranule> readOggLastGranule(int fd, std::int64_t size);

} // namespace vessa
