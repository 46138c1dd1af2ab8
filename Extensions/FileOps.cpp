#include "Extensions/FileOps.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <climits>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include "Extensions/Diagnostics.h"

namespace vessa::FileOps {

namespace {

using PathCall = std::function<int(const char*, const char*)>;

PathCall& renameOverride() {
    static PathCall hook;
    return hook;
}
PathCall& linkOverride() {
    static PathCall hook;
    return hook;
}

int linkPath(const char* from, const char* to) {
    if (auto& hook = linkOverride()) return hook(from, to);
    return ::link(from, to);
}

// rename() that fails with EEXIST instead of replacing. File systems without RENAME_NOREPLACE
// (EINVAL) get link() + unlink(), which refuses to replace as well; where links do not work
// either (FAT, some network shares, directories), a check for the name and then a plain rename,
// which leaves only the short window between the two.
int renameNoReplace(const char* from, const char* to) {
    const int rc = renameOverride() ? renameOverride()(from, to)
                                    : ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
    if (rc == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    if (linkPath(from, to) == 0) {
        ::unlink(from);
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK) return -1;
    struct stat existing {};
    if (::lstat(to, &existing) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from, to);
}

VessaError ioError(const std::string& what, const QString& path, int code) {
    return VessaError::io(what + " \"" + QFileInfo(path).fileName().toStdString() + "\": " + std::strerror(code));
}

VessaError notRegular(const QString& path) {
    return {VessaError::Kind::notRegularFile, "\"" + QFileInfo(path).fileName().toStdString() + "\" is not a regular file."};
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Opens the source for reading; anything but a regular file (after following symlinks) fails.
// O_NONBLOCK keeps the open of a FIFO from waiting for a writer.
Result<int> openRegularSource(const QByteArray& source, const QString& path) {
    const int fd = ::open(source.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::unexpected(ioError("Cannot open", path, errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int code = errno;
        ::close(fd);
        return std::unexpected(ioError("Cannot read the attributes of", path, code));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::unexpected(notRegular(path));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

Result<void> copyBytes(int from, int to, const QString& sourcePath) {
    // copy_file_range lets the kernel (or the file system, by reflink) do the work; plain
    // read/write where it is not supported.
    bool kernelCopy = true;
    std::string buffer;
    while (true) {
        if (kernelCopy) {
            const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
            if (n > 0) continue;
            if (n == 0) return {};
            if (errno == EINTR) continue;
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
                return std::unexpected(ioError("Cannot copy", sourcePath, errno));
            kernelCopy = false;
            buffer.resize(1 << 20);
        }
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n == 0) return {};
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(ioError("Cannot read", sourcePath, errno));
        }
        for (ssize_t written = 0; written < n;) {
            const ssize_t w = ::write(to, buffer.data() + written, size_t(n - written));
            if (w < 0) {
                if (errno == EINTR) continue;
                return std::unexpected(ioError("Cannot write a copy of", sourcePath, errno));
            }
            written += w;
        }
    }
}

void syncDirectory(const QByteArray& directory) {
    if (const int dir = ::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// Copies the source's bytes into a hidden temporary beside the destination, syncs it and
// renames it into place without replacing. The temporary never outlives a failure.
Result<void> copyInto(const QString& source, const QString& destination) {
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(destination);
    auto opened = openRegularSource(from, source);
    if (!opened) return std::unexpected(std::move(opened.error()));
    FileDescriptor input(*opened);
    struct stat info {};
    ::fstat(input.get(), &info);

    // Refuse early when the destination exists: no temporary, no copy.
    struct stat existing {};
    if (::lstat(to.constData(), &existing) == 0) return std::unexpected(ioError("Cannot write", destination, EEXIST));

    QByteArray directory = QFile::encodeName(QFileInfo(destination).absolutePath());
    std::string temporary = directory.toStdString() + "/.vessa-transfer-XXXXXX";
    const int out = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (out < 0) return std::unexpected(ioError("Cannot create a file in the folder of", destination, errno));
    FileDescriptor output(out);
    const auto discard = [&] { ::unlink(temporary.c_str()); };

    if (auto copied = copyBytes(input.get(), output.get(), source); !copied) {
        discard();
        return copied;
    }
    ::fchmod(output.get(), info.st_mode & 07777);
    if (::fsync(output.get()) != 0) {
        const int code = errno;
        discard();
        return std::unexpected(ioError("Cannot write a copy of", source, code));
    }
    if (::close(output.release()) != 0) {
        const int code = errno;
        discard();
        return std::unexpected(ioError("Cannot write a copy of", source, code));
    }
    if (renameNoReplace(temporary.c_str(), to.constData()) != 0) {
        const int code = errno;
        discard();
        return std::unexpected(ioError("Cannot write", destination, code));
    }
    // The new name is on disk only once its directory entry is.
    syncDirectory(directory);
    return {};
}

// Copies the entries of the directory `source` into the existing, empty directory `target`:
// folders, regular files (synced) and symlinks as links, so a link to a parent cannot recurse.
// A FIFO, socket or device fails the copy rather than being read.
Result<void> copyTree(const QByteArray& source, const QByteArray& target) {
    DIR* listing = ::opendir(source.constData());
    if (!listing) return std::unexpected(ioError("Cannot read the folder", QFile::decodeName(source), errno));
    const auto closeListing = qScopeGuard([&] { ::closedir(listing); });
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        const QByteArray from = source + '/' + entry->d_name;
        const QByteArray to = target + '/' + entry->d_name;
        const QString path = QFile::decodeName(from);
        struct stat info {};
        if (::lstat(from.constData(), &info) != 0) return std::unexpected(ioError("Cannot read", path, errno));
        if (S_ISDIR(info.st_mode)) {
            if (::mkdir(to.constData(), (info.st_mode & 07777) | S_IRWXU) != 0)
                return std::unexpected(ioError("Cannot create a copy of", path, errno));
            if (auto copied = copyTree(from, to); !copied) return copied;
            ::chmod(to.constData(), info.st_mode & 07777);
        } else if (S_ISLNK(info.st_mode)) {
            std::string link(std::size_t(info.st_size > 0 ? info.st_size : PATH_MAX), '\0');
            const ssize_t length = ::readlink(from.constData(), link.data(), link.size());
            if (length < 0) return std::unexpected(ioError("Cannot read the link", path, errno));
            link.resize(std::size_t(length));
            if (::symlink(link.c_str(), to.constData()) != 0) return std::unexpected(ioError("Cannot create a copy of", path, errno));
        } else if (S_ISREG(info.st_mode)) {
            auto opened = openRegularSource(from, path);
            if (!opened) return std::unexpected(std::move(opened.error()));
            FileDescriptor input(*opened);
            FileDescriptor output(::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777));
            if (output.get() < 0) return std::unexpected(ioError("Cannot create a copy of", path, errno));
            if (auto copied = copyBytes(input.get(), output.get(), path); !copied) return copied;
            if (::fsync(output.get()) != 0 || ::close(output.release()) != 0)
                return std::unexpected(ioError("Cannot write a copy of", path, errno));
        } else {
            return std::unexpected(notRegular(path));
        }
    }
    syncDirectory(target);
    return {};
}

// A directory onto another file system: a complete copy in a hidden sibling of the destination,
// renamed into place without replacing, and only then the source removed. A failure before the
// rename leaves the source whole and no copy behind.
Result<void> moveDirectoryAcross(const QByteArray& from, const QByteArray& to, const QString& source,
                                 const QString& destination, mode_t mode) {
    struct stat existing {};
    if (::lstat(to.constData(), &existing) == 0) return std::unexpected(ioError("Cannot move", source, EEXIST));
    const QByteArray parent = QFile::encodeName(QFileInfo(destination).absolutePath());
    std::string temporary = parent.toStdString() + "/.vessa-transfer-XXXXXX";
    if (!::mkdtemp(temporary.data())) return std::unexpected(ioError("Cannot create a folder beside", destination, errno));
    const auto discard = [&] { QDir(QFile::decodeName(QByteArray::fromStdString(temporary))).removeRecursively(); };
    if (auto copied = copyTree(from, QByteArray::fromStdString(temporary)); !copied) {
        discard();
        return copied;
    }
    ::chmod(temporary.c_str(), mode & 07777);
    if (renameNoReplace(temporary.c_str(), to.constData()) != 0) {
        const int code = errno;
        discard();
        return std::unexpected(ioError("Cannot move", source, code));
    }
    syncDirectory(parent);
    // The whole tree is at its new place now; a source that cannot be removed completely stays
    // as a leftover rather than failing a move whose copy is already the folder.
    if (!QDir(source).removeRecursively())
        diag::warning("Moved \"" + destination.toStdString() + "\" but could not remove all of \"" + source.toStdString() + "\"");
    return {};
}

} // namespace

void setRenameForTesting(PathCall rename, PathCall link) {
    renameOverride() = std::move(rename);
    linkOverride() = std::move(link);
}

Result<void> moveDirectory(const QString& source, const QString& destination) {
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(destination);
    struct stat info {};
    if (::lstat(from.constData(), &info) != 0) return std::unexpected(ioError("Cannot move", source, errno));
    if (!S_ISDIR(info.st_mode))
        return std::unexpected(VessaError(VessaError::Kind::notRegularFile,
                                          "\"" + QFileInfo(source).fileName().toStdString() + "\" is not a folder."));
    if (renameNoReplace(from.constData(), to.constData()) == 0) return {};
    if (errno != EXDEV) return std::unexpected(ioError("Cannot move", source, errno));
    return moveDirectoryAcross(from, to, source, destination, info.st_mode);
}

Result<void> copyFile(const QString& source, const QString& destination) { return copyInto(source, destination); }

Result<void> moveFile(const QString& source, const QString& destination) {
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(destination);
    struct stat link {};
    if (::lstat(from.constData(), &link) != 0) return std::unexpected(ioError("Cannot move", source, errno));
    const bool isSymlink = S_ISLNK(link.st_mode);
    if (!isSymlink) {
        if (!S_ISREG(link.st_mode))
            return std::unexpected(notRegular(source));
        if (renameNoReplace(from.constData(), to.constData()) == 0) return {};
        if (errno != EXDEV) return std::unexpected(ioError("Cannot move", source, errno));
    }
    // Across file systems, and for a symlink (whose target is what the library wants): copy the
    // bytes, then take the source away; a source that cannot go fails the move and the copy is
    // taken back, so the file is never in both places after a reported failure.
    if (auto copied = copyInto(source, destination); !copied) return copied;
    if (::unlink(from.constData()) != 0) {
        const int code = errno;
        ::unlink(to.constData());
        return std::unexpected(ioError("Cannot remove the original of", source, code));
    }
    return {};
}

} // namespace vessa::FileOps
