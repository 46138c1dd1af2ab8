// The preview load's samples against ffmpeg's own float decode of the same file: every sample
// of every channel, bit for bit, for the containers and sample formats whose decode has a fast
// path of its own (PCM WAV, W64 and AIFF at each width, FLAC, MP3) and for the edge cases of
// those paths (a trailing partial frame, three and six channels, mono). The heavy load of such
// files is the mono converter run over that same reference decode.
#include "AudioFixtures.h"

#include "Services/Preprocess/AudioLoader.h"
#include "Services/Preprocess/MonoResampler.h"

#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace vessa;
using namespace vessa::test;

namespace {

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

// Two different tones with a little noise per channel, so a swapped or shifted channel shows.
QString signal(int channels, int rate, double seconds) {
    QStringList exprs;
    for (int c = 0; c < channels; ++c)
        exprs << QStringLiteral("%1*sin(2*PI*%2*t)+0.05*random(%3)").arg(0.6 - 0.07 * c).arg(220 + 110 * c).arg(c);
    return QStringLiteral("aevalsrc=exprs='%1':s=%2:d=%3").arg(exprs.join('|')).arg(rate).arg(seconds);
}

// Grows the data chunk of a canonical 44-byte-header WAV by `extra` bytes that are not a whole
// frame: the reader must drop the partial frame at the end.
bool addPartialFrame(const QString& path, int extra) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) return false;
    QByteArray bytes = file.readAll();
    const int data = bytes.indexOf("data");
    if (data < 0) return false;
    const quint32 size = qFromLittleEndian<quint32>(bytes.constData() + data + 4);
    qToLittleEndian<quint32>(size + quint32(extra), bytes.data() + data + 4);
    qToLittleEndian<quint32>(quint32(bytes.size() + extra - 8), bytes.data() + 4);
    bytes.append(QByteArray(extra, '\x7f'));
    return file.seek(0) && file.write(bytes) == bytes.size();
}

void expectBitIdentical(const PcmBuffer& ours, const std::vector<float>& reference, int channels) {
    ASSERT_EQ(ours.channelCount(), channels);
    ASSERT_EQ(ours.frameLength() * std::size_t(channels), reference.size());
    for (int c = 0; c < channels; ++c) {
        const auto plane = ours.channel(c);
        for (std::size_t i = 0; i < plane.size(); ++i) {
            const float theirs = reference[i * std::size_t(channels) + std::size_t(c)];
            ASSERT_EQ(std::memcmp(&plane[i], &theirs, sizeof(float)), 0)
                << "channel " << c << ", frame " << i << ": " << plane[i] << " against " << theirs;
        }
    }
}

} // namespace

TEST(ReferenceDecode, PreviewSamplesAreFfmpegsBitForBit) {
    struct Case {
        const char* file;
        int channels;
        int rate;
        QStringList encode;
        int partialBytes = 0;  // bytes of an unfinished frame added behind the data
    };
    const Case cases[] = {
        {"s16.wav", 2, 48000, {"-c:a", "pcm_s16le"}},
        {"s16-partial.wav", 2, 44100, {"-c:a", "pcm_s16le"}, 3},
        {"s24.wav", 2, 48000, {"-c:a", "pcm_s24le"}},
        {"s24-partial.wav", 2, 48000, {"-c:a", "pcm_s24le"}, 5},
        {"s32.wav", 2, 96000, {"-c:a", "pcm_s32le"}},
        {"f32.wav", 2, 48000, {"-c:a", "pcm_f32le"}},
        {"f64.wav", 1, 22050, {"-c:a", "pcm_f64le"}},
        {"u8.wav", 1, 8000, {"-c:a", "pcm_u8"}},
        {"s16-mono.wav", 1, 16000, {"-c:a", "pcm_s16le"}},
        {"s16-three.wav", 3, 48000, {"-c:a", "pcm_s16le"}},
        {"s24-six.wav", 6, 48000, {"-c:a", "pcm_s24le"}},
        {"s16.w64", 2, 44100, {"-c:a", "pcm_s16le"}},
        {"s16.aiff", 2, 44100, {"-c:a", "pcm_s16be"}},
        {"s24.aiff", 2, 48000, {"-c:a", "pcm_s24be"}},
        {"s32.aiff", 2, 48000, {"-c:a", "pcm_s32be"}},
        {"f32.aiff", 2, 48000, {"-c:a", "pcm_f32be"}},
        {"f64.aiff", 1, 48000, {"-c:a", "pcm_f64be"}},
        {"s16.flac", 2, 48000, {"-c:a", "flac"}},
        {"s24.flac", 2, 96000, {"-c:a", "flac", "-sample_fmt", "s32"}},
        {"stereo.mp3", 2, 48000, {"-c:a", "libmp3lame", "-b:a", "192k"}},
        {"mono.mp3", 1, 44100, {"-c:a", "libmp3lame", "-q:a", "4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = folder().filePath(c.file);
        // Long enough for several packets and reads, whose boundaries fall apart from each other.
        ASSERT_TRUE(ffmpegMake(path, signal(c.channels, c.rate, 4.3), c.encode));
        if (c.partialBytes) {
            ASSERT_TRUE(addPartialFrame(path, c.partialBytes));
        }
        const std::vector<float> reference = ffmpegFloats(path);
        ASSERT_FALSE(reference.empty()) << "ffmpeg could not decode the file";
        auto raw = AudioLoader::loadRawBuffer(path);
        ASSERT_TRUE(raw) << raw.error().description();
        EXPECT_EQ(raw->sampleRate, c.rate);
        expectBitIdentical(raw->pcmBuffer, reference, c.channels);
    }
}

// The heavy load is the converter run over the reference decode: however the decoder splits its
// stream, the same mono samples come out (a same-rate file included).
TEST(ReferenceDecode, HeavySamplesAreTheConverterOverTheReferenceDecode) {
    for (const auto& [file, channels, rate, encode] :
         {std::tuple{"heavy-s16.wav", 2, 48000, QStringList{"-c:a", "pcm_s16le"}},
          std::tuple{"heavy-same-rate.wav", 1, 16000, QStringList{"-c:a", "pcm_s16le"}},
          std::tuple{"heavy-same-rate-stereo.wav", 2, 16000, QStringList{"-c:a", "pcm_s24le"}},
          std::tuple{"heavy.flac", 2, 44100, QStringList{"-c:a", "flac"}},
          std::tuple{"heavy.mp3", 2, 48000, QStringList{"-c:a", "libmp3lame"}}}) {
        SCOPED_TRACE(file);
        const QString path = folder().filePath(file);
        ASSERT_TRUE(ffmpegMake(path, signal(channels, rate, 5.1), encode));
        const std::vector<float> reference = ffmpegFloats(path);
        ASSERT_FALSE(reference.empty());
        const std::size_t frames = reference.size() / std::size_t(channels);
        std::vector<std::vector<float>> planes{std::size_t(channels), std::vector<float>(frames)};
        for (std::size_t i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c) planes[std::size_t(c)][i] = reference[i * std::size_t(channels) + std::size_t(c)];
        std::vector<const float*> in;
        for (const auto& plane : planes) in.push_back(plane.data());
        auto resampler = MonoResampler::create(rate, channels, 16000, 1);
        ASSERT_TRUE(resampler);
        std::vector<std::vector<float>> expected(1);
        ASSERT_TRUE(resampler->convert(in.data(), frames, expected));
        ASSERT_TRUE(resampler->flush(expected));

        auto heavy = AudioLoader::loadHeavySamplesAndWaveform(path, 16000);
        ASSERT_TRUE(heavy) << heavy.error().description();
        ASSERT_EQ(heavy->samples.size(), expected[0].size());
        EXPECT_EQ(std::memcmp(heavy->samples.data(), expected[0].data(), expected[0].size() * sizeof(float)), 0);
    }
}

// The preview load lets codecs that can decode frames on several threads; the samples, and the
// failure of a damaged file, are the single-threaded decode's. The damaged FLAC has a stretch of
// garbage in the middle, so frames are rejected and the stream resyncs while threads are busy.
TEST(ReferenceDecode, FrameThreadedPreviewIsTheSingleThreadedDecode) {
    struct Case {
        const char* file;
        int channels;
        int rate;
        QStringList encode;
        bool damaged = false;
    };
    const Case cases[] = {
        {"threads-s16.flac", 2, 48000, {"-c:a", "flac"}},
        {"threads-s24.flac", 6, 96000, {"-c:a", "flac", "-sample_fmt", "s32"}},
        {"threads-damaged.flac", 2, 44100, {"-c:a", "flac"}, true},
        {"threads.wv", 2, 48000, {"-c:a", "wavpack"}},
        {"threads.mp3", 2, 48000, {"-c:a", "libmp3lame", "-b:a", "192k"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = folder().filePath(c.file);
        // Hundreds of codec frames, enough to keep every frame thread busy many times over.
        ASSERT_TRUE(ffmpegMake(path, signal(c.channels, c.rate, 12.7), c.encode));
        if (c.damaged) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.seek(file.size() * 2 / 5));
            ASSERT_EQ(file.write(QByteArray(3000, '\x5a')), 3000);
        }
        const auto single = AudioLoader::loadRawBuffer(path, AudioLoader::defaultPreviewBudget, DecodeThreads::one);
        const auto threaded = AudioLoader::loadRawBuffer(path, AudioLoader::defaultPreviewBudget, DecodeThreads::frameThreads);
        ASSERT_TRUE(single) << single.error().description();
        ASSERT_TRUE(threaded) << threaded.error().description();
        EXPECT_EQ(threaded->sampleRate, c.rate);
        EXPECT_EQ(threaded->bitDepth, single->bitDepth);
        ASSERT_EQ(threaded->pcmBuffer.channelCount(), c.channels);
        ASSERT_EQ(threaded->pcmBuffer.frameLength(), single->pcmBuffer.frameLength());
        if (c.damaged) {
            // The garbage costs frames, yet most of the file still decodes.
            EXPECT_LT(single->pcmBuffer.frameLength(), std::size_t(12.7 * c.rate));
            EXPECT_GT(single->pcmBuffer.frameLength(), std::size_t(10 * c.rate));
        }
        for (int ch = 0; ch < c.channels; ++ch) {
            const auto ours = threaded->pcmBuffer.channel(ch), theirs = single->pcmBuffer.channel(ch);
            EXPECT_EQ(std::memcmp(ours.data(), theirs.data(), ours.size() * sizeof(float)), 0) << "channel " << ch;
        }
    }
}
