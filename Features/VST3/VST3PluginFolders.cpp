/*
 * Builds the ordered list of bundle folders: one overload reads the environment, the other applies
 * the rules to whatever values it is given.
 */
#include "Features/VST3/VST3PluginFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace vessa::VST3PluginFolders {

QStringList folders() { return folders(QDir::homePath(), qgetenv("VST3_PATH")); }

QStringList folders(const QString& home, const QByteArray& vst3Path) {
    QStringList candidates{QStringLiteral("/usr/lib/vst3"), QStringLiteral("/usr/local/lib/vst3"),
                           QDir(home).filePath(QStringLiteral(".vst3"))};
    for (const QByteArray& entry : vst3Path.split(':')) {
        const QString path = QString::fromLocal8Bit(entry);
        // Relative entries would depend on the working directory of whoever reads them.
        if (!path.isEmpty() && QDir::isAbsolutePath(path)) candidates << path;
    }
    QStringList result;
    QSet<QString> seen;
    for (const QString& path : candidates) {
        QString key = QFileInfo(path).canonicalFilePath();
        // canonicalFilePath is empty for a path that does not exist. Without this fallback all
        // missing folders would share one key, and only the first would be kept.
        if (key.isEmpty()) key = QDir::cleanPath(path);
        if (seen.contains(key)) continue;
        seen.insert(key);
        result << path;
    }
    return result;
}

} // namespace vessa::VST3PluginFolders
