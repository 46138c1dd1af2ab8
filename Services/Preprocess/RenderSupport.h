// Pieces the built-in renderers share: the output budget, planar allocation and the Rubber Band
// block loop that both the pitch shift and the pitch-preserving speed ramp run.
#pragma once

#include "Services/Preprocess/PcmBuffer.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vessa::effects {

// The loader's preview budget: 2 GiB of planar floats. A larger output is a failed allocation.
inline constexpr std::uint64_t kOutputBudgetBytes = std::uint64_t(2) << 30;

bool fitsBudget(std::int64_t frames, int channels);

// Planes of `frames` zeros each, or nullopt when over the budget or the allocation fails.
std::optional<std::vector<std::vector<float>>> allocatePlanes(std::int64_t frames, int channels);

// The Rubber Band offline loop. Real-time engine, finer, channels together, blocks of 4096
// output frames. Before each block `configure(stretcher-independent consumed estimate)` gives the
// time ratio and pitch scale to set; after the input, silence is fed until `capacity` frames are
// written. The preferred start pad is fed as zeros first and the start delay dropped, so the
// region's end is not pushed past the fixed length. `debugLine`, when set, is called per block
// with the frames retrieved. Returns nullopt when nothing was written or over the budget.
struct StretchBlock {
    double timeRatio = 1.0;
    double pitchScale = 1.0;
};
std::optional<PcmBuffer> stretchRender(const PcmBuffer& input, std::int64_t capacity,
                                       const std::function<StretchBlock(double consumedFrames)>& configure,
                                       const std::function<void(std::size_t frames, const StretchBlock&)>& debugLine);

inline constexpr std::size_t kStretchBlock = 4096;

} // namespace vessa::effects
