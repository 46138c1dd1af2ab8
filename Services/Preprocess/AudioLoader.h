// AudioLoader: the one place through which Vessa opens audio files. It says which extensions
// count as audio, reads properties and tags without decoding (the fast load), and decodes a
// whole file either to mono samples at a chosen rate with a 100-peak waveform (the heavy load,
// for embeddings) or to a multichannel buffer at the file's own rate (the preview load).
// Every load tries the engine (TagLib, FFmpeg) first and falls back to libsndfile (then
// libavformat's stream properties for the fast load); the engine's failure is a ⚠️ diagnostic.
// The loader never writes a file. Loads may run concurrently; the engine's opens take one lock.
#pragma once

#include "Extensions/VessaError.h"
#include "Services/Preprocess/AudioData.h"
#include "Services/Preprocess/PcmBuffer.h"
#include "Services/Preprocess/PcmSource.h"
#include "Services/Preprocess/RawAudioBufferData.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace vessa {

class AudioLoader {
public:
    AudioLoader() = delete;

    // The loader's failures are VessaErrors of these kinds, each with a description naming the file.
    using LoadError = VessaError::Kind;
    static constexpr LoadError propertiesReadFailed = VessaError::Kind::propertiesReadFailed;
    static constexpr LoadError decoderCreationFailed = VessaError::Kind::decoderCreationFailed;
    static constexpr LoadError bufferCreationFailed = VessaError::Kind::bufferCreationFailed;
    static constexpr LoadError invalidAudioData = VessaError::Kind::invalidAudioData;

    // Decoded buffers of the preview load stop here (planar float bytes): 2 GiB by default.
    static constexpr std::size_t defaultPreviewBudget = std::size_t(2) << 30;
    // The heavy load never holds more output samples than this (about 18.6 h at 16 kHz).
    static constexpr std::size_t heavyOutputCeiling = std::size_t(1) << 30;
    // Frames per decoder read into a fixed buffer (before conversion), and at most per read
    // straight into the preview planes.
    static constexpr std::size_t decodeFrames = 8192;
    static constexpr std::size_t directReadFrames = 65536;

    // Lower-cased extensions (without the dot) that the loader accepts; built once.
    static const QSet<QString>& supportedAudioExtensions();
    // Held while the engine opens a file (tags, demuxer, decoder); decoding runs without it.
    static std::mutex& engineLock();

    // Properties and tags, no samples and no waveform.
    static Result<AudioData> loadFastMetadata(const QString& path);

    struct HeavyAudio {
        std::vector<float> samples;  // mono at exactly the target rate
        QByteArray waveform;         // 100 little-endian float32 peaks (400 bytes)
    };
    // Mono samples at targetSampleRate (finite, 1 … 384000 Hz) and the waveform blob.
    static Result<HeavyAudio> loadHeavySamplesAndWaveform(const QString& path, double targetSampleRate);
    // The whole file at its own rate and channels (the fallback reduces more than two to two);
    // a file whose planar floats would exceed budgetBytes is refused with bufferCreationFailed.
    // The pane waits for this one decode alone, so by default its codec takes frame threads.
    static Result<RawAudioBufferData> loadRawBuffer(const QString& path, std::size_t budgetBytes = defaultPreviewBudget,
                                                    DecodeThreads threads = DecodeThreads::frameThreads);

    // Sane bounds of what a header may declare; a file outside them is unreadable rather than
    // imported with nonsense (a damaged header).
    static constexpr double minimumSampleRate = 1;
    static constexpr double maximumSampleRate = 1'500'000;
    static constexpr unsigned maximumChannels = 64;
    // The longest audio, in seconds, that `fileSize` bytes can hold in `format` (the reader's
    // container name) at these properties, from the fewest bytes per second any encoding of that
    // format needs; infinity where a format gives no such floor (tracker modules loop patterns).
    static double longestPlausibleDuration(const QString& format, double sampleRate, unsigned channels,
                                           std::optional<int> bitDepth, std::int64_t fileSize);
    // invalidAudioData naming the file and what is wrong, in plain words, when the properties
    // are outside the bounds above or the duration is more than the file can hold.
    static Result<void> checkPlausibleProperties(const QString& fileName, const QString& format, double sampleRate,
                                                 unsigned channels, double duration, std::optional<int> bitDepth,
                                                 std::int64_t fileSize);

    // Bits per second: the reader's kilobits × 1000; else rate × bit depth × channels; else
    // fileSize × 8 / duration; else 0. A value that does not fit an int gives 0.
    static int computeBitrate(std::optional<double> kbps, std::optional<int> bitDepth, double sampleRate,
                              unsigned channels, double duration, std::int64_t fileSize);

    // The 100 peaks of `samples` (see loadHeavySamplesAndWaveform), normalised to the loudest.
    static QByteArray makeWaveformData(std::span<const float> samples);

    // The heavy load's decode loop on any source: mono at targetRate, non-finite samples zeroed.
    // A midway error keeps what was decoded (⚠️); three passes in a row that yield nothing stop
    // the loop; no samples at all is invalidAudioData. declaredDuration (seconds, 0 when
    // unknown) only sizes the reservation.
    static Result<std::vector<float>> decodeToMono(PcmSource& source, int targetRate, double declaredDuration,
                                                   const QString& fileName,
                                                   std::size_t outputCeiling = heavyOutputCeiling);
    // The preview load's decode loop: planar floats, `outChannels` of them (the source's own
    // count, or fewer through the standard downmix), checked against the budget as it grows.
    static Result<std::vector<DecodedPlane>> decodeToPlanes(PcmSource& source, int outChannels,
                                                            double declaredDuration, std::size_t budgetBytes,
                                                            const QString& fileName);
};

} // namespace vessa
