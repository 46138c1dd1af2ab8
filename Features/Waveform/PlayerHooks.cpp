/*
 * Registers a callback that looks up the shared player and pauses it when a drag begins.
 */
#include "Features/Waveform/PlayerHooks.h"

#include "DesignSystem/FileDragSource.h"
#include "Features/Waveform/AudioPlayerManager.h"

namespace vessa {

void installPreviewPlayerHooks() {
    FileDragSource::setDragBeginHook([] { AudioPlayerManager::shared().pause(); });
}

} // namespace vessa
