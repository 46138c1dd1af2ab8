// BEXTFileCodec: reads and writes the three descriptive text fields of the broadcast-wave
// extension chunk (bext, EBU Tech 3285) in RIFF/WAVE files. Reading never changes the file.
// Writing streams the whole file, with the new chunk, into a SafeFileReplace copy beside it, so
// the file is untouched when anything fails.
#pragma once

#include "Extensions/VessaError.h"
#include "Services/Metadata/RIFFWalker.h"
#include "Services/Metadata/SafeFileReplace.h"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vessa {

struct BEXTContent {
    std::string description;          // UTF-8
    std::string originator;
    std::string originatorReference;

    bool operator==(const BEXTContent&) const = default;
};

namespace BEXTFileCodec {

// Lower-cased extensions callers check before reading or writing.
const std::set<std::string>& supportedExtensions();
// True when the path's lower-cased extension is one of supportedExtensions().
bool hasSupportedExtension(const std::filesystem::path& path);

VessaError notWAVError();
VessaError rf64UnsupportedError();

// The three fields of the first bext chunk; none when the file has no bext chunk.
Result<std::optional<BEXTContent>> read(const std::filesystem::path& path);

// Writes the three fields into the file's bext chunk, creating the chunk after "fmt " when there
// is none. The RIFF size is computed, and rf64Unsupported raised, before any temporary file exists.
Result<void> write(const BEXTContent& content, const std::filesystem::path& path,
                   UserFileIO& ops = UserFileIO::system());

// The same rewrite into an open replacement (its temporary file must still be empty), so a caller
// writing bext and tags together copies the file once. The caller commits.
Result<void> writeInto(const BEXTContent& content, SafeFileReplace& replacement);

namespace detail {
// Text of a fixed-width field: cut at the first NUL, UTF-8 or else Mac OS Roman, trimmed of
// Unicode white space.
std::string decodeFixedString(std::string_view data, size_t offset, size_t length);
// UTF-8 bytes cut to length without splitting a character (a character at the cut is dropped
// whole), padded with zero bytes to length.
void appendFixedString(std::string_view text, size_t length, std::string& buffer);
// OriginationDate and OriginationTime of now, then 264 zero bytes: 282 bytes.
std::string freshTail();
} // namespace detail

} // namespace BEXTFileCodec
} // namespace vessa
