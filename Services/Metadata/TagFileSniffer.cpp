/*
 * Finds out from a file's content, not its extension, which TagLib class can read it, and opens it
 * with that class. open() puts a descriptor-backed stream under TagLib, lets sniff() choose the
 * type from the leading bytes, rewinds and constructs the matching file object on the same stream.
 * The returned handle holds both stream and file object, and the file object works through the
 * stream. Read and write errors do not travel through TagLib: the stream keeps the first one, and
 * streamError() hands it out afterwards.
 */
#include "Services/Metadata/TagFileSniffer.h"

#include "Services/Metadata/SafeFileReplace.h"

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/asffile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/mp4file.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/trueaudiofile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace vessa::TagFileSniffer {

namespace {

constexpr unsigned char kAsfGuid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                        0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
// Nested ID3v2 tags are rare; a bound keeps a crafted file from looping.
constexpr int kMaxID3Prefixes = 4;

VessaError unsupported() {
    return {VessaError::Kind::unsupportedFormat, "The file's format is not supported for tags."};
}

// Compares only when the block is long enough: "WAVE" at 8 needs 12 bytes, so a short file is a
// plain mismatch.
bool startsWith(const TagLib::ByteVector& bytes, size_t at, const char* magic) {
    size_t n = std::strlen(magic);
    return bytes.size() >= at + n && std::memcmp(bytes.data() + at, magic, n) == 0;
}

// Tests the eleven sync bits, then rules out reserved values, because the sync pattern alone turns
// up easily in other data. FF FB 90 passes: version bits 3, layer bits 1, bitrate index 9, sample
// rate index 0. FF F1, as in an ADTS stream, fails on layer bits 0.
bool isMPEGFrameHeader(const TagLib::ByteVector& b) {
    if (b.size() < 4) return false;
    auto u = [&](int i) { return static_cast<unsigned char>(b[i]); };
    if (u(0) != 0xFF || (u(1) & 0xE0) != 0xE0) return false;
    if (((u(1) >> 3) & 3) == 1) return false;  // reserved version
    if (((u(1) >> 1) & 3) == 0) return false;  // reserved layer
    if ((u(2) >> 4) == 15) return false;       // bad bitrate
    if (((u(2) >> 2) & 3) == 3) return false;  // reserved sample rate
    return true;
}

// Signatures distinct enough to settle the type alone. RIFF and FORM are general containers, so
// their form type at byte 8 must match too; "ftyp" sits at 4, after the box size.
std::optional<TagFileType> strongMagic(const TagLib::ByteVector& b) {
    if (startsWith(b, 0, "RIFF") && startsWith(b, 8, "WAVE")) return TagFileType::wav;
    if (startsWith(b, 0, "FORM") && (startsWith(b, 8, "AIFF") || startsWith(b, 8, "AIFC"))) return TagFileType::aiff;
    if (startsWith(b, 0, "fLaC")) return TagFileType::flac;
    if (startsWith(b, 4, "ftyp")) return TagFileType::mp4;
    if (startsWith(b, 0, "MAC ")) return TagFileType::ape;
    if (startsWith(b, 0, "wvpk")) return TagFileType::wavPack;
    if (startsWith(b, 0, "TTA1")) return TagFileType::trueAudio;
    if (startsWith(b, 0, "MPCK") || startsWith(b, 0, "MP+")) return TagFileType::mpc;
    if (b.size() >= 16 && std::memcmp(b.data(), kAsfGuid, 16) == 0) return TagFileType::asf;
    return std::nullopt;
}

} // namespace

// The switch has no default, so the compiler can warn when a new type lacks a name; open() puts
// the name into its error text.
std::string_view name(TagFileType type) {
    switch (type) {
    case TagFileType::wav: return "WAV";
    case TagFileType::aiff: return "AIFF";
    case TagFileType::flac: return "FLAC";
    case TagFileType::oggVorbis: return "Ogg Vorbis";
    case TagFileType::oggOpus: return "Ogg Opus";
    case TagFileType::oggFlac: return "Ogg FLAC";
    case TagFileType::oggSpeex: return "Ogg Speex";
    case TagFileType::mp4: return "MP4";
    case TagFileType::ape: return "APE";
    case TagFileType::wavPack: return "WavPack";
    case TagFileType::trueAudio: return "TrueAudio";
    case TagFileType::mpc: return "Musepack";
    case TagFileType::asf: return "ASF";
    case TagFileType::mpeg: return "MPEG";
    }
    return "unknown";
}

Result<TagFileType> sniff(TagLib::IOStream& stream) {
    stream.seek(0);
    TagLib::ByteVector head = stream.readBlock(16);
    if (auto type = strongMagic(head)) return *type;
    // The page signature is common to all Ogg codecs, so TagLib's own probes look further in, and
    // the first that accepts the stream wins.
    if (startsWith(head, 0, "OggS")) {
        if (TagLib::Ogg::Vorbis::File::isSupported(&stream)) return TagFileType::oggVorbis;
        if (TagLib::Ogg::Opus::File::isSupported(&stream)) return TagFileType::oggOpus;
        if (TagLib::Ogg::FLAC::File::isSupported(&stream)) return TagFileType::oggFlac;
        if (TagLib::Ogg::Speex::File::isSupported(&stream)) return TagFileType::oggSpeex;
        return std::unexpected(unsupported());
    }
    long offset = 0;
    // Steps over ID3v2 tags at the front to reach the real format. Ten bytes are required because
    // the whole tag header is read below.
    for (int prefixes = 0; prefixes < kMaxID3Prefixes && startsWith(head, 0, "ID3") && head.size() >= 10; ++prefixes) {
        auto u = [&](int i) { return static_cast<unsigned long>(static_cast<unsigned char>(head[i])); };
        // The size is stored with seven bits per byte: 00 00 02 01 gives 2 * 128 + 1 = 257. It
        // leaves out the ten-byte header, and the ten-byte footer that flag 0x10 announces, so the
        // next read is at 267, or 277 with a footer.
        unsigned long size = (u(6) & 0x7F) << 21 | (u(7) & 0x7F) << 14 | (u(8) & 0x7F) << 7 | (u(9) & 0x7F);
        offset += 10 + static_cast<long>(size) + ((u(5) & 0x10) ? 10 : 0);
        if (offset >= stream.length()) return std::unexpected(unsupported());
        stream.seek(offset);
        head = stream.readBlock(16);
        if (auto type = strongMagic(head)) return *type;
    }
    // The weakest test comes last, after the signatures had their chance. A file with more than
    // four leading tags ends here with "ID3" in head and is refused.
    if (isMPEGFrameHeader(head)) return TagFileType::mpeg;
    return std::unexpected(unsupported());
}

namespace {

// A TagLib stream on a descriptor we opened (non-blocking, checked regular) whose writes go
// through the UserFileIO seam and remember the first failure: TagLib's own file stream ignores
// write errors, which would let a disk-full write pass as a saved file.
class FdStream final : public TagLib::IOStream {
public:
    // Takes over the descriptor; the destructor closes it.
    FdStream(int fd, std::string name, bool readOnly, UserFileIO& ops)
        : fd_(fd), name_(std::move(name)), readOnly_(readOnly), ops_(ops) {}
    ~FdStream() override { ::close(fd_); }

    // The first errno recorded, or 0. It is not cleared, so one check after a series of calls is
    // enough.
    int error() const { return error_; }

    TagLib::FileName name() const override { return name_.c_str(); }
    bool readOnly() const override { return readOnly_; }
    bool isOpen() const override { return true; }
    long tell() const override { return pos_; }
    // Asks the system each time, because inserts and truncations change the size. On failure the
    // error is recorded and the length reads as 0.
    long length() override {
        struct stat info {};
        if (::fstat(fd_, &info) != 0) return fail(errno), 0;
        return static_cast<long>(info.st_size);
    }
    // Positions before the start are clamped to 0. For End the offset is normally negative: -128
    // in a file of 1000 bytes gives 872.
    void seek(long offset, Position p = Beginning) override {
        long base = p == Beginning ? 0 : p == Current ? pos_ : length();
        pos_ = std::max(0L, base + offset);
    }
    TagLib::ByteVector readBlock(unsigned long length) override {
        // A damaged size field can ask for gigabytes: never allocate past the end of the file.
        long available = std::max(0L, this->length() - pos_);
        length = std::min<unsigned long>(length, static_cast<unsigned long>(available));
        TagLib::ByteVector out(static_cast<unsigned int>(length), 0);
        size_t got = readAt(out.data(), length, pos_);
        out.resize(static_cast<unsigned int>(got));
        pos_ += static_cast<long>(got);
        return out;
    }
    // The position moves on even if the write failed; the failure shows in error().
    void writeBlock(const TagLib::ByteVector& data) override {
        writeAt(data.data(), data.size(), pos_);
        pos_ += static_cast<long>(data.size());
    }
    // Replacing 10 bytes at 100 with 30 moves everything from 110 up by 20, then writes the 30
    // bytes into the gap. Going from the end down keeps a piece from overwriting tail bytes that
    // have not been read yet.
    void insert(const TagLib::ByteVector& data, unsigned long start, unsigned long replace) override {
        unsigned long size = data.size();
        if (size < replace) {
            removeBlock(start + size, replace - size);
        } else if (size > replace) {
            // Move the tail back by the difference, last piece first, never holding it whole.
            unsigned long delta = size - replace;
            unsigned long from = start + replace;
            unsigned long end = static_cast<unsigned long>(length());
            std::vector<char> piece;
            while (end > from && !error_) {
                unsigned long n = std::min<unsigned long>(kPiece, end - from);
                piece.resize(n);
                // A short read sets the error, which makes the writeAt that follows do nothing and
                // ends the loop.
                if (readAt(piece.data(), n, static_cast<long>(end - n)) != n) fail(EIO);
                writeAt(piece.data(), n, static_cast<long>(end - n + delta));
                end -= n;
            }
        }
        writeAt(data.data(), size, static_cast<long>(start));
        pos_ = static_cast<long>(start + size);
    }
    // The tail moves down here, so the pieces go from the front, the reverse of insert().
    void removeBlock(unsigned long start, unsigned long length) override {
        unsigned long end = static_cast<unsigned long>(this->length());
        unsigned long from = start + length;
        std::vector<char> piece;
        while (from < end && !error_) {
            unsigned long n = std::min<unsigned long>(kPiece, end - from);
            piece.resize(n);
            if (readAt(piece.data(), n, static_cast<long>(from)) != n) fail(EIO);
            writeAt(piece.data(), n, static_cast<long>(from - length));
            from += n;
        }
        // Removing 50 bytes at 100 from a file of 1000 cuts it at 950; a block that reaches the
        // end or beyond cuts it at start.
        truncate(static_cast<long>(end > start + length ? end - length : start));
    }
    void truncate(long length) override {
        if (readOnly_) return fail(EBADF);
        if (::ftruncate(fd_, length) != 0) fail(errno);
    }

private:
    static constexpr unsigned long kPiece = 1 << 20;

    // Later errors are often consequences, so the first is kept; a zero errno becomes EIO, since 0
    // means no error.
    void fail(int error) {
        if (!error_) error_ = error ? error : EIO;
    }
    // Reads until the buffer is full or the file ends. The end of the file gives a smaller count
    // without recording an error, so callers that need all the bytes compare the count.
    size_t readAt(char* data, size_t length, long offset) {
        size_t got = 0;
        while (got < length) {
            ssize_t n = ::pread(fd_, data + got, length - got, offset + static_cast<long>(got));
            if (n < 0) {
                if (errno == EINTR) continue;
                fail(errno);
                break;
            }
            if (n == 0) break;
            got += static_cast<size_t>(n);
        }
        return got;
    }
    // The seam's write has no offset, hence the lseek; pos_ is kept apart from the descriptor's
    // own position. After a first error nothing more is written, and a write of 0 bytes counts as
    // EIO, or the loop would not end.
    void writeAt(const char* data, size_t length, long offset) {
        if (readOnly_) return fail(EBADF);
        if (error_) return;
        if (::lseek(fd_, offset, SEEK_SET) < 0) return fail(errno);
        while (length > 0) {
            ssize_t n = ops_.write(fd_, data, length);
            if (n < 0) {
                if (errno == EINTR) continue;
                return fail(errno);
            }
            if (n == 0) return fail(EIO);
            data += n;
            length -= static_cast<size_t>(n);
        }
    }

    int fd_;
    std::string name_;
    bool readOnly_;
    UserFileIO& ops_;
    long pos_ = 0;
    int error_ = 0;
};

Result<std::unique_ptr<FdStream>> openStream(const std::filesystem::path& path, bool readOnly, UserFileIO& ops) {
    const std::string name = path.string();
    auto fd = openRegularFile(name, readOnly ? O_RDONLY : O_RDWR, nullptr);
    if (!fd) return std::unexpected(fd.error());
    return std::make_unique<FdStream>(*fd, name, readOnly, ops);
}

// TagLib does not take ownership of a stream passed in this way, so the caller must keep it alive
// longer than the file object. The frame factory goes to the classes whose constructors here parse
// ID3v2 tags with it.
std::unique_ptr<TagLib::File> construct(TagFileType type, TagLib::IOStream* s, bool props) {
    using namespace TagLib;
    auto* frames = ID3v2::FrameFactory::instance();
    switch (type) {
    case TagFileType::wav: return std::make_unique<RIFF::WAV::File>(s, props);
    case TagFileType::aiff: return std::make_unique<RIFF::AIFF::File>(s, props);
    case TagFileType::flac: return std::make_unique<FLAC::File>(s, frames, props);
    case TagFileType::oggVorbis: return std::make_unique<Ogg::Vorbis::File>(s, props);
    case TagFileType::oggOpus: return std::make_unique<Ogg::Opus::File>(s, props);
    case TagFileType::oggFlac: return std::make_unique<Ogg::FLAC::File>(s, props);
    case TagFileType::oggSpeex: return std::make_unique<Ogg::Speex::File>(s, props);
    case TagFileType::mp4: return std::make_unique<MP4::File>(s, props);
    case TagFileType::ape: return std::make_unique<APE::File>(s, props);
    case TagFileType::wavPack: return std::make_unique<WavPack::File>(s, props);
    case TagFileType::trueAudio: return std::make_unique<TrueAudio::File>(s, frames, props);
    case TagFileType::mpc: return std::make_unique<MPC::File>(s, props);
    case TagFileType::asf: return std::make_unique<ASF::File>(s, props);
    case TagFileType::mpeg: return std::make_unique<MPEG::File>(s, frames, props);
    }
    return nullptr;
}

} // namespace

Result<TagFileType> sniff(const std::filesystem::path& path) {
    auto stream = openStream(path, true, UserFileIO::system());
    if (!stream) return std::unexpected(stream.error());
    return sniff(**stream);
}

Result<TagFileHandle> open(const std::filesystem::path& path, bool readOnly, bool readProperties, UserFileIO& ops) {
    auto stream = openStream(path, readOnly, ops);
    if (!stream) return std::unexpected(stream.error());
    auto type = sniff(**stream);
    if (!type) return std::unexpected(type.error());
    (*stream)->seek(0);
    // The stream moves into the handle first, so the raw pointer given to construct() refers to an
    // object the handle already owns, also on the error return below.
    TagFileHandle handle(*type, std::unique_ptr<TagLib::IOStream>(std::move(*stream)));
    handle.file = construct(*type, handle.stream.get(), readProperties);
    if (!handle.file || !handle.file->isValid())
        return std::unexpected(VessaError(VessaError::Kind::unsupportedFormat,
                                          "The file could not be read as " + std::string(name(*type)) + ": " +
                                              path.string()));
    return handle;
}

int streamError(const TagFileHandle& handle) {
    // The cast relies on the stream being the FdStream that open() put there; a handle with
    // another stream must not come here. Write errors that TagLib did not report are found this
    // way after a save.
    return static_cast<const FdStream*>(handle.stream.get())->error();
}

} // namespace vessa::TagFileSniffer
