#include "Services/Database/BackupFileOperations.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace vessa {

namespace {

VessaError ioError(const std::string& what, const QString& path, int code) {
    return VessaError::io(what + " \"" + QFileInfo(path).fileName().toStdString() + "\": " + std::strerror(code));
}

// rename() that fails with EEXIST instead of replacing; link() + unlink() where the file system
// has no RENAME_NOREPLACE (link refuses to replace as well).
int renameNoReplace(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    if (::link(from, to) != 0) return -1;
    ::unlink(from);
    return 0;
}

Result<void> syncPath(const QString& path, int flags) {
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (fd < 0) return std::unexpected(ioError("Cannot open", path, errno));
    const int rc = ::fsync(fd);
    const int code = errno;
    ::close(fd);
    if (rc != 0) return std::unexpected(ioError("Cannot sync", path, code));
    return {};
}

} // namespace

Result<void> BackupFileOperations::moveFile(const QString& from, const QString& to) {
    if (renameNoReplace(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return std::unexpected(ioError("Cannot move", from, errno));
    return {};
}

Result<void> BackupFileOperations::copyFile(const QString& from, const QString& to) {
    const QByteArray source = QFile::encodeName(from);
    const int input = ::open(source.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (input < 0) return std::unexpected(ioError("Cannot open", from, errno));
    struct stat info {};
    if (::fstat(input, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(input);
        return std::unexpected(VessaError(VessaError::Kind::notRegularFile,
                                          "\"" + QFileInfo(from).fileName().toStdString() + "\" is not a regular file."));
    }
    const QString temporary = to + QStringLiteral(".copy-") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    const QByteArray temporaryName = QFile::encodeName(temporary);
    const int output = ::open(temporaryName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (output < 0) {
        const int code = errno;
        ::close(input);
        return std::unexpected(ioError("Cannot create", temporary, code));
    }
    auto fail = [&](VessaError error) -> Result<void> {
        ::close(input);
        ::close(output);
        ::unlink(temporaryName.constData());
        return std::unexpected(std::move(error));
    };
    std::string buffer(1 << 20, '\0');
    while (true) {
        const ssize_t n = ::read(input, buffer.data(), buffer.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(ioError("Cannot read", from, errno));
        }
        for (ssize_t written = 0; written < n;) {
            const ssize_t w = ::write(output, buffer.data() + written, size_t(n - written));
            if (w < 0) {
                if (errno == EINTR) continue;
                return fail(ioError("Cannot write", to, errno));
            }
            written += w;
        }
    }
    if (::fsync(output) != 0) return fail(ioError("Cannot sync", to, errno));
    ::close(input);
    if (::close(output) != 0 || renameNoReplace(temporaryName.constData(), QFile::encodeName(to).constData()) != 0) {
        const int code = errno;
        ::unlink(temporaryName.constData());
        return std::unexpected(ioError("Cannot copy to", to, code));
    }
    return {};
}

Result<void> BackupFileOperations::syncFile(const QString& path) { return syncPath(path, O_RDONLY); }

Result<void> BackupFileOperations::syncDirectory(const QString& path) { return syncPath(path, O_RDONLY | O_DIRECTORY); }

bool BackupFileOperations::removeFile(const QString& path) {
    return ::unlink(QFile::encodeName(path).constData()) == 0;
}

std::optional<FileAttributes> BackupFileOperations::attributes(const QString& path) {
    struct statx info {};
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_NOFOLLOW,
                STATX_TYPE | STATX_SIZE | STATX_BTIME | STATX_MTIME, &info) != 0)
        return std::nullopt;
    FileAttributes attributes;
    attributes.isRegularFile = (info.stx_mask & STATX_TYPE) && S_ISREG(info.stx_mode);
    if (info.stx_mask & STATX_SIZE) attributes.size = int64_t(info.stx_size);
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
