/*
 * Carries out the file-system steps of a backup and reports failures as VessaError values holding
 * the file name and the system's reason. Moves and copies go to FileOps, while syncing, removal
 * and attributes use Linux calls directly, with paths encoded by QFile::encodeName.
 */
#include "Services/Database/BackupFileOperations.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include "Extensions/FileOps.h"

namespace vessa {

namespace {

VessaError ioError(const std::string& what, const QString& path, int code) {
    return VessaError::io(what + " \"" + QFileInfo(path).fileName().toStdString() + "\": " + std::strerror(code));
}

// Serves files and directories alike: a read-only descriptor is enough for fsync, and O_DIRECTORY
// makes the open fail when the path is something else.
Result<void> syncPath(const QString& path, int flags) {
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (fd < 0) return std::unexpected(ioError("Cannot open", path, errno));
    const int rc = ::fsync(fd);
    // Saved before close(), which may overwrite errno and so hide why the sync failed.
    const int code = errno;
    ::close(fd);
    if (rc != 0) return std::unexpected(ioError("Cannot sync", path, code));
    return {};
}

} // namespace

// Both never replace an existing file and never leave a partial copy behind.
Result<void> BackupFileOperations::moveFile(const QString& from, const QString& to) { return FileOps::moveFile(from, to); }

Result<void> BackupFileOperations::copyFile(const QString& from, const QString& to) { return FileOps::copyFile(from, to); }

Result<void> BackupFileOperations::syncFile(const QString& path) { return syncPath(path, O_RDONLY); }

Result<void> BackupFileOperations::syncDirectory(const QString& path) { return syncPath(path, O_RDONLY | O_DIRECTORY); }

bool BackupFileOperations::removeFile(const QString& path) {
    return ::unlink(QFile::encodeName(path).constData()) == 0;
}

std::optional<FileAttributes> BackupFileOperations::attributes(const QString& path) {
    struct statx info {};
    // The mask is a request: a file system may leave fields out, so stx_mask is tested before each
    // one is used. A missing size stays 0 and a missing type counts as not regular.
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_NOFOLLOW,
                STATX_TYPE | STATX_SIZE | STATX_BTIME | STATX_MTIME, &info) != 0)
        return std::nullopt;
    FileAttributes attributes;
    attributes.isRegularFile = (info.stx_mask & STATX_TYPE) && S_ISREG(info.stx_mode);
    if (info.stx_mask & STATX_SIZE) attributes.size = int64_t(info.stx_size);
    // Whole milliseconds, the rest cut off: 12 s and 345,678,901 ns become 12,345 ms.
    const auto toDate = [](const struct statx_timestamp& t) {
        return QDateTime::fromMSecsSinceEpoch(t.tv_sec * 1000 + t.tv_nsec / 1000000, Qt::UTC);
    };
    if (info.stx_mask & STATX_BTIME) attributes.creationDate = toDate(info.stx_btime);
    else if (info.stx_mask & STATX_MTIME) attributes.creationDate = toDate(info.stx_mtime);
    return attributes;
}

std::shared_ptr<BackupFileOperations> BackupFileOperations::real() {
    static const auto operations = std::make_shared<BackupFileOperations>();
    return operations;
}

} // namespace vessa
