// FolderScanner: the parts of a folder scan that only look at the disk. It enumerates a tree
// (no symbolic links followed, hidden entries skipped with their subtrees, siblings in natural
// name order, every directory before its contents) and, for the files the library matched to
// folder rows, fingerprints them and reads the fast metadata of new and changed ones on a few
// workers. The library hub runs the two database transactions around these phases.
//
// Every path is one canonical directory key: absolute, cleaned, without a trailing "/", so a
// directory's key and its entries' parent keys always compare equal.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include "DataModels/AudioAsset.h"
#include "Extensions/VessaError.h"
#include "Services/Preprocess/AudioData.h"

namespace vessa {

// One kept entry of the enumeration: a directory, or an audio file the loader accepts.
struct FileSystemNode {
    QString path;
    QString parentPath;
    bool isDirectory = false;
    std::optional<QString> fileSystemId; // directories only: "<f_fsid>_<inode>"
    bool listingFailed = false;          // a directory whose entries could not all be read
};

// An audio file on disk and the folder row of its directory.
struct DiskAudioFile {
    QString path;
    int64_t folderId = 0;
};

// An asset the library already holds below the scanned folder.
struct OldAssetRecord {
    int64_t id = 0;
    QString hash;
    int64_t folderId = 0;
};

// A new or changed file to insert as an asset.
struct PendingAsset {
    AudioData fast;
    int64_t folderId = 0;
    QString fileHash;
    QString fileName;
};

// The scanner's contact with the disk; an empty member is the real one.
struct FolderScannerSeams {
    // An error to report for listing this directory instead of listing it (tests inject
    // EACCES); the default lists everything.
    std::function<std::error_code(const std::filesystem::path& directory)> listingError;
    // A directory's identity, "<f_fsid>_<inode>", or none.
    std::function<std::optional<QString>(const QString& path)> fileSystemId;
    std::function<Result<std::string>(const QString& path)> fingerprint;
    std::function<Result<AudioData>(const QString& path)> readMetadata;
    // A lower-case extension without its dot.
    std::function<bool(const QString& extension)> isSupportedExtension;
};

class FolderScanner {
public:
    using StopTest = std::function<bool()>;
    using Progress = std::function<void(int64_t count)>;

    explicit FolderScanner(FolderScannerSeams seams = {});

    // Absolute, cleaned, no trailing "/" (except the root "/" itself).
    static QString directoryKey(const QString& path);
    // min(8, cores), at least 1.
    static int defaultWorkerCount();
    // "<folderId>/<fileName>", the key that ties a file to its old asset.
    static QString assetKey(int64_t folderId, const QString& fileName);

    struct Enumeration {
        std::vector<FileSystemNode> nodes; // sorted
        int64_t entryCount = 0;            // every entry seen, kept or not (hidden ones excepted)
        bool stopped = false;
    };
    // Lists the tree below `directory`. A directory that cannot be opened (missing, not a
    // directory, no permission, I/O error) is an io error; unreadable subdirectories are marked.
    // `onEntries` gets the entry count at most every 0.1 s; `shouldStop` is asked before each
    // entry.
    Result<Enumeration> enumerate(const QString& directory, const StopTest& shouldStop, const Progress& onEntries) const;

    struct MetadataOutcome {
        QSet<int64_t> found;   // old assets whose file is still there (unchanged, or kept)
        QSet<int64_t> changed; // old assets replaced by a new reading of their file
        std::vector<PendingAsset> pending; // in `files` order
        bool stopped = false;
    };
    // Fingerprints every file and reads the metadata of new and changed ones, `workers` files at
    // a time; outcomes keep `files` order. An old asset whose file cannot be fingerprinted, or
    // whose changed file cannot be read, is kept (found, not changed). `onFiles` gets the count
    // of files done every 50 files or 0.1 s.
    MetadataOutcome readMetadata(const std::vector<DiskAudioFile>& files, const QHash<QString, OldAssetRecord>& oldMap,
                                 const StopTest& shouldStop, const Progress& onFiles,
                                 int workers = defaultWorkerCount()) const;

    // The seams with the real ones filled in.
    const FolderScannerSeams& seams() const { return seams_; }

private:
    FolderScannerSeams seams_;
};

// The record of a newly found file, without id: properties and tags from its metadata, type
// unknown, waiting for vectors, and the UCS fields of its name, then those of its bext
// description for the fields the name left empty.
AudioAsset newAssetRecord(const AudioData& fast, const QString& fileName, const QString& fileHash,
                          const QDateTime& dateAdded);

} // namespace vessa
