// The transport bar's rules as plain functions, so the buttons only wire them up: the play/pause
// shortcut read from its stored text, the speaker symbol, the mute and slider volume rules, the
// go-to-start target, the time readout and the insert button's texts.
#pragma once

#include "Extensions/ShortcutValue.h"
#include "Features/Waveform/RangeMath.h"

#include <QString>

#include <optional>

namespace vessa::TransportRules {

// "null" → none; otherwise the stored shortcut, else Space without modifiers.
std::optional<ShortcutValue> playPauseShortcut(QStringView storedText);

// "speaker.slash.fill" at 0, "speaker.wave.1.fill" under 0.5, else "speaker.wave.2.fill".
QString speakerSymbol(float playerVolume);

struct VolumeState {
    double storedVolume = 1.0; // "AudioPlayVolume"
    bool isMute = false;       // "AudioPlayMute"
    float playerVolume = 1.0f; // what the player gets
    bool operator==(const VolumeState&) const = default;
};
// A click on the speaker: the mute flag flips; the player gets 0 or the stored volume.
VolumeState toggleMute(VolumeState state);
// The slider moved to x (clamped to 0...1): stored; a volume above 0 unmutes; 0 leaves the flag.
VolumeState slideVolume(VolumeState state, double x);

// The lower bound of the committed range, else 0.
double goToStartTime(const std::optional<RangeMath::TimeRange>& selection);

// formatTime(current) + " / " + formatTime(total).
QString readoutText(double currentTime, double duration);

// The insert button's title and tooltip; none: no insertion editor is chosen.
QString insertButtonTitle(const std::optional<QString>& editorName);
QString insertButtonToolTip(const std::optional<QString>& editorName);

} // namespace vessa::TransportRules
