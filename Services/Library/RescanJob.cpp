/*
 * Rescans one library folder as a job in three stages that alternate between workers and the GUI
 * thread. run() looks up the folder and its path, scan() compares the disk with the library, and
 * end() counts the files still waiting for vectors, then either starts the vector run or goes
 * idle. Each stage is started when the one before has finished. They share the promise made in
 * run(), whose future is the job's result, so every way out has to finish it.
 */
#include "Services/Library/RescanJob.h"

#include <cstdio>

#include <QtConcurrent/QtConcurrentRun>

#include "DataModels/Folder.h"
#include "DataModels/FolderStore.h"
#include "Extensions/Diagnostics.h"
#include "Services/Database/ConnectionPool.h"
#include "Services/Library/LibraryManager.h"

namespace vessa {

QFuture<void> LibraryManager::rescanFolder(int64_t id) { return queueJob(std::make_shared<RescanJob>(*this, id)); }

namespace {

// The name is kept even when path is empty, so that the alert about an offline folder can show it.
struct LocatedRescanFolder {
    QString name;
    std::optional<QString> path;
};

QString unexpectedErrorText(const VessaError& error) {
    return LibraryManager::tr("An unexpected error occurred: ") + QString::fromStdString(error.description());
}

} // namespace

RescanJob::RescanJob(LibraryManager& hub, int64_t folderId) : LibraryJob(LibraryJobKind::rescan, hub), folderId_(folderId) {}

QFuture<void> RescanJob::run() {
    // Cleared so that a stop request left from earlier does not carry over to this job.
    hub().stopCurrentLibraryTaskRequested = false;
    done_ = std::make_shared<QPromise<void>>();
    done_->start();
    // The worker below uses a plain this; the finish handler holds this shared pointer, which
    // keeps the job alive meanwhile.
    auto self = std::static_pointer_cast<RescanJob>(shared_from_this());
    // The resolver may look around the disk for a moved folder: off the GUI thread.
    const QFuture<Result<std::optional<LocatedRescanFolder>>> located = QtConcurrent::run(hub().trackWorker([this] {
        return pool().read([this](Connection& db) -> std::optional<LocatedRescanFolder> {
            const auto folder = FolderStore::fetchOne(db, folderId_);
            if (!folder) return std::nullopt;
            LocatedRescanFolder found{folder->name, std::nullopt};
            if (folder->bookmarkData) found.path = resolveBookmark(*folder->bookmarkData);
            return found;
        });
    }));
    whenFinished(QFuture<void>(located), &hub(), [self, located] {
        const auto folder = located.result();
        // The early exits clear the busy state and finish the promise themselves, because end() is
        // not reached from here.
        if (!folder) {
            self->hub().setIsIndexing(false);
            self->fail(folder.error());
            self->alert(LibraryManager::tr("Failed to Rescan Folder"), unexpectedErrorText(folder.error()));
            self->done_->finish();
            return;
        }
        // Two levels of absence: no folder row at all, or a row without a usable path. A folder
        // deleted while the job was queued only fails, without an alert; one that has a row but no
        // bookmark, or one that cannot be resolved, gets the offline message.
        if (!*folder || !(*folder)->path) {
            self->hub().setIsIndexing(false);
            if (*folder) {
                self->fail(VessaError::notFound("The folder \"" + (*folder)->name.toStdString() + "\" is offline."));
                // The folder is there in the library but not on disk: say why nothing happens.
                self->alert(LibraryManager::tr("Cannot Rescan “%1”").arg((*folder)->name),
                            LibraryManager::tr("The folder is offline: it cannot be found where it was, for example "
                                               "because its drive is not connected. Connect it and try again; Vessa "
                                               "notices by itself when it is back."));
            } else {
                self->fail(VessaError::notFound("No valid path for folder " + std::to_string(self->folderId_) +
                                                ": nothing to rescan"));
            }
            self->done_->finish();
            return;
        }
        self->scan((*folder)->name, *(*folder)->path);
    });
    return done_->future();
}

void RescanJob::scan(const QString& name, const QString& path) {
    hub().setIsIndexing(true);
    show(progressAt(LibraryJobStep::comparing, name));
    hub().resetVectorIndexingControls();
    // Taken after the lookup, so the time logged at the end leaves out the search for the folder
    // but includes the vector count. A steady clock is not disturbed by changes of the system
    // time.
    started_ = std::chrono::steady_clock::now();
    auto self = std::static_pointer_cast<RescanJob>(shared_from_this());
    const QFuture<void> scan = QtConcurrent::run(hub().trackWorker([this, path] {
        const Result<void> scanned = hub().scanFolderAndIndex(folderId_, path, {}, shared_from_this());
        if (scanned) return;
        // The error is copied into the closure because scanned ends with the worker, possibly
        // before the GUI thread gets to it.
        onGui([this, error = scanned.error()] {
            fail(error);
            alert(LibraryManager::tr("Failed to Rescan Folder"), unexpectedErrorText(error));
        });
    }));
    // end() follows a failed scan as well, so unreadable files are reported and the promise is
    // finished either way.
    whenFinished(scan, &hub(), [self] { self->end(); });
}

void RescanJob::end() {
    hub().reportUnreadableFiles();
    const QFuture<Result<int64_t>> count = countPendingVectors();
    auto self = std::static_pointer_cast<RescanJob>(shared_from_this());
    whenFinished(QFuture<void>(count), &hub(), [self, count] {
        LibraryManager& hub = self->hub();
        // In this branch the busy state is left alone. The handler of the run refers to the hub
        // only, so it does not hold on to this job.
        if (self->mayStartVectorRun(count.result())) {
            // Not awaited: the next job may start while the run goes on; the run owns the busy
            // state and the progress from here.
            whenFinished(self->startVectorRun(), &hub, [&hub] { (void)hub.syncOptions(); });
            self->done_->finish();
            return;
        }
        self->update([](LibraryJobProgress& p) { p.step = LibraryJobStep::idle; });
        hub.setIsIndexing(false);
        char elapsed[32];
        // Cut to fit the buffer if need be; 12.3456 seconds are written as "12.346s".
        std::snprintf(elapsed, sizeof elapsed, "%.3fs",
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - self->started_).count());
        diag::success(std::string("Partial rescan finished, nothing new to embed (") + elapsed + ")");
        self->done_->finish();
    });
}

} // namespace vessa
