// AudioVisualProcessor: the two pictures the preview pane draws for each channel of a decoded file,
// a lane of peak values and a spectrogram mask. It keeps no state; both operations run on the
// global thread pool and hand back a QFuture, so the pane can start them together.
#pragma once

#include "Services/Preprocess/PcmBuffer.h"

#include <QFuture>

#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <utility>
#include <vector>

namespace vessa {

namespace detail {
void* allocateMaskPlane(std::size_t bytes);
void releaseMaskPlane(void* plane, std::size_t bytes) noexcept;
} // namespace detail

// Memory of mask planes. The pane computes a spectrogram for every file it shows, a megabyte
// or more a channel: the planes of the last masks freed are kept (a few) and handed to the next
// masks, which spares the page faults and zeroing of fresh memory on every file.
struct MaskPlaneMemory {
    template <class T>
    static T* allocate(std::size_t n) {
        return static_cast<T*>(detail::allocateMaskPlane(n * sizeof(T)));
    }
    template <class T>
    static void deallocate(T* p, std::size_t n) noexcept {
        detail::releaseMaskPlane(p, n * sizeof(T));
    }
};
// The spectrogram writes every byte of a plane it grows.
template <class T>
using MaskPlaneAllocator = UnsetOnGrowthAllocator<T, MaskPlaneMemory>;

// One channel's spectrogram as a plain byte plane: `columns` bytes per row, 1024 rows, row r
// holding frequency bin 1023 - r. A byte is inverse coverage: 0 paints fully, 255 not at all.
struct SpectrogramMask {
    std::int64_t columns = 0;
    std::vector<std::uint8_t, MaskPlaneAllocator<std::uint8_t>> bytes; // rows × columns, row-major

    static constexpr int rows = 1024;
    std::uint8_t at(int row, std::int64_t column) const { return bytes[std::size_t(row * columns + column)]; }
};

// One entry per channel, in channel order: the largest magnitude of each bucket of frames.
using PeakLanes = std::vector<std::vector<float>>;

class AudioVisualProcessor {
public:
    static constexpr int frameSize = 2048;
    static constexpr int binCount = 1024;

    // Frame spacing and column count of the spectrogram of a buffer of `frames` frames.
    struct SpectrogramLayout {
        std::int64_t hop = 1;
        std::int64_t columns = 0;
    };
    static SpectrogramLayout spectrogramLayout(std::int64_t frames);

    // One bin's squared magnitude (in the packed, doubled convention) as its mask byte.
    static std::uint8_t maskByte(float squaredMagnitude);

    static AudioVisualProcessor& shared();

    // Both copy the buffer handle (its planes are shared, not copied) and run off the calling
    // thread. A stop request makes the call end early with an empty result.
    QFuture<PeakLanes> generateWaveform(const PcmBuffer& buffer, std::int64_t targetSamples,
                                        std::stop_token stop = {}) const;
    QFuture<std::vector<SpectrogramMask>> generateSpectrogram(const PcmBuffer& buffer,
                                                              std::stop_token stop = {}) const;

    // The computations themselves, on the calling thread.
    static PeakLanes computePeaks(const PcmBuffer& buffer, std::int64_t targetSamples,
                                  std::stop_token stop = {});
    static std::vector<SpectrogramMask> computeSpectrogram(const PcmBuffer& buffer, std::stop_token stop = {});
};

} // namespace vessa
