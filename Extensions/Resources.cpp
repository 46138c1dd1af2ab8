/*
 * Tries candidate folders in a fixed order on each call and caches nothing, so a folder that
 * appears while the program runs is found by the next lookup.
 */
#include "Extensions/Resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace vessa {

QString resourcesDirectory() {
    const QString overridden = qEnvironmentVariable("VESSA_RESOURCES");
    // The override is not checked for existence, so a mistyped folder is returned as it is and
    // never falls back.
    if (!overridden.isEmpty()) return QDir::cleanPath(overridden);
    const QString exeDir = QCoreApplication::applicationDirPath();
    const QString beside = QDir(exeDir).filePath(QStringLiteral("resources"));
    if (QFileInfo(beside).isDir()) return beside;
    const QString above = QDir::cleanPath(exeDir + QStringLiteral("/../resources"));
    if (QFileInfo(above).isDir()) return above;
    // An installed copy: PREFIX/bin/vessa reads PREFIX/share/vessa, wherever PREFIX is.
    const QString installed = QDir::cleanPath(exeDir + QStringLiteral("/../share/vessa"));
    if (QFileInfo(installed).isDir()) return installed;
    return beside;
}

QString resourcePath(const QString& relativePath) {
    return QDir(resourcesDirectory()).filePath(relativePath);
}

} // namespace vessa
