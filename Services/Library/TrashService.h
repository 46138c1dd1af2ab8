// Moving a file to the desktop's trash (the freedesktop trash, through QFile::moveToTrash).
// A seam of the hub, so tests can make a move fail (they run as root, where permissions don't).
#pragma once

#include <QString>

#include "Extensions/VessaError.h"

namespace vessa {

class TrashService {
public:
    virtual ~TrashService() = default;
    // Moves the file at `path` to the trash; its new place there (empty when the system gives
    // none). A missing file or a refused move is an io error naming the file.
    virtual Result<QString> moveToTrash(const QString& path);
};

} // namespace vessa
