/*
 * Checks that the tag and bext writers change only what they are asked to change, and that a
 * refused or failed write leaves the file byte for byte as it was. The write tests build a small
 * file in a ScratchDir, record its samples, packet hash or bytes as a baseline, call the writer,
 * then open the path afresh and compare, so the baseline has to be taken before the write. Cover
 * art and title are planted and the art read back with TagLib directly, which keeps the writer
 * from vouching for itself. The remaining tests cover the UCS description rules, content sniffing
 * and reading UCS data back from bext.
 */
#include "MetadataTestSupport.h"

#include "Services/Metadata/BEXTFileCodec.h"
#include "Services/Metadata/MetadataFileWriter.h"
#include "Services/Metadata/TagFileSniffer.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>

using namespace vessa;
using namespace vessa::test;
namespace writer = vessa::MetadataFileWriter;

namespace {

// The length 30 is the 29 bytes spelled out (8 of signature, 18 of text, 3 at the end) plus the
// literal's terminating null. A larger number would read past the literal. The value is not empty,
// so it can never equal the empty vector that pictureOf returns for a missing picture.
const TagLib::ByteVector kPicture("\x89PNG\r\n\x1a\n-vessa-test-cover-\x01\x02\x03", 30);
const char* kTitle = "Original Title";

// Title and cover art, set with TagLib directly as another tagging program would.
void addTitleAndPicture(const std::filesystem::path& path, const std::string& kind) {
    using namespace TagLib;
    // Both lambdas return a raw pointer on purpose: addFrame and addPicture take ownership, and
    // the TagLib tag or file deletes the object. Each call must therefore make a new one, and the
    // caller must not delete it.
    auto apic = [] {
        auto* frame = new ID3v2::AttachedPictureFrame;
        frame->setMimeType("image/png");
        frame->setType(ID3v2::AttachedPictureFrame::FrontCover);
        frame->setPicture(kPicture);
        return frame;
    };
    auto flacPicture = [] {
        auto* picture = new FLAC::Picture;
        picture->setMimeType("image/png");
        picture->setType(FLAC::Picture::FrontCover);
        picture->setData(kPicture);
        return picture;
    };
    // Stays false for a kind that no branch handles, so a format added to a test but not here
    // fails at the assertion below.
    bool saved = false;
    if (kind == "wav") {
        RIFF::WAV::File f(path.c_str());
        f.ID3v2Tag()->setTitle(kTitle);
        f.ID3v2Tag()->addFrame(apic());
        saved = f.save();
    } else if (kind == "aiff") {
        RIFF::AIFF::File f(path.c_str());
        f.tag()->setTitle(kTitle);
        f.tag()->addFrame(apic());
        saved = f.save();
    } else if (kind == "mp3") {
        MPEG::File f(path.c_str());
        // Passing true creates the ID3v2 tag if the MP3 has none; without it the call could return
        // null.
        f.ID3v2Tag(true)->setTitle(kTitle);
        f.ID3v2Tag(true)->addFrame(apic());
        // Saves the ID3v2 tag alone as version 2.4. StripNone keeps tags of other types in the
        // file, and DoNotDuplicate stops TagLib from copying values between ID3v1 and ID3v2, so
        // the fixture holds just what was set here.
        saved = f.save(MPEG::File::ID3v2, File::StripNone, ID3v2::v4, File::DoNotDuplicate);
    } else if (kind == "flac") {
        FLAC::File f(path.c_str());
        f.xiphComment(true)->setTitle(kTitle);
        // FLAC keeps pictures in metadata blocks of the file, while the Ogg branch below stores
        // them inside the Vorbis comment. That is why one calls addPicture on the file and the
        // other on the tag.
        f.addPicture(flacPicture());
        saved = f.save();
    } else if (kind == "ogg") {
        Ogg::Vorbis::File f(path.c_str());
        f.tag()->setTitle(kTitle);
        f.tag()->addPicture(flacPicture());
        saved = f.save();
    } else if (kind == "m4a") {
        MP4::File f(path.c_str());
        f.tag()->setTitle(kTitle);
        MP4::CoverArtList covers;
        covers.append(MP4::CoverArt(MP4::CoverArt::PNG, kPicture));
        f.tag()->setItem("covr", covers);
        saved = f.save();
    }
    // A fatal assertion in a helper leaves only the helper. The calling test is marked as failed
    // but carries on with its next line.
    ASSERT_TRUE(saved) << kind;
}

// Opens the file anew, so it sees what is on disk and not a cached tag. Gives the first picture's
// bytes, or an empty vector if there is none. Any kind not named in a branch is read as MP4.
TagLib::ByteVector pictureOf(const std::filesystem::path& path, const std::string& kind) {
    using namespace TagLib;
    auto fromID3 = [](ID3v2::Tag* tag) {
        if (!tag) return ByteVector();
        auto frames = tag->frameListMap()["APIC"];
        return frames.isEmpty() ? ByteVector() : static_cast<ID3v2::AttachedPictureFrame*>(frames.front())->picture();
    };
    // The temporary File lives until the end of the full expression, so the tag pointer is valid
    // while fromID3 runs. The picture is returned by value and outlives the file; storing the
    // pointer in a variable first would leave it dangling.
    if (kind == "wav") return fromID3(RIFF::WAV::File(path.c_str()).ID3v2Tag());
    if (kind == "aiff") return fromID3(RIFF::AIFF::File(path.c_str()).tag());
    if (kind == "mp3") return fromID3(MPEG::File(path.c_str()).ID3v2Tag());
    if (kind == "flac") {
        FLAC::File f(path.c_str());
        return f.pictureList().isEmpty() ? ByteVector() : f.pictureList().front()->data();
    }
    if (kind == "ogg") {
        Ogg::Vorbis::File f(path.c_str());
        return f.tag()->pictureList().isEmpty() ? ByteVector() : f.tag()->pictureList().front()->data();
    }
    MP4::File f(path.c_str());
    auto covers = f.tag()->item("covr").toCoverArtList();
    return covers.isEmpty() ? ByteVector() : covers.front().data();
}

// Returns the path even when the file could not be made: the check is non-fatal, so the reason is
// reported here and later assertions may fail as a consequence.
std::filesystem::path makeFixture(const ScratchDir& dir, const std::string& kind) {
    auto path = dir / ("fixture." + kind);
    std::string error;
    if (kind == "wav") error = writeSndfile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    else if (kind == "aiff") error = writeSndfile(path, SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
    else if (kind == "flac") error = writeSndfile(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    else if (kind == "ogg") error = writeSndfile(path, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    else if (kind == "mp3") error = writeSndfile(path, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
    else if (kind == "m4a") {
        // AAC in M4A comes from ffmpeg, as libsndfile does not write it. The input is one second
        // of a generated 440 Hz tone, so no sample file is needed, and 2>&1 brings ffmpeg's error
        // text into the failure message.
        auto [out, status] = run("ffmpeg -nostdin -loglevel error -f lavfi -i sine=frequency=440:duration=1 -c:a aac -b:a 64k " +
                                 shellQuote(path.string()) + " 2>&1");
        if (status != 0) error = "ffmpeg failed: " + out;
    }
    EXPECT_EQ(error, "") << kind;
    return path;
}

// Keeps only the first value of each property, as UTF-8. A file that cannot be opened gives an
// empty map, the same as a file without tags, so a test for a missing key should also expect some
// other key to be present.
std::map<std::string, std::string> tagsOf(const std::filesystem::path& path) {
    std::map<std::string, std::string> out;
    auto handle = TagFileSniffer::open(path, true);
    if (!handle) return out;
    auto properties = handle->file->properties();
    for (const auto& [key, values] : properties)
        if (!values.isEmpty()) out[key.to8Bit(true)] = values.front().to8Bit(true);
    return out;
}

// Two values are traps. The title differs from kTitle, so a writer that touched TITLE would be
// caught, and the comment has spaces at both ends, so one that trimmed it would be too.
AudioAsset fullTags() {
    AudioAsset asset;
    asset.artist = QString::fromUtf8("Ärtist ✓");
    asset.albumTitle = QStringLiteral("Album");
    asset.grouping = QStringLiteral("Group 7");
    asset.genre = QStringLiteral("Foley");
    asset.comment = QStringLiteral("  a comment kept as it is ");
    asset.title = QStringLiteral("never written");
    return asset;
}

using Field = std::optional<QString>;
// An asset with the seven UCS fields in the order CatID, FxName, CreatorID, SourceID, UserCategory,
// VendorCategory, UserData.
AudioAsset ucsAsset(Field catID, Field fxName, Field creatorID = {}, Field sourceID = {}, Field userCategory = {},
                    Field vendorCategory = {}, Field userData = {}) {
    AudioAsset asset;
    asset.ucsCatID = catID;
    asset.ucsFxName = fxName;
    asset.ucsCreatorID = creatorID;
    asset.ucsSourceID = sourceID;
    asset.ucsUserCategory = userCategory;
    asset.ucsVendorCategory = vendorCategory;
    asset.ucsUserData = userData;
    return asset;
}

} // namespace

TEST(MetadataWriter, WritesAndClearsTheFiveTagsInEveryFormat) {
    for (std::string kind : {"wav", "aiff", "flac", "ogg", "mp3", "m4a"}) {
        SCOPED_TRACE(kind);
        ScratchDir dir;
        auto path = makeFixture(dir, kind);
        addTitleAndPicture(path, kind);
        // Taken after the title and picture are added and before the first write, so it is the
        // baseline for both writes below.
        auto audio = audioPacketsHash(path);
        // Two empty hashes would compare equal and make the audio checks meaningless.
        ASSERT_FALSE(audio.empty());

        ASSERT_TRUE(writer::writeBasicTags(fullTags(), path));
        auto tags = tagsOf(path);
        EXPECT_EQ(tags["ARTIST"], "Ärtist ✓");
        EXPECT_EQ(tags["ALBUM"], "Album");
        EXPECT_EQ(tags["GROUPING"], "Group 7");
        EXPECT_EQ(tags["GENRE"], "Foley");
        EXPECT_EQ(tags["COMMENT"], "  a comment kept as it is ");
        EXPECT_EQ(tags["TITLE"], kTitle);
        EXPECT_EQ(pictureOf(path, kind), kPicture);
        EXPECT_EQ(audioPacketsHash(path), audio);

        // Only the genre is set. The write replaces the whole set of five rather than merging, so
        // the four unset fields must remove the tags written above, while title and picture, which
        // are not among the five, stay.
        AudioAsset onlyGenre;
        onlyGenre.genre = QStringLiteral("Ambience");
        ASSERT_TRUE(writer::writeBasicTags(onlyGenre, path));
        tags = tagsOf(path);
        // Asks with contains because operator[] on the map would insert the missing key. A tag
        // left behind with an empty string as its value would still be in the map and fail here.
        for (const char* key : {"ARTIST", "ALBUM", "GROUPING", "COMMENT"}) EXPECT_FALSE(tags.contains(key)) << key;
        EXPECT_EQ(tags["GENRE"], "Ambience");
        EXPECT_EQ(tags["TITLE"], kTitle);
        EXPECT_EQ(pictureOf(path, kind), kPicture);
        EXPECT_EQ(audioPacketsHash(path), audio);
        EXPECT_TRUE(dir.tempFiles().empty());
    }
}

TEST(MetadataWriter, BextAndTagsSurviveEachOther) {
    ScratchDir dir;
    auto path = makeFixture(dir, "wav");
    auto samples = sndfileSamples(path);
    AudioAsset ucs = ucsAsset(QStringLiteral("DOORWood"), QStringLiteral("Creak Slow"), QStringLiteral("KL"),
                              QStringLiteral("LIB01"));
    ASSERT_TRUE(writer::writeUCSToBEXT(ucs, path));
    ASSERT_TRUE(writer::writeBasicTags(fullTags(), path));
    // The description joins the filled fields with single spaces: DOORWood, Creak Slow, KL, LIB01.
    // CreatorID and SourceID are also stored on their own, as originator and originator reference.
    BEXTContent expected{"DOORWood Creak Slow KL LIB01", "KL", "LIB01"};
    // The first star unwraps the result of the read, the second the optional inside it, which is
    // empty for a file without bext.
    EXPECT_EQ(**BEXTFileCodec::read(path), expected);
    EXPECT_EQ(tagsOf(path)["ARTIST"], "Ärtist ✓");

    // A second bext write must replace the old description, not add to it, and must keep the tags
    // written in between.
    ucs.ucsFxName = QStringLiteral("Slam");
    ASSERT_TRUE(writer::writeUCSToBEXT(ucs, path));
    EXPECT_EQ((*BEXTFileCodec::read(path))->description, "DOORWood Slam KL LIB01");
    EXPECT_EQ(tagsOf(path)["ALBUM"], "Album");
    EXPECT_EQ(sndfileSamples(path), samples);

    // Both in one replacement: the file is copied once.
    auto tx = SafeFileReplace::begin(path, "meta");
    // Both Into calls work on this one transaction. The path is read again only after commit,
    // which puts the finished copy in its place.
    ASSERT_TRUE(tx);
    ucs.ucsFxName = QStringLiteral("Knock");
    ASSERT_TRUE(writer::writeUCSToBEXTInto(ucs, *tx));
    AudioAsset other;
    other.artist = QStringLiteral("Together");
    ASSERT_TRUE(writer::writeBasicTagsInto(other, *tx));
    ASSERT_TRUE(tx->commit());
    EXPECT_EQ((*BEXTFileCodec::read(path))->description, "DOORWood Knock KL LIB01");
    EXPECT_EQ(tagsOf(path)["ARTIST"], "Together");
    EXPECT_EQ(sndfileSamples(path), samples);
    EXPECT_TRUE(dir.tempFiles().empty());
}

TEST(MetadataWriter, AWavFullOfFrameSyncBytesStaysAWav) {
    ScratchDir dir;
    auto path = dir / "ff.wav";
    // A run of 0xFF matches the set bits that open an MPEG frame, so a reader that hunts for frame
    // sync could take these samples for MP3. The RIFF header has to decide.
    writeFile(path, riff(fmtChunk() + chunk("data", std::string(20000, '\xFF'))));
    auto samples = sndfileSamples(path);
    ASSERT_EQ(*TagFileSniffer::sniff(path), TagFileType::wav);
    ASSERT_TRUE(writer::writeBasicTags(fullTags(), path));
    auto bytes = readFile(path);
    // Bytes 0 to 3 and 8 to 11 are the two RIFF identifiers. The four between them hold the size,
    // which changes as tags are added, so they are not compared.
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(8, 4), "WAVE");
    EXPECT_EQ(sndfileSamples(path), samples);
    EXPECT_EQ(tagsOf(path)["GENRE"], "Foley");
}

TEST(MetadataWriter, UcsDescription) {
    // An expected value of nullopt means no description at all, which is the rule whenever CatID
    // is absent or blank, whatever else is filled. The output order is not the argument order of
    // ucsAsset: the user and vendor categories come fifth and sixth as arguments but directly
    // after CatID in the text. A blank field is dropped together with its separator, so "  "
    // between filled fields leaves no double space. Trimming has to know Unicode white space such
    // as U+3000 and U+2003.
    struct Case {
        const char* name;
        AudioAsset asset;
        Field expected;
    };
    auto s = [](const char* t) { return Field(QString::fromUtf8(t)); };
    std::vector<Case> cases = {
        {"CatID of spaces", ucsAsset(s("   "), s("Creak"), s("KL")), std::nullopt},
        {"CatID of Unicode white space", ucsAsset(s("\u3000\u00A0\n"), s("Creak")), std::nullopt},
        {"no CatID", ucsAsset({}, s("Creak")), std::nullopt},
        {"CatID, FxName, CreatorID", ucsAsset(s("DOORWood"), s("Creak"), s("KL")), s("DOORWood Creak KL")},
        {"blank field between filled ones",
         ucsAsset(s("DOORWood"), s("Creak"), s("KL"), s("SRC"), s("  "), s("VEND"), s("data")),
         s("DOORWood VEND Creak KL SRC data")},
        {"all seven in order, trimmed",
         ucsAsset(s(" AMBForst "), s(" Birds\u2003"), s("KL\n"), s("\tSRC"), s("User"), s("Vendor"), s("ud")),
         s("AMBForst User Vendor Birds KL SRC ud")},
    };
    for (const auto& c : cases) EXPECT_EQ(writer::ucsDescription(c.asset), c.expected) << c.name;
}

TEST(MetadataWriter, UcsToBextRefusals) {
    ScratchDir dir;
    AudioAsset ucs = ucsAsset(QStringLiteral("DOORWood"), {});
    // The AIFF does not exist: notWAV proves the file is never opened.
    auto aiff = writer::writeUCSToBEXT(ucs, dir / "missing.aiff");
    ASSERT_FALSE(aiff);
    EXPECT_EQ(aiff.error().kind(), VessaError::Kind::notWAV);
    // With a blank CatID and a path that does not exist, the error is still noUCSData, so the data
    // is checked before the file is opened.
    ucs.ucsCatID = QStringLiteral("  ");
    auto none = writer::writeUCSToBEXT(ucs, dir / "missing.wav");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind(), VessaError::Kind::noUCSData);
    // Compares the full sentence, so rewording the message means changing this test too.
    EXPECT_EQ(none.error().description(), "This file has no UCS data to write.");
}

TEST(MetadataWriter, UnreadableContentIsRefusedAndLeftAlone) {
    ScratchDir dir;
    // The .mp3 name promises audio, but the content decides.
    auto text = dir / "notes.mp3";
    writeFile(text, "This is a text file, not audio.\n");
    auto flac = makeFixture(dir, "flac");
    std::string whole = readFile(flac);
    auto cut = dir / "cut.flac";
    // 4 bytes of marker and 4 of block header leave 22 of the block's 34 bytes. The file thus
    // starts like a real FLAC and is only found wanting when it is parsed.
    writeFile(cut, whole.substr(0, 30)); // inside the STREAMINFO block
    for (const auto& path : {text, cut}) {
        std::string before = readFile(path);
        auto result = writer::writeBasicTags(fullTags(), path);
        ASSERT_FALSE(result) << path;
        EXPECT_EQ(result.error().kind(), VessaError::Kind::unsupportedFormat) << result.error().description();
        EXPECT_EQ(readFile(path), before);
    }
    EXPECT_TRUE(dir.tempFiles().empty());
}

TEST(MetadataWriter, FailuresDuringTheTagWriteLeaveTheFileAsItWas) {
    using Step = FailingOps::Step;
    struct Case {
        const char* name;
        Step step;
        int error;
    };
    for (const auto& c : {Case{"disk full while tagging", Step::write, ENOSPC}, Case{"copy", Step::copyRange, EIO},
                          Case{"fsync", Step::fsync, EIO}, Case{"rename", Step::rename, EBUSY},
                          Case{"read-only file", Step::access, EACCES}}) {
        ScratchDir dir;
        auto path = makeFixture(dir, "flac");
        std::string before = readFile(path);
        // Makes the one chosen step fail with the given errno. The file is the same for every
        // case, so the step is the only difference.
        FailingOps ops(c.step, 1, c.error);
        auto result = writer::writeBasicTags(fullTags(), path, ops);
        ASSERT_FALSE(result) << c.name;
        // The system's own text for the errno must appear in the message, so that a full disk and
        // a missing permission can be told apart.
        EXPECT_NE(result.error().description().find(std::strerror(c.error)), std::string::npos)
            << c.name << ": " << result.error().description();
        EXPECT_EQ(readFile(path), before) << c.name;
        EXPECT_TRUE(dir.tempFiles().empty()) << c.name;
    }
}

TEST(MetadataWriter, SnifferPicksTheClassFromTheContent) {
    // The explicit length is needed because the eleventh byte is zero: without it the string would
    // end after 10 bytes.
    const std::string asf("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
    const std::string frame("\xFF\xFB\x90\x64", 4); // MPEG-1 layer III, 128 kb/s, 44.1 kHz
    const std::string pad(64, '\0');
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<TagFileType> type;
    };
    // Literals with zero bytes carry a length of 12 for the same reason, and are split after \x20
    // because the A or f that follows is a hex digit and would be drawn into the escape. The
    // oversized ID3 case keeps six header bytes and sets the four size bytes to 0x7F; at seven
    // bits each that claims 268,435,455 bytes in a file of 14. In the bad MPEG header the upper
    // half of 0xF0 is bitrate index 15, which the format forbids.
    std::vector<Case> cases = {
        {"WAV", riff(fmtChunk()), TagFileType::wav},
        {"AIFF", std::string("FORM\0\0\0\x20" "AIFF", 12) + pad, TagFileType::aiff},
        {"AIFC", std::string("FORM\0\0\0\x20" "AIFC", 12) + pad, TagFileType::aiff},
        {"FLAC", "fLaC" + pad, TagFileType::flac},
        {"MP4", std::string("\0\0\0\x20" "ftypM4A ", 12) + pad, TagFileType::mp4},
        {"APE", "MAC " + pad, TagFileType::ape},
        {"WavPack", "wvpk" + pad, TagFileType::wavPack},
        {"TrueAudio", "TTA1" + pad, TagFileType::trueAudio},
        {"Musepack 8", "MPCK" + pad, TagFileType::mpc},
        {"Musepack 7", "MP+\x07" + pad, TagFileType::mpc},
        {"ASF", asf + pad, TagFileType::asf},
        {"MPEG frame", frame + pad, TagFileType::mpeg},
        {"ID3 then FLAC", id3Tag(20) + "fLaC" + pad, TagFileType::flac},
        {"ID3 then MPEG", id3Tag(20) + frame + pad, TagFileType::mpeg},
        {"ID3 then ID3 then MPEG", id3Tag(5) + id3Tag(7) + frame + pad, TagFileType::mpeg},
        {"ID3 size past the end", id3Tag(5).substr(0, 6) + "\x7F\x7F\x7F\x7F" + frame, std::nullopt},
        {"Ogg page of nothing known", "OggS" + pad, std::nullopt},
        {"bad MPEG bitrate", "\xFF\xFB\xF0\x64" + pad, std::nullopt},
        {"text", "just some text, nothing else here", std::nullopt},
        {"empty", "", std::nullopt},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        // Every case is stored under the same .mp3 name, so the extension cannot help or mislead
        // the result.
        auto path = dir / "sniffed.mp3";
        writeFile(path, c.bytes);
        auto type = TagFileSniffer::sniff(path);
        if (c.type) {
            ASSERT_TRUE(type) << c.name << ": " << type.error().description();
            EXPECT_EQ(*type, *c.type) << c.name;
        } else {
            ASSERT_FALSE(type) << c.name;
            EXPECT_EQ(type.error().kind(), VessaError::Kind::unsupportedFormat) << c.name;
        }
    }
    // Something that is not a regular file gets its own error kind, not the one for unknown
    // content.
    auto fifo = makeNonFiles(dir).front().path;
    EXPECT_EQ(TagFileSniffer::sniff(fifo).error().kind(), VessaError::Kind::notRegularFile);
}

TEST(MetadataWriter, ReadsUcsFromBext) {
    ScratchDir dir;
    auto wav = dir / "door.wav";
    writeFile(wav, riff(fmtChunk() + chunk("data", "abcd")));
    AudioAsset asset = ucsAsset(QStringLiteral("DOORWood"), QStringLiteral("Creak Slow"), QStringLiteral("KL"),
                                QStringLiteral("LIB01"));
    ASSERT_TRUE(writer::writeUCSToBEXT(asset, wav));
    auto parsed = writer::readUCSFromBEXT(wav);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->catID, QStringLiteral("DOORWood"));
    EXPECT_EQ(parsed->creatorID, QStringLiteral("KL"));
    EXPECT_EQ(parsed->sourceID, QStringLiteral("LIB01"));

    auto mp3 = makeFixture(dir, "mp3");
    auto plain = dir / "plain.wav";
    writeFile(plain, riff(fmtChunk() + chunk("data", "abcd")));
    auto damaged = dir / "damaged.wav";
    // A RIFF header is 12 bytes long, so 11 cut it off inside the WAVE identifier.
    writeFile(damaged, readFile(wav).substr(0, 11));
    auto renamed = dir / "door.mp3";
    // The same bytes as door.wav, bext included. Only the extension differs, so the refusal below
    // rests on the name alone.
    std::filesystem::copy_file(wav, renamed);
    for (const auto& path : {mp3, plain, damaged, renamed, dir / "missing.wav"})
        EXPECT_FALSE(writer::readUCSFromBEXT(path)) << path;
}
