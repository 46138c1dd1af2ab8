// The 16 × 16 icon stored with an external editor: the desktop entry's Icon (a theme name or a
// path), else the file's icon from the file icon provider, as PNG bytes. GUI thread only.
#pragma once

#include <QByteArray>
#include <QIcon>
#include <QString>

#include <optional>

namespace vessa::EditorIcon {

inline constexpr int kSize = 16;

// None when no icon yields pixels; the editor is then stored without one.
std::optional<QByteArray> pngData(const QString& appPath, const QString& iconName);
// The stored icon, or the generic application symbol when there is none or it does not decode.
QIcon icon(const std::optional<QByteArray>& png);

} // namespace vessa::EditorIcon
