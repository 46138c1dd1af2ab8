// The file-system calls of backups, restore and the store-edition import, behind one seam so
// that tests can make a move, a copy or a sync fail at a chosen point. Moves and copies are the
// library's FileOps: they never replace an existing file (a plain rename() does on Linux) and
// never leave a partial copy.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QString>

#include "Extensions/VessaError.h"

namespace vessa {

struct FileAttributes {
    bool isRegularFile = false; // a symlink is not, whatever it points to
    std::optional<QDateTime> creationDate; // birth time, else modification time
    int64_t size = 0;
};

class BackupFileOperations {
public:
    virtual ~BackupFileOperations() = default;

    // Renames within a file system; fails when `to` exists.
    virtual Result<void> moveFile(const QString& from, const QString& to);
    // Copies a regular file to `to` through a synced temporary beside it; fails when `to` exists.
    virtual Result<void> copyFile(const QString& from, const QString& to);
    virtual Result<void> syncFile(const QString& path);
    virtual Result<void> syncDirectory(const QString& path);
    // Removes a regular file or a symlink itself; never a directory.
    virtual bool removeFile(const QString& path);
    // The item itself (symlinks not followed); nullopt when its attributes cannot be read.
    virtual std::optional<FileAttributes> attributes(const QString& path);

    // The real operations, shared by every user.
    static std::shared_ptr<BackupFileOperations> real();
};

} // namespace vessa
