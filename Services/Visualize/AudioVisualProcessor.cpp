#include "Services/Visualize/AudioVisualProcessor.h"

#include "Services/Preprocess/FftwPlanner.h"

#include <QtConcurrent/QtConcurrentRun>

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <new>
#include <numbers>

namespace vessa {

namespace {

// Buckets between two looks at the stop flag: a few microseconds of work each.
constexpr std::int64_t bucketsPerStopCheck = 64;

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

// A squared magnitude to its mask byte: 20·log10 of it in dB, -100 dB and below leave the pixel
// unpainted (255), 0 dB and above (and NaN) paint it fully (0), truncated in between.
std::uint8_t maskByte(float squaredMagnitude) {
    const float db = 20.0f * std::log10(squaredMagnitude);
    if (!(db < 0.0f)) return 0;
    const float v = 255.0f + 255.0f * (std::max(db, -100.0f) + 100.0f) / -100.0f;
    return std::uint8_t(int(v));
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
    std::array<float, binCount> squared{};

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
        for (std::int64_t c = 0; c < layout.columns; ++c) {
            if (stop.stop_requested()) return {};
            const float* frame = samples + c * layout.hop;
            float* x = in.get();
            for (int n = 0; n < frameSize; ++n) x[n] = frame[n] * window[std::size_t(n)];
            fftwf_execute_dft_r2c(plan, x, out.get());
            // The packed convention the bytes were defined with: every term twice the DFT, and
            // bin 0 holding DC and Nyquist together.
            const fftwf_complex* X = out.get();
            const float dc = 2.0f * X[0][0];
            const float nyquist = 2.0f * X[binCount][0];
            squared[0] = dc * dc + nyquist * nyquist;
            for (int k = 1; k < binCount; ++k) {
                const float re = 2.0f * X[k][0];
                const float im = 2.0f * X[k][1];
                squared[std::size_t(k)] = re * re + im * im;
            }
            std::uint8_t* column = mask.bytes.data() + c;
            for (int k = 0; k < binCount; ++k)
                column[std::size_t(binCount - 1 - k) * std::size_t(layout.columns)] = maskByte(squared[std::size_t(k)]);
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
