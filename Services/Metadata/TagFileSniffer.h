// TagFileSniffer: picks the TagLib file class from a file's content, never from its name, and
// opens it. Strong magic is checked first and an MPEG frame header last: TagLib's own probe
// tries MPEG first and can find frame syncs inside PCM, which would put an ID3 tag on the front
// of a WAV. The tag writer and the fast-metadata reader both open files through here, so they
// agree on every file's type.
#pragma once

#include "Extensions/VessaError.h"
#include "Services/Metadata/SafeFileReplace.h"

#include <taglib/tfile.h>
#include <taglib/tiostream.h>

#include <filesystem>
#include <memory>
#include <string_view>

namespace vessa {

enum class TagFileType {
    wav,
    aiff,
    flac,
    oggVorbis,
    oggOpus,
    oggFlac,
    oggSpeex,
    mp4,
    ape,
    wavPack,
    trueAudio,
    mpc,
    asf,
    mpeg,
};

// An open TagLib file with the stream it reads; the file is destroyed before its stream.
struct TagFileHandle {
    TagFileType type;
    std::unique_ptr<TagLib::IOStream> stream;
    std::unique_ptr<TagLib::File> file;

    TagFileHandle(TagFileType t, std::unique_ptr<TagLib::IOStream> s) : type(t), stream(std::move(s)) {}
    TagFileHandle(TagFileHandle&&) noexcept = default;
    ~TagFileHandle() { file.reset(); }
};

namespace TagFileSniffer {

std::string_view name(TagFileType type);

// The type from the stream's content; unsupportedFormat when nothing matches.
Result<TagFileType> sniff(TagLib::IOStream& stream);
// Opens a regular file (a FIFO or device is refused without blocking) and sniffs it.
Result<TagFileType> sniff(const std::filesystem::path& path);

// Opens the file as its sniffed class, read-only or for tag writing. A file that the class
// cannot parse is unsupportedFormat.
// Writes go through ops, and a failed write is remembered (streamError) rather than ignored.
Result<TagFileHandle> open(const std::filesystem::path& path, bool readOnly, bool readProperties = false,
                           UserFileIO& ops = UserFileIO::system());
// The errno of the first failed read or write on the handle's stream, 0 when none failed.
int streamError(const TagFileHandle& handle);

} // namespace TagFileSniffer
} // namespace vessa
