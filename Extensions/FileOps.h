// Moving and copying a user's file into another folder without ever overwriting anything and
// without ever leaving a partial file behind. A move is one rename that refuses to replace; a copy
// (or a move across file systems) writes a hidden temporary in the target folder, syncs it to
// disk and renames it into place, again refusing to replace, before a move unlinks its source.
// Only regular files are transferred (a symlink counts as its target): a directory, FIFO or
// device fails, so a FIFO can never block the transfer.
#pragma once

#include <cstdint>
#include <sys/types.h>
#include <functional>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include <QString>

#include "Extensions/VessaError.h"

namespace vessa::FileOps {

// `destination` is the full path of the new file; it must not exist yet.
Result<void> moveFile(const QString& source, const QString& destination);
Result<void> copyFile(const QString& source, const QString& destination);

// Many copies that share one flush to disk instead of one each. `stage` writes a copy into a
// hidden temporary beside its destination; `place` then makes every staged copy durable (one sync
// of each file system, each file's own write errors still checked) and renames each into place
// without replacing. No copy ever carries its final name before its bytes are on disk, and no
// temporary outlives the batch: one that is not placed is removed. A staged batch may be moved to
// another thread and placed there while the next one is staged, so the disk writes one batch
// while the next is copied.
class CopyBatch {
public:
    CopyBatch() = default;
    ~CopyBatch();
    CopyBatch(const CopyBatch&) = delete;
    CopyBatch& operator=(const CopyBatch&) = delete;
    CopyBatch(CopyBatch&& other) noexcept;
    CopyBatch& operator=(CopyBatch&& other) noexcept;

    // Writes the copy's temporary (`destination` must not exist). Its index in the batch, or the
    // error, with nothing left behind.
    Result<size_t> stage(const QString& source, const QString& destination);
    size_t size() const { return staged_.size(); }
    // The bytes staged so far (to bound what a batch holds in temporaries).
    int64_t stagedBytes() const { return stagedBytes_; }
    // Syncs and renames every staged copy: one outcome per copy, in staging order. A copy whose
    // sync or rename fails is removed. The batch is empty afterwards.
    std::vector<Result<void>> place();

private:
    struct Staged {
        std::string temporary;
        QString destination;
        QString source;
        int fd;
    };
    void discardAll();

    std::vector<Staged> staged_;
    int64_t stagedBytes_ = 0;
};

// Moves a directory to `destination`, which must not exist yet: not even an empty directory is
// replaced. Within a file system it is one rename. Across file systems the tree is copied into a
// hidden sibling of the destination (symlinks kept as links), flushed to disk, renamed into place,
// and only then removed at its source; a FIFO or device inside fails the move before the rename.
Result<void> moveDirectory(const QString& source, const QString& destination);

// Many directory moves, in order, sharing one flush to disk for those that cross file systems:
// every such tree is copied into its hidden sibling first, then one sync per file system makes all
// the copies durable, then each is renamed into place, the folders holding them synced, and only
// then are the sources removed. The first failure stops the batch; the moves before it are done,
// the failed one and the rest keep their sources whole and leave no copy behind.
struct DirectoryMoves {
    size_t moved = 0;                // moves[0, moved) are done
    std::optional<VessaError> error; // why moves[moved] failed; the later ones were not made
};
DirectoryMoves moveDirectories(const std::vector<std::pair<QString, QString>>& moves);

// Tests: replaces the kernel's no-replace rename (same arguments as renameat2 with
// RENAME_NOREPLACE on AT_FDCWD paths, returns 0 or -1 with errno set), to inject EXDEV, EINVAL
// (no flag support) and other failures, and optionally link(), to stand for a file system without
// hard links. Empty restores the real calls.
void setRenameForTesting(std::function<int(const char* from, const char* to)> rename,
                         std::function<int(const char* from, const char* to)> link = {});

// Tests: replaces the kernel's ways of copying a file's bytes, to stand for file systems without
// them or for a copy that fails partway: `clone` for ioctl(to, FICLONE, from) (0 or -1 with errno),
// `copyRange` for copy_file_range(from, NULL, to, NULL, length, 0) (bytes copied, 0 at the end, or
// -1 with errno). Empty restores the real calls.
void setCopyCallsForTesting(std::function<int(int from, int to)> clone,
                            std::function<ssize_t(int from, int to, size_t length)> copyRange = {});

} // namespace vessa::FileOps
