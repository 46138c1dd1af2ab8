// Stored values the preview pane writes; the keys themselves are in Extensions/SettingsKeys.h.
#pragma once

#include <QString>

namespace vessa::PaneSettingsKeys {

// The settings window's tab the insert button opens (SettingsKeys::settingsSelectedTab).
inline const QString editorsTab = QStringLiteral("editors");

} // namespace vessa::PaneSettingsKeys
