// Damaged and cut files against the loader: header values no real file has make the file
// unreadable with a plain reason naming it; a cut file previews what it holds; real files at
// the edges of the bounds (long silence, tiny rates) still read.
#include "AudioFixtures.h"

#include "Services/Preprocess/AudioLoader.h"

#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <limits>

using namespace vessa;
using namespace vessa::test;

namespace {

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

bool hasFfmpeg() { return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty(); }

bool truncateTo(const QString& path, qint64 size) {
    QFile file(path);
    return file.resize(size);
}

// Gives the last whole page of an Ogg stream another granule position and renews its checksum
// (CRC-32, polynomial 0x04c11db7, not reflected, start 0, over the page with the field zeroed).
bool setLastOggGranule(QByteArray& bytes, qint64 granule) {
    qsizetype last = -1, length = 0;
    for (qsizetype at = 0; at + 27 <= bytes.size() && bytes.mid(at, 4) == "OggS";) {
        const int segments = uchar(bytes[at + 26]);
        if (at + 27 + segments > bytes.size()) break;
        qsizetype size = 27 + segments;
        for (int i = 0; i < segments; ++i) size += uchar(bytes[at + 27 + i]);
        if (at + size > bytes.size()) break;
        last = at;
        length = size;
        at += size;
    }
    if (last < 0) return false;
    for (int i = 0; i < 8; ++i) bytes[last + 6 + i] = char(quint64(granule) >> (8 * i));
    for (int i = 22; i < 26; ++i) bytes[last + i] = 0;
    quint32 crc = 0;
    for (qsizetype i = 0; i < length; ++i) {
        crc ^= quint32(uchar(bytes[last + i])) << 24;
        for (int b = 0; b < 8; ++b) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    for (int i = 0; i < 4; ++i) bytes[last + 22 + i] = char(crc >> (8 * i));
    return true;
}

} // namespace

TEST(DamagedAudio, BoundsOfRateChannelsAndLengthForTheFileSize) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* format;
        double rate;
        unsigned channels;
        double seconds;
        std::optional<int> bits;
        std::int64_t size;
        bool plausible;
    } cases[] = {
        {"WAVE", 48000, 2, 10, 16, 1'920'044, true},
        {"WAVE", 1, 1, 1, 8, 100, true},                  // 1 Hz is still a rate
        {"WAVE", 0, 1, 1, 16, 100, false},
        {"WAVE", 1'500'000, 1, 1, 16, 3'000'000, true},
        {"WAVE", 1'500'001, 1, 1, 16, 3'000'000, false},
        {"WAVE", 48000, 0, 1, 16, 100'000, false},
        {"WAVE", 48000, 64, 0.1, 16, 614'444, true},
        {"WAVE", 48000, 65, 0.1, 16, 624'044, false},
        {"WAVE", 48000, 2, 3600, 16, 8'000, false},       // a header claiming an hour in 8 KB
        {"WAVE", 48000, 2, 10, 16, 384'044, false},       // PCM: 10 s need 1.9 MB
        {"WAVE", 8000, 1, 10, 4, 40'000, true},           // 4-bit ADPCM packs four to one
        {"WAVE", 44100, 2, inf, 16, 8'000, false},
        {"WAVE", 44100, 2, std::nan(""), 16, 8'000, false},
        {"WAVE", 44100, 2, 0, 16, 44, false},             // headers only
        {"FLAC", 1'048'575, 8, 65536, 32, 40'000, false}, // the all-ones STREAMINFO
        {"FLAC", 1'048'575, 8, 65536, 32, 30'000'000, false},
        {"FLAC", 44100, 2, 600, 16, 12'000, true},        // ten minutes of digital silence
        {"Ogg Vorbis", 44100, 2, 1.2e14, std::nullopt, 8'192, false},
        {"Ogg Vorbis", 44100, 2, 60, std::nullopt, 4'000, true},
        {"MP3", 44100, 2, 180, std::nullopt, 2'880'000, true},
        {"ProTracker Module", 44100, 2, 900, std::nullopt, 20'000, true}, // patterns loop
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.rate) + " Hz " + std::to_string(c.channels) + " ch " +
                     std::to_string(c.seconds) + " s in " + std::to_string(c.size));
        const auto checked = AudioLoader::checkPlausibleProperties("take.wav", c.format, c.rate, c.channels, c.seconds,
                                                                   c.bits, c.size);
        EXPECT_EQ(bool(checked), c.plausible);
        if (checked) continue;
        EXPECT_TRUE(checked.error().is(AudioLoader::invalidAudioData));
        const std::string reason = checked.error().description();
        EXPECT_TRUE(reason.starts_with(c.seconds == 0 ? "“take.wav” holds no audio: its header gives it no length."
                                                      : "“take.wav” looks damaged: its header "))
            << reason;
    }
}

TEST(DamagedAudio, AFlacWhoseStreamInfoIsDamagedIsUnreadableNotNonsense) {
    const QString path = folder().filePath("damaged-header.flac");
    ASSERT_TRUE(writeSound(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 44100, sine(440, 44100)));
    ASSERT_TRUE(AudioLoader::loadFastMetadata(path)) << "whole, it reads";
    ASSERT_TRUE(damageFlacStreamInfo(path));
    const auto data = AudioLoader::loadFastMetadata(path);
    ASSERT_FALSE(data) << data->sampleRate << " Hz, " << data->channels << " channels, " << data->duration << " s";
    const std::string reason = data.error().description();
    EXPECT_NE(reason.find("“damaged-header.flac”"), std::string::npos) << reason;
    EXPECT_NE(reason.find("damaged"), std::string::npos) << reason;
}

TEST(DamagedAudio, ACutOggPreviewsWhatItHoldsOrSaysWhyInPlainWords) {
    if (!hasFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed (scripts/setup-deps installs it): the Ogg is made with it";
    const QString made = folder().filePath("ten-seconds.ogg");
    ASSERT_TRUE(ffmpegMake(made, "sine=frequency=440:duration=10:sample_rate=44100", {"-ac", "1", "-c:a", "libvorbis"}));
    const auto cut = [&](const char* name, qint64 size) {
        const QString path = folder().filePath(name);
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(made, path));
        EXPECT_TRUE(truncateTo(path, size));
        return path;
    };
    // Cut after its first pages: what they hold plays.
    const auto whole = AudioLoader::loadRawBuffer(cut("cut-8k.ogg", 8 * 1024));
    ASSERT_TRUE(whole) << whole.error().description();
    EXPECT_GT(whole->duration, 1.0);
    EXPECT_LT(whole->duration, 3.0);

    // Cut inside its first audio page: the fallback reader knows no length, which is not taken
    // for some 10^14 seconds; nothing decodes, and the reason says so.
    const QString early = cut("cut-4k.ogg", 4 * 1024);
    const auto preview = AudioLoader::loadRawBuffer(early);
    ASSERT_FALSE(preview);
    EXPECT_EQ(preview.error().description(),
              "“cut-4k.ogg” holds no audio that can be played: the file is damaged or incomplete.");

    // Headers only: not imported with no length, and the reason names it.
    const auto headers = AudioLoader::loadFastMetadata(cut("headers-only.ogg", 1024));
    ASSERT_FALSE(headers) << headers->duration;
    EXPECT_EQ(headers.error().description(), "“headers-only.ogg” holds no audio: its header gives it no length.");
}

TEST(DamagedAudio, LongSilenceAndACutWavStillRead) {
    // Digital silence packs tightly: a minute of it is far below any real file's density.
    const QString silence = folder().filePath("silence.flac");
    ASSERT_TRUE(writeSound(silence, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 2, 48000 * 60, [](std::size_t, int) { return 0.0f; }));
    const auto quiet = AudioLoader::loadFastMetadata(silence);
    ASSERT_TRUE(quiet) << quiet.error().description();
    EXPECT_NEAR(quiet->duration, 60.0, 0.01);
    if (hasFfmpeg()) {
        const QString ogg = folder().filePath("silence.ogg");
        ASSERT_TRUE(ffmpegMake(ogg, "anullsrc=r=44100:cl=stereo:d=60", {"-c:a", "libvorbis"}));
        const auto data = AudioLoader::loadFastMetadata(ogg);
        ASSERT_TRUE(data) << data.error().description();
        EXPECT_NEAR(data->duration, 60.0, 0.1);
    }
    // A recording cut short: its header still says 10 s; what it holds is what is read.
    const QString cut = folder().filePath("cut.wav");
    ASSERT_TRUE(writeSound(cut, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 480000, sine(440, 48000)));
    ASSERT_TRUE(truncateTo(cut, 44 + 2 * 48000 * 4));
    const auto shortened = AudioLoader::loadFastMetadata(cut);
    ASSERT_TRUE(shortened) << shortened.error().description();
    EXPECT_NEAR(shortened->duration, 2.0, 0.01);
}
