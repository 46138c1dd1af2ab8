// The model's small tensor layer: float32 row-major buffers, 64-byte aligned so that BLAS and
// Eigen get vector-friendly rows. Shapes are carried beside the data only where a layer needs them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace vessa::glap {

template <typename T, std::size_t Alignment = 64>
struct AlignedAllocator {
    using value_type = T;
    template <typename U>
    struct rebind {
        using other = AlignedAllocator<U, Alignment>;
    };
    AlignedAllocator() noexcept = default;
    template <typename U>
    AlignedAllocator(const AlignedAllocator<U, Alignment>&) noexcept {}

    T* allocate(std::size_t n) {
        return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(Alignment)));
    }
    void deallocate(T* p, std::size_t) noexcept { ::operator delete(p, std::align_val_t(Alignment)); }
    template <typename U>
    bool operator==(const AlignedAllocator<U, Alignment>&) const noexcept { return true; }
};

using FloatBuffer = std::vector<float, AlignedAllocator<float>>;
using WordBuffer = std::vector<std::uint32_t, AlignedAllocator<std::uint32_t>>;

// A grow-only scratch buffer: reused across layers of one forward pass so that the big
// dequantisation and activation buffers are allocated once per pass, not once per layer.
class Scratch {
public:
    float* get(std::size_t n) {
        if (buffer_.size() < n) buffer_.resize(n);
        return buffer_.data();
    }

private:
    FloatBuffer buffer_;
};

// Warns once (⚠️) when the linked OpenBLAS is not its OpenMP build: its own thread pool would
// then compete with ours, and GEMMs inside our parallel loops would oversubscribe the cores.
void checkBlasThreading();

} // namespace vessa::glap
