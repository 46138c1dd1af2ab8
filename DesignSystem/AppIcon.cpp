/*
 * Loads an icon from the SVG resource, testing first that the file exists.
 */
#include "DesignSystem/AppIcon.h"

#include "Extensions/Resources.h"

#include <QFileInfo>

namespace vessa {

QIcon appIcon() {
    const QString path = resourcePath(QStringLiteral("AppIcon/Vessa.svg"));
    if (!QFileInfo::exists(path)) return {};
    return QIcon(path);
}

} // namespace vessa
