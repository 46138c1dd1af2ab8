// AudioEngine: the loader's first choice for every file. Tags and properties come from TagLib
// (opened read-only), samples from libavformat/libavcodec on the best audio stream. Every path
// first goes through openUntrusted, which refuses anything but a regular file without blocking
// (FIFOs, devices, directories), and FFmpeg only ever runs the plain audio demuxers on the local
// file protocol, so a playlist or concat script disguised as audio never opens other files.
#pragma once

#include "Extensions/VessaError.h"
#include "Services/Preprocess/PcmSource.h"

#include <QSet>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace vessa {

// A file checked to be a regular file, held open (read-only) while the loader works on it.
class GatedFile {
public:
    GatedFile(int fd, QString absolutePath, std::int64_t size) : fd_(fd), path_(std::move(absolutePath)), size_(size) {}
    GatedFile(GatedFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(other.path_), size_(other.size_) {}
    GatedFile& operator=(GatedFile&&) = delete;
    ~GatedFile();
    int fd() const { return fd_; }
    const QString& path() const { return path_; }
    std::int64_t size() const { return size_; }
    QString displayName() const;
    QString lowerExtension() const;

private:
    int fd_ = -1;
    QString path_;
    std::int64_t size_ = 0;
};

// Opens `path` O_NONBLOCK and requires a regular file: a typed error naming the file otherwise.
Result<GatedFile> openUntrusted(const QString& path);

// What a reader reports for the fast load: each property optional, as the reader gives it.
struct EngineProperties {
    std::optional<QString> format;
    std::optional<double> sampleRate;
    std::optional<double> duration;  // seconds
    std::optional<unsigned> channels;
    std::optional<int> bitDepth;
    std::optional<double> bitrateKbps;
    std::optional<QString> title, artist, genre, comment, albumTitle, grouping;
    std::optional<int> bpm;
    std::optional<QVariantMap> furtherTags;
};

// The FFmpeg decoder of one file: planar float frames of its best audio stream, every one finite.
// Raw PCM in WAV, W64 and AIFF is converted from the demuxer's packets without a codec.
class FfmpegDecoder : public PcmSource {
public:
    ~FfmpegDecoder() override;
    int sampleRate() const override;
    int channels() const override;
    std::uint64_t channelMask() const override;
    Read read(float* const* planes, std::size_t maxFrames) override;

    // Duration from the opened demuxer (stream, else container); none when it does not say.
    std::optional<double> duration() const;
    // Bits per sample of the source encoding, when it says; whether it holds floats.
    std::optional<int> sourceBitDepth() const;
    bool sourceIsFloat() const;
    QString demuxerName() const;

    struct State;
    explicit FfmpegDecoder(std::unique_ptr<State> state);

private:
    std::unique_ptr<State> d;
};

class AudioEngine {
public:
    // The engine's own extensions (TagLib and FFmpeg formats, tracker modules).
    static QSet<QString> extensions();
    // TagLib's reading of the file (for DSF, DSDIFF and Shorten, which TagLib cannot read,
    // libavformat's stream properties without tags). Where the container's header is not what
    // the stream holds, the stream wins: an MP4's channels and length come from libavformat
    // after probing, an Ogg file's length from its stream's last granule position. Lossy
    // encodings have no bit depth. `engineLock` is held while the file opens.
    static Result<EngineProperties> openTags(const GatedFile& file, std::mutex& engineLock);
    // An opened decoder on the best audio stream. `formats` restricts the demuxers further
    // (empty: every audio demuxer the extension set needs).
    static Result<std::unique_ptr<FfmpegDecoder>> openDecoder(const GatedFile& file, const char* formats = nullptr,
                                                              DecodeThreads threads = DecodeThreads::one);
    // libavformat's stream properties alone (rate, channels, duration, bit depth, bitrate), with
    // the tag reader's name for the container when it has one.
    static Result<EngineProperties> probeStream(const GatedFile& file, const char* formats = nullptr);
};

} // namespace vessa
