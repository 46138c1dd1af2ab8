// The one effect that applies to a play or an export: the built-in effect that is on (speed, else
// pitch, else reverse), else the selected plug-in, else none. The choice is copied on the GUI
// thread; rendering it runs anywhere and falls back to the dry region with a ⚠️ line.
#pragma once

#include "Features/Pitch/PitchEffect.h"
#include "Features/Speed/SpeedEffect.h"
#include "Features/VST3/PluginEffectPort.h"
#include "Features/VST3/VST3Effect.h"
#include "Services/Preprocess/PcmBuffer.h"

#include <functional>
#include <optional>
#include <variant>

namespace vessa {

struct ReverseEffect {
    bool operator==(const ReverseEffect&) const = default;
};

using ActiveBuiltinEffect = std::variant<SpeedEffectSettings, PitchEffectSettings, ReverseEffect>;

class SpeedEffectManager;
class PitchEffectManager;
class ReverseEffectManager;

class BuiltinEffectCenter {
public:
    // GUI thread. Speed settings present, else pitch settings present, else reverse enabled.
    static std::optional<ActiveBuiltinEffect> active();
    static std::optional<ActiveBuiltinEffect> active(const SpeedEffectManager& speed, const PitchEffectManager& pitch,
                                                     const ReverseEffectManager& reverse);
};

struct EffectChoice {
    std::variant<std::monostate, SpeedEffectSettings, PitchEffectSettings, ReverseEffect, VST3Effect> effect;

    // GUI thread: the active built-in settings, else the selected plug-in, else none.
    static EffectChoice current();
    static EffectChoice current(const SpeedEffectManager& speed, const PitchEffectManager& pitch,
                                const ReverseEffectManager& reverse);

    bool isNone() const { return std::holds_alternative<std::monostate>(effect); }
    // The effect's name in diagnostics: the menu title, "Reverse" or the plug-in's name.
    QString title() const;
};

struct EffectRender {
    PcmBuffer buffer;     // the wet result, or the dry region
    bool rendered = false; // false: no effect, or the render failed
};

// Any thread. `caller` names what falls back ("playback", "export", "drag-out") in the ⚠️ line.
EffectRender renderWithFallback(const EffectChoice& choice, const PcmBuffer& region, const QString& caller);

} // namespace vessa
