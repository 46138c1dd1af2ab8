// PcmBuffer: decoded audio as planar 32-bit floats (one plane per channel) with its rate and
// channel layout. The planes are immutable and shared, so copies (to the player, to an export,
// to a clip record) cost nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

namespace vessa {

// Where an UnsetOnGrowthAllocator takes its memory from by default: the ordinary heap.
struct HeapMemory {
    template <class T>
    static T* allocate(std::size_t n) {
        return std::allocator<T>().allocate(n);
    }
    template <class T>
    static void deallocate(T* p, std::size_t n) noexcept {
        std::allocator<T>().deallocate(p, n);
    }
};

// Allocator of planes that are written whole after they grow (decoded audio, spectrogram masks):
// growing leaves the new elements unset, since zeroing a few hundred megabytes first would only
// cost time. A value given, as in assign(n, v), is written as usual.
template <class T, class Memory = HeapMemory>
struct UnsetOnGrowthAllocator {
    using value_type = T;
    UnsetOnGrowthAllocator() = default;
    template <class U>
    UnsetOnGrowthAllocator(const UnsetOnGrowthAllocator<U, Memory>&) noexcept {}
    T* allocate(std::size_t n) { return Memory::template allocate<T>(n); }
    void deallocate(T* p, std::size_t n) noexcept { Memory::deallocate(p, n); }
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const UnsetOnGrowthAllocator<U, Memory>&) const noexcept {
        return true;
    }
};

// One channel as the decode loops fill it.
using DecodedPlane = std::vector<float, UnsetOnGrowthAllocator<float>>;

class PcmBuffer {
public:
    PcmBuffer() = default;
    // Take the planes over; every plane must hold the same number of frames.
    PcmBuffer(std::vector<std::vector<float>> planes, double sampleRate, std::uint64_t channelMask = 0);
    PcmBuffer(std::vector<DecodedPlane> planes, double sampleRate, std::uint64_t channelMask = 0);

    int channelCount() const { return planes_ ? int(planes_->data.size()) : 0; }
    std::size_t frameLength() const { return frames_; }
    double sampleRate() const { return sampleRate_; }
    // The FFmpeg channel mask of the source layout (AV_CH_*), 0 when the layout is unknown.
    std::uint64_t channelMask() const { return channelMask_; }
    std::span<const float> channel(int index) const { return {planes_->data[std::size_t(index)], frames_}; }
    bool isEmpty() const { return frames_ == 0; }

private:
    // The planes, whichever vector type holds them, seen as one pointer per channel.
    struct Planes {
        virtual ~Planes() = default;
        std::vector<const float*> data;
    };
    template <class Plane>
    struct Held;
    template <class Plane>
    void adopt(std::vector<Plane> planes);

    std::shared_ptr<const Planes> planes_;
    std::size_t frames_ = 0;
    double sampleRate_ = 0;
    std::uint64_t channelMask_ = 0;
};

} // namespace vessa
