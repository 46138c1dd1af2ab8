// Test fixtures for the audio loader: small sound files made at test time with libsndfile, or
// with the ffmpeg CLI for formats libsndfile cannot write.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <sndfile.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace vessa::test {

// sample(frame, channel) → value.
using Generator = std::function<float(std::size_t, int)>;

inline Generator sine(double hz, int rate, float amplitude = 0.5f) {
    return [=](std::size_t i, int) { return amplitude * float(std::sin(2 * std::numbers::pi * hz * double(i) / rate)); };
}

inline bool writeSound(const QString& path, int format, int rate, int channels, std::size_t frames,
                       const Generator& generator) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.toLocal8Bit().constData(), SFM_WRITE, &info);
    if (!file) return false;
    std::vector<float> block;
    for (std::size_t done = 0; done < frames;) {
        std::size_t n = std::min<std::size_t>(4096, frames - done);
        block.resize(n * std::size_t(channels));
        for (std::size_t i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c) block[i * std::size_t(channels) + std::size_t(c)] = generator(done + i, c);
        if (sf_writef_float(file, block.data(), sf_count_t(n)) != sf_count_t(n)) {
            sf_close(file);
            return false;
        }
        done += n;
    }
    return sf_close(file) == 0;
}

// ffmpeg -f lavfi "<source>" <args> out; true on success.
inline bool ffmpegMake(const QString& out, const QString& source, const QStringList& args) {
    QStringList all{"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", source};
    all += args;
    all << out;
    QProcess process;
    process.start("ffmpeg", all);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Overwrites the sample rate, channel count, bit depth and total length of a FLAC file's
// STREAMINFO with ones (1048575 Hz, 8 channels, 32 bits, 2^36 - 1 samples), as a damaged
// header reads; false when the file does not start with a STREAMINFO block.
inline bool damageFlacStreamInfo(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) return false;
    QByteArray bytes = file.readAll();
    if (bytes.size() < 42 || !bytes.startsWith("fLaC") || (bytes[4] & 0x7f) != 0) return false;
    // fLaC, the block header (4 bytes), then 10 bytes of block and frame sizes.
    for (int i = 18; i < 26; ++i) bytes[i] = char(0xff);
    return file.seek(0) && file.write(bytes) == bytes.size();
}

} // namespace vessa::test
