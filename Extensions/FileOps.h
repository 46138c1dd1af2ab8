// Moving and copying a user's file into another folder without ever overwriting anything and
// without ever leaving a partial file behind. A move is one rename that refuses to replace; a copy
// (or a move across file systems) writes a hidden temporary in the target folder, syncs it to
// disk and renames it into place, again refusing to replace, before a move unlinks its source.
// Only regular files are transferred (a symlink counts as its target): a directory, FIFO or
// device fails, so a FIFO can never block the transfer.
#pragma once

#include <functional>

#include <QString>

#include "Extensions/VessaError.h"

namespace vessa::FileOps {

// `destination` is the full path of the new file; it must not exist yet.
Result<void> moveFile(const QString& source, const QString& destination);
Result<void> copyFile(const QString& source, const QString& destination);

// Tests: replaces the no-replace rename (same arguments as renameat2 on AT_FDCWD paths, returns
// 0 or -1 with errno set), to inject EXDEV and other failures. Empty restores the real call.
void setRenameForTesting(std::function<int(const char* from, const char* to)> rename);

} // namespace vessa::FileOps
