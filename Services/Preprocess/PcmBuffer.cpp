/*
 * Both constructors hand their planes to adopt, which moves them into one shared holder and
 * records a raw pointer per channel, so readers need not know the vector type.
 */
#include "Services/Preprocess/PcmBuffer.h"

namespace vessa {

template <class Plane>
struct PcmBuffer::Held : PcmBuffer::Planes {
    std::vector<Plane> planes;
};

template <class Plane>
void PcmBuffer::adopt(std::vector<Plane> planes) {
    frames_ = planes.empty() ? 0 : planes.front().size();
    auto held = std::make_shared<Held<Plane>>();
    held->planes = std::move(planes);
    for (auto& plane : held->planes) {
        // The first plane sets the length, so a longer one is cut. Resizing may reallocate, hence
        // data() is taken afterwards.
        plane.resize(frames_, 0.0f);  // a short plane is padded with silence
        held->data.push_back(plane.data());
    }
    planes_ = std::move(held);
}

PcmBuffer::PcmBuffer(std::vector<std::vector<float>> planes, double sampleRate, std::uint64_t channelMask)
    : sampleRate_(sampleRate), channelMask_(channelMask) {
    adopt(std::move(planes));
}

PcmBuffer::PcmBuffer(std::vector<DecodedPlane> planes, double sampleRate, std::uint64_t channelMask)
    : sampleRate_(sampleRate), channelMask_(channelMask) {
    adopt(std::move(planes));
}

} // namespace vessa
