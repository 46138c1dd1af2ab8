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

// Moves a directory to `destination`, which must not exist yet: not even an empty directory is
// replaced. Within a file system it is one rename. Across file systems the tree is copied into a
// hidden sibling of the destination (files synced, symlinks kept as links), renamed into place,
// and only then removed at its source; a FIFO or device inside fails the move before the rename.
Result<void> moveDirectory(const QString& source, const QString& destination);

// Tests: replaces the kernel's no-replace rename (same arguments as renameat2 with
// RENAME_NOREPLACE on AT_FDCWD paths, returns 0 or -1 with errno set), to inject EXDEV, EINVAL
// (no flag support) and other failures, and optionally link(), to stand for a file system without
// hard links. Empty restores the real calls.
void setRenameForTesting(std::function<int(const char* from, const char* to)> rename,
                         std::function<int(const char* from, const char* to)> link = {});

} // namespace vessa::FileOps
