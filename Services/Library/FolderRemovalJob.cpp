/*
 * Removes a folder or collection in the background and then lets vector indexing resume. Queuing
 * raises the stop and hold-back flags at once, before the job's turn comes; run() does the
 * database work on a worker, and end() lowers the flags and may restart the vector run. The
 * removal is a series of separate writes, ordered so that the folder itself goes last. The job's
 * future finishes only after any restarted run.
 */
#include "Services/Library/FolderRemovalJob.h"

#include <algorithm>

#include <QtConcurrent/QtConcurrentRun>

#include "DataModels/AssetStore.h"
#include "DataModels/ChunkStore.h"
#include "DataModels/FolderStore.h"
#include "DataModels/FullTextStore.h"
#include "DataModels/IdList.h"
#include "Extensions/Diagnostics.h"
#include "Services/Database/ConnectionPool.h"
#include "Services/Library/LibraryManager.h"

namespace vessa {

namespace {

constexpr size_t removalVectorBatchSize = 1000;

} // namespace

QFuture<void> LibraryManager::removeFolder(int64_t id) {
    auto beforeWait = [this]() -> QFuture<void> {
        // Before waiting for the chain: a running scan stops at its next check, and nothing
        // starts the vector run while the removal is queued or runs.
        suppressPendingVectorAutoStart = true;
        stopCurrentLibraryTaskRequested = true;
        // Drops and the file-name rebuild run beside the chain, so the removal does not wait for
        // them and leaves them running.
        for (const auto& job : jobs_)
            if (job->kind() != LibraryJobKind::externalDrop && job->kind() != LibraryJobKind::filenameRebuild)
                job->requestStop();
        if (seams_.pipeline.stopCurrentIndexingRun) return seams_.pipeline.stopCurrentIndexingRun();
        return finishedFuture();
    };
    return queueJob(std::make_shared<FolderRemovalJob>(*this, id), std::move(beforeWait));
}

FolderRemovalJob::FolderRemovalJob(LibraryManager& hub, int64_t folderId)
    : LibraryJob(LibraryJobKind::folderRemoval, hub), folderId_(folderId) {}

QFuture<void> FolderRemovalJob::run() {
    hub().setIsIndexing(true);
    // A promise of its own, because the job outlasts the worker's future: end() still has to count
    // the pending vectors and perhaps wait for a run.
    done_ = std::make_shared<QPromise<void>>();
    done_->start();
    const QFuture<void> work = QtConcurrent::run(hub().trackWorker([this] { remove(); }));
    auto self = std::static_pointer_cast<FolderRemovalJob>(shared_from_this());
    whenFinished(work, &hub(), [self] { self->end(); });
    return done_->future();
}

// Also runs when the folder was already gone or remove() reported an error, so the flags raised in
// removeFolder() do not stay up. They are lowered before the vector run is considered, since they
// exist to hold it back.
void FolderRemovalJob::end() {
    LibraryManager& hub = this->hub();
    update([](LibraryJobProgress& p) { p.step = LibraryJobStep::idle; });
    hub.setIsIndexing(false);
    hub.suppressPendingVectorAutoStart = false;
    hub.stopCurrentLibraryTaskRequested = false;
    const QFuture<Result<int64_t>> pending = countPendingVectors();
    auto self = std::static_pointer_cast<FolderRemovalJob>(shared_from_this());
    whenFinished(QFuture<void>(pending), &hub, [self, pending] {
        if (self->mayStartVectorRun(pending.result(), false)) {
            // The job lasts until the restarted run ends, so later jobs wait for it.
            whenFinished(self->startVectorRun(), &self->hub(), [self] { self->done_->finish(); });
            return;
        }
        self->done_->finish();
    });
}

void FolderRemovalJob::remove() {
    using Step = LibraryJobStep;
    // Each step's counts; an empty count keeps the one before.
    const auto step = [this](Step name, std::optional<int> total, std::optional<int> done) {
        // The values are captured by copy because the update is posted and may run after this call
        // has returned.
        post([name, total, done](LibraryJobProgress& p) {
            p.step = name;
            if (total) p.total = *total;
            if (done) p.done = *done;
        });
    };
    const int64_t id = folderId_;
    try {
        // W1
        const auto type = valueOrThrow(pool().read([id](Connection& db) { return FolderStore::typeOf(db, id); }));
        // The folder no longer exists: nothing to delete and no error to show.
        if (!type) return;
        // Type 0 is a local folder, whose assets go with it. Any other type is treated as a
        // collection, and only the folder entry is removed.
        const bool isLocal = *type == int64_t(0);
        if (!isLocal) {
            // W2
            step(Step::removingCollection, 1, 1);
        } else {
            // W3
            step(Step::preparingCleanup, 0, 0);
            onGui([this] { hub().resetVectorIndexingControls(); });
            const auto assetIds = valueOrThrow(pool().read([id](Connection& db) { return FolderStore::assetsInTree(db, id); }));
            if (!assetIds.empty()) {
                const std::string assetArray = jsonIdArray(assetIds);
                // W4
                const auto chunkIds =
                    valueOrThrow(pool().read([&](Connection& db) { return ChunkStore::idsOfAssets(db, assetArray); }));
                // W5: point deletes (vec0 scans the whole table for "rowid IN"), 1000 a transaction.
                step(Step::erasingVectors, int(chunkIds.size()), std::nullopt);
                // Vectors go before the asset records, since the chunk ids were found through
                // those assets. With 2500 chunks the writes cover 0-999, 1000-1999 and 2000-2499,
                // and the progress shows 1000, 2000 and 2500.
                for (size_t begin = 0; begin < chunkIds.size(); begin += removalVectorBatchSize) {
                    const size_t end = std::min(begin + removalVectorBatchSize, chunkIds.size());
                    valueOrThrow(pool().write([&](Connection& db) {
                        for (size_t i = begin; i < end; ++i) ChunkStore::removeVector(db, chunkIds[i]);
                    }));
                    step(Step::erasingVectors, std::nullopt, int(end));
                }
                // W6
                step(Step::cleaningRecords, std::nullopt, std::nullopt);
                // The full-text rows and the assets go in one write, so a search does not meet
                // index rows whose asset is gone.
                valueOrThrow(pool().write([&](Connection& db) {
                    FullTextStore::removeRowsOf(db, assetArray);
                    AssetStore::removeMany(db, assetArray);
                }));
            }
        }
        // W7. Drops run off the chain: an asset linked into the tree since W3 would be left
        // without a folder, so it goes too, with its vectors.
        valueOrThrow(pool().write([&](Connection& db) {
            // The tree is read again inside the write that removes the folder, which leaves no gap
            // for another asset to be linked in between. It must come before the folder's removal,
            // while the tree can still be walked.
            if (isLocal) {
                for (int64_t assetId : FolderStore::assetsInTree(db, id)) LibraryManager::deleteFileWithVectors(assetId, db);
            }
            FolderStore::remove(db, id);
        }));
        // W8
        onGui([this] {
            // When syncOptions() returns false, neither the change trigger nor the folder-tree
            // notice is sent.
            if (!hub().syncOptions()) return;
            hub().renewDatabaseChangedTrigger();
            hub().notifyFolderTreeChanged();
        });
    } catch (const VessaError& error) {
        // Writes finished before the error stay in place, so a failure can leave some vectors or
        // assets removed while the folder still exists.
        const QString message = LibraryManager::tr("An unexpected error occurred: ") + QString::fromStdString(error.description());
        onGui([this, error, message] {
            fail(error);
            alert(LibraryManager::tr("Failed to Remove File"), message);
        });
    }
}

} // namespace vessa
