/*
 * Moves one file to the desktop trash and returns its new place, turning either failure into an io
 * error.
 */
#include "Services/Library/TrashService.h"

#include <QFile>
#include <QFileInfo>

namespace vessa {

Result<QString> TrashService::moveToTrash(const QString& path) {
    const QFileInfo info(path);
    // exists() follows links, so a dangling link needs the second test to pass.
    if (!info.exists() && !info.isSymLink())
        return std::unexpected(VessaError::io("The file \"" + info.fileName().toStdString() + "\" does not exist."));
    QString pathInTrash;
    if (!QFile::moveToTrash(path, &pathInTrash))
        return std::unexpected(
            VessaError::io("The file \"" + info.fileName().toStdString() + "\" could not be moved to the Trash."));
    return pathInTrash;
}

} // namespace vessa
