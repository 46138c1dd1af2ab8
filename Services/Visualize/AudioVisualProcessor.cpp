#include "Services/Visualize/AudioVisualProcessor.h"

#include "Services/Preprocess/FftwPlanner.h"

#include <QtConcurrent/QtConcurrentRun>

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <memory>
#include <mutex>
#include <new>
#include <numbers>

namespace vessa {

namespace {

// Buckets between two looks at the stop flag: a few microseconds of work each.
constexpr std::int64_t bucketsPerStopCheck = 64;
// Spectrogram columns computed before they are written into the rows of the mask.
constexpr std::int64_t columnsPerBlock = 32;

// Largest magnitude of n samples, NaN ignored. Eight independent accumulators so the compiler
// turns the loop into vector compares without needing relaxed floating-point rules.
float maxMagnitude(const float* samples, std::size_t n) {
    std::array<float, 8> acc{};
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        for (std::size_t j = 0; j < 8; ++j) {
            const float a = std::fabs(samples[i + j]);
            acc[j] = a > acc[j] ? a : acc[j];
        }
    }
    float m = 0;
    for (float a : acc) m = a > m ? a : m;
    for (; i < n; ++i) {
        const float a = std::fabs(samples[i]);
        m = a > m ? a : m;
    }
    return m;
}

// The one r2c plan of the process. Plans are made under the process-wide planner lock; executing
// it on each call's own aligned arrays (fftwf_execute_dft_r2c) needs no lock.
fftwf_plan spectrogramPlan() {
    static const fftwf_plan plan = [] {
        float* in = fftwf_alloc_real(AudioVisualProcessor::frameSize);
        fftwf_complex* out = fftwf_alloc_complex(AudioVisualProcessor::frameSize / 2 + 1);
        fftwf_plan made = nullptr;
        if (in && out) {
            std::lock_guard lock(fftwPlannerMutex());
            made = fftwf_plan_dft_r2c_1d(AudioVisualProcessor::frameSize, in, out, FFTW_ESTIMATE);
        }
        fftwf_free(in);
        fftwf_free(out);
        return made;
    }();
    return plan;
}

// The analysis window: a Hann window normalised to unit power, as the mask values were fixed with.
const std::array<float, AudioVisualProcessor::frameSize>& analysisWindow() {
    static const auto window = [] {
        std::array<float, AudioVisualProcessor::frameSize> w{};
        for (int n = 0; n < AudioVisualProcessor::frameSize; ++n)
            w[std::size_t(n)] = float(0.8165 * (1.0 - std::cos(2.0 * std::numbers::pi * n / AudioVisualProcessor::frameSize)));
        return w;
    }();
    return window;
}

// The squared magnitude at which each mask byte begins: v = trunc(-2.55 × 20·log10(s)) is at
// least j exactly when s <= 10^(-j/51). thresholds[0] is 1 (0 dB), thresholds[255] 1e-5 (-100 dB).
const std::array<float, 256>& maskThresholds() {
    static const auto table = [] {
        std::array<float, 256> t{};
        for (int j = 0; j < 256; ++j) t[std::size_t(j)] = float(std::pow(10.0, -j / 51.0));
        return t;
    }();
    return table;
}

// A squared magnitude to its mask byte: 20·log10 of it in dB, -100 dB and below leave the pixel
// unpainted (255), 0 dB and above (and NaN) paint it fully (0), truncated in between. A cheap
// log2 from the float's bits picks the byte within one or two, and the threshold table settles
// it, so no logarithm is taken per bin.
std::uint8_t maskByteFrom(float squaredMagnitude, const std::array<float, 256>& thresholds) {
    const float s = squaredMagnitude;
    if (!(s < 1.0f)) return 0;
    if (s <= thresholds[255]) return 255;
    const auto bits = std::bit_cast<std::uint32_t>(s);
    const float f = std::bit_cast<float>((bits & 0x007fffffu) | 0x3f800000u) - 1.0f;
    const float log2s = float(int(bits >> 23) - 127) + f * (1.4425449f + f * (-0.7181452f + f * 0.2755986f));
    int v = std::clamp(int(-15.352487f * log2s), 0, 254);
    while (v < 255 && s <= thresholds[std::size_t(v + 1)]) ++v;
    while (v > 0 && s > thresholds[std::size_t(v)]) --v;
    return std::uint8_t(v);
}

// The frame times the window into the transform's input; the pointers never overlap, which lets
// the compiler use vector multiplies.
void applyWindow(float* __restrict out, const float* __restrict frame, const float* __restrict window) {
    for (int n = 0; n < AudioVisualProcessor::frameSize; ++n) out[n] = frame[n] * window[n];
}

struct FftwDeleter {
    void operator()(void* p) const { fftwf_free(p); }
};

} // namespace

AudioVisualProcessor::SpectrogramLayout AudioVisualProcessor::spectrogramLayout(std::int64_t frames) {
    SpectrogramLayout layout;
    if (frames <= frameSize) return layout;
    layout.hop = frames > 2847 ? (frames - frameSize) / 800 : 1;
    layout.columns = (frames - frameSize) / layout.hop;
    return layout;
}

std::uint8_t AudioVisualProcessor::maskByte(float squaredMagnitude) {
    return maskByteFrom(squaredMagnitude, maskThresholds());
}

AudioVisualProcessor& AudioVisualProcessor::shared() {
    static AudioVisualProcessor* instance = new AudioVisualProcessor; // never freed, like the pool it feeds
    return *instance;
}

PeakLanes AudioVisualProcessor::computePeaks(const PcmBuffer& buffer, std::int64_t targetSamples, std::stop_token stop) {
    const auto frames = std::int64_t(buffer.frameLength());
    if (frames == 0 || buffer.channelCount() == 0 || targetSamples < 1) return {};
    const std::int64_t bucket = std::max<std::int64_t>(frames / targetSamples, 1);
    const std::int64_t count = (frames + bucket - 1) / bucket;

    PeakLanes lanes;
    lanes.reserve(std::size_t(buffer.channelCount()));
    for (int ch = 0; ch < buffer.channelCount(); ++ch) {
        const float* samples = buffer.channel(ch).data();
        std::vector<float> lane(static_cast<std::size_t>(count));
        for (std::int64_t b = 0; b < count; ++b) {
            if (b % bucketsPerStopCheck == 0 && stop.stop_requested()) return {};
            const std::int64_t start = b * bucket;
            lane[std::size_t(b)] = maxMagnitude(samples + start, std::size_t(std::min(bucket, frames - start)));
        }
        lanes.push_back(std::move(lane));
    }
    return lanes;
}

std::vector<SpectrogramMask> AudioVisualProcessor::computeSpectrogram(const PcmBuffer& buffer, std::stop_token stop) {
    const auto frames = std::int64_t(buffer.frameLength());
    if (frames == 0 || buffer.channelCount() == 0) return {};
    const SpectrogramLayout layout = spectrogramLayout(frames);
    if (layout.columns < 1) return {};
    const fftwf_plan plan = spectrogramPlan();
    if (!plan) return {};

    std::unique_ptr<float, FftwDeleter> in(fftwf_alloc_real(frameSize));
    std::unique_ptr<fftwf_complex, FftwDeleter> out(fftwf_alloc_complex(frameSize / 2 + 1));
    if (!in || !out) return {};
    const auto& window = analysisWindow();
    const auto& thresholds = maskThresholds();
    std::array<float, binCount> squared{};
    std::vector<std::uint8_t> block(std::size_t(columnsPerBlock) * binCount);

    std::vector<SpectrogramMask> masks;
    masks.reserve(std::size_t(buffer.channelCount()));
    for (int ch = 0; ch < buffer.channelCount(); ++ch) {
        SpectrogramMask mask;
        mask.columns = layout.columns;
        try {
            mask.bytes.assign(std::size_t(layout.columns) * binCount, 0);
        } catch (const std::bad_alloc&) {
            // Lanes are matched to channels by position: a missing one would shift the rest.
            return {};
        }
        const float* samples = buffer.channel(ch).data();
        for (std::int64_t blockStart = 0; blockStart < layout.columns; blockStart += columnsPerBlock) {
            const std::int64_t blockColumns = std::min(columnsPerBlock, layout.columns - blockStart);
            for (std::int64_t b = 0; b < blockColumns; ++b) {
                if (stop.stop_requested()) return {};
                const std::int64_t column = blockStart + b;
                const float* frame = samples + column * layout.hop;
                applyWindow(in.get(), frame, window.data());
                fftwf_execute_dft_r2c(plan, in.get(), out.get());
                // The packed convention the bytes were defined with: every term twice the DFT,
                // and bin 0 holding DC and Nyquist together.
                const fftwf_complex* X = out.get();
                const float dc = 2.0f * X[0][0];
                const float nyquist = 2.0f * X[binCount][0];
                squared[0] = dc * dc + nyquist * nyquist;
                for (int k = 1; k < binCount; ++k) {
                    const float re = 2.0f * X[k][0];
                    const float im = 2.0f * X[k][1];
                    squared[std::size_t(k)] = re * re + im * im;
                }
                std::uint8_t* bins = block.data() + std::size_t(b) * binCount;
                for (int k = 0; k < binCount; ++k) bins[k] = maskByteFrom(squared[std::size_t(k)], thresholds);
            }
            // Rows run across columns: write the block's bins row by row, a short contiguous run
            // each, rather than one byte in every row per column.
            for (int k = 0; k < binCount; ++k) {
                std::uint8_t* row = mask.bytes.data() + std::size_t(binCount - 1 - k) * std::size_t(layout.columns) +
                                    std::size_t(blockStart);
                for (std::int64_t b = 0; b < blockColumns; ++b) row[b] = block[std::size_t(b) * binCount + std::size_t(k)];
            }
        }
        masks.push_back(std::move(mask));
    }
    return masks;
}

QFuture<PeakLanes> AudioVisualProcessor::generateWaveform(const PcmBuffer& buffer, std::int64_t targetSamples,
                                                          std::stop_token stop) const {
    return QtConcurrent::run([buffer, targetSamples, stop] { return computePeaks(buffer, targetSamples, stop); });
}

QFuture<std::vector<SpectrogramMask>> AudioVisualProcessor::generateSpectrogram(const PcmBuffer& buffer,
                                                                                std::stop_token stop) const {
    return QtConcurrent::run([buffer, stop] { return computeSpectrogram(buffer, stop); });
}

} // namespace vessa
