// MetadataFileWriter: carries an asset's edited metadata back into its audio file (five basic
// tags through TagLib, the UCS description into the bext chunk) and reads the UCS fields a WAV
// carries in its bext chunk. Every write goes through a SafeFileReplace copy, so a failed or
// interrupted write leaves the original as it was. Never touches the library database.
#pragma once

#include "DataModels/AudioAsset.h"
#include "Extensions/VessaError.h"
#include "Services/Metadata/BEXTFileCodec.h"
#include "Services/Metadata/SafeFileReplace.h"
#include "Services/Metadata/UCSCategory.h"

#include <QString>

#include <filesystem>
#include <optional>

namespace vessa {

namespace MetadataFileWriter {

// The tag engine's property keys for the five fields, in the order they are set.
inline constexpr const char* basicTagKeys[5] = {"ARTIST", "ALBUM", "GROUPING", "GENRE", "COMMENT"};

// Sets artist, album title, grouping, genre and comment from the asset, as they are (an absent one
// removes the tag); every other tag and the pictures stay. The file type comes from the content.
Result<void> writeBasicTags(const AudioAsset& asset, const std::filesystem::path& path,
                            UserFileIO& ops = UserFileIO::system());
// The same edit on the replacement's temporary file, which must already hold the file's content
// (SafeFileReplace::fillWithCopy or BEXTFileCodec::writeInto). The caller commits.
Result<void> writeBasicTagsInto(const AudioAsset& asset, SafeFileReplace& replacement);

// CatID, UserCategory, VendorCategory, FxName, CreatorID, SourceID, UserData, each trimmed, blanks
// left out, joined by single spaces; none without a CatID.
std::optional<QString> ucsDescription(const AudioAsset& asset);

// The UCS description into the bext Description, CreatorID and SourceID into Originator and
// OriginatorReference. noUCSData without a CatID; notWAV, without opening, for another extension.
Result<void> writeUCSToBEXT(const AudioAsset& asset, const std::filesystem::path& path,
                            UserFileIO& ops = UserFileIO::system());
Result<void> writeUCSToBEXTInto(const AudioAsset& asset, SafeFileReplace& replacement);

// The UCS fields of a WAV's bext chunk, parsed by the shared UCS catalogue. None for another
// extension, a file without bext chunk, a damaged file or a description that is not UCS; never
// fails, as the fast metadata load relies on.
std::optional<UCSParsedResult> readUCSFromBEXT(const std::filesystem::path& path) noexcept;

// What one read of a WAV's bext chunk gives the fast metadata load: the UCS fields as
// readUCSFromBEXT parses them, and the Description as it stands (none when empty). None as above.
struct BEXTReading {
    std::optional<UCSParsedResult> ucs;
    std::optional<QString> description;
};
std::optional<BEXTReading> readBEXT(const std::filesystem::path& path) noexcept;

} // namespace MetadataFileWriter
} // namespace vessa
