// LibraryManager: the library hub. It owns the library's observable state (whether a job is
// working, the change signal of library contents, the search bar's filter choices, the progress
// of the current job and of the file-name index rebuild) and the serial job chain, and carries
// the library operations as members; large concerns live in their own files
// (LibraryManagerFullText, ...Deletion, ...Paths). Each library job (adding folders, a rescan,
// a folder removal, a drop, a batch file operation, the file-name rebuild) is a LibraryJob of
// its own file (AddFoldersJob, RescanJob, ...): the hub queues it, lists it in activeJobs() and
// shows its progress; the job holds its state, its error and its work.
//
// The hub works on a pool provider and seams (pipeline, trash, alert, bookmarks). Neither
// constructing it nor reading its state touches the database: the pool is asked for only when a
// job or a query runs, so start-up may install seams before the welcome flow, which must not
// create "db.sqlite". Published state is set on the GUI thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include "DataModels/SidebarNavigation.h"
#include "Extensions/VessaError.h"
#include "Services/Library/BatchFileOperation.h"
#include "Services/Library/FilenameSearchMigrationCheckpoint.h"
#include "Services/Library/FolderPicker.h"
#include "Services/Library/FolderScanner.h"
#include "Services/Library/IndexingPipeline.h"
#include "Services/Library/JobChain.h"
#include "Services/Library/LibraryJob.h"
#include "Services/Library/LibraryState.h"
#include "Services/Library/TrashService.h"
#include "Services/Library/WorkerGuard.h"
#include "Services/Metadata/SafeMetadataWrite.h"

namespace vessa {

class Connection;
class ConnectionPool;
struct Folder;
struct AudioAsset;

// A folder's directory and the directory of its tree's root (the same for a root).
struct PhysicalURL {
    QString url;
    QString rootURL;
    bool operator==(const PhysicalURL&) const = default;
};

// One located asset file.
struct AssetURL {
    int64_t id = 0;
    QString url;
    bool operator==(const AssetURL&) const = default;
};

struct LibraryManagerSeams {
    IndexingPipeline pipeline;
    // Moves files to the trash; the real one when empty.
    std::shared_ptr<TrashService> trash;
    // A failure alert (critical style); shared() shows it with showSystemAlert. Empty: a ⚠️ line.
    std::function<void(const QString& title, const QString& message)> alert;
    // A stored folder bookmark to the directory it stands for, or none. Empty: the library's
    // resolveRegularURL() on the hub's pool, which repairs stale rows in the background.
    std::function<std::optional<QString>(const QByteArray& bookmark)> resolveBookmark;
    // Whether a lower-case path extension (without the dot) is one the audio loader decodes.
    std::function<bool(const QString& extension)> isSupportedAudioExtension;
    // Where the rebuild's checkpoint goes; empty: the support folder's file.
    QString checkpointPath;
    // Where the list of files a scan could not read goes; empty: the support folder's
    // "Unreadable Files.txt".
    QString unreadableListPath;
    // Whether the sound model is installed; shared() asks isSoundModelInstalled(). Empty: not
    // asked, as if it were.
    std::function<bool()> isSoundModelInstalled;
};

class LibraryManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isIndexing READ isIndexing WRITE setIsIndexing NOTIFY isIndexingChanged)
    Q_PROPERTY(QUuid databaseChangedTrigger READ databaseChangedTrigger NOTIFY databaseChangedTriggerChanged)
    Q_PROPERTY(QStringList allFormats READ allFormats NOTIFY allFormatsChanged)
    Q_PROPERTY(QList<qint64> allSampleRates READ allSampleRates NOTIFY allSampleRatesChanged)
    Q_PROPERTY(QList<qint64> allChannels READ allChannels NOTIFY allChannelsChanged)
    Q_PROPERTY(QList<qint64> allBitDepth READ allBitDepth NOTIFY allBitDepthChanged)
    Q_PROPERTY(vessa::IndexingProgressState* progressState READ progressState CONSTANT)
    Q_PROPERTY(vessa::FilenameSearchMigrationState* filenameSearchMigrationState READ filenameSearchMigrationState CONSTANT)

public:
    using PoolProvider = std::function<ConnectionPool&()>;

    LibraryManager(PoolProvider pool, LibraryManagerSeams seams, QObject* parent = nullptr);
    ~LibraryManager() override;

    // The process's hub on DatabaseManager::shared() with the real seams; created on first use
    // on the GUI thread, never freed.
    static LibraryManager& shared();
    // Points the folder-bookmark repair hook at this hub's databaseChangedTrigger.
    void installFolderRepairHook();

    // --- state (GUI thread) ---
    bool isIndexing() const { return isIndexing_; }
    void setIsIndexing(bool value);
    QUuid databaseChangedTrigger() const { return databaseChangedTrigger_; }
    // Assigns a new random identifier: library contents changed.
    void renewDatabaseChangedTrigger();
    // Asks the sidebar's folder model to fetch its trees again (its folderChangedTrigger).
    void notifyFolderTreeChanged();
    const QStringList& allFormats() const { return allFormats_; }
    const QList<qint64>& allSampleRates() const { return allSampleRates_; }
    const QList<qint64>& allChannels() const { return allChannels_; }
    const QList<qint64>& allBitDepth() const { return allBitDepth_; }
    IndexingProgressState* progressState() const { return progressState_; }
    FilenameSearchMigrationState* filenameSearchMigrationState() const { return migrationState_; }
    JobChain& jobChain() { return *jobChain_; }
    // The jobs queued or running, in the order they were queued (a drop and the file-name
    // rebuild, which run beside the chain, are among them while they run).
    const std::vector<std::shared_ptr<LibraryJob>>& activeJobs() const { return jobs_; }
    QFuture<void> previousTask() const { return jobChain_->previousTask(); }
    IndexingPipeline& pipeline() { return seams_.pipeline; }
    void resetVectorIndexingControls() { vessa::resetVectorIndexingControls(*progressState_); }

    // Read by scans on their threads; raised by folder removal.
    std::atomic<bool> suppressPendingVectorAutoStart{false};
    std::atomic<bool> stopCurrentLibraryTaskRequested{false};

    // The pool, asked for only here (first use opens the database).
    ConnectionPool& pool() const { return pool_(); }

    // A worker's function that uses this hub, wrapped so the hub's destructor waits for it
    // (also when it is still queued). Every task that captures the hub goes through it.
    template <typename Fn>
    auto trackWorker(Fn fn) const {
        return workers_.wrap(std::move(fn));
    }
    // True once the hub's destructor has begun: a worker's loop over many items ends early.
    bool closing() const { return workers_.closed(); }

    // --- filter choices ---
    // Reads the four lists in one read on the calling thread (the GUI thread) and publishes each
    // whose query succeeded; a failing query ends the read with its error.
    Result<void> syncOptions();
    // The same read on a worker, published on the GUI thread when it ends: for a caller that
    // must not hold the GUI thread (a window coming on screen).
    QFuture<Result<void>> syncOptionsInBackground();

    // --- full text and deletion (inside the caller's write transaction; throw database errors) ---
    // Writes both full-text rows of an asset (nothing for an asset without id).
    static void syncFTS(const AudioAsset& asset, const QStringList& tags, Connection& db);
    // Deletes an asset's vectors (one point delete per chunk), both full-text rows and the row.
    static void deleteFileWithVectors(int64_t id, Connection& db);
    // Deletes an asset's chunks and their vectors; the asset row stays.
    static void deleteVectors(int64_t id, Connection& db);

    // --- paths (inside the caller's read or write; throw database errors) ---
    std::optional<PhysicalURL> resolvePhysicalURL(int64_t folderId, Connection& db) const;
    std::optional<int64_t> folderId(const QString& physicalPath, Connection& db) const;
    // The files of the assets that can be located, in ascending id; one read of the pool.
    Result<std::vector<AssetURL>> resolveAssetURLs(const QSet<qint64>& ids) const;

    // --- removal ---
    // Removes the assets from the library (files stay); all or nothing.
    QFuture<Result<void>> deleteFilesFromDatabase(const QSet<qint64>& ids);
    // Moves the assets' files to the trash, removing each from the library after its move.
    QFuture<Result<void>> moveFilesToTrashAndDeleteFromDatabase(const QSet<qint64>& ids);
    // Queues the removal of a collection, or of a local folder with everything below it, on the
    // job chain; returns the job's future (the chain's new tail).
    QFuture<void> removeFolder(int64_t id);

    // --- drops of outside files ---
    QFuture<void> processExternalDrop(const QList<QUrl>& urls, std::optional<int64_t> targetFolderId, bool isCopy);

    // --- file-name index rebuild ---
    QFuture<std::optional<int64_t>> filenameSearchRebuildCount();
    QFuture<Result<void>> rebuildFilenameSearchIndex();
    // Tests: runs on the rebuild's thread between a page's read and its write.
    std::function<void()> rebuildHookBetweenReadAndWrite;

    const QString& checkpointPath() const;

    // ===== Library operations: collections, folders, asset files, batch jobs =====
    // (LibraryManagerCollections, ...Folders, ...AssetFiles, ...BatchFileOps, ...BatchInference)
    // Disk first, then one write; a failed write undoes the disk step. Failures end in alerts.

    // A new collection at the end of its parent's collections. Finishes after the triggers.
    QFuture<void> createNewCollection(const QString& name, std::optional<int64_t> parentId);
    // Links the assets missing from the collection, in one write on the calling (GUI) thread.
    void addAssetsToCollection(const QList<qint64>& assetIds, int64_t collectionId);
    // Gives the row a new parent and position; true when the write succeeded.
    QFuture<bool> moveFolder(int64_t id, std::optional<int64_t> toParentId, int toIndex);
    // A collection's row, or a local folder's directory and then its row.
    QFuture<void> renameFolder(int64_t id, const QString& newName);
    // Points a top-level local folder at its new directory.
    QFuture<void> relocateRootFolder(int64_t id, const QString& directory);
    // Moves or copies library files into a local folder, one asset at a time.
    QFuture<void> processLocalDrop(const QList<qint64>& assetIds, std::optional<int64_t> targetFolderId, bool isCopy);
    // Renames one asset's file and its fileName column; errors are the caller's to show.
    QFuture<Result<void>> renameAssetFile(int64_t assetId, const QString& newFileName);
    // The file's new fingerprint and size after Vessa rewrote it, so a rescan keeps the asset.
    Result<void> storeFileFingerprint(int64_t assetId, const QString& fileHash, int64_t fileSize);

    // --- write-back into users' files (LibraryManagerWriteBack) ---
    // Writes the record's metadata into the asset's file so that a crash at any moment leaves a
    // state the next start or rescan recognises: the coming change (asset, path, the file's old
    // and expected new fingerprint) is noted in the library before the file is replaced, and the
    // new fingerprint stored with the note cleared after. The caller has already saved the
    // user's edits. A failed store after a good write is logged and left to the note.
    Result<MetadataWriteOutcome> writeMetadataIntoFile(int64_t assetId, const AudioAsset& record,
                                                       const std::filesystem::path& path, MetadataWriteParts parts = {},
                                                       UserFileIO& io = UserFileIO::system());
    // Settles the notes of writes a crash interrupted: a file at its noted path with the expected
    // fingerprint gives the asset that fingerprint; one with any other content clears the note
    // (the scan handles changed files). A note whose file is not at its path stays for the next
    // scan, which then takes a file with the expected fingerprint for the same asset. The number
    // of notes settled; database errors.
    Result<int> settlePendingFileWrites();
    // Removes the stale temporary files of our writes from every folder the library knows.
    // The number removed.
    int removeStaleTemporaryFiles();
    // Both of the above, once at start, as a job of the chain.
    QFuture<void> recoverInterruptedWrites();

    // Batch write-back over a sidebar scope, as a job of the chain; returns the chain's new tail.
    QFuture<void> runBatchFileOperation(BatchFileOperation op, SidebarNavigation scope);
    // The scope's asset ids (inside the caller's read; throws database errors).
    static std::vector<int64_t> fetchBatchFileOpTargetIds(const SidebarNavigation& scope, Connection& db);
    // Asks on the GUI thread; true only for "Continue".
    static QFuture<bool> confirmBatchOperation(BatchFileOperation op, const QString& scopeName, int count);

    // Batch inference of UCS fields and of tags over a sidebar scope, as jobs of the chain.
    QFuture<void> batchAutoInferUCS(SidebarNavigation scope);
    QFuture<void> batchAutoInferTags(SidebarNavigation scope);
    // =====

    // ===== Vector-indexing controls (LibraryManagerVectorControls.cpp) =====
    // The sidebar's pause: accepted only while a vector run is active and not already pausing;
    // asks the run to stop and, once it has ended, shows "AI semantic indexing paused" with the
    // library still busy. Never blocks.
    void pauseVectorIndexing();
    // The sidebar's continue: accepted only while paused or pausing. Waits for a pause still in
    // progress, counts the waiting assets and either clears every progress field (nothing
    // waits, or the count failed) or starts a new run. Never blocks.
    void resumeVectorIndexing();
    // The assets waiting for vectors (isVectorized = 0): the read's error, or the count.
    QFuture<Result<int64_t>> pendingVectorCount() { return countPendingVectors(); }
    // The same, with a failed read as none.
    QFuture<std::optional<int64_t>> pendingVectorCountIfReadable();
    // Starts a vector run on a worker through the pipeline (its error ignored); finishes when
    // that run ends, at once when a run is already active or no indexer is installed.
    QFuture<void> startBackgroundVectorRun();
    // ===== end of vector-indexing controls =====

signals:
    void isIndexingChanged();
    void databaseChangedTriggerChanged();
    void allFormatsChanged();
    void allSampleRatesChanged();
    void allChannelsChanged();
    void allBitDepthChanged();
    // Connected by the sidebar to its folder model's trigger.
    void folderTreeChangeRequested();
    // A job was queued or has ended (activeJobs() changed).
    void activeJobsChanged();

private:
    // A job reaches the hub's seams and progress row through its base only.
    friend class LibraryJob;

    // Queues `job` on the chain (`beforeWait` as JobChain::enqueue's); the chain's new tail.
    QFuture<void> queueJob(std::shared_ptr<LibraryJob> job, JobChain::Step beforeWait = {});
    // Starts `job` at once, beside the chain; its work's future.
    QFuture<void> startJob(std::shared_ptr<LibraryJob> job);
    void trackJob(const std::shared_ptr<LibraryJob>& job, const QFuture<void>& ended);
    // Shows a job's progress in the progress row: the counts, then the text derived from it.
    void showProgress(const LibraryJobProgress& progress);
    // Changes the progress of `job`, or without one that of a scan run outside any job, and
    // shows it (GUI thread).
    void updateScanProgress(const std::shared_ptr<LibraryJob>& job, const std::function<void(LibraryJobProgress&)>& change);

    struct OptionLists;
    void publishOptions(OptionLists& lists);
    std::optional<QString> resolveBookmark(const QByteArray& bookmark) const;
    void alert(const QString& title, const QString& message) const;
    // Assets waiting for vectors (isVectorized = 0), or the read's error.
    QFuture<Result<int64_t>> countPendingVectors();
    // Runs fn on the GUI thread on a later turn; calls from one thread arrive in order.
    void onGui(std::function<void()> fn);

    // ===== Library operations (private) =====
    // The end of a batch inference job on the GUI thread: flags, triggers, toast, notification.
    // `toast` empty: none (the model's notice was shown instead).
    void finishBatchInference(const QList<qint64>& updatedIds, const QString& toast);
    // A batch AI action that found nothing to do says why when the model is missing: true when
    // it said so (the caller then shows no "nothing found" toast).
    bool reportMissingSoundModel();
    // =====

    PoolProvider pool_;
    LibraryManagerSeams seams_;
    bool isIndexing_ = false;
    QUuid databaseChangedTrigger_ = QUuid::createUuid();
    QStringList allFormats_;
    QList<qint64> allSampleRates_;
    QList<qint64> allChannels_;
    QList<qint64> allBitDepth_;
    IndexingProgressState* progressState_;
    FilenameSearchMigrationState* migrationState_;
    JobChain* jobChain_;
    std::vector<std::shared_ptr<LibraryJob>> jobs_;
    // The progress of a scan run outside any job (tests, tools).
    LibraryJobProgress looseScanProgress_;
    // Vector-indexing controls: finishes once a pause's stop has ended and its state is shown.
    QFuture<void> vectorPause_;

    // ===== Folder scan and import (AddFoldersJob, LibraryManagerScan, ...Import, RescanJob,
    // ...Refresh) =====
public:
    // Where addRootFolderAndScan() asks for directories; without one the add button does nothing.
    void setFolderPicker(std::shared_ptr<FolderPicker> picker) { folderPicker_ = std::move(picker); }
    // The scan's contact with the disk (tests count metadata reads or fail a listing).
    void setFolderScannerSeams(FolderScannerSeams seams) { scannerSeams_ = std::move(seams); }
    // Points the pipeline's addSingleLocalFile at this hub's import.
    void installSingleFileImport();

    // Asks the picker for folders and queues one job that finds or creates each one's root row
    // and scans it, then runs the vector indexer when assets wait. Returns the job (the chain's
    // tail), or a finished future when nothing was chosen.
    QFuture<void> addRootFolderAndScan();
    // Makes the rows of one folder tree agree with the disk (two write transactions), on the
    // calling worker; progress goes to the GUI thread. A file moved or renamed within the tree,
    // or changed by another program, keeps its asset and what the user gave it. A stop (the hub's flag or `stop`) ends it
    // quietly. Errors: the target cannot be read, its volume seems missing, database errors.
    // The progress goes to `job` (a scanning job), or without one straight to the progress row.
    Result<void> scanFolderAndIndex(int64_t targetFolderId, const QString& folderPath, std::stop_token stop = {},
                                    std::shared_ptr<LibraryJob> job = {});
    // Imports one file that lies in the directory of local folder `folderId`: the new asset id.
    // Errors: unreadableAudioFile, duplicateAsset (only with rejectDuplicates), importTargetInvalid,
    // database. `mutate` changes the finished record just before the insert.
    QFuture<Result<int64_t>> performSingleFileImport(const QString& path, int64_t folderId, bool triggerIndexer,
                                                     bool rejectDuplicates,
                                                     std::function<void(AudioAsset&)> mutate = {});
    // The application's import: failures are an alert (none for an unreadable file) and none.
    QFuture<std::optional<qint64>> addSingleLocalFile(const QString& path, int64_t folderId, bool triggerIndexer);
    // Queues a job that rescans one local folder (root or subfolder) through its own bookmark.
    QFuture<void> rescanFolder(int64_t id);
    // The files the scans of the job now ending could not read: written, one with its reason
    // per entry, to the list file, and said in one alert on a later turn, whose "Show List"
    // shows the file in the file manager. Nothing when every file was read. GUI thread.
    void reportUnreadableFiles();
    const QString& unreadableListPath() const;
    // What "Show List" calls (the UI's reveal in the file manager); without one the alert has
    // no such button and gives the list's path only. Process-wide, GUI thread.
    static void setFileRevealer(std::function<void(const QString& path)> revealer);
    static QString unreadableFilesMessage(qsizetype count, const QString& listPath);
    // Re-reads an asset's file after another program changed its duration; silent throughout.
    QFuture<void> refreshAssetAfterExternalModification(int64_t assetId, const QString& path, double staleDuration,
                                                        double actualDuration);

    // ===== Preview pane bounce (LibraryManagerBounce) =====
    // One read on the pool's threads: the first local folder the asset is linked to, or none.
    QFuture<Result<std::optional<int64_t>>> localFolderOfAsset(int64_t assetId) const;
    // One read on the pool's threads: resolvePhysicalURL of the folder.
    QFuture<Result<std::optional<PhysicalURL>>> resolveFolderLocation(int64_t folderId) const;
    // The folder's chain from the topmost folder found down to it (a missing row or a cycle ends
    // the walk up); empty for a removed folder. One read; blocks, so call it off the GUI thread.
    Result<std::vector<Folder>> readFolderChain(int64_t folderId) const;

private:
    std::shared_ptr<FolderPicker> folderPicker_;
    FolderScannerSeams scannerSeams_;
    // What the scans of the running job could not read; filled on their workers.
    std::mutex unreadableLock_;
    std::vector<UnreadableFile> unreadableFiles_;
    // ===== end of folder scan and import =====

    // The workers that capture this hub. Last, so that even its own wait runs before any other
    // member goes.
    WorkerGuard workers_;
};

} // namespace vessa
