/*
 * Checks and allocates planar output within a fixed byte budget, and runs audio through a Rubber
 * Band stretcher block by block. stretchRender reserves its whole output up front, primes the
 * engine with silence, then repeats one cycle: ask the callback for settings, feed until a block
 * is ready, retrieve it and copy it out. The count of input consumed so far, derived from each
 * block's output, goes back to the callback for the next one.
 */
#include "Services/Preprocess/RenderSupport.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <new>

namespace vessa::effects {

bool fitsBudget(std::int64_t frames, int channels) {
    if (frames < 0 || channels < 1) return false;
    // For stereo the limit is 2^31 / (2 * 4) = 268,435,456 frames; exactly that many still fits.
    return std::uint64_t(frames) * std::uint64_t(channels) * sizeof(float) <= kOutputBudgetBytes;
}

std::optional<std::vector<std::vector<float>>> allocatePlanes(std::int64_t frames, int channels) {
    if (!fitsBudget(frames, channels)) return std::nullopt;
    try {
        std::vector<std::vector<float>> planes(static_cast<std::size_t>(channels));
        for (auto& plane : planes) plane.assign(std::size_t(frames), 0.0f);
        return planes;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<PcmBuffer> stretchRender(const PcmBuffer& input, std::int64_t capacity,
                                       const std::function<StretchBlock(double)>& configure,
                                       const std::function<void(std::size_t, const StretchBlock&)>& debugLine) {
    using RubberBand::RubberBandStretcher;
    const int channels = input.channelCount();
    const std::size_t length = input.frameLength();
    if (capacity < 1 || channels < 1 || channels > 2 || length == 0) return std::nullopt;
    auto planes = allocatePlanes(capacity, channels);
    if (!planes) return std::nullopt;

    // The constructor needs starting ratios, so configure sees 0.0 here and again for the first
    // block.
    StretchBlock block = configure(0.0);
    RubberBandStretcher stretcher(std::size_t(input.sampleRate()), std::size_t(channels),
                                  RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionEngineFiner |
                                      RubberBandStretcher::OptionChannelsTogether,
                                  block.timeRatio, block.pitchScale);
    stretcher.setMaxProcessSize(kStretchBlock);

    const std::vector<float> zeros(kStretchBlock, 0.0f);
    std::vector<const float*> in(static_cast<std::size_t>(channels));
    std::vector<std::vector<float>> scratch(static_cast<std::size_t>(channels), std::vector<float>(kStretchBlock));
    std::vector<float*> out(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c) out[std::size_t(c)] = scratch[std::size_t(c)].data();

    auto feedZeros = [&](std::size_t frames) {
        for (auto& p : in) p = zeros.data();
        stretcher.process(in.data(), frames, false);
    };
    // Fed in pieces because neither the zeros buffer nor the declared maximum process size exceeds
    // kStretchBlock.
    for (std::size_t pad = stretcher.getPreferredStartPad(); pad > 0;) {
        const std::size_t n = std::min(pad, kStretchBlock);
        feedZeros(n);
        pad -= n;
    }
    std::size_t toDrop = stretcher.getStartDelay();

    std::size_t fed = 0;
    std::int64_t written = 0;
    double consumed = 0.0;
    while (written < capacity) {
        block = configure(consumed);
        stretcher.setTimeRatio(block.timeRatio);
        stretcher.setPitchScale(block.pitchScale);
        // The first pass also waits for the start delay, so a full block remains once that is
        // dropped.
        const std::size_t want = kStretchBlock + toDrop;
        while (std::size_t(std::max(stretcher.available(), 0)) < want) {
            // The floor of 256 keeps this loop feeding even when the engine asks for nothing; near
            // the end of the input the next min may go below it.
            std::size_t n = std::clamp<std::size_t>(stretcher.getSamplesRequired(), 256, kStretchBlock);
            if (fed < length) {
                n = std::min(n, length - fed);
                for (int c = 0; c < channels; ++c) in[std::size_t(c)] = input.channel(c).data() + fed;
                stretcher.process(in.data(), n, false);
                fed += n;
            } else {
                // No process call is marked final, so silence is what pushes the engine's
                // remaining output through.
                feedZeros(n);
            }
        }
        // Drop the engine's start delay, then take one block.
        while (toDrop > 0) {
            const std::size_t n = stretcher.retrieve(out.data(), std::min(toDrop, kStretchBlock));
            if (n == 0) break;
            toDrop -= n;
        }
        const std::size_t n = stretcher.retrieve(out.data(), kStretchBlock);
        if (debugLine) debugLine(n, block);
        if (n == 0) break;
        // With a capacity of 10000 and full blocks, the copies are 4096, 4096 and 1808 frames.
        const std::size_t copy = std::size_t(std::min<std::int64_t>(capacity - written, std::int64_t(n)));
        for (int c = 0; c < channels; ++c)
            std::copy_n(scratch[std::size_t(c)].data(), copy, (*planes)[std::size_t(c)].data() + written);
        written += std::int64_t(copy);
        // Output frames are turned back into input frames: 4096 at a time ratio of 2 count as
        // 2048.
        consumed += double(n) / block.timeRatio;
    }
    if (written < 1) return std::nullopt;
    // Only ever shrinks, since written cannot pass capacity; it removes the unwritten zeros after
    // an early break.
    for (auto& plane : *planes) plane.resize(std::size_t(written));
    return PcmBuffer(std::move(*planes), input.sampleRate(), input.channelMask());
}

} // namespace vessa::effects
