/*
 * Puts an asset's tags or UCS text into an audio file by way of a temporary copy, and reads the
 * bext fields back. writeBasicTags runs the whole sequence itself: sniff, begin, copy, edit,
 * commit. The Into forms do only the edit on a replacement the caller opened, so one copy can take
 * both edits. The bext edit then has to come first, as it needs an empty temporary file, and the
 * tag edit second, as it needs a filled one. A return before commit leaves the removal of the copy
 * to the replacement's destructor.
 */
#include "Services/Metadata/MetadataFileWriter.h"

#include "Services/Metadata/TagFileSniffer.h"
#include "Services/Metadata/UCSManager.h"

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>

#include <QStringList>

#include <unicode/uchar.h>

#include <array>
#include <cstring>

namespace vessa::MetadataFileWriter {

namespace {

// Unicode White_Space at both ends (QString::trimmed knows only a few of them).
QString trimWhiteSpace(const QString& text) {
    // Code points rather than UTF-16 units, because u_hasBinaryProperty takes a whole code point.
    // For "  AB " (5 code points) start stops at 2 and end at 4, so 2 are kept. With blank text
    // start reaches end, the second loop does not run and the result is empty.
    auto ucs4 = text.toUcs4();
    qsizetype start = 0, end = ucs4.size();
    while (start < end && u_hasBinaryProperty(static_cast<UChar32>(ucs4[start]), UCHAR_WHITE_SPACE)) ++start;
    while (end > start && u_hasBinaryProperty(static_cast<UChar32>(ucs4[end - 1]), UCHAR_WHITE_SPACE)) --end;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(ucs4.constData()) + start, end - start);
}

// toStdString yields UTF-8, and TagLib::String has to be told so: by default it takes bytes as
// Latin-1, which would turn one accented letter into two characters.
TagLib::String toTagLib(const QString& text) { return TagLib::String(text.toStdString(), TagLib::String::UTF8); }

// In the order of basicTagKeys.
std::array<const std::optional<QString>*, 5> values(const AudioAsset& asset) {
    // Pointers into the asset, which must outlive the array. The optional behind each keeps an
    // absent field apart from an empty one.
    return {&asset.artist, &asset.albumTitle, &asset.grouping, &asset.genre, &asset.comment};
}

VessaError saveFailed(const std::string& path, int error = 0) {
    std::string text = "The tags could not be written: " + path;
    if (error) text += std::string(": ") + std::strerror(error);
    return VessaError::io(text);
}

bool saveFile(TagFileHandle& handle) {
    if (handle.type != TagFileType::mpeg) return handle.file->save();
    // Keep the tags the file has (no ID3v1 duplicated in) and the ID3v2 version it uses.
    auto* mpeg = static_cast<TagLib::MPEG::File*>(handle.file.get());
    // 2.4 unless the file already has a 2.3 tag, so a file with a 2.2 tag is saved as 2.4.
    auto version = TagLib::ID3v2::v4;
    if (mpeg->hasID3v2Tag() && mpeg->ID3v2Tag()->header()->majorVersion() == 3) version = TagLib::ID3v2::v3;
    return mpeg->save(TagLib::MPEG::File::AllTags, TagLib::File::StripNone, version, TagLib::File::DoNotDuplicate);
}

} // namespace

Result<void> writeBasicTagsInto(const AudioAsset& asset, SafeFileReplace& tx) {
    const std::string& temp = tx.tempPath();
    // Outlives the block because the check below skips the keys this file type could not take. The
    // end of the block destroys the writing handle before the copy is opened again.
    TagLib::PropertyMap unsupported;
    {
        auto handle = TagFileSniffer::open(temp, false, false, tx.ops());
        if (!handle) return std::unexpected(handle.error());
        // setProperties takes the complete set of tags, so the edit starts from what the file
        // holds; a map of the five keys alone would drop the others.
        TagLib::PropertyMap properties = handle->file->properties();
        auto vals = values(asset);
        for (size_t i = 0; i < vals.size(); ++i) {
            if (*vals[i])
                properties.replace(basicTagKeys[i], TagLib::StringList(toTagLib(**vals[i])));
            else
                properties.erase(basicTagKeys[i]);
        }
        unsupported = handle->file->setProperties(properties);
        if (!saveFile(*handle)) return std::unexpected(saveFailed(tx.targetPath(), TagFileSniffer::streamError(*handle)));
        // A true result from the save is not enough: an error the stream recorded also fails the
        // write.
        if (int error = TagFileSniffer::streamError(*handle)) return std::unexpected(saveFailed(tx.targetPath(), error));
    }
    // Check the copy before it may replace the original: it must parse, and hold what was set.
    auto check = TagFileSniffer::open(temp, true);
    if (!check) return std::unexpected(saveFailed(tx.targetPath()));
    TagLib::PropertyMap written = check->file->properties();
    auto vals = values(asset);
    for (size_t i = 0; i < vals.size(); ++i) {
        if (unsupported.contains(basicTagKeys[i])) continue;
        bool has = written.contains(basicTagKeys[i]) && !written[basicTagKeys[i]].isEmpty();
        // An empty string counts as not wanted, so the copy must then hold no value for that key.
        bool wanted = *vals[i] && !(*vals[i])->isEmpty();
        // front() is reached only when a value is wanted and has equals wanted, so the list is not
        // empty there.
        if (has != wanted || (wanted && written[basicTagKeys[i]].front() != toTagLib(**vals[i])))
            return std::unexpected(saveFailed(tx.targetPath()));
    }
    return {};
}

Result<void> writeBasicTags(const AudioAsset& asset, const std::filesystem::path& path, UserFileIO& ops) {
    // A file no tag class accepts is refused before anything is copied.
    if (auto type = TagFileSniffer::sniff(path); !type) return std::unexpected(type.error());
    // From here each failure returns before commit, and the original stays as it is.
    auto tx = SafeFileReplace::begin(path, "tags", ops);
    if (!tx) return std::unexpected(tx.error());
    if (auto r = tx->fillWithCopy(); !r) return r;
    if (auto r = writeBasicTagsInto(asset, *tx); !r) return r;
    return tx->commit();
}

std::optional<QString> ucsDescription(const AudioAsset& asset) {
    auto trimmed = [](const std::optional<QString>& v) { return v ? trimWhiteSpace(*v) : QString(); };
    // A CatID of nothing but white space counts as missing, because it is trimmed before the test.
    QString catID = trimmed(asset.ucsCatID);
    if (catID.isEmpty()) return std::nullopt;
    QStringList parts{catID};
    // With CatID "AB", FxName "Rain" and SourceID "X1" set and the rest absent or blank, the
    // result is "AB Rain X1": no gap marks a missing field.
    for (const auto* field : {&asset.ucsUserCategory, &asset.ucsVendorCategory, &asset.ucsFxName,
                              &asset.ucsCreatorID, &asset.ucsSourceID, &asset.ucsUserData}) {
        QString text = trimmed(*field);
        if (!text.isEmpty()) parts << text;
    }
    return parts.join(QLatin1Char(' '));
}

namespace {

Result<BEXTContent> bextContent(const AudioAsset& asset) {
    auto description = ucsDescription(asset);
    if (!description)
        return std::unexpected(VessaError(VessaError::Kind::noUCSData, "This file has no UCS data to write."));
    // CreatorID and SourceID go out twice: trimmed inside the description, and here untrimmed in
    // fields of their own, where an absent one becomes an empty string.
    return BEXTContent{description->toStdString(), asset.ucsCreatorID.value_or(QString()).toStdString(),
                       asset.ucsSourceID.value_or(QString()).toStdString()};
}

} // namespace

Result<void> writeUCSToBEXT(const AudioAsset& asset, const std::filesystem::path& path, UserFileIO& ops) {
    // The content is built before the extension is looked at, so an asset without a CatID reports
    // noUCSData whatever the file is.
    auto content = bextContent(asset);
    if (!content) return std::unexpected(content.error());
    if (!BEXTFileCodec::hasSupportedExtension(path)) return std::unexpected(BEXTFileCodec::notWAVError());
    return BEXTFileCodec::write(*content, path, ops);
}

Result<void> writeUCSToBEXTInto(const AudioAsset& asset, SafeFileReplace& tx) {
    auto content = bextContent(asset);
    if (!content) return std::unexpected(content.error());
    // The extension comes from the target, because the temporary file's own name ends in "-tmp".
    if (!BEXTFileCodec::hasSupportedExtension(tx.targetPath())) return std::unexpected(BEXTFileCodec::notWAVError());
    return BEXTFileCodec::writeInto(*content, tx);
}

std::optional<UCSParsedResult> readUCSFromBEXT(const std::filesystem::path& path) noexcept {
    auto reading = readBEXT(path);
    if (!reading) return std::nullopt;
    return std::move(reading->ucs);
}

std::optional<BEXTReading> readBEXT(const std::filesystem::path& path) noexcept {
    // The function is noexcept, so an exception leaving it would end the program; the handler
    // turns it into none.
    try {
        if (!BEXTFileCodec::hasSupportedExtension(path)) return std::nullopt;
        auto content = BEXTFileCodec::read(path);
        // The first test is a failed read, the second a readable file without a bext chunk;
        // callers see the same none for both.
        if (!content || !*content) return std::nullopt;
        BEXTReading reading;
        const QString description = QString::fromStdString((*content)->description);
        if (!description.isEmpty()) reading.description = description;
        // The parse may give none while the description is still returned, so a reading without
        // UCS fields is a valid result.
        reading.ucs = UCSManager::shared().parseBEXTDescription(description, QString::fromStdString((*content)->originator),
                                                                QString::fromStdString((*content)->originatorReference));
        return reading;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace vessa::MetadataFileWriter
