// The heavy load (mono samples and the waveform blob) and the preview load (the whole buffer).
#include "Services/Preprocess/AudioLoader.h"

#include "Extensions/Diagnostics.h"
#include "Services/Preprocess/AudioEngine.h"
#include "Services/Preprocess/FallbackDecoder.h"
#include "Services/Preprocess/MonoResampler.h"

#include <QtEndian>

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <atomic>
#include <cstdint>
#include <thread>

namespace vessa {

namespace {

constexpr int maxTargetRate = 384000;

QString megabytes(double bytes) { return QString::number(bytes / double(1 << 20), 'f', 0) + QStringLiteral(" MB"); }

VessaError tooLongToPreview(const QString& name, double bytes, std::size_t budget) {
    return {AudioLoader::bufferCreationFailed,
            QStringLiteral("“%1” is too long to preview: %2 of audio, the limit is %3.")
                .arg(name, megabytes(bytes), megabytes(double(budget)))
                .toStdString()};
}

// Branch-free on the exponent bits so the loop vectorises: it runs over every decoded sample.
[[gnu::optimize("O3")]] void zeroNonFinite(float* const* planes, int channels, std::size_t frames) {
    for (int c = 0; c < channels; ++c) {
        float* plane = planes[c];
        for (std::size_t i = 0; i < frames; ++i) {
            std::uint32_t bits;
            std::memcpy(&bits, plane + i, sizeof bits);
            plane[i] = (bits & 0x7f800000u) == 0x7f800000u ? 0.0f : plane[i];
        }
    }
}

// Long decodes fill hundreds of megabytes once: huge pages spare the kernel most of the page
// faults of the first touch. Only a hint; without transparent huge pages nothing changes.
template <class Plane>
void adviseHugePages(const Plane& plane) {
    constexpr std::uintptr_t huge = std::uintptr_t(2) << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(plane.data());
    const std::uintptr_t end = begin + plane.capacity() * sizeof(float);
    const std::uintptr_t first = (begin + huge - 1) & ~(huge - 1), last = end & ~(huge - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23 // Linux 5.14; older kernels refuse it and nothing is prefaulted
#endif

// The kernel zeroes each fresh page of the planes on its first touch, which for a long file is
// much of the decoding thread's time once the codec decodes on threads of its own. A helper
// thread has the kernel fault the reserved planes in a little ahead of the decoder, a huge page
// of each plane at a time in the order the decoder fills them, never more than `lead` bytes past
// what was decoded (a reservation from an overstated length is not committed for nothing).
// MADV_POPULATE_WRITE leaves the contents as they are, so only the decoder writes the samples.
// Stopped (and joined) before the planes move to a larger reservation and before they are freed.
class PlanePrefaulter {
public:
    // Below this much reserved memory the thread costs more than the faults it takes over.
    static constexpr std::size_t minimumBytes = std::size_t(32) << 20;
    static constexpr std::size_t lead = std::size_t(16) << 20; // per plane

    template <class Plane>
    explicit PlanePrefaulter(const std::vector<Plane>& planes) {
        constexpr std::uintptr_t huge = std::uintptr_t(2) << 20;
        std::vector<std::pair<std::uintptr_t, std::uintptr_t>> ranges;
        std::size_t total = 0;
        for (const auto& plane : planes) {
            const auto begin = reinterpret_cast<std::uintptr_t>(plane.data());
            const std::uintptr_t first = (begin + huge - 1) & ~(huge - 1);
            const std::uintptr_t last = (begin + plane.capacity() * sizeof(float)) & ~(huge - 1);
            if (last <= first) continue;
            ranges.emplace_back(first, last);
            total += last - first;
        }
        if (total < minimumBytes) return;
        worker_ = std::thread([this, ranges = std::move(ranges)] {
            for (std::uintptr_t offset = 0;; offset += huge) {
                for (std::size_t seen = filled_.load(); seen != stopped && offset >= seen + lead; seen = filled_.load())
                    filled_.wait(seen);
                bool any = false;
                for (const auto& [first, last] : ranges) {
                    if (first + offset >= last) continue;
                    if (filled_.load() == stopped) return;
                    if (::madvise(reinterpret_cast<void*>(first + offset), huge, MADV_POPULATE_WRITE) != 0) return;
                    any = true;
                }
                if (!any) return;
            }
        });
    }
    PlanePrefaulter(const PlanePrefaulter&) = delete;
    PlanePrefaulter& operator=(const PlanePrefaulter&) = delete;
    ~PlanePrefaulter() { stop(); }

    // The frames each plane holds now.
    void decoded(std::size_t frames) {
        if (!worker_.joinable()) return;
        filled_.store(frames * sizeof(float));
        filled_.notify_one();
    }
    void stop() {
        if (!worker_.joinable()) return;
        filled_.store(stopped);
        filled_.notify_one();
        worker_.join();
    }

private:
    static constexpr std::size_t stopped = SIZE_MAX;
    std::atomic<std::size_t> filled_{0}; // bytes of each plane decoded, or `stopped`
    std::thread worker_;
};

// Fixed decode buffers: one plane of decodeFrames floats per channel.
struct DecodeBuffer {
    std::vector<std::vector<float>> storage;
    std::vector<float*> planes;
    explicit DecodeBuffer(int channels) : storage(std::size_t(channels), std::vector<float>(AudioLoader::decodeFrames)) {
        for (auto& plane : storage) planes.push_back(plane.data());
    }
};

std::size_t reservationFor(double seconds, double rate, std::size_t ceiling) {
    if (!(std::isfinite(seconds) && seconds > 0)) return 0;
    // A little over the declared length (estimates of compressed files run short), never past the ceiling.
    double frames = std::ceil(seconds * rate * 1.02) + double(MonoResampler::outputFrames);
    return frames >= double(ceiling) ? ceiling : std::size_t(frames);
}

// A length the demuxer declares but the file's bytes cannot hold (a damaged or cut header,
// a bogus last timestamp) is unknown rather than believed: it would refuse a short file as too
// long, or reserve memory for audio that is not there.
double believableDuration(std::optional<double> declared, double rate, int channels, std::int64_t fileSize) {
    if (!declared || !std::isfinite(*declared) || *declared <= 0) return 0.0;
    const double longest = AudioLoader::longestPlausibleDuration(QString(), rate, unsigned(std::max(channels, 0)),
                                                                 std::nullopt, fileSize);
    return *declared > longest ? 0.0 : *declared;
}

// The largest magnitude of a run, in eight independent lanes so that the loop vectorises; the
// maximum does not depend on the order it is taken in, so the result is the plain loop's.
[[gnu::optimize("O3")]] float largestMagnitude(const float* x, std::size_t n) {
    float lanes[8] = {};
    std::size_t j = 0;
    for (; j + 8 <= n; j += 8)
        for (int k = 0; k < 8; ++k) lanes[k] = std::max(lanes[k], std::abs(x[j + std::size_t(k)]));
    float m = 0;
    for (; j < n; ++j) m = std::max(m, std::abs(x[j]));
    for (float lane : lanes) m = std::max(m, lane);
    return m;
}

} // namespace

QByteArray AudioLoader::makeWaveformData(std::span<const float> samples) {
    constexpr int bins = 100;
    const std::size_t n = samples.size();
    const std::size_t width = n >= bins ? n / bins : 1;
    float peaks[bins] = {};
    for (std::size_t i = 0; i < bins; ++i) {
        std::size_t start = i * width, end = std::min(start + width, n);
        if (end > start) peaks[i] = largestMagnitude(samples.data() + start, end - start);
    }
    float loudest = *std::max_element(peaks, peaks + bins);
    if (loudest > 0) {
        float scale = 1.0f / loudest;
        for (float& p : peaks) p *= scale;
    }
    QByteArray blob(bins * int(sizeof(float)), Qt::Uninitialized);
    for (int i = 0; i < bins; ++i) qToLittleEndian(peaks[i], blob.data() + i * sizeof(float));
    return blob;
}

Result<std::vector<float>> AudioLoader::decodeToMono(PcmSource& source, int targetRate, double declaredDuration,
                                                     const QString& fileName, std::size_t outputCeiling) {
    auto resampler = MonoResampler::create(source.sampleRate(), source.channels(), targetRate, 1, source.channelMask());
    if (!resampler) return std::unexpected(resampler.error());
    auto tooLong = [&] {
        return std::unexpected(VessaError(bufferCreationFailed,
                                          QStringLiteral("“%1” is too long: its samples at %2 Hz exceed %3 million.")
                                              .arg(fileName)
                                              .arg(targetRate)
                                              .arg(outputCeiling / 1000000)
                                              .toStdString()));
    };
    std::vector<std::vector<float>> out(1);
    try {
        out[0].reserve(reservationFor(declaredDuration, targetRate, outputCeiling));
        adviseHugePages(out[0]);
    } catch (const std::bad_alloc&) {
        return tooLong();
    }
    DecodeBuffer buffer(source.channels());
    int emptyPasses = 0;
    for (;;) {
        auto read = source.read(buffer.planes.data(), decodeFrames);
        if (read.status == PcmSource::Status::error) {
            diag::warning("Conversion failed midway in " + fileName.toStdString() + ": " + read.error);
            break;
        }
        if (read.status == PcmSource::Status::end) break;
        if (!read.finite) zeroNonFinite(buffer.planes.data(), source.channels(), read.frames);
        auto produced = read.frames ? resampler->convert(buffer.planes.data(), read.frames, out) : Result<std::size_t>(0);
        if (!produced) {
            diag::warning("Conversion failed midway in " + fileName.toStdString() + ": " + produced.error().description());
            break;
        }
        if (out[0].size() > outputCeiling) return tooLong();
        if (read.frames == 0 && *produced == 0) {
            if (++emptyPasses >= 3) {
                diag::warning("Decoding produced no further samples, stopping early: " + fileName.toStdString());
                break;
            }
        } else {
            emptyPasses = 0;
        }
    }
    if (auto flushed = resampler->flush(out); !flushed)
        diag::warning("Conversion failed at the end of " + fileName.toStdString() + ": " + flushed.error().description());
    if (out[0].size() > outputCeiling) return tooLong();
    if (out[0].empty())
        return std::unexpected(VessaError(invalidAudioData,
                                          QStringLiteral("“%1” holds no audio samples.").arg(fileName).toStdString()));
    return std::move(out[0]);
}

Result<std::vector<DecodedPlane>> AudioLoader::decodeToPlanes(PcmSource& source, int outChannels,
                                                              double declaredDuration, std::size_t budgetBytes,
                                                              const QString& fileName) {
    const int channels = source.channels();
    const double rate = source.sampleRate();
    const double bytesPerFrame = double(outChannels) * sizeof(float);
    if (std::isfinite(declaredDuration) && declaredDuration > 0 && declaredDuration * rate * bytesPerFrame > double(budgetBytes))
        return std::unexpected(tooLongToPreview(fileName, declaredDuration * rate * bytesPerFrame, budgetBytes));
    std::optional<MonoResampler> mixer;
    if (outChannels != channels) {
        auto created = MonoResampler::create(int(rate), channels, int(rate), outChannels, source.channelMask());
        if (!created) return std::unexpected(created.error());
        mixer.emplace(std::move(*created));
    }
    std::vector<DecodedPlane> planes{std::size_t(outChannels)};
    try {
        std::size_t reserve = std::min(reservationFor(declaredDuration, rate, SIZE_MAX),
                                       std::size_t(double(budgetBytes) / bytesPerFrame));
        for (auto& plane : planes) {
            plane.reserve(reserve);
            adviseHugePages(plane);
        }
    } catch (const std::bad_alloc&) {
        return std::unexpected(tooLongToPreview(fileName, declaredDuration * rate * bytesPerFrame, budgetBytes));
    }
    // Without a mixer the source writes straight behind the frames the planes hold: no copy.
    // The mixer reads from a fixed buffer of its own (and grows the planes itself, so they are
    // not prefaulted: they could move under the helper).
    std::optional<DecodeBuffer> buffer;
    if (mixer) buffer.emplace(channels);
    std::optional<PlanePrefaulter> prefaulter;
    if (!mixer) prefaulter.emplace(planes);
    std::vector<float*> tails(static_cast<std::size_t>(channels));
    int emptyPasses = 0;
    for (;;) {
        const std::size_t at = planes[0].size();
        std::size_t room = decodeFrames;
        float* const* target = nullptr;
        if (mixer) {
            target = buffer->planes.data();
        } else {
            try {
                if (planes[0].capacity() - at < decodeFrames) {
                    prefaulter->stop(); // the planes are about to move
                    for (auto& plane : planes) {
                        plane.reserve(std::max(at + directReadFrames, plane.capacity() + plane.capacity() / 2));
                        adviseHugePages(plane);
                    }
                }
            } catch (const std::bad_alloc&) {
                return std::unexpected(tooLongToPreview(fileName, double(at + directReadFrames) * bytesPerFrame, budgetBytes));
            }
            room = std::min(planes[0].capacity() - at, directReadFrames);
            for (int c = 0; c < channels; ++c) {
                planes[std::size_t(c)].resize(at + room);  // unset floats, written by the read
                tails[std::size_t(c)] = planes[std::size_t(c)].data() + at;
            }
            target = tails.data();
        }
        auto read = source.read(target, room);
        const std::size_t got = read.status == PcmSource::Status::frames ? std::min(read.frames, room) : 0;
        if (!mixer) {
            for (auto& plane : planes) plane.resize(at + got);
            prefaulter->decoded(at + got);
        }
        if (read.status != PcmSource::Status::frames) break;  // a midway error keeps what was decoded
        if (got == 0) {
            if (++emptyPasses >= 3) break;
            continue;
        }
        emptyPasses = 0;
        if (!read.finite) zeroNonFinite(target, channels, got);
        if (mixer && !mixer->convert(buffer->planes.data(), got, planes)) break;
        if (double(planes[0].size()) * bytesPerFrame > double(budgetBytes))
            return std::unexpected(tooLongToPreview(fileName, double(planes[0].size()) * bytesPerFrame, budgetBytes));
    }
    if (mixer) (void)mixer->flush(planes);
    if (planes[0].empty())
        return std::unexpected(VessaError(bufferCreationFailed,
                                          QStringLiteral("“%1” holds no audio that can be played: the file is damaged "
                                                         "or incomplete.")
                                              .arg(fileName)
                                              .toStdString()));
    return planes;
}

Result<AudioLoader::HeavyAudio> AudioLoader::loadHeavySamplesAndWaveform(const QString& path, double targetSampleRate) {
    if (!std::isfinite(targetSampleRate) || targetSampleRate < 1 || targetSampleRate > maxTargetRate)
        return std::unexpected(VessaError::invalidArgument(
            "The target sample rate must lie between 1 and 384000 Hz, not " + std::to_string(targetSampleRate) + "."));
    const int rate = int(std::lround(targetSampleRate));
    auto file = openUntrusted(path);
    if (!file) return std::unexpected(file.error());
    const QString name = file->displayName();

    auto engine = [&]() -> Result<std::vector<float>> {
        Result<std::unique_ptr<FfmpegDecoder>> decoder = [&] {
            std::lock_guard lock(engineLock());
            return AudioEngine::openDecoder(*file);
        }();
        if (!decoder) return std::unexpected(decoder.error());
        auto duration = (*decoder)->duration();
        if (!duration)
            return std::unexpected(VessaError(propertiesReadFailed,
                                              QStringLiteral("The engine gives no duration for “%1”.").arg(name).toStdString()));
        return decodeToMono(**decoder, rate,
                            believableDuration(duration, (*decoder)->sampleRate(), (*decoder)->channels(), file->size()),
                            name);
    }();
    if (!engine) {
        diag::warning("The engine's heavy load failed, trying the fallback decoder: " + engine.error().description());
        auto decoder = FallbackDecoder::open(*file);
        if (!decoder) return std::unexpected(decoder.error());
        double duration = (*decoder)->frames() > 0 ? double((*decoder)->frames()) / (*decoder)->sampleRate() : 0.0;
        duration = believableDuration(duration, (*decoder)->sampleRate(), (*decoder)->channels(), file->size());
        engine = decodeToMono(**decoder, rate, duration, name);
        if (!engine && engine.error().is(invalidAudioData))
            return std::unexpected(VessaError(bufferCreationFailed, engine.error().description()));
        if (!engine) return std::unexpected(engine.error());
    }
    HeavyAudio result;
    result.samples = std::move(*engine);
    result.waveform = makeWaveformData(result.samples);
    return result;
}

Result<RawAudioBufferData> AudioLoader::loadRawBuffer(const QString& path, std::size_t budgetBytes,
                                                      DecodeThreads threads) {
    auto file = openUntrusted(path);
    if (!file) return std::unexpected(file.error());
    const QString name = file->displayName();

    auto engine = [&]() -> Result<RawAudioBufferData> {
        auto decoder = AudioEngine::openDecoder(*file, nullptr, threads);
        if (!decoder) return std::unexpected(decoder.error());
        FfmpegDecoder& d = **decoder;
        auto planes = decodeToPlanes(d, d.channels(), believableDuration(d.duration(), d.sampleRate(), d.channels(), file->size()),
                                     budgetBytes, name);
        if (!planes) return std::unexpected(planes.error());
        RawAudioBufferData data;
        data.pcmBuffer = PcmBuffer(std::move(*planes), d.sampleRate(), d.channelMask());
        data.bitDepth = d.sourceBitDepth().value_or(16);
        data.isFloat = d.sourceIsFloat();
        return data;
    }();
    if (!engine) {
        diag::warning("The engine's raw load failed, trying the fallback decoder: " + engine.error().description());
        auto decoder = FallbackDecoder::open(*file);
        if (!decoder) return std::unexpected(decoder.error());
        FallbackDecoder& d = **decoder;
        double duration = d.frames() > 0 ? double(d.frames()) / d.sampleRate() : 0.0;
        duration = believableDuration(duration, d.sampleRate(), d.channels(), file->size());
        auto planes = decodeToPlanes(d, d.channels() < 2 ? 1 : 2, duration, budgetBytes, name);
        if (!planes) return std::unexpected(planes.error());
        RawAudioBufferData data;
        data.pcmBuffer = PcmBuffer(std::move(*planes), d.sampleRate(), 0);
        data.bitDepth = 32;
        data.isFloat = true;
        engine = std::move(data);
    }
    engine->sampleRate = engine->pcmBuffer.sampleRate();
    engine->duration = double(engine->pcmBuffer.frameLength()) / engine->sampleRate;
    return engine;
}

} // namespace vessa
