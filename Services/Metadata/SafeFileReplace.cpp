/*
 * Replaces a file by building its successor under a temporary name in the same folder and renaming
 * it over the original. begin opens and records the source and creates the locked temporary file;
 * the append calls or fillWithCopy fill it; commit flushes it, checks that the source is unchanged
 * and renames. baseline_, the source's state when opened, is what the size, permission and change
 * checks rest on. Until the rename, discard undoes everything, and the destructor calls it. The
 * lock tells removeStaleTemporaries a live temporary file from one left by a killed process.
 */
#include "Services/Metadata/SafeFileReplace.h"

#include "Extensions/CrashPoint.h"
#include "Extensions/Diagnostics.h"

#include <QUuid>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

namespace vessa {

int UserFileIO::access(const char* path, int mode) { return ::access(path, mode); }
// O_EXCL fails if the name exists, even as a link, so the file is a new one. Mode 0600 keeps it
// private to the user until commit applies the original's permissions.
int UserFileIO::createTemp(const char* path) { return ::open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600); }
ssize_t UserFileIO::write(int fd, const void* data, size_t length) { return ::write(fd, data, length); }
ssize_t UserFileIO::copyRange(int in, off_t* inOffset, int out, size_t length) {
    // The input offset is passed in, so the source's position does not move. The null output
    // offset means writing at the output's current position and advancing it, which lets these
    // copies mix with plain writes in file order.
    return ::copy_file_range(in, inOffset, out, nullptr, length, 0);
}
int UserFileIO::fsync(int fd) { return ::fsync(fd); }
int UserFileIO::rename(const char* from, const char* to) { return ::rename(from, to); }

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

UserFileIO& UserFileIO::system() {
    static UserFileIO ops;
    return ops;
}

VessaError fileError(int error, const std::string& path) {
    auto kind = error == ENOENT ? VessaError::Kind::notFound : VessaError::Kind::io;
    return {kind, path + ": " + std::strerror(error)};
}

// On success the caller owns the descriptor; info is filled only then.
Result<int> openRegularFile(const std::string& path, int accessMode, struct stat* info) {
    int fd;
    do {
        // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer. The type is then
        // tested on the open descriptor, so it belongs to the very file that was opened.
        fd = ::open(path.c_str(), accessMode | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(fileError(errno, path));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Saved first, because close may change errno.
        int error = errno;
        ::close(fd);
        return std::unexpected(fileError(error, path));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::unexpected(VessaError(VessaError::Kind::notRegularFile, path + ": not a regular file"));
    }
    if (info) *info = st;
    return fd;
}

namespace {

constexpr size_t kCopyPiece = 1 << 20;

// Device and inode show that it is the same file, size and modification time to the nanosecond
// that its content was not rewritten.
bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

VessaError changedError() {
    return {VessaError::Kind::fileChanged, "The file changed while it was being written."};
}

// Held while a temporary file is created and locked, and while a folder is swept: a sweep in this
// process never sees a temporary between its creation and its lock.
std::mutex& temporariesMutex() {
    static std::mutex mutex;
    return mutex;
}

constexpr std::string_view ourPrefix = ".vessa-";

// Lower-case hex only, in groups of 8-4-4-4-12, which is how QUuid prints one without braces.
bool isUuidText(std::string_view text) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

} // namespace

bool SafeFileReplace::isTemporaryName(std::string_view name) {
    std::string_view rest;
    // The longer prefix is tested first, since it also starts with a dot. A full name is ".vessa-"
    // (7), the UUID (36) and ".tags-tmp" (9), 52 characters.
    if (name.starts_with(ourPrefix)) rest = name.substr(ourPrefix.size());
    else if (name.starts_with('.')) rest = name.substr(1); // as older builds named them
    else return false;
    if (rest.size() < 36 || !isUuidText(rest.substr(0, 36))) return false;
    const std::string_view suffix = rest.substr(36);
    // A suffix given to begin must be "tags" or "bext"; files named with another would never be
    // swept.
    return suffix == ".tags-tmp" || suffix == ".bext-tmp";
}

// Does its best without reporting errors: a folder that cannot be opened or listed counts as
// nothing removed.
int SafeFileReplace::removeStaleTemporaries(const std::filesystem::path& folder) {
    std::lock_guard lock(temporariesMutex());
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return 0;
    // On success the listing owns dir, and closedir closes both. Until then dir also serves openat
    // and unlinkat, so names resolve in this same folder even if its path changes.
    DIR* listing = ::fdopendir(dir);
    if (!listing) {
        ::close(dir);
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (!isTemporaryName(name)) continue;
        // Never a link or a FIFO: only a regular file that opens without following anything.
        const int fd = ::openat(dir, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat info {};
        // A write in progress (here or in another process) holds its lock; a killed one holds none.
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            struct stat named {};
            // Still the same file under that name when it goes.
            if (::fstatat(dir, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == info.st_ino &&
                named.st_dev == info.st_dev && ::unlinkat(dir, entry->d_name, 0) == 0) {
                ++removed;
                diag::warning("Removed a temporary file left by an interrupted write: " + (folder / entry->d_name).string());
            }
        }
        ::close(fd);
    }
    ::closedir(listing);
    return removed;
}

Result<SafeFileReplace> SafeFileReplace::begin(const std::filesystem::path& path, std::string_view suffix,
                                               UserFileIO& ops) {
    SafeFileReplace tx;
    tx.ops_ = &ops;
    std::error_code ec;
    // Links are resolved first, so the final rename replaces the real file and leaves a link to it
    // in place.
    auto real = std::filesystem::canonical(path, ec);
    if (ec) return std::unexpected(fileError(ec.value(), path.string()));
    tx.target_ = real.string();

    // baseline_ describes the opened descriptor, not a separate look at the path.
    auto fd = openRegularFileForReading(tx.target_, &tx.baseline_);
    if (!fd) return std::unexpected(fd.error());
    tx.source_ = *fd;

    // Replacing through the folder would succeed for a file the user may not write; refuse it.
    if (ops.access(tx.target_.c_str(), W_OK) != 0) return std::unexpected(fileError(errno, tx.target_));

    // What an earlier crash left in this folder goes before anything new is made there.
    removeStaleTemporaries(real.parent_path());
    auto uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    // In the target's own folder, because rename works only within one file system.
    tx.temp_ = (real.parent_path() / (std::string(ourPrefix) + uuid + "." + std::string(suffix) + "-tmp")).string();
    {
        // The sweep takes this same non-recursive mutex, so it has to run before this block;
        // called inside, it would deadlock.
        std::lock_guard lock(temporariesMutex());
        tx.tempFd_ = ops.createTemp(tx.temp_.c_str());
        if (tx.tempFd_ < 0) {
            int error = errno;
            VessaError failed(VessaError::Kind::fileWriteFailed,
                              "The file could not be written: " + tx.temp_ + ": " + std::strerror(error));
            tx.temp_.clear(); // not ours to remove
            return std::unexpected(std::move(failed));
        }
        // Marks the file as live for every sweep, in any process. The lock belongs to the open
        // file, so the duplicate keeps it after commit() closed the descriptor it writes through,
        // up to the rename.
        (void)::flock(tx.tempFd_, LOCK_EX | LOCK_NB);
        // A duplicate shares the open file and therefore its flock, which lasts until the last of
        // these descriptors is closed.
        tx.lockFd_ = ::fcntl(tx.tempFd_, F_DUPFD_CLOEXEC, 0);
    }
    crashPoint("replace.tempCreated");
    return tx;
}

SafeFileReplace::SafeFileReplace(SafeFileReplace&& other) noexcept
    : ops_(other.ops_), target_(std::move(other.target_)), temp_(std::move(other.temp_)), source_(other.source_),
      tempFd_(other.tempFd_), lockFd_(other.lockFd_), baseline_(other.baseline_) {
    other.source_ = -1;
    other.tempFd_ = -1;
    other.lockFd_ = -1;
    // A moved-from string has no promised value, and a path left here would make the old object's
    // destructor delete the file now owned by the new one.
    other.temp_.clear();
}

SafeFileReplace::~SafeFileReplace() { discard(); }

// Safe to repeat, as each member is reset once released. The file is unlinked before the lock is
// dropped, so a sweep cannot take it for a stale one in between.
void SafeFileReplace::discard() {
    if (tempFd_ >= 0) ::close(tempFd_);
    tempFd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    if (lockFd_ >= 0) ::close(lockFd_);
    lockFd_ = -1;
    if (source_ >= 0) ::close(source_);
    source_ = -1;
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped. After an error
// the temporary file may hold part of the data.
Result<void> SafeFileReplace::append(const void* data, size_t length) {
    auto* bytes = static_cast<const char*>(data);
    while (length > 0) {
        ssize_t n = ops_->write(tempFd_, bytes, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(fileError(errno, temp_));
        }
        // Zero bytes taken would repeat forever, so it is reported as an I/O error.
        if (n == 0) return std::unexpected(fileError(EIO, temp_));
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return {};
}

Result<void> SafeFileReplace::appendZeros(size_t length) {
    static const char zeros[4096] = {};
    while (length > 0) {
        // 10000 zeros go out as 4096, 4096 and 1808.
        size_t n = std::min(length, sizeof zeros);
        if (auto r = append(zeros, n); !r) return r;
        length -= n;
    }
    return {};
}

// Returns the bytes copied, which is less than length when the source ends early; the caller has
// to compare.
Result<uint64_t> SafeFileReplace::appendFromSource(uint64_t offset, uint64_t length) {
    uint64_t copied = 0;
    bool kernelCopy = true;
    std::vector<char> buffer;
    while (copied < length) {
        // At most 1 MiB a round: 2621440 bytes take two rounds of 1048576 and one of 524288.
        size_t piece = static_cast<size_t>(std::min<uint64_t>(length - copied, kCopyPiece));
        if (kernelCopy) {
            // Worked out anew each round from copied, which both ways of copying keep, so the
            // fallback goes on exactly where the kernel copy stopped.
            off_t in = static_cast<off_t>(offset + copied);
            ssize_t n = ops_->copyRange(source_, &in, tempFd_, piece);
            if (n > 0) {
                copied += static_cast<uint64_t>(n);
                crashPoint("replace.copying");
                continue;
            }
            if (n == 0) break; // end of the original
            if (errno == EINTR) continue;
            // Another file system, or one that cannot copy in the kernel: plain reads and writes.
            if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF ||
                errno == ETXTBSY) {
                kernelCopy = false;
                continue;
            }
            return std::unexpected(fileError(errno, temp_));
        }
        // Allocated only once the kernel copy was refused; later rounds keep the same size.
        buffer.resize(kCopyPiece);
        ssize_t n = ::pread(source_, buffer.data(), piece, static_cast<off_t>(offset + copied));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(fileError(errno, target_));
        }
        if (n == 0) break;
        if (auto r = append(buffer.data(), static_cast<size_t>(n)); !r) return std::unexpected(r.error());
        copied += static_cast<uint64_t>(n);
        crashPoint("replace.copying");
    }
    return copied;
}

Result<void> SafeFileReplace::fillWithCopy() {
    auto size = static_cast<uint64_t>(baseline_.st_size);
    auto copied = appendFromSource(0, size);
    if (!copied) return std::unexpected(copied.error());
    // Fewer bytes than baseline_ recorded means the source shrank. Growth is not seen here but by
    // the comparison in commit.
    if (*copied != size) return std::unexpected(changedError());
    return {};
}

Result<void> SafeFileReplace::commit() {
    if (tempFd_ < 0) return std::unexpected(VessaError::io("The replacement was already finished: " + target_));
    // The error is built from errno before this runs, so the system calls in discard cannot alter
    // it.
    auto fail = [this](VessaError error) -> Result<void> {
        discard();
        return std::unexpected(std::move(error));
    };
    crashPoint("replace.filled");
    // The content must be on disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    while (ops_->fsync(tempFd_) != 0) {
        if (errno != EINTR) return fail(fileError(errno, temp_));
    }
    crashPoint("replace.synced");
    // The mask keeps permission, set-id and sticky bits and drops the file type.
    if (::fchmod(tempFd_, baseline_.st_mode & 07777) != 0) return fail(fileError(errno, temp_));
    // Only root may give a file away; for anyone else the owner is already theirs.
    if (::fchown(tempFd_, baseline_.st_uid, baseline_.st_gid) != 0 && errno != EPERM)
        return fail(fileError(errno, temp_));
    if (::close(tempFd_) != 0) {
        // Linux releases the descriptor even when close fails, so discard must not close that
        // number again.
        tempFd_ = -1;
        return fail(fileError(errno, temp_));
    }
    tempFd_ = -1;
    crashPoint("replace.closed");

    struct stat now {};
    // The path shows whether another file was put in its place, the open descriptor whether the
    // copied one was altered. Both must equal the baseline.
    if (::stat(target_.c_str(), &now) != 0) return fail(changedError());
    struct stat source {};
    if (::fstat(source_, &source) != 0 || !sameFile(now, baseline_) || !sameFile(source, baseline_))
        return fail(changedError());

    crashPoint("replace.beforeRename");
    if (ops_->rename(temp_.c_str(), target_.c_str()) != 0) return fail(fileError(errno, target_));
    // The temporary name no longer exists, so discard has nothing to unlink. From here on commit
    // reports success.
    temp_.clear();
    crashPoint("replace.renamed");

    // The new name must survive a crash too; the content is already in place if this fails.
    auto folder = std::filesystem::path(target_).parent_path().string();
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || ops_->fsync(dir) != 0)
        diag::warning("Could not flush the folder after replacing " + target_ + ": " + std::strerror(errno));
    if (dir >= 0) ::close(dir);
    crashPoint("replace.folderSynced");
    // Releases the lock and the source, and makes a second commit fail at the first test.
    discard();
    return {};
}

} // namespace vessa
