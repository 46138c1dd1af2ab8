// Test fixtures for the audio loader: small sound files made at test time with libsndfile, or
// with the ffmpeg CLI for formats libsndfile cannot write.
#pragma once

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <sndfile.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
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

// ffmpeg's whole `-version` text (its build and every library's version), read once; empty when
// ffmpeg does not run.
inline const QByteArray& ffmpegVersion() {
    static const QByteArray version = [] {
        QProcess process;
        process.start("ffmpeg", {"-nostdin", "-version"});
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return QByteArray();
        return process.readAllStandardOutput();
    }();
    return version;
}

// Where files made by ffmpeg are kept between runs: fixture-cache/ffmpeg beside the test
// executable, in the build tree. Starting ffmpeg and generating its signal cost more than most
// tests that read the result; the same arguments to the same ffmpeg give the same file, so a
// file is made once per build tree. Empty when the folder cannot be made or ffmpeg's version is
// unknown: then every file is made afresh.
inline QString ffmpegCacheFolder() {
    static const QString folder = [] {
        std::error_code error;
        const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error || ffmpegVersion().isEmpty()) return QString();
        const auto dir = exe.parent_path() / "fixture-cache" / "ffmpeg";
        std::filesystem::create_directories(dir, error);
        return error ? QString() : QString::fromStdString(dir.string());
    }();
    return folder;
}

// The cache's name for what ffmpeg makes from `parts` (in order), ending in `suffix`.
inline QString ffmpegCacheKey(const QList<QByteArray>& parts, const QString& suffix) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(ffmpegVersion());
    for (const QByteArray& part : parts) {
        hash.addData(QByteArrayView("\0", 1));
        hash.addData(part);
    }
    return QString::fromLatin1(hash.result().toHex()) + u'.' + suffix;
}

// Copies `from` over `to` (a fresh file, never a link to the cached one: tests change theirs).
inline bool copyOver(const QString& from, const QString& to) {
    std::error_code error;
    std::filesystem::copy_file(from.toStdString(), to.toStdString(), std::filesystem::copy_options::overwrite_existing,
                               error);
    return !error;
}

// Moves a finished file into the cache under its name in one step, so a concurrent run never
// reads half a file; another run's identical file may already be there.
inline void publishToCache(const QString& made, const QString& cached) {
    std::error_code error;
    std::filesystem::rename(made.toStdString(), cached.toStdString(), error);
    if (error) std::filesystem::remove(made.toStdString(), error);
}

// A name for a file being made in the cache folder, unique to this process and call.
inline QString cacheScratchName(const QString& cached, const QString& suffix) {
    static std::atomic<int> counter{0};
    return cached + QStringLiteral(".%1-%2.part.").arg(QCoreApplication::applicationPid()).arg(counter++) + suffix;
}

// ffmpeg -f lavfi "<source>" <args> out; true on success. The file comes from the cache when the
// same ffmpeg made it from the same arguments and output suffix before.
inline bool ffmpegMake(const QString& out, const QString& source, const QStringList& args) {
    const QString suffix = QFileInfo(out).suffix();
    const QString folder = ffmpegCacheFolder();
    QString cached;
    if (!folder.isEmpty()) {
        QList<QByteArray> parts{"lavfi", source.toUtf8()};
        for (const QString& arg : args) parts << arg.toUtf8();
        cached = folder + u'/' + ffmpegCacheKey(parts, suffix);
        if (QFileInfo::exists(cached) && copyOver(cached, out)) return true;
    }
    const QString target = cached.isEmpty() ? out : cacheScratchName(cached, suffix);
    QStringList all{"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", source};
    all += args;
    all << target;
    QProcess process;
    process.start("ffmpeg", all);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (target != out) QFile::remove(target);
        return false;
    }
    if (target == out) return true;
    if (!copyOver(target, out)) return false;
    publishToCache(target, cached);
    return true;
}

// ffmpeg's decode of `path` as interleaved 32-bit floats (pcm_f32le), empty on failure. Kept in
// the cache under the file's bytes, so an unchanged file is decoded by ffmpeg once.
inline std::vector<float> ffmpegFloats(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QString folder = ffmpegCacheFolder();
    QString cached;
    if (!folder.isEmpty()) {
        QCryptographicHash content(QCryptographicHash::Sha256);
        if (!content.addData(&file)) return {};
        cached = folder + u'/' + ffmpegCacheKey({"f32le decode", content.result()}, QStringLiteral("f32"));
    }
    QByteArray bytes;
    if (QFile decoded(cached); !cached.isEmpty() && decoded.open(QIODevice::ReadOnly)) {
        bytes = decoded.readAll();
    } else {
        QProcess process;
        process.start("ffmpeg", {"-nostdin", "-v", "error", "-i", path, "-f", "f32le", "-c:a", "pcm_f32le", "-"});
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return {};
        bytes = process.readAllStandardOutput();
        if (!cached.isEmpty()) {
            const QString scratch = cacheScratchName(cached, QStringLiteral("f32"));
            if (QFile out(scratch); out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.flush()) {
                out.close();
                publishToCache(scratch, cached);
            } else {
                QFile::remove(scratch);
            }
        }
    }
    std::vector<float> values(std::size_t(bytes.size()) / sizeof(float));
    std::memcpy(values.data(), bytes.constData(), values.size() * sizeof(float));
    return values;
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
