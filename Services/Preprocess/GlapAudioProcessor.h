// GlapAudioProcessor: the 16 kHz log-mel front end of the audio encoder. It cuts a sound into
// 10 s windows every 5 s (plus an end-aligned tail window), leaves out silent or corrupt windows,
// and turns each window into 64 log-mel bands by T frames (T = 1001 for 10 s). Immutable after
// construction; calls may run concurrently, each with its own buffers.
#pragma once

#include "Services/Glap/MelBatch.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace vessa {

class ModelFiles;

// Which windows of a sound get features: their first sample and common length, in samples.
// A start may lie so close to the end that the window runs past it (the one window of a short
// sound); the missing samples are zeros.
struct MelWindows {
    std::size_t windowLength = 0;
    std::vector<std::size_t> starts;
};

class GlapAudioProcessor {
public:
    static constexpr int nFFT = 512;
    static constexpr int hopLength = 160;
    static constexpr int numMels = MelBatch::melBands;
    static constexpr int numFreqs = nFFT / 2 + 1;
    static constexpr int sampleRates = 16000;
    static constexpr float silenceThreshold = 1e-6f;

    // Loads the mel filter matrix ("glap_mel_filters.json" found through `files`, or the given
    // file) and creates the DFT plan. Throws VessaException: kind melFiltersUnreadable (code 1)
    // or fftSetupFailed (code 2), with the description the user sees.
    explicit GlapAudioProcessor(const ModelFiles& files);
    explicit GlapAudioProcessor(const std::filesystem::path& melFilterFile);
    ~GlapAudioProcessor();
    GlapAudioProcessor(const GlapAudioProcessor&) = delete;
    GlapAudioProcessor& operator=(const GlapAudioProcessor&) = delete;

    // Windows of windowSize seconds every (windowSize - hopSize) seconds, silent ones left out.
    // None when no window survives or the window arguments are unusable (windowSize < 1,
    // windowSize <= hopSize, or windowSize over an hour).
    std::optional<MelWindows> selectWindows(std::span<const float> samples, int windowSize = 10,
                                            int hopSize = 5) const;
    // The log-mel matrices of the given windows, in order; corrupt samples count as 0.
    MelBatch melForWindows(std::span<const float> samples, const MelWindows& windows) const;
    // selectWindows followed by melForWindows.
    std::optional<MelBatch> calculateLogMel(std::span<const float> samples, int windowSize = 10,
                                            int hopSize = 5) const;

    // The filter matrix as loaded: row-major [numFreqs, numMels].
    const std::vector<float>& melFilters() const { return melFilters_; }
    const std::array<float, nFFT>& hannWindow() const { return hannWindow_; }

private:
    void setUp(const std::filesystem::path& melFilterFile);
    void computeSingleMel(std::span<const float> samples, std::size_t start, std::size_t n, float* out,
                          int frames) const;

    std::vector<float> melFilters_;
    std::array<float, nFFT> hannWindow_{};
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vessa
