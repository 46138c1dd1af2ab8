// SafeFileReplace: the only way the metadata services change a user's file. A small transaction:
// begin() creates a temporary file beside the real file, the caller fills it, commit() makes it
// durable and renames it over the original. Any other end removes the temporary file, so the
// user's file is either the old one or the complete new one, never half-written.
//
// Renaming replaces the directory entry: a hard link to the old file keeps the old content, as
// with any replace-by-rename. Mode and owner are carried over; extended attributes are not.
//
// The temporary file is named ".vessa-<UUID>.<suffix>-tmp", so that one left by a killed process
// is recognisably ours, and holds an flock while it lives. removeStaleTemporaries takes away the
// ones nobody holds (of this name form, and of the ".<UUID>.<suffix>-tmp" form older builds made)
// and nothing else; begin() runs it on the target's folder first.
#pragma once

#include "Extensions/VessaError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vessa {

// The system calls that can fail while a file is being replaced, behind one seam so that tests
// can fail any step (tests run as root, where permission fixtures never fail). Each returns what
// the system call returns and sets errno on failure.
class UserFileIO {
public:
    virtual ~UserFileIO() = default;
    virtual int access(const char* path, int mode);
    // Creates the temporary file: O_RDWR|O_CREAT|O_EXCL|O_CLOEXEC, mode 0600.
    virtual int createTemp(const char* path);
    virtual ssize_t write(int fd, const void* data, size_t length);
    // copy_file_range from in at *inOffset to out at its file position.
    virtual ssize_t copyRange(int in, off_t* inOffset, int out, size_t length);
    virtual int fsync(int fd);
    virtual int rename(const char* from, const char* to);

    static UserFileIO& system();
};

// Closes a descriptor on every path out of a scope.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&&) = delete;
    ~UniqueFd();
    int get() const { return fd_; }
    int release() { int fd = fd_; fd_ = -1; return fd; }

private:
    int fd_;
};

// "<path>: <strerror(errno)>" as a typed error (notFound for ENOENT, io otherwise).
VessaError fileError(int error, const std::string& path);

// Opens a file without blocking (a FIFO swapped in cannot stall us), O_RDONLY or O_RDWR as
// accessMode says, and checks with fstat that it is a regular file. The caller owns the descriptor.
Result<int> openRegularFile(const std::string& path, int accessMode, struct stat* info);
inline Result<int> openRegularFileForReading(const std::string& path, struct stat* info) {
    return openRegularFile(path, O_RDONLY, info);
}

class SafeFileReplace {
public:
    // Resolves symlinks, opens the real file for reading, refuses a file the user cannot write
    // (with the system's permission error), removes stale temporaries of ours from its folder and
    // creates ".vessa-<UUID>.<suffix>-tmp" beside it.
    static Result<SafeFileReplace> begin(const std::filesystem::path& path, std::string_view suffix,
                                         UserFileIO& ops = UserFileIO::system());

    SafeFileReplace(SafeFileReplace&& other) noexcept;
    SafeFileReplace& operator=(SafeFileReplace&&) = delete;
    SafeFileReplace(const SafeFileReplace&) = delete;
    ~SafeFileReplace();

    const std::string& targetPath() const { return target_; }
    const std::string& tempPath() const { return temp_; }
    // The original, open for reading; its fstat at begin() is the baseline commit() checks.
    int sourceFd() const { return source_; }
    const struct stat& sourceInfo() const { return baseline_; }
    // The temporary file, open for reading and writing.
    int tempFd() const { return tempFd_; }
    UserFileIO& ops() const { return *ops_; }

    // Appends to the temporary file at its current position.
    Result<void> append(const void* data, size_t length);
    Result<void> appendZeros(size_t length);
    // Copies length bytes of the original from offset (copy_file_range, 1 MiB read/write pieces
    // where the file systems do not allow it). Returns the bytes copied: fewer only at the end of
    // the original.
    Result<uint64_t> appendFromSource(uint64_t offset, uint64_t length);
    // The whole original, for writers that then edit the copy in place.
    Result<void> fillWithCopy();

    // fsync, mode and owner, the unchanged-original check, rename, fsync of the folder.
    Result<void> commit();

    // Whether a file name has the form of our temporary files (this build's or an older one's).
    static bool isTemporaryName(std::string_view fileName);
    // Removes the temporary files of ours in `folder` (not below it) that no live write holds:
    // regular files with a temporary name, never a link or anything else. The number removed.
    static int removeStaleTemporaries(const std::filesystem::path& folder);

private:
    SafeFileReplace() = default;
    void discard();

    UserFileIO* ops_ = nullptr;
    std::string target_;
    std::string temp_;
    int source_ = -1;
    int tempFd_ = -1;
    int lockFd_ = -1;
    struct stat baseline_ {};
};

} // namespace vessa
