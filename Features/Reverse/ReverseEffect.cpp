/*
 * Renders a buffer backwards into newly allocated planes and keeps the on/off flag apart from it;
 * the renderer does not look at the flag.
 */
#include "Features/Reverse/ReverseEffect.h"

#include "Services/Preprocess/RenderSupport.h"

#include <algorithm>

namespace vessa {

std::optional<PcmBuffer> ReverseRenderEngine::render(const PcmBuffer& buffer) {
    const std::size_t length = buffer.frameLength();
    if (length == 0) return std::nullopt;
    auto planes = effects::allocatePlanes(std::int64_t(length), buffer.channelCount());
    if (!planes) return std::nullopt;
    for (int c = 0; c < buffer.channelCount(); ++c) {
        const auto in = buffer.channel(c);
        // Frames are reversed within a channel, so left stays left: 1, 2, 3 becomes 3, 2, 1.
        std::reverse_copy(in.begin(), in.end(), (*planes)[std::size_t(c)].begin());
    }
    return PcmBuffer(std::move(*planes), buffer.sampleRate(), buffer.channelMask());
}

ReverseEffectManager& ReverseEffectManager::shared() {
    static auto* manager = new ReverseEffectManager;
    return *manager;
}

void ReverseEffectManager::setEnabled(bool enabled) {
    // Setting the same value again emits nothing, so listeners hear real changes only.
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    emit isEnabledChanged();
}

} // namespace vessa
