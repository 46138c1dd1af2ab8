// RIFFWalker: a forward-only walk over the chunks of a RIFF/WAVE file (after an optional ID3v2
// prefix). Headers are read with pread through a small window, so a walk costs a few system calls
// however long the file is. A declared chunk size is only a claim: it is cut at the end of the file.
#pragma once

#include "Extensions/VessaError.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace vessa::BEXTFileCodec {

struct RIFFChunk {
    std::string id;        // four ASCII characters, or "????"
    uint64_t offset = 0;   // file offset of the data, just after the 8-byte header
    uint64_t size = 0;     // data size, clamped to the bytes the file holds
    uint32_t declaredSize = 0;

    bool clamped() const { return size != declaredSize; }
    uint64_t headerOffset() const { return offset - 8; }
    // Header, data and the pad byte of an odd size.
    uint64_t storedLength() const { return 8 + size + (size & 1); }
};

class RIFFWalker {
public:
    // A real WAV has a handful of chunks; a zero-filled file would otherwise walk millions of
    // 8-byte chunks on every scan.
    static constexpr uint64_t maxChunks = 65536;

    // fd is open for reading and stays owned by the caller; fileSize from its fstat.
    static Result<RIFFWalker> create(int fd, uint64_t fileSize);

    Result<std::optional<RIFFChunk>> nextChunk();

    // Reads up to length bytes at offset, through the window when they lie in it.
    Result<std::string> readAt(uint64_t offset, size_t length);

    uint64_t fileSize() const { return fileSize_; }
    uint64_t riffStart() const { return riffStart_; }

private:
    RIFFWalker(int fd, uint64_t fileSize) : fd_(fd), fileSize_(fileSize) {}
    // Makes [offset, offset + length) available in the window; false past the end of the file.
    Result<const unsigned char*> bytesAt(uint64_t offset, size_t length);

    int fd_;
    uint64_t fileSize_;
    uint64_t riffStart_ = 0;
    uint64_t next_ = 0;
    uint64_t walked_ = 0;
    std::array<unsigned char, 4096> window_{};
    uint64_t windowStart_ = 0;
    size_t windowLength_ = 0;
};

} // namespace vessa::BEXTFileCodec
