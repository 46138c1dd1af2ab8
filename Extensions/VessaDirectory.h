// The application's own folders: the support folder (library database, imported store-edition
// files, working files of the library) and the cache folder. XDG_DATA_HOME / XDG_CACHE_HOME are
// honoured through QStandardPaths.
#pragma once

#include <QString>

namespace vessa {

class VessaDirectory {
public:
    // ~/.local/share/Vessa, created (with its parents) on every read that finds it missing.
    // A failure to create it is ignored: the caller's own file operations report it.
    static QString appSupportDirectory();
    // ~/.cache/Vessa, created the same way.
    static QString cacheDirectory();
};

} // namespace vessa
