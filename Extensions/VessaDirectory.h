// The application's own folders: the support folder (library database, imported store-edition
// files, working files of the library) and the cache folder. XDG_DATA_HOME / XDG_CACHE_HOME are
// honoured through QStandardPaths.
#pragma once

#include <QString>
#include <QVariant>

namespace vessa {

class VessaDirectory {
public:
    // ~/.local/share/Vessa, created (with its parents) on every read that finds it missing.
    // A failure to create it is ignored: the caller's own file operations report it.
    static QString appSupportDirectory();
    // ~/.cache/Vessa, created the same way.
    static QString cacheDirectory();
    // One value the app itself has stored in its settings (Settings::shared()), ignoring
    // registered defaults; an invalid QVariant when nothing is stored under the key.
    static QVariant persistentUserDefault(const QString& key);
};

} // namespace vessa
