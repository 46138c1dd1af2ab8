/*
 * Resolves the data and cache folders afresh on each call, creating a missing one, and passes
 * single-key lookups to the shared settings.
 */
#include "Extensions/VessaDirectory.h"

#include "Extensions/Settings.h"

#include <QDir>
#include <QStandardPaths>

namespace vessa {

namespace {
QString ensured(QStandardPaths::StandardLocation location) {
    // The generic locations are shared by all programs and carry no application name, so the app's
    // folder is appended here.
    const QString path = QStandardPaths::writableLocation(location) + QStringLiteral("/Vessa");
    if (!QFileInfo::exists(path)) QDir().mkpath(path);
    return path;
}
} // namespace

QString VessaDirectory::appSupportDirectory() { return ensured(QStandardPaths::GenericDataLocation); }

QString VessaDirectory::cacheDirectory() { return ensured(QStandardPaths::GenericCacheLocation); }

QVariant VessaDirectory::persistentUserDefault(const QString& key) { return Settings::shared().persistentValue(key); }

} // namespace vessa
