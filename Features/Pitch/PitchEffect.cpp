/*
 * Holds the pitch settings with their JSON form, renders a buffer at a constant shift, and arms
 * the effect from the current, stored or default value. Decoding accepts any finite number, so
 * arm() and render() each clamp to ±24 semitones themselves.
 */
#include "Features/Pitch/PitchEffect.h"

#include "Extensions/EffectJson.h"
#include "Extensions/Settings.h"
#include "Services/Preprocess/RenderSupport.h"


#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vessa {

QString PitchEffectSettings::menuTitle() const {
    return QString::asprintf("%s%.1fst", semitones > 0 ? "+" : "", semitones);
}

// NaN fails both comparisons and comes back unchanged, which is why render() rejects values that
// are not finite before it clamps.
double PitchEffectSettings::clampSemitones(double semitones) {
    if (semitones <= -24) return -24;
    if (semitones > 24) return 24;
    return semitones;
}

// Twelve semitones double the frequency: 12 gives 2.0, -12 gives 0.5 and -7 about 0.667.
double PitchEffectSettings::frequencyRatio(double semitones) {
    return std::pow(2.0, clampSemitones(semitones) / 12.0);
}

QByteArray PitchEffectSettings::encoded() const {
    return effects::encode({{"semitones", effects::storedNumber(semitones)}});
}

std::optional<PitchEffectSettings> PitchEffectSettings::decode(const QByteArray& bytes) {
    const auto object = effects::jsonObject(bytes);
    if (!object) return std::nullopt;
    const auto semitones = effects::finiteNumber(*object, "semitones");
    if (!semitones) return std::nullopt;
    return PitchEffectSettings{*semitones};
}

std::optional<PcmBuffer> PitchRenderEngine::render(const PcmBuffer& buffer, const PitchEffectSettings& settings) {
    if (buffer.frameLength() == 0 || !std::isfinite(settings.semitones)) return std::nullopt;
    const double shift = PitchEffectSettings::clampSemitones(settings.semitones);
    // A shift this small skips the stretcher and keeps the exact length. The test stands before
    // the channel limit, so buffers with more than two channels pass here.
    if (std::abs(shift) < 0.001) {
        auto planes = effects::allocatePlanes(std::int64_t(buffer.frameLength()), buffer.channelCount());
        if (!planes) return std::nullopt;
        for (int c = 0; c < buffer.channelCount(); ++c)
            std::ranges::copy(buffer.channel(c), (*planes)[std::size_t(c)].begin());
        return PcmBuffer(std::move(*planes), buffer.sampleRate(), buffer.channelMask());
    }
    if (buffer.channelCount() > 2) return std::nullopt;
    const bool debug = std::getenv("PITCH_DEBUG") != nullptr;
    const double cents = float(shift * 100.0);
    // The same block is returned for every position, so the shift is constant over the region.
    const effects::StretchBlock block{1.0, std::pow(2.0, shift / 12.0)};
    return effects::stretchRender(
        buffer, std::int64_t(buffer.frameLength()) + 64, [&](double) { return block; },
        [&](std::size_t frames, const effects::StretchBlock&) {
            if (!debug) return;
            const QByteArray text =
                QString::asprintf("status=%s len=%zu pitch=%g\n", frames > 0 ? "success" : "empty", frames, cents)
                    .toUtf8();
            std::fwrite(text.constData(), 1, std::size_t(text.size()), stderr);
        });
}

PitchEffectManager& PitchEffectManager::shared() {
    // Created on first use and never deleted, so no destructor runs at exit.
    static auto* manager = new PitchEffectManager;
    return *manager;
}

void PitchEffectManager::arm() {
    // Settings already in force win over stored ones. A stored 30 is armed as 24.
    auto chosen = settings() ? settings() : load();
    PitchEffectSettings armed{PitchEffectSettings::clampSemitones(chosen ? chosen->semitones : PitchEffectSettings::kDefaultSemitones)};
    setSettings(armed);
}

} // namespace vessa
