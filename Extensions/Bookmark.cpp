#include "Extensions/Bookmark.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <QDir>
#include <QFileInfo>

#include "Extensions/Diagnostics.h"

namespace vessa {

namespace {

constexpr char magic[4] = {'V', 'S', 'B', 'K'};
// Version 2 adds the item's kind and birth time after the identity: inode numbers are reused,
// so a deleted folder's number can come back as a new file beside it, which must not be taken
// for the folder. Version 1 blobs (identity only) are still read.
constexpr uint8_t version = 2;
constexpr size_t headerSize = sizeof magic + 1 + 4;
constexpr size_t identitySize = 16;
constexpr size_t originSize = 4 + 8 + 4; // kind, birth seconds, birth nanoseconds
// Entries the search for a moved item may look at before it gives up (a huge parent folder, a
// slow network volume).
constexpr int searchBudget = 20000;

uint64_t fileSystemNumber(const struct statfs& fs, const struct stat& st) {
    uint64_t number = 0;
    static_assert(sizeof fs.f_fsid == sizeof number);
    std::memcpy(&number, &fs.f_fsid, sizeof number);
    return number ? number : static_cast<uint64_t>(st.st_dev);
}

std::optional<FileSystemIdentity> identityOf(const std::string& path, int* error = nullptr) {
    struct stat st {};
    struct statfs fs {};
    if (::stat(path.c_str(), &st) != 0 || ::statfs(path.c_str(), &fs) != 0) {
        if (error) *error = errno;
        return std::nullopt;
    }
    return FileSystemIdentity{fileSystemNumber(fs, st), static_cast<uint64_t>(st.st_ino)};
}

void putLittleEndian(QByteArray& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.append(static_cast<char>((value >> (8 * i)) & 0xff));
}

uint64_t getLittleEndian(const char* data, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(static_cast<unsigned char>(data[i])) << (8 * i);
    return value;
}

// What tells an item apart from a later one that got the same inode number. A zero birth time
// means the file system does not report one; kind 0 means unknown (version 1 blobs).
struct Origin {
    uint32_t kind = 0;
    int64_t birthSeconds = 0;
    uint32_t birthNanoseconds = 0;
};

Origin originOf(const std::string& path, bool followLinks = true) {
    struct statx sx {};
    const int flags = followLinks ? 0 : AT_SYMLINK_NOFOLLOW;
    if (::statx(AT_FDCWD, path.c_str(), flags, STATX_TYPE | STATX_BTIME, &sx) != 0) return {};
    Origin origin{static_cast<uint32_t>(sx.stx_mode & S_IFMT), 0, 0};
    if (sx.stx_mask & STATX_BTIME) {
        origin.birthSeconds = sx.stx_btime.tv_sec;
        origin.birthNanoseconds = sx.stx_btime.tv_nsec;
    }
    return origin;
}

// Whether `found` can be the item recorded as `recorded`: same kind, and the same birth time
// where both are known.
bool sameOrigin(const Origin& recorded, const Origin& found) {
    if (recorded.kind != 0 && recorded.kind != found.kind) return false;
    const bool bothBorn = (recorded.birthSeconds || recorded.birthNanoseconds) &&
                          (found.birthSeconds || found.birthNanoseconds);
    return !bothBorn || (recorded.birthSeconds == found.birthSeconds &&
                         recorded.birthNanoseconds == found.birthNanoseconds);
}

struct ParsedBookmark {
    std::string path;
    FileSystemIdentity identity;
    Origin origin;
};

std::optional<ParsedBookmark> parse(const QByteArray& bytes) {
    const size_t size = static_cast<size_t>(bytes.size());
    if (size < headerSize + identitySize || std::memcmp(bytes.constData(), magic, sizeof magic) != 0)
        return std::nullopt;
    const uint8_t blobVersion = static_cast<uint8_t>(bytes[4]);
    if (blobVersion != 1 && blobVersion != version) return std::nullopt;
    const size_t tailSize = identitySize + (blobVersion == version ? originSize : 0);
    const uint64_t pathLength = getLittleEndian(bytes.constData() + 5, 4);
    if (pathLength == 0 || headerSize + pathLength + tailSize != size) return std::nullopt;
    std::string path(bytes.constData() + headerSize, pathLength);
    if (path.front() != '/' || path.find('\0') != std::string::npos) return std::nullopt;
    // Only well-formed UTF-8: the path must survive the trip through QString unchanged.
    if (QString::fromStdString(path).toStdString() != path) return std::nullopt;
    const char* identity = bytes.constData() + headerSize + pathLength;
    ParsedBookmark parsed{std::move(path), {getLittleEndian(identity, 8), getLittleEndian(identity + 8, 8)}, {}};
    if (blobVersion == version) {
        const char* origin = identity + identitySize;
        parsed.origin = {static_cast<uint32_t>(getLittleEndian(origin, 4)),
                         static_cast<int64_t>(getLittleEndian(origin + 4, 8)),
                         static_cast<uint32_t>(getLittleEndian(origin + 12, 4))};
    }
    return parsed;
}

std::string parentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

// Breadth-first below `root`, `depth` levels down, for the entry with `wanted`'s identity.
// Symbolic links are not followed and other file systems (mount points) are not entered.
std::optional<std::string> searchBelow(const std::string& root, int depth, const FileSystemIdentity& wanted,
                                       const Origin& origin, int& budget) {
    struct stat rootStat {};
    if (::stat(root.c_str(), &rootStat) != 0 || !S_ISDIR(rootStat.st_mode)) return std::nullopt;
    const auto rootIdentity = identityOf(root);
    if (!rootIdentity || rootIdentity->fileSystem != wanted.fileSystem) return std::nullopt;

    std::deque<std::pair<std::string, int>> queue{{root, 0}};
    while (!queue.empty() && budget > 0) {
        auto [folder, level] = queue.front();
        queue.pop_front();
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) continue;
        while (dirent* entry = ::readdir(dir)) {
            if (--budget <= 0) break;
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
            const std::string path = (folder == "/" ? "" : folder) + "/" + name;
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0 || st.st_dev != rootStat.st_dev) continue;
            if (static_cast<uint64_t>(st.st_ino) == wanted.file && identityOf(path) == wanted &&
                sameOrigin(origin, originOf(path))) {
                ::closedir(dir);
                return path;
            }
            if (S_ISDIR(st.st_mode) && level + 1 < depth) queue.emplace_back(path, level + 1);
        }
        ::closedir(dir);
    }
    return std::nullopt;
}

} // namespace

std::optional<FileSystemIdentity> fileSystemIdentity(const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    return identityOf(QFile::encodeName(path).toStdString());
}

std::optional<QString> fileSystemID(const QString& path) {
    int error = ENOENT;
    const auto identity = path.isEmpty() ? std::nullopt : identityOf(QFile::encodeName(path).toStdString(), &error);
    if (!identity) {
        diag::warning("The file-system identity of \"" + QFileInfo(path).fileName().toStdString() +
                      "\" is unavailable: " + std::strerror(error));
        return std::nullopt;
    }
    return QString::number(identity->fileSystem) + QLatin1Char('_') + QString::number(identity->file);
}

std::optional<QByteArray> makeBookmark(const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    const QByteArray absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath()).toUtf8();
    const auto identity = identityOf(absolute.toStdString());
    if (!identity) return std::nullopt;
    QByteArray bytes(magic, sizeof magic);
    bytes.append(static_cast<char>(version));
    putLittleEndian(bytes, static_cast<uint64_t>(absolute.size()), 4);
    bytes.append(absolute);
    putLittleEndian(bytes, identity->fileSystem, 8);
    putLittleEndian(bytes, identity->file, 8);
    const Origin origin = originOf(absolute.toStdString());
    putLittleEndian(bytes, origin.kind, 4);
    putLittleEndian(bytes, static_cast<uint64_t>(origin.birthSeconds), 8);
    putLittleEndian(bytes, origin.birthNanoseconds, 4);
    return bytes;
}

std::optional<QString> bookmarkedPath(const QByteArray& bytes) {
    const auto bookmark = parse(bytes);
    if (!bookmark) return std::nullopt;
    return QString::fromStdString(bookmark->path);
}

std::optional<ResolvedBookmark> resolveBookmark(const QByteArray& bytes) {
    const auto bookmark = parse(bytes);
    if (!bookmark) return std::nullopt;
    if (const auto here = identityOf(bookmark->path)) {
        const bool same = *here == bookmark->identity && sameOrigin(bookmark->origin, originOf(bookmark->path));
        const BookmarkState state = same ? BookmarkState::fresh : BookmarkState::identityChanged;
        return ResolvedBookmark{QString::fromStdString(bookmark->path), state};
    }
    // Gone from its path: renamed or moved within its folder or one level down (two levels below
    // the parent), or its folder renamed (two levels below the grandparent).
    int budget = searchBudget;
    const std::string parent = parentOf(bookmark->path);
    std::optional<std::string> found = searchBelow(parent, 2, bookmark->identity, bookmark->origin, budget);
    if (!found && parent != "/")
        found = searchBelow(parentOf(parent), 2, bookmark->identity, bookmark->origin, budget);
    if (!found) return std::nullopt;
    return ResolvedBookmark{QString::fromStdString(*found), BookmarkState::stale};
}

} // namespace vessa
