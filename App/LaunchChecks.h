// What the main view tells the user when it comes on screen about conditions left by earlier
// runs: a database restored from a backup at this start (or a restore refused), assets still waiting for their audio
// embeddings, and a file-name search index that must be rebuilt. The alerts go through
// showConfirmation one after another: a request made while one is open waits its turn, the
// restore notice is asked first, and none is dropped. The rebuild shows its progress sheet until
// it ends. GUI thread only; the reads and the rebuild run elsewhere and are awaited.
#pragma once

#include "Extensions/VessaError.h"
#include "Services/Helper/SystemAlert.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

class QWidget;

namespace vessa {

class ConnectionPool;
class FilenameSearchMigrationProgressView;
class FilenameSearchMigrationState;
class IndexingProgressState;

struct LaunchCheckServices {
    // Empty members take the process's shared objects.
    std::function<std::optional<QDateTime>()> consumeRestoreNotice;       // BackupManager::shared()
    std::function<std::optional<QString>()> consumeRestoreFailure;        // BackupManager::consumeRestoreFailure
    std::function<QFuture<Result<int64_t>>()> countPendingVectors;        // LibraryManager::shared()
    std::function<QFuture<std::optional<int64_t>>()> filenameSearchRebuildCount; // LibraryManager::shared()
    std::function<QFuture<Result<void>>()> rebuildFilenameSearchIndex;    // LibraryManager::shared()
    std::function<QFuture<Result<void>>()> processPendingVectors;         // AudioIndexer::shared(), on a worker
    FilenameSearchMigrationState* migrationState = nullptr;                // LibraryManager::shared()'s
    std::function<bool()> isSoundModelInstalled;                           // isSoundModelInstalled()
    IndexingProgressState* progressState = nullptr;                        // LibraryManager::shared()'s
};

class LaunchChecks : public QObject {
    Q_OBJECT
public:
    // `host` is the main view: the progress sheet is window-modal over its window.
    LaunchChecks(QWidget* host, LaunchCheckServices services = {}, QObject* parent = nullptr);
    ~LaunchChecks() override;

    // The texts of the three alerts.
    static QString restoreNoticeMessage(const QDateTime& date);
    static QString pendingIndexingMessage(int64_t count);
    // Files wait, but the sound model is missing: no run could index them, so none is offered.
    static QString pendingWithoutModelMessage(int64_t count);
    // Files wait, and the sound model that was missing at launch is now in place.
    static QString pendingWithModelArrivedMessage(int64_t count);
    static QString filenameSearchMigrationMessage(int64_t count);

    // Asks the backup manager for the restore notice and for a restore refused at this launch
    // (each consumed by the read) and queues their alerts.
    void checkRestoreNotice();
    // Each runs once per instance; the future finishes when the read has been handled.
    QFuture<void> checkPendingIndexingOnLaunch();
    QFuture<void> checkFilenameSearchMigrationOnLaunch();
    // "Rebuild Search Index": opens the sheet and awaits the rebuild; the future finishes once the
    // sheet is closed (and a failure alert queued).
    QFuture<void> rebuildFilenameSearchIndex();
    // The sound model became usable while the app runs: its row's notice goes, and when the launch
    // check found it missing, the files waiting then (or scanned since) are offered for indexing,
    // once per instance, unless an offer was already made.
    QFuture<void> modelBecameUsable();
    // "Continue Indexing": awaits the vector run; a failure queues "Failed to Resume Indexing".
    QFuture<void> continueIndexing();

    bool hasCheckedPendingIndexing() const { return hasCheckedPendingIndexing_; }
    bool hasCheckedFilenameSearchMigration() const { return hasCheckedFilenameSearchMigration_; }
    int64_t pendingIndexingCount() const { return pendingIndexingCount_; }
    int64_t filenameSearchMigrationCount() const { return filenameSearchMigrationCount_; }
    std::optional<QDateTime> restoreNoticeDate() const { return restoreNoticeDate_; }
    const std::optional<QString>& restoreFailure() const { return restoreFailure_; }
    // The open progress sheet, none when no rebuild runs.
    FilenameSearchMigrationProgressView* progressSheet() const { return sheet_; }
    // No alert is waiting or open.
    bool isIdle() const { return queue_.empty() && !presenting_; }

signals:
    // The queue has nothing left to show.
    void idle();

private:
    struct Queued {
        ConfirmationRequest request;
        std::function<void(int chosen)> answered; // none for a plain alert
        bool plainAlert = false;
    };
    void enqueue(Queued item);
    void offerPendingIndexing(const QString& message);
    void drain();

    QPointer<QWidget> host_;
    LaunchCheckServices services_;
    std::deque<Queued> queue_;
    bool presenting_ = false;
    bool drainScheduled_ = false;
    bool hasCheckedPendingIndexing_ = false;
    bool hasCheckedFilenameSearchMigration_ = false;
    bool modelMissingAtLaunch_ = false;
    bool offeredPendingIndexing_ = false;
    int64_t pendingIndexingCount_ = 0;
    int64_t filenameSearchMigrationCount_ = 0;
    std::optional<QDateTime> restoreNoticeDate_;
    std::optional<QString> restoreFailure_;
    QPointer<FilenameSearchMigrationProgressView> sheet_;
};

} // namespace vessa
