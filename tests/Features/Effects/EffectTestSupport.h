// Small generated regions for the effect, player and export tests.
#pragma once

#include "Services/Preprocess/PcmBuffer.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace vessa::test {

inline PcmBuffer sineBuffer(int channels, std::size_t frames, double rate, double hz, float gain = 0.5f) {
    std::vector<std::vector<float>> planes(static_cast<std::size_t>(channels), std::vector<float>(frames));
    for (std::size_t i = 0; i < frames; ++i) {
        const float v = gain * float(std::sin(2 * std::numbers::pi * hz * double(i) / rate));
        for (auto& plane : planes) plane[i] = v;
    }
    return PcmBuffer(std::move(planes), rate);
}

// Channel c holds c * 100 + 1, + 2, ... so that channels and frames can be told apart.
inline PcmBuffer rampBuffer(int channels, std::size_t frames, double rate = 48000) {
    std::vector<std::vector<float>> planes(static_cast<std::size_t>(channels), std::vector<float>(frames));
    for (int c = 0; c < channels; ++c)
        for (std::size_t i = 0; i < frames; ++i) planes[std::size_t(c)][i] = float(c * 100 + int(i) + 1);
    return PcmBuffer(std::move(planes), rate);
}

inline std::vector<float> samples(const PcmBuffer& buffer, int channel) {
    auto span = buffer.channel(channel);
    return {span.begin(), span.end()};
}

// The frequency with the most energy in [lo, hi] Hz, by a direct DFT scan in 0.5 Hz steps.
inline double peakFrequency(std::span<const float> x, double rate, double lo, double hi) {
    double best = lo, bestPower = -1;
    for (double f = lo; f <= hi; f += 0.5) {
        double re = 0, im = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double phase = 2 * std::numbers::pi * f * double(i) / rate;
            re += x[i] * std::cos(phase);
            im += x[i] * std::sin(phase);
        }
        if (re * re + im * im > bestPower) {
            bestPower = re * re + im * im;
            best = f;
        }
    }
    return best;
}

} // namespace vessa::test
