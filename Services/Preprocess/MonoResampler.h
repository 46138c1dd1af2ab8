// MonoResampler: the one sample-rate and channel conversion of the loader (libswresample).
// Planar float in, planar float out. The mono downmix is the plain mean of all channels (an
// explicit matrix, so no channel is favoured or dropped whatever the layout); a two-channel
// output uses swresample's standard downmix of the layout. Non-finite output is zeroed.
// The heavy load, the fallback preview and the waveform display's range search all go through
// it, so stored and query vectors come from one conversion.
#pragma once

#include "Extensions/VessaError.h"
#include "Services/Preprocess/PcmBuffer.h"

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

struct SwrContext;

namespace vessa {

class MonoResampler {
public:
    static constexpr int maxChannels = 64;
    static constexpr std::size_t outputFrames = 32768;  // one conversion pass at most

    static Result<MonoResampler> create(int inRate, int inChannels, int outRate, int outChannels = 1,
                                        std::uint64_t inChannelMask = 0);
    MonoResampler(MonoResampler&&) noexcept;
    MonoResampler& operator=(MonoResampler&&) noexcept;
    ~MonoResampler();

    int outChannels() const { return outChannels_; }
    // Converts `frames` frames of input and appends what comes out to out[0 .. outChannels-1];
    // returns the number of frames appended. Planes are std::vector<float> or DecodedPlane.
    template <class Plane>
    Result<std::size_t> convert(const float* const* in, std::size_t frames, std::span<Plane> out);
    // Drains the converter's delay at the end of the stream.
    template <class Plane>
    Result<std::size_t> flush(std::span<Plane> out);
    Result<std::size_t> convert(const float* const* in, std::size_t frames, std::vector<std::vector<float>>& out) {
        return convert(in, frames, std::span<std::vector<float>>(out));
    }
    Result<std::size_t> flush(std::vector<std::vector<float>>& out) { return flush(std::span<std::vector<float>>(out)); }
    Result<std::size_t> convert(const float* const* in, std::size_t frames, std::vector<DecodedPlane>& out) {
        return convert(in, frames, std::span<DecodedPlane>(out));
    }
    Result<std::size_t> flush(std::vector<DecodedPlane>& out) { return flush(std::span<DecodedPlane>(out)); }

    // Mono at outRate of frames [begin, end) of a decoded buffer (the range search's query).
    static Result<std::vector<float>> resample(const PcmBuffer& buffer, std::size_t begin, std::size_t end,
                                               int outRate);

private:
    MonoResampler() = default;
    template <class Plane>
    Result<std::size_t> run(const float* const* in, std::size_t frames, std::span<Plane> out);

    SwrContext* context_ = nullptr;
    int inRate_ = 0, outRate_ = 0, inChannels_ = 0, outChannels_ = 0;
    std::vector<std::vector<float>> scratch_;
};

} // namespace vessa
