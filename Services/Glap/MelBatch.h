// MelBatch: the log-mel features of a batch of windows, the only type the front end hands to the
// audio encoder. Plain floats so that the model code needs no knowledge of the front end.
#pragma once

#include <cstddef>
#include <vector>

namespace vessa {

struct MelBatch {
    static constexpr int melBands = 64;

    // Row-major [batch, melBands, frames]: values[(b * melBands + m) * frames + t], in decibels.
    std::vector<float> values;
    int batch = 0;   // B, the number of windows
    int frames = 0;  // T, frames per window (1001 for 10 s windows)
    // Start of each window in seconds (start sample / 16000), in batch order.
    std::vector<double> startTimes;

    // The [melBands, frames] matrix of window b, row-major.
    const float* window(int b) const { return values.data() + std::size_t(b) * melBands * frames; }
    float at(int b, int mel, int t) const { return window(b)[std::size_t(mel) * frames + t]; }
};

} // namespace vessa
