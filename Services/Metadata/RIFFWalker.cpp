/*
 * Finds the chunks of a WAVE file one after another without loading the file. create checks the
 * header, skips a leading ID3v2 tag and sets next_ to the first chunk; each nextChunk call then
 * reads one header and moves next_ past that chunk's data and pad byte. Both read through bytesAt,
 * which keeps the last block read in window_, so small neighbouring chunks share one system call.
 * pread leaves the descriptor's own position alone.
 */
#include "Services/Metadata/RIFFWalker.h"

#include "Services/Metadata/BEXTFileCodec.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vessa::BEXTFileCodec {

namespace {

// Built byte by byte, so host byte order and alignment do not matter. The casts come before the
// shifts because a top byte of 0x80 or more would overflow a signed int. Bytes 24 08 00 00 give
// 0x0824, or 2084.
uint32_t le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

VessaError readError(int error) { return VessaError::io(std::string("Reading the file failed: ") + std::strerror(error)); }

} // namespace

// Has three outcomes: an error, null when the range passes the end of the file or exceeds the
// window, or a pointer into window_ that holds good only until the next refill.
Result<const unsigned char*> RIFFWalker::bytesAt(uint64_t offset, size_t length) {
    // offset is compared with fileSize_ before the subtraction, which would otherwise wrap; it
    // also keeps offset + length below from overflowing.
    if (length > window_.size() || offset > fileSize_ || fileSize_ - offset < length)
        return static_cast<const unsigned char*>(nullptr);
    // With 4096 bytes held from offset 0, a header at 36 is a hit, while 8 bytes at 4092 would end
    // at 4100 and cause a refill from 4092.
    if (offset >= windowStart_ && offset + length <= windowStart_ + windowLength_)
        return window_.data() + (offset - windowStart_);
    size_t filled = 0;
    while (filled < length) {
        ssize_t n = ::pread(fd_, window_.data() + filled, window_.size() - filled, static_cast<off_t>(offset + filled));
        if (n < 0) {
            if (errno == EINTR) continue;
            // The buffer may be partly overwritten by now, so the old window must not be matched
            // again.
            windowLength_ = 0;
            return std::unexpected(readError(errno));
        }
        if (n == 0) break;
        filled += static_cast<size_t>(n);
    }
    windowStart_ = offset;
    windowLength_ = filled;
    // The file shrank since its size was taken: treat the missing bytes as the end.
    if (filled < length) return static_cast<const unsigned char*>(nullptr);
    return window_.data();
}

Result<std::string> RIFFWalker::readAt(uint64_t offset, size_t length) {
    if (length <= window_.size()) {
        auto bytes = bytesAt(offset, length);
        if (!bytes) return std::unexpected(bytes.error());
        if (*bytes) return std::string(reinterpret_cast<const char*>(*bytes), length);
    }
    // Reached when length exceeds the window or the range passes the end. Reading directly gives
    // whatever bytes exist, so a short or empty string means the end of the file, not an error.
    std::string out(length, '\0');
    size_t filled = 0;
    while (filled < length) {
        ssize_t n = ::pread(fd_, out.data() + filled, length - filled, static_cast<off_t>(offset + filled));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(readError(errno));
        }
        if (n == 0) break;
        filled += static_cast<size_t>(n);
    }
    out.resize(filled);
    return out;
}

Result<RIFFWalker> RIFFWalker::create(int fd, uint64_t fileSize) {
    RIFFWalker walker(fd, fileSize);
    auto notWAV = [] { return std::unexpected(BEXTFileCodec::notWAVError()); };
    if (fileSize < 10) return notWAV();
    auto head = walker.bytesAt(0, std::min<uint64_t>(fileSize, 12));
    if (!head) return std::unexpected(head.error());
    if (!*head) return notWAV();
    const unsigned char* header = *head;
    uint64_t start = 0;
    if (std::memcmp(header, "ID3", 3) == 0) {
        // An ID3v2 size has four bytes of 7 bits each and leaves out the 10-byte tag header. Bytes
        // 00 00 02 01 give 2 * 128 + 1 = 257, so RIFF is expected at 267.
        uint64_t tagSize = uint64_t(header[6] & 0x7F) << 21 | uint64_t(header[7] & 0x7F) << 14 |
                           uint64_t(header[8] & 0x7F) << 7 | uint64_t(header[9] & 0x7F);
        start = tagSize + 10;
        if (fileSize < start + 12) return notWAV();
        auto riff = walker.bytesAt(start, 12);
        if (!riff) return std::unexpected(riff.error());
        if (!*riff) return notWAV();
        // The second read may have refilled the window under the old pointer.
        header = *riff;
    } else if (fileSize < 12) {
        return notWAV();
    }
    // The RIFF size in bytes 4 to 7 is not used; the file size bounds the walk.
    if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0) return notWAV();
    walker.riffStart_ = start;
    walker.next_ = start + 12;
    return walker;
}

Result<std::optional<RIFFChunk>> RIFFWalker::nextChunk() {
    // next_ can stand one past the end, when an odd-sized last chunk lacks its pad byte, so it is
    // compared before the subtraction.
    if (next_ > fileSize_ || fileSize_ - next_ < 8) return std::optional<RIFFChunk>();
    if (++walked_ > maxChunks) return std::unexpected(BEXTFileCodec::notWAVError());
    auto bytes = bytesAt(next_, 8);
    if (!bytes) return std::unexpected(bytes.error());
    if (!*bytes) return std::optional<RIFFChunk>();
    const unsigned char* h = *bytes;
    RIFFChunk chunk;
    bool ascii = true;
    for (int i = 0; i < 4; ++i) ascii = ascii && h[i] < 0x80;
    // Bytes above 0x7F never reach the id, so it stays valid text for comparing and messages.
    chunk.id = ascii ? std::string(reinterpret_cast<const char*>(h), 4) : std::string("????");
    chunk.declaredSize = le32(h + 4);
    chunk.offset = next_ + 8;
    chunk.size = std::min<uint64_t>(chunk.declaredSize, fileSize_ - chunk.offset);
    // A 16-byte chunk with its header at 12 has data at 20 and puts next_ at 36. A 5-byte one with
    // data at 44 ends at 49 and puts next_ at 50.
    next_ = chunk.offset + chunk.size + (chunk.size & 1);
    return std::optional<RIFFChunk>(std::move(chunk));
}

} // namespace vessa::BEXTFileCodec
