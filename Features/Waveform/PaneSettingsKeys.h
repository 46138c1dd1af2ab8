// The stored settings the preview pane reads and writes, spelled once for the pane, its transport
// bar and the tests.
#pragma once

#include <QString>

namespace vessa::PaneSettingsKeys {

inline const QString volume = QStringLiteral("AudioPlayVolume");           // Double, 1.0
inline const QString mute = QStringLiteral("AudioPlayMute");               // Bool, false
inline const QString autoplay = QStringLiteral("Waveform.AutoplayOnSelection"); // Bool, true
// The settings window's open tab; the insert button asks for the editors tab.
inline const QString settingsSelectedTab = QStringLiteral("SettingsSelectedTab");
inline const QString editorsTab = QStringLiteral("editors");

} // namespace vessa::PaneSettingsKeys
