#include "Services/Preprocess/PcmBuffer.h"

namespace vessa {

PcmBuffer::PcmBuffer(std::vector<std::vector<float>> planes, double sampleRate, std::uint64_t channelMask)
    : frames_(planes.empty() ? 0 : planes.front().size()), sampleRate_(sampleRate), channelMask_(channelMask) {
    for (auto& plane : planes) plane.resize(frames_);
    planes_ = std::make_shared<const std::vector<std::vector<float>>>(std::move(planes));
}

} // namespace vessa
