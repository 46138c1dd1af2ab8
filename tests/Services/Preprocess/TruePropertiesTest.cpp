// The fast load against files made by other tools whose true values are known: properties come
// from the stream where a container header disagrees with it, lossy encodings have no bit
// depth, each container has one format name whichever reader ran, and the tag mappings of the
// metadata engine (ID3v1 behind ID3v2, Vorbis DESCRIPTION, the bext Description) reach the fields.
#include "AudioFixtures.h"

#include "Services/Metadata/BEXTFileCodec.h"
#include "Services/Preprocess/AudioLoader.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <functional>
#include <optional>

using namespace vessa;
using namespace vessa::test;

namespace {

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

bool hasFfmpeg() { return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty(); }

#define REQUIRE_FFMPEG()                                                                             \
    do {                                                                                             \
        if (!hasFfmpeg())                                                                            \
            GTEST_SKIP() << "ffmpeg is not installed (scripts/setup-deps installs it): these fixtures " \
                            "are made with it at test time";                                         \
    } while (false)

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool append(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::Append) && f.write(bytes) == bytes.size();
}

// TagLib looks for the last page backwards in 1024-byte blocks counted from the file's end + 4
// and misses a capture pattern that straddles two blocks; about one file in 340 ends that way.
// Zero bytes after the last page move this file's last "OggS" onto such a seam, as if its pages
// had come out that size.
bool putLastPageOnASeam(const QString& path) {
    const QByteArray bytes = bytesOf(path);
    const qsizetype last = bytes.lastIndexOf("OggS");
    if (last < 0) return false;
    // A seam at last + 2 once the length is last - 2 + 1024·k.
    const qsizetype padding = ((last - 2 - bytes.size()) % 1024 + 1024) % 1024;
    return append(path, QByteArray(padding, '\0'));
}

// ID3v1 holds the genre, the ID3v2 tag in front does not: what old taggers leave behind.
// True once the file's property map (its ID3v2 tag) has lost the genre.
bool dropGenreFromID3v2(const QString& path) {
    {
        TagLib::MPEG::File f(QFile::encodeName(path).constData());
        if (!f.isValid() || !f.hasID3v1Tag() || !f.hasID3v2Tag()) return false;
        f.ID3v2Tag()->setGenre(TagLib::String());
        // Without duplication, or TagLib copies the ID3v1 genre straight back into the ID3v2 tag.
        if (!f.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v4, TagLib::File::DoNotDuplicate))
            return false;
    }
    TagLib::MPEG::File f(QFile::encodeName(path).constData());
    return f.hasID3v1Tag() && !f.properties().contains("GENRE");
}

int taglibVorbisMilliseconds(const QString& path) {
    TagLib::Ogg::Vorbis::File f(QFile::encodeName(path).constData());
    return f.isValid() && f.audioProperties() ? f.audioProperties()->lengthInMilliseconds() : -1;
}

struct Fixture {
    const char* file;
    const char* source;  // lavfi
    QStringList args;
    std::function<bool(const QString&)> after;  // run on the made file; false fails the case
    // What the file is.
    const char* format;
    int channels;
    double duration;
    double tolerance;
    std::optional<int> bitDepth;
    std::optional<QString> genre = std::nullopt;
    std::optional<QString> comment = std::nullopt;
};

} // namespace

TEST(TrueProperties, FilesMadeByOtherToolsReadAsTheyAre) {
    REQUIRE_FFMPEG();
    const char* sine1 = "sine=frequency=440:duration=1:sample_rate=44100";
    const Fixture fixtures[] = {
        // AAC's sample entry says 2 channels whatever the stream holds; TagLib's length also
        // counts the encoder's priming (1.023 s).
        {"mono.m4a", sine1, {"-ac", "1", "-c:a", "aac"}, {}, "MP4", 1, 1.0, 0.002, std::nullopt},
        {"stereo.m4a", sine1, {"-ac", "2", "-c:a", "aac"}, {}, "MP4", 2, 1.0, 0.002, std::nullopt},
        {"alac.m4a", sine1, {"-ac", "1", "-c:a", "alac", "-sample_fmt", "s16p"}, {}, "MP4", 1, 1.0, 0.002, 16},
        // Codecs in WAV: the fmt chunk's width is not a bit depth.
        {"vorbis.wav", sine1, {"-ac", "1", "-c:a", "libvorbis"}, {}, "WAVE", 1, 1.0, 0.01, std::nullopt},
        {"adpcm.wav", sine1, {"-ac", "1", "-c:a", "adpcm_ima_wav"}, {}, "WAVE", 1, 1.0, 0.02, std::nullopt},  // whole blocks
        {"six.wav", "sine=frequency=440:duration=1:sample_rate=48000", {"-ac", "6", "-c:a", "pcm_s24le"}, {},
         "WAVE", 6, 1.0, 1e-9, 24},
        // RF64 has no tag reader; the fallback reader names the container as the tag reader would.
        {"rf64.wav", "sine=frequency=440:duration=1:sample_rate=48000", {"-ac", "2", "-c:a", "pcm_s24le", "-rf64", "always"},
         {}, "WAVE", 2, 1.0, 1e-9, 24},
        // The Ogg lengths from the stream's last granule position.
        {"seam.ogg", "sine=frequency=440:duration=1.451:sample_rate=44100", {"-c:a", "libvorbis"}, putLastPageOnASeam,
         "Ogg Vorbis", 1, 1.451, 0.001, std::nullopt},
        {"short.ogg", "sine=frequency=440:duration=0.086:sample_rate=44100", {"-c:a", "libvorbis"}, putLastPageOnASeam,
         "Ogg Vorbis", 1, 0.086, 0.001, std::nullopt},
        {"plain.ogg", "sine=frequency=440:duration=2.069:sample_rate=48000", {"-c:a", "libvorbis"}, {}, "Ogg Vorbis", 1,
         2.069, 0.001, std::nullopt},
        // Two streams in one file: no tag reader takes it, the stream reader names it all the same.
        {"twostreams.ogg", "sine=frequency=440:duration=1.451:sample_rate=44100",
         {"-f", "lavfi", "-i", "sine=frequency=660:duration=1.451:sample_rate=44100", "-map", "0", "-map", "1", "-c:a",
          "libvorbis"},
         {}, "Ogg Vorbis", 1, 1.451, 0.001, std::nullopt},
        {"flac.oga", "sine=frequency=440:duration=1.451:sample_rate=44100", {"-c:a", "flac"}, {}, "Ogg FLAC", 1, 1.451,
         0.001, 16},
        {"opus.opus", "sine=frequency=440:duration=1.451:sample_rate=48000", {"-c:a", "libopus"}, {}, "Ogg Opus", 1,
         1.451, 0.001, std::nullopt},
        // Tags.
        {"v1genre.mp3", sine1, {"-c:a", "libmp3lame", "-write_id3v1", "1", "-metadata", "title=Door", "-metadata", "genre=Rock"},
         dropGenreFromID3v2, "MP3", 1, 1.0, 0.06, std::nullopt, QStringLiteral("Rock")},
        {"description.ogg", sine1, {"-c:a", "libvorbis", "-metadata", "description=wind in the pines"}, {}, "Ogg Vorbis", 1,
         1.0, 0.001, std::nullopt, std::nullopt, QStringLiteral("wind in the pines")},
        {"link.flac", sine1, {"-c:a", "flac", "-metadata", "comment=http://freesound.org/s/1234/"}, {}, "FLAC", 1, 1.0,
         1e-9, 16, std::nullopt, QStringLiteral("http://freesound.org/s/1234/")},
        {"bext.wav", sine1, {"-c:a", "pcm_s16le", "-write_bext", "1", "-metadata", "description=Gravel footsteps, slow"},
         {}, "WAVE", 1, 1.0, 1e-9, 16, std::nullopt, QStringLiteral("Gravel footsteps, slow")},
        {"bextandinfo.wav", sine1,
         {"-c:a", "pcm_s16le", "-write_bext", "1", "-metadata", "description=From the bext", "-metadata", "comment=From INFO"},
         {}, "WAVE", 1, 1.0, 1e-9, 16, std::nullopt, QStringLiteral("From INFO")},
    };
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.file);
        const QString path = folder().filePath(QString::fromLatin1(f.file));
        ASSERT_TRUE(ffmpegMake(path, QString::fromLatin1(f.source), f.args));
        if (f.after) {
            ASSERT_TRUE(f.after(path));
        }
        const auto data = AudioLoader::loadFastMetadata(path);
        ASSERT_TRUE(data) << data.error().description();
        EXPECT_EQ(data->format, QString::fromLatin1(f.format));
        EXPECT_EQ(data->channels, f.channels);
        EXPECT_NEAR(data->duration, f.duration, f.tolerance);
        EXPECT_EQ(data->bitDepth, f.bitDepth);
        if (f.genre) {
            EXPECT_EQ(data->genre, f.genre);
        }
        EXPECT_EQ(data->comment, f.comment);
    }
}

TEST(TrueProperties, TheSeamFixturesShowTheTagReadersFault) {
    REQUIRE_FFMPEG();
    // The guard behind the two seam rows above: without it they would prove nothing.
    for (auto [name, seconds] : {std::pair{"seamguard.ogg", "1.451"}, std::pair{"shortguard.ogg", "0.086"}}) {
        SCOPED_TRACE(name);
        const QString path = folder().filePath(QString::fromLatin1(name));
        ASSERT_TRUE(ffmpegMake(path, QStringLiteral("sine=frequency=440:duration=%1:sample_rate=44100").arg(seconds),
                               {"-c:a", "libvorbis"}));
        const int before = taglibVorbisMilliseconds(path);
        ASSERT_TRUE(putLastPageOnASeam(path));
        EXPECT_EQ(before, int(QString::fromLatin1(seconds).toDouble() * 1000 + 0.5));
        EXPECT_LT(taglibVorbisMilliseconds(path), before);
    }
}

TEST(TrueProperties, ADamagedLastOggPageIsPassedOver) {
    REQUIRE_FFMPEG();
    // A last page with a broken checksum (a cut download) is passed over for the one before it.
    const QString path = folder().filePath("cut.ogg");
    ASSERT_TRUE(ffmpegMake(path, "sine=frequency=440:duration=3:sample_rate=44100", {"-c:a", "libvorbis"}));
    QByteArray bytes = bytesOf(path);
    const qsizetype last = bytes.lastIndexOf("OggS");
    ASSERT_GT(last, 0);
    const double previousGranule = [&] {
        const qsizetype before = bytes.lastIndexOf("OggS", last - 1);
        qint64 g = 0;
        for (int i = 7; i >= 0; --i) g = g << 8 | quint8(bytes[before + 6 + i]);
        return double(g) / 44100.0;
    }();
    bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 0x55);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    const auto data = AudioLoader::loadFastMetadata(path);
    ASSERT_TRUE(data) << data.error().description();
    EXPECT_DOUBLE_EQ(data->duration, previousGranule);
    EXPECT_LT(data->duration, 3.0);
}

TEST(TrueProperties, ThePreviewOfALossyFileKeepsItsChannels) {
    REQUIRE_FFMPEG();
    const QString path = folder().filePath("preview-mono.m4a");
    ASSERT_TRUE(ffmpegMake(path, "sine=frequency=440:duration=1:sample_rate=44100", {"-ac", "1", "-c:a", "aac"}));
    const auto raw = AudioLoader::loadRawBuffer(path);
    ASSERT_TRUE(raw) << raw.error().description();
    EXPECT_EQ(raw->pcmBuffer.channelCount(), 1);
    // A lossy source says no width: the clip export writes the preview's default.
    EXPECT_EQ(raw->bitDepth, 16);
    EXPECT_FALSE(raw->isFloat);
}
