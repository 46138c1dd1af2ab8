// PcmBuffer: decoded audio as planar 32-bit floats (one plane per channel) with its rate and
// channel layout. The planes are immutable and shared, so copies (to the player, to an export,
// to a clip record) cost nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vessa {

class PcmBuffer {
public:
    PcmBuffer() = default;
    // Takes the planes over; every plane must hold the same number of frames.
    PcmBuffer(std::vector<std::vector<float>> planes, double sampleRate, std::uint64_t channelMask = 0);

    int channelCount() const { return planes_ ? int(planes_->size()) : 0; }
    std::size_t frameLength() const { return frames_; }
    double sampleRate() const { return sampleRate_; }
    // The FFmpeg channel mask of the source layout (AV_CH_*), 0 when the layout is unknown.
    std::uint64_t channelMask() const { return channelMask_; }
    std::span<const float> channel(int index) const { return (*planes_)[std::size_t(index)]; }
    bool isEmpty() const { return frames_ == 0; }

private:
    std::shared_ptr<const std::vector<std::vector<float>>> planes_;
    std::size_t frames_ = 0;
    double sampleRate_ = 0;
    std::uint64_t channelMask_ = 0;
};

} // namespace vessa
