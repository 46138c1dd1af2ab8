#include "Extensions/FileOps.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <climits>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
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
using CloneCall = std::function<int(int, int)>;
using CopyRangeCall = std::function<ssize_t(int, int, size_t)>;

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
// O_NONBLOCK keeps the open of a FIFO from waiting for a writer. `attributes`, when given, gets
// the opened file's.
Result<int> openRegularSource(const QByteArray& source, const QString& path, struct stat* attributes = nullptr) {
    const int fd = ::open(source.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::unexpected(ioError("Cannot open", path, errno));
    struct stat own {};
    struct stat& info = attributes ? *attributes : own;
    if (::fstat(fd, &info) != 0) {
        const int code = errno;
        ::close(fd);
        return std::unexpected(ioError("Cannot read the attributes of", path, code));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::unexpected(notRegular(path));
    }
    // The only status flag it was opened with that F_SETFL changes is O_NONBLOCK: clearing all is
    // clearing that one, without reading them first.
    ::fcntl(fd, F_SETFL, 0);
    return fd;
}

CloneCall& cloneOverride() {
    static CloneCall hook;
    return hook;
}
CopyRangeCall& copyRangeOverride() {
    static CopyRangeCall hook;
    return hook;
}

// copy_file_range's errors that mean "not between these files" (another file system, an old
// kernel, a file system without it), after which read/write takes over; any other error is the
// copy's own failure (a full disk, an I/O error).
bool kernelCopyUnsupported(int code) { return code == EXDEV || code == EINVAL || code == ENOSYS || code == EOPNOTSUPP; }

// Copies the whole of `from` into the empty `to`. A clone (reflink) first: the copy shares the
// source's blocks, which the file system writes out before it shares them, so the copy has no
// bytes of its own to flush, only its metadata, which the batch's sync covers. A clone either
// happens whole or not at all, so any failure (mostly: not this file system) falls through to
// copy_file_range, which keeps the bytes in the kernel, and then to plain read/write, which takes
// over where copy_file_range stopped (both file offsets have moved on by what it copied).
// `size` is the source's size when it was opened: once that much is copied, the call that would
// only report the end is skipped (a source that reports no size is copied to its end).
Result<void> copyBytes(int from, int to, const QString& sourcePath, off_t size) {
    const int cloned = cloneOverride() ? cloneOverride()(from, to) : ::ioctl(to, FICLONE, from);
    if (cloned == 0) return {};
    bool kernelCopy = true;
    off_t copied = 0;
    std::string buffer;
    while (true) {
        if (kernelCopy) {
            const ssize_t n = copyRangeOverride() ? copyRangeOverride()(from, to, size_t(1) << 30)
                                                  : ::copy_file_range(from, nullptr, to, nullptr, size_t(1) << 30, 0);
            if (n > 0) {
                copied += n;
                if (size > 0 && copied >= size) return {};
                continue;
            }
            if (n == 0) return {};
            if (errno == EINTR) continue;
            if (!kernelCopyUnsupported(errno)) return std::unexpected(ioError("Cannot copy", sourcePath, errno));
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
    CopyBatch batch;
    if (auto staged = batch.stage(source, destination); !staged) return std::unexpected(std::move(staged.error()));
    return batch.place().front();
}

// Makes the staged files' bytes durable: one syncfs per file system (through the earliest opened
// file, so that it reports every write error since), then a check of each file's own write
// errors, which waits for nothing once its pages are clean. A single file, or a file system
// without syncfs, gets its own fsync.
std::vector<int> syncAll(const std::vector<int>& fds) {
    std::vector<int> errors(fds.size(), 0);
    std::vector<dev_t> synced;
    bool flushedTogether = fds.size() > 1;
    for (size_t i = 0; flushedTogether && i < fds.size(); ++i) {
        struct stat info {};
        if (::fstat(fds[i], &info) != 0) flushedTogether = false;
        else if (std::find(synced.begin(), synced.end(), info.st_dev) == synced.end()) {
            if (::syncfs(fds[i]) != 0) flushedTogether = false;
            synced.push_back(info.st_dev);
        }
    }
    const unsigned check = SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
    for (size_t i = 0; i < fds.size(); ++i)
        if ((flushedTogether ? ::sync_file_range(fds[i], 0, 0, check) : ::fsync(fds[i])) != 0) errors[i] = errno;
    return errors;
}

} // namespace

void setRenameForTesting(PathCall rename, PathCall link) {
    renameOverride() = std::move(rename);
    linkOverride() = std::move(link);
}

void setCopyCallsForTesting(CloneCall clone, CopyRangeCall copyRange) {
    cloneOverride() = std::move(clone);
    copyRangeOverride() = std::move(copyRange);
}

CopyBatch::~CopyBatch() { discardAll(); }

CopyBatch::CopyBatch(CopyBatch&& other) noexcept
    : staged_(std::exchange(other.staged_, {})), stagedBytes_(std::exchange(other.stagedBytes_, 0)) {}

CopyBatch& CopyBatch::operator=(CopyBatch&& other) noexcept {
    if (this != &other) {
        discardAll();
        staged_ = std::exchange(other.staged_, {});
        stagedBytes_ = std::exchange(other.stagedBytes_, 0);
    }
    return *this;
}

void CopyBatch::discardAll() {
    for (const Staged& copy : staged_) {
        ::close(copy.fd);
        ::unlink(copy.temporary.c_str());
    }
    staged_.clear();
    stagedBytes_ = 0;
}

Result<size_t> CopyBatch::stage(const QString& source, const QString& destination) {
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(destination);
    struct stat info {};
    auto opened = openRegularSource(from, source, &info);
    if (!opened) return std::unexpected(std::move(opened.error()));
    FileDescriptor input(*opened);

    // Refuse early when the destination exists: no temporary, no copy.
    struct stat existing {};
    if (::lstat(to.constData(), &existing) == 0) return std::unexpected(ioError("Cannot write", destination, EEXIST));

    const QByteArray directory = QFile::encodeName(QFileInfo(destination).absolutePath());
    std::string temporary = directory.toStdString() + "/.vessa-transfer-XXXXXX";
    const int out = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (out < 0) return std::unexpected(ioError("Cannot create a file in the folder of", destination, errno));
    FileDescriptor output(out);
    if (auto copied = copyBytes(input.get(), output.get(), source, info.st_size); !copied) {
        ::unlink(temporary.c_str());
        return std::unexpected(std::move(copied.error()));
    }
    ::fchmod(output.get(), info.st_mode & 07777);
    // No write-out is started here: submitting it waits for the disk's queue, which would slow
    // the copying down to the disk's pace. A batch placed on another thread while the next is
    // staged keeps the disk busy instead.
    staged_.push_back({std::move(temporary), destination, source, output.release()});
    stagedBytes_ += int64_t(info.st_size);
    return staged_.size() - 1;
}

namespace {

// Copies the entries of the directory `source` into the existing, empty directory `target`:
// folders, regular files and symlinks as links, so a link to a parent cannot recurse. A FIFO,
// socket or device fails the copy rather than being read. Nothing is synced here: the caller
// flushes the whole file system once, which is far cheaper than a sync per file.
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
            if (auto copied = copyBytes(input.get(), output.get(), path, info.st_size); !copied) return copied;
            if (::close(output.release()) != 0) return std::unexpected(ioError("Cannot write a copy of", path, errno));
        } else {
            return std::unexpected(notRegular(path));
        }
    }
    return {};
}

// Directory moves onto other file systems, made together: each tree is copied into a hidden
// sibling of its destination, then `place` flushes, renames and removes the sources.
class TreeBatch {
public:
    ~TreeBatch() { discardFrom(0); }

    // Copies `from` into a new hidden sibling of `to`. A failure leaves no copy behind.
    Result<void> stage(const QByteArray& from, const QByteArray& to, const QString& source, mode_t mode) {
        struct stat existing {};
        if (::lstat(to.constData(), &existing) == 0) return std::unexpected(ioError("Cannot move", source, EEXIST));
        const QByteArray parent = QFile::encodeName(QFileInfo(QFile::decodeName(to)).absolutePath());
        std::string temporary = parent.toStdString() + "/.vessa-transfer-XXXXXX";
        if (!::mkdtemp(temporary.data()))
            return std::unexpected(ioError("Cannot create a folder beside", QFile::decodeName(to), errno));
        staged_.push_back({temporary, to, parent, source});
        // Opened before anything is written, so that its syncfs reports every write error of the
        // copies on this file system.
        const int fd = ::open(temporary.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat info {};
        if (fd < 0 || ::fstat(fd, &info) != 0) {
            const int code = errno;
            if (fd >= 0) ::close(fd);
            discardFrom(staged_.size() - 1);
            return std::unexpected(ioError("Cannot create a folder beside", QFile::decodeName(to), code));
        }
        if (std::find_if(flushers_.begin(), flushers_.end(), [&](const Flusher& f) { return f.device == info.st_dev; }) == flushers_.end())
            flushers_.push_back({info.st_dev, fd});
        else
            ::close(fd);
        if (auto copied = copyTree(from, QByteArray::fromStdString(temporary)); !copied) {
            discardFrom(staged_.size() - 1);
            return copied;
        }
        ::chmod(temporary.c_str(), mode & 07777);
        return {};
    }

    // Flushes every copy to disk, renames each into place in order, syncs their folders and then
    // removes the sources. The number placed; `error` is set when the next one failed, and it and
    // the rest are discarded with their sources left whole.
    size_t place(std::optional<VessaError>& error) {
        if (staged_.empty()) return 0;
        for (const Flusher& flusher : flushers_) {
            if (::syncfs(flusher.fd) != 0) {
                error = ioError("Cannot write a copy of", staged_.front().source, errno);
                discardFrom(0);
                return 0;
            }
        }
        size_t placed = 0;
        for (; placed < staged_.size(); ++placed) {
            const Staged& copy = staged_[placed];
            if (renameNoReplace(copy.temporary.c_str(), copy.destination.constData()) != 0) {
                error = ioError("Cannot move", copy.source, errno);
                break;
            }
        }
        std::vector<QByteArray> parents;
        for (size_t i = 0; i < placed; ++i)
            if (std::find(parents.begin(), parents.end(), staged_[i].parent) == parents.end()) parents.push_back(staged_[i].parent);
        for (const QByteArray& parent : parents) syncDirectory(parent);
        // Each tree is at its new place now; a source that cannot be removed completely stays as
        // a leftover rather than failing a move whose copy is already the folder.
        for (size_t i = 0; i < placed; ++i) {
            if (!QDir(staged_[i].source).removeRecursively())
                diag::warning("Moved \"" + staged_[i].destination.toStdString() + "\" but could not remove all of \"" +
                              staged_[i].source.toStdString() + "\"");
        }
        staged_.erase(staged_.begin(), staged_.begin() + std::ptrdiff_t(placed));
        discardFrom(0);
        return placed;
    }

    bool empty() const { return staged_.empty(); }

private:
    struct Staged {
        std::string temporary;
        QByteArray destination;
        QByteArray parent;
        QString source;
    };
    struct Flusher {
        dev_t device;
        int fd;
    };

    void discardFrom(size_t first) {
        for (size_t i = first; i < staged_.size(); ++i)
            QDir(QFile::decodeName(QByteArray::fromStdString(staged_[i].temporary))).removeRecursively();
        staged_.resize(first);
        if (staged_.empty()) {
            for (const Flusher& flusher : flushers_) ::close(flusher.fd);
            flushers_.clear();
        }
    }

    std::vector<Staged> staged_;
    std::vector<Flusher> flushers_;
};

} // namespace

std::vector<Result<void>> CopyBatch::place() {
    std::vector<int> fds;
    for (const Staged& copy : staged_) fds.push_back(copy.fd);
    const std::vector<int> syncErrors = syncAll(fds);
    std::vector<Result<void>> outcomes;
    std::vector<QByteArray> directories;
    for (size_t i = 0; i < staged_.size(); ++i) {
        Staged& copy = staged_[i];
        int code = syncErrors[i];
        if (::close(std::exchange(copy.fd, -1)) != 0 && code == 0) code = errno;
        if (code != 0) {
            ::unlink(copy.temporary.c_str());
            outcomes.push_back(std::unexpected(ioError("Cannot write a copy of", copy.source, code)));
            continue;
        }
        const QByteArray to = QFile::encodeName(copy.destination);
        if (renameNoReplace(copy.temporary.c_str(), to.constData()) != 0) {
            const int failure = errno;
            ::unlink(copy.temporary.c_str());
            outcomes.push_back(std::unexpected(ioError("Cannot write", copy.destination, failure)));
            continue;
        }
        outcomes.push_back({});
        const QByteArray directory = QFile::encodeName(QFileInfo(copy.destination).absolutePath());
        if (std::find(directories.begin(), directories.end(), directory) == directories.end()) directories.push_back(directory);
    }
    staged_.clear();
    stagedBytes_ = 0;
    // The new names are on disk only once their directory entries are.
    for (const QByteArray& directory : directories) syncDirectory(directory);
    return outcomes;
}

DirectoryMoves moveDirectories(const std::vector<std::pair<QString, QString>>& moves) {
    DirectoryMoves outcome;
    TreeBatch batch;
    // Once one move has to copy, the later ones copy too, so that the moves complete in order and
    // a failure always leaves a prefix done.
    for (const auto& [source, destination] : moves) {
        const QByteArray from = QFile::encodeName(source);
        const QByteArray to = QFile::encodeName(destination);
        struct stat info {};
        if (::lstat(from.constData(), &info) != 0) {
            outcome.error = ioError("Cannot move", source, errno);
            break;
        }
        if (!S_ISDIR(info.st_mode)) {
            outcome.error = VessaError(VessaError::Kind::notRegularFile, "\"" + QFileInfo(source).fileName().toStdString() + "\" is not a folder.");
            break;
        }
        if (batch.empty()) {
            if (renameNoReplace(from.constData(), to.constData()) == 0) {
                ++outcome.moved;
                continue;
            }
            if (errno != EXDEV) {
                outcome.error = ioError("Cannot move", source, errno);
                break;
            }
        }
        if (auto staged = batch.stage(from, to, source, info.st_mode); !staged) {
            outcome.error = std::move(staged.error());
            break;
        }
    }
    std::optional<VessaError> placing;
    outcome.moved += batch.place(placing);
    if (placing) outcome.error = std::move(placing);
    return outcome;
}

Result<void> moveDirectory(const QString& source, const QString& destination) {
    auto outcome = moveDirectories({{source, destination}});
    if (outcome.error) return std::unexpected(std::move(*outcome.error));
    return {};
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
