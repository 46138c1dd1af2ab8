// Where the plug-in side plugs into the active-effect choice: the selected effect and its offline
// render. Empty (no plug-in ever selected) until the app's VST 3 effect list installs both
// functions. It lives with the plug-in side, so the effect list installs it without reaching up
// into the choice (Features/Effects), which reads it.
#pragma once

#include "Features/VST3/VST3Effect.h"
#include "Services/Preprocess/PcmBuffer.h"

#include <functional>
#include <optional>

namespace vessa {

class PluginEffectPort {
public:
    using Getter = std::function<std::optional<VST3Effect>()>;
    using Renderer = std::function<std::optional<PcmBuffer>(const PcmBuffer& region, const VST3Effect& effect,
                                                            bool includeTail)>;
    // GUI thread.
    static void install(Getter getter, Renderer renderer);
    static std::optional<VST3Effect> selectedEffect();
    // Any thread; nothing when no renderer is installed.
    static std::optional<PcmBuffer> render(const PcmBuffer& region, const VST3Effect& effect, bool includeTail);
};

} // namespace vessa
