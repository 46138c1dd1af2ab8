// Bookmarks and file-system identity.
//
// A bookmark is our own small blob that finds a file or directory again after it was renamed or
// moved nearby: "VSBK", a version byte (2), the absolute path as UTF-8 with its length (32-bit
// little-endian) in front, then the file-system number and the file (inode) number, 64-bit
// little-endian each, then the item's kind (S_IFMT bits, 32-bit) and birth time (seconds 64-bit,
// nanoseconds 32-bit; zero where the file system has none), so that a new item that reuses a
// deleted one's inode number is not taken for it. Version 1 blobs, without the last three, are
// still read. The file-system number is statfs's f_fsid taken as 64 bits (st_dev when
// f_fsid is 0), the same number fileSystemID() writes.
//
// resolveBookmark() only looks at the disk: it never opens the library database and never calls
// the repair hook, so the backup folder, the clip folder, the launch gate and the scan's volume
// check can use it freely. resolveRegularURL() (DataModels/FolderBookmarks.h) is the resolution of
// folder rows: it also repairs, in the background, the folder rows that hold a stale bookmark.
#pragma once

#include <cstdint>
#include <optional>

#include <QByteArray>
#include <QString>

namespace vessa {

struct FileSystemIdentity {
    uint64_t fileSystem = 0; // f_fsid as 64 bits, or st_dev when the file system reports none
    uint64_t file = 0;       // the inode number

    bool operator==(const FileSystemIdentity&) const = default;
};

// The identity of the item at `path` (symbolic links followed); nullopt when it cannot be read.
std::optional<FileSystemIdentity> fileSystemIdentity(const QString& path);

// "<file-system number>_<file number>" in decimal: stable across renames and moves within the
// volume, different for a copy. Absent (with a ⚠️ diagnostic) when the item cannot be read.
std::optional<QString> fileSystemID(const QString& path);

// A bookmark of an existing file or directory; nullopt when it cannot be read.
std::optional<QByteArray> makeBookmark(const QString& path);

enum class BookmarkState {
    fresh,           // the item is where the bookmark says
    stale,           // found again by identity beside or just above its old place
    identityChanged, // something else is at the stored path (maybe the empty mount point of an
                     // unplugged disk): reported with the path, never repaired
};

struct ResolvedBookmark {
    QString path;
    BookmarkState state = BookmarkState::fresh;
};

// Where the bookmarked item is now. Searched, when gone from its path, two levels below its old
// parent folder and then two levels below its grandparent, on the same file system only and
// within a bounded number of entries. Empty, truncated, foreign or malformed bytes give nullopt.
std::optional<ResolvedBookmark> resolveBookmark(const QByteArray& bytes);

// The path the bookmark was made for, read from the bytes alone (the disk is not looked at): where
// an unplugged drive's folder will be again. Malformed bytes give nullopt.
std::optional<QString> bookmarkedPath(const QByteArray& bytes);

} // namespace vessa
