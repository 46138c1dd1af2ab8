// FolderScanner: the parts of a folder scan that only look at the disk. It enumerates a tree
// (no symbolic links followed, hidden entries skipped with their subtrees, siblings in natural
// name order, every directory before its contents) and, for the files the library matched to
// folder rows, fingerprints them, finds the sounds that moved or were renamed within the tree,
// and reads the fast metadata of new and changed ones on a few workers. The library hub runs
// the two database transactions around these phases.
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
    QString fileName;
    // Where its file was, relative to the scanned folder: orders copies of one sound.
    QString path;
    int64_t fileSize = 0;
    // The fingerprint a write of ours that a crash interrupted would have given the file (empty
    // when none is noted): a file with it is this asset as well.
    QString expectedHash;
};

// A folder row of the scanned folder's root outside the scanned tree.
struct OutsideFolder {
    int64_t folderId = 0;
    QString path;             // its directory
    QSet<QString> knownNames; // the file names its assets have
};

// The reading of a new or changed file: what its asset is made or refreshed from.
struct PendingAsset {
    AudioData fast;
    int64_t folderId = 0;
    QString fileHash;
    QString fileName;
};

// An old asset whose sound (the same fingerprint) now lies under another name or in another
// folder of the tree: the asset follows its file.
struct MovedAsset {
    int64_t id = 0;
    int64_t fromFolderId = 0;
    QString fromFileName;
    int64_t folderId = 0;
    QString fileName;
    // Read only when a UCS name is given up or taken: the UCS fields of the file's bext.
    std::optional<UCSParsedResult> bextUCS;
    // Found through the fingerprint an interrupted write of ours expected: the row takes it.
    bool byExpectedHash = false;
};

// An old asset whose file, in its place, has new content: refreshed in place.
struct ChangedAsset {
    int64_t id = 0;
    PendingAsset reading;
};

// A file the scan found but could not fingerprint or read, and why, in plain words.
struct UnreadableFile {
    QString path;
    QString reason;

    bool operator==(const UnreadableFile&) const = default;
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
        QSet<int64_t> found; // old assets whose sound is still there: unchanged, kept, moved or changed
        std::vector<MovedAsset> moved;     // in `files` order
        std::vector<ChangedAsset> changed; // in `files` order
        std::vector<PendingAsset> pending; // new files, in `files` order
        std::vector<UnreadableFile> unreadable; // in `files` order
        // Old assets found through their expected fingerprint: their rows take it.
        QSet<int64_t> adopted;
        bool stopped = false;
    };
    // Fingerprints every file and reads the metadata of new and changed ones, `workers` files at
    // a time; outcomes keep `files` order. A file whose fingerprint is that of an old asset no
    // longer found in its own place (vanished, or its place holds other content) is that asset
    // moved: copies of one sound pair with the same file name first, then in path order, one
    // file to one asset. Then a file whose place held another asset is that asset changed. An
    // old asset whose file cannot be fingerprinted, or whose changed file cannot be read, is
    // kept as it is, and so are the assets in `unreadable` (their directory could not be listed):
    // they are never paired. Files that could not be fingerprinted, or whose metadata could not
    // be read where it was needed, are listed in `unreadable` with the reader's reason.
    // `onFiles` gets the count of files done every 50 files or 0.1 s.
    MetadataOutcome readMetadata(const std::vector<DiskAudioFile>& files, const QHash<QString, OldAssetRecord>& oldMap,
                                 const QSet<int64_t>& unreadable, const StopTest& shouldStop, const Progress& onFiles,
                                 int workers = defaultWorkerCount()) const;

    // Where old assets that vanished from a tree below a root went when they left it for another
    // folder of that root (the rest of the root is not scanned now). Only each folder's own
    // files that are no asset yet and have a vanished asset's size are fingerprinted; they pair
    // as in readMetadata: the same name first, then path order, one file to one asset. A folder
    // that cannot be listed is passed over.
    std::vector<MovedAsset> findMovedOut(const std::vector<OldAssetRecord>& vanished, const std::vector<OutsideFolder>& folders,
                                         const StopTest& shouldStop) const;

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

// The record of an asset whose file was changed by another program: what comes from the file
// (properties, tags, further metadata, fingerprint) is read again; the asset's own (id, date
// added, favourite, UCS values the user set) stays; type and row waveform start over, and it
// waits for vectors again.
AudioAsset refreshedAssetRecord(AudioAsset stored, const AudioData& fast, const QString& fileHash);

// Lets the UCS fields that came from the file follow it after a rename or a change of content:
// a field that is empty, or holds what `previousFileName` or `bextUCS` (the file's bext
// description) gives it, takes what the file gives now (its current name first, then the bext);
// any other value was set by the user and stays.
void followFileUCS(AudioAsset& asset, const QString& previousFileName, const std::optional<UCSParsedResult>& bextUCS);

} // namespace vessa
