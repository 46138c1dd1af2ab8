/*
 * Holds the transport bar's decisions as functions of their arguments; the volume rules take a
 * state by value and return the changed copy, which the caller must store and pass to the player.
 */
#include "Features/Waveform/TransportRules.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace vessa::TransportRules {

std::optional<ShortcutValue> playPauseShortcut(QStringView storedText) {
    return AppInAppShortcuts::resolve(storedText, AppInAppShortcuts::defaultPlayPause);
}

QString speakerSymbol(float playerVolume) {
    // An exact comparison is enough, since muting yields exactly 0.
    if (playerVolume == 0)
        return QStringLiteral("speaker.slash.fill");
    if (playerVolume < 0.5f)
        return QStringLiteral("speaker.wave.1.fill");
    return QStringLiteral("speaker.wave.2.fill");
}

VolumeState toggleMute(VolumeState state) {
    state.isMute = !state.isMute;
    // storedVolume stays untouched, so a second click restores it: 0.7 plays as 0 while muted,
    // then as 0.7 again.
    state.playerVolume = state.isMute ? 0.0f : static_cast<float>(state.storedVolume);
    return state;
}

VolumeState slideVolume(VolumeState state, double x) {
    // Infinity and NaN become 0 instead of reaching clamp, so a bad value silences rather than
    // plays at full volume.
    state.storedVolume = std::isfinite(x) ? std::clamp(x, 0.0, 1.0) : 0.0;
    if (state.storedVolume > 0)
        state.isMute = false;
    // Computed after the flag may have been cleared: moving to 0.4 while muted plays at 0.4 at
    // once.
    state.playerVolume = state.isMute ? 0.0f : static_cast<float>(state.storedVolume);
    return state;
}

double goToStartTime(const std::optional<RangeMath::TimeRange>& selection) {
    return selection ? selection->first : 0.0;
}

QString readoutText(double currentTime, double duration) {
    return RangeMath::formatTime(currentTime) + QStringLiteral(" / ") + RangeMath::formatTime(duration);
}

QString insertButtonTitle(const std::optional<QString>& editorName) {
    if (!editorName)
        return QCoreApplication::translate("WaveformTransportBar", "Choose an Editor to Insert Into");
    return QCoreApplication::translate("WaveformTransportBar", "Insert into %1").arg(*editorName);
}

QString insertButtonToolTip(const std::optional<QString>& editorName) {
    return editorName ? QCoreApplication::translate("WaveformTransportBar", "Insert the selected audio into the editor")
                      : QCoreApplication::translate("WaveformTransportBar", "Choose an editor for insertion");
}

} // namespace vessa::TransportRules
