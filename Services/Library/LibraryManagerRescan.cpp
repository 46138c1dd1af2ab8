// Rescanning one local folder: a job of the chain that locates the folder through its own
// bookmark, scans it, and starts the vector run without waiting for it when assets wait.
#include "Services/Library/LibraryManager.h"

#include <chrono>
#include <cstdio>

#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include "DataModels/Folder.h"
#include "DataModels/FolderStore.h"
#include "Extensions/Diagnostics.h"
#include "Services/Database/ConnectionPool.h"

namespace vessa {

QFuture<void> LibraryManager::rescanFolder(int64_t id) {
    return jobChain_->enqueue([this, id] { return runRescanJob(id); });
}

namespace {

struct LocatedFolder {
    QString name;
    std::optional<QString> path;
};

} // namespace

QFuture<void> LibraryManager::runRescanJob(int64_t id) {
    stopCurrentLibraryTaskRequested = false;
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    // The resolver may look around the disk for a moved folder: off the GUI thread.
    const QFuture<Result<std::optional<LocatedFolder>>> located = QtConcurrent::run(trackWorker([this, id] {
        return pool().read([this, id](Connection& db) -> std::optional<LocatedFolder> {
            const auto folder = FolderStore::fetchOne(db, id);
            if (!folder) return std::nullopt;
            LocatedFolder found{folder->name, std::nullopt};
            if (folder->bookmarkData) found.path = resolveBookmark(*folder->bookmarkData);
            return found;
        });
    }));
    whenFinished(QFuture<void>(located), this, [this, id, done, located] {
        const auto folder = located.result();
        if (!folder) {
            setIsIndexing(false);
            alert(tr("Failed to Rescan Folder"),
                  tr("An unexpected error occurred: ") + QString::fromStdString(folder.error().description()));
            done->finish();
            return;
        }
        if (!*folder || !(*folder)->path) {
            diag::failure("No valid path for folder " + std::to_string(id) + ": nothing to rescan");
            setIsIndexing(false);
            // The folder is there in the library but not on disk: say why nothing happens.
            if (*folder)
                alert(tr("Cannot Rescan “%1”").arg((*folder)->name),
                      tr("The folder is offline: it cannot be found where it was, for example because its drive is "
                         "not connected. Connect it and try again; Vessa notices by itself when it is back."));
            done->finish();
            return;
        }
        const QString path = *(*folder)->path;
        setIsIndexing(true);
        progressState_->setCurrentTaskName(tr("Comparing: ") + (*folder)->name);
        progressState_->setIndexedFileCount(0);
        progressState_->setTotalFileCount(0);
        resetVectorIndexingControls();
        const auto started = std::chrono::steady_clock::now();
        const QFuture<void> scan = QtConcurrent::run(trackWorker([this, id, path] {
            const Result<void> scanned = scanFolderAndIndex(id, path);
            if (scanned) return;
            const QString message = tr("An unexpected error occurred: ") + QString::fromStdString(scanned.error().description());
            onGui([this, message] { alert(tr("Failed to Rescan Folder"), message); });
        }));
        whenFinished(scan, this, [this, done, started] {
            reportUnreadableFiles();
            const QFuture<Result<int64_t>> count = countPendingVectors();
            whenFinished(QFuture<void>(count), this, [this, done, count, started] {
                const Result<int64_t> waiting = count.result();
                if (waiting && *waiting >= 1 && !suppressPendingVectorAutoStart && seams_.pipeline.startPendingVectorRun) {
                    // Not awaited: the next job may start while the run goes on; the run owns
                    // the busy state and the progress from here.
                    whenFinished(runGuarded(seams_.pipeline.startPendingVectorRun, "Vector run"), this,
                                 [this] { (void)syncOptions(); });
                    done->finish();
                    return;
                }
                progressState_->setCurrentTaskName(QString());
                setIsIndexing(false);
                char elapsed[32];
                std::snprintf(elapsed, sizeof elapsed, "%.3fs",
                              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
                diag::success(std::string("Partial rescan finished, nothing new to embed (") + elapsed + ")");
                done->finish();
            });
        });
    });
    return done->future();
}

} // namespace vessa
