// Removing assets: one asset with its vectors, the two asset operations (from the database, and
// to the trash first) and the folder removal job of the job chain.
#include "Services/Library/LibraryManager.h"

#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include "DataModels/AssetStore.h"
#include "DataModels/ChunkStore.h"
#include "DataModels/FolderStore.h"
#include "DataModels/FullTextStore.h"
#include "DataModels/IdList.h"
#include "Extensions/Diagnostics.h"
#include "Services/Database/ConnectionPool.h"
#include "Services/Helper/MainThread.h"

namespace vessa {


void LibraryManager::deleteVectors(int64_t id, Connection& db) { ChunkStore::removeAllOf(db, id); }

void LibraryManager::deleteFileWithVectors(int64_t id, Connection& db) {
    // The vectors while the chunk rows exist: the asset's row takes them along by cascade.
    ChunkStore::removeVectorsOf(db, id);
    FullTextStore::removeRows(db, id);
    AssetStore::remove(db, id);
}

QFuture<Result<void>> LibraryManager::deleteFilesFromDatabase(const QSet<qint64>& ids) {
    return QtConcurrent::run(trackWorker([this, ids]() -> Result<void> {
        if (ids.isEmpty()) return {};
        return pool().write([&ids](Connection& db) {
            for (qint64 id : ids) deleteFileWithVectors(id, db);
        });
    }));
}

namespace {

// Error code 2's text: the files already in the trash, then the underlying error.
std::string trashFailureMessage(const QStringList& moved, const std::string& underlying) {
    QStringList names;
    for (const QString& path : moved) names.push_back(QFileInfo(path).fileName());
    const QString joined = names.join(QStringLiteral(", "));
    if (joined.isEmpty()) return underlying;
    return (QObject::tr("Some files were already moved to the Trash before the operation failed: ") + joined).toStdString() +
           "\n\n" + underlying;
}

} // namespace

QFuture<Result<void>> LibraryManager::moveFilesToTrashAndDeleteFromDatabase(const QSet<qint64>& ids) {
    return QtConcurrent::run(trackWorker([this, ids]() -> Result<void> {
        if (ids.isEmpty()) return {};
        auto located = resolveAssetURLs(ids);
        if (!located) return std::unexpected(std::move(located.error()));
        if (qsizetype(located->size()) != ids.size())
            return std::unexpected(VessaError(
                VessaError::Kind::filesUnreachable,
                QObject::tr("Cannot access one or more source files. The folder may have been moved or its "
                            "permissions changed.")
                    .toStdString()));
        QStringList moved;
        for (const AssetURL& asset : *located) {
            auto trashed = seams_.trash->moveToTrash(asset.url);
            if (!trashed)
                return std::unexpected(
                    VessaError(VessaError::Kind::trashFailed, trashFailureMessage(moved, trashed.error().description())));
            moved.push_back(trashed->isEmpty() ? asset.url : *trashed);
            auto deleted = pool().write([&](Connection& db) { deleteFileWithVectors(asset.id, db); });
            if (!deleted)
                return std::unexpected(
                    VessaError(VessaError::Kind::trashFailed, trashFailureMessage(moved, deleted.error().description())));
        }
        return {};
    }));
}

} // namespace vessa

namespace vessa {

namespace {

constexpr size_t vectorBatchSize = 1000;

} // namespace

// Posted to the hub itself, so a call still queued when the hub goes is dropped with it.
void LibraryManager::onGui(std::function<void()> fn) {
    QMetaObject::invokeMethod(
        this,
        [fn = std::move(fn)] {
            try {
                fn();
            } catch (const VessaError& error) {
                diag::failure("A library update failed: " + error.description());
            } catch (const std::exception& error) {
                diag::failure(std::string("A library update failed: ") + error.what());
            } catch (...) {
                diag::failure("A library update failed with an unknown exception");
            }
        },
        Qt::QueuedConnection);
}

QFuture<void> LibraryManager::removeFolder(int64_t id) {
    auto beforeWait = [this]() -> QFuture<void> {
        // Before waiting for the chain: a running scan stops at its next check, and nothing
        // starts the vector run while the removal is queued or runs.
        suppressPendingVectorAutoStart = true;
        stopCurrentLibraryTaskRequested = true;
        if (seams_.pipeline.stopCurrentIndexingRun) return seams_.pipeline.stopCurrentIndexingRun();
        return finishedFuture();
    };
    auto job = [this, id]() -> QFuture<void> {
        setIsIndexing(true);
        auto done = std::make_shared<QPromise<void>>();
        done->start();
        const QFuture<void> work = QtConcurrent::run(trackWorker([this, id] { performFolderRemoval(id); }));
        whenFinished(work, this, [this, done] {
            progressState_->setCurrentTaskName(QString());
            setIsIndexing(false);
            suppressPendingVectorAutoStart = false;
            stopCurrentLibraryTaskRequested = false;
            const QFuture<Result<int64_t>> pending = countPendingVectors();
            whenFinished(QFuture<void>(pending), this, [this, done, pending] {
                const Result<int64_t> count = pending.result();
                if (count && *count >= 1 && seams_.pipeline.startPendingVectorRun) {
                    // The job lasts until the restarted run ends, so later jobs wait for it.
                    whenFinished(runGuarded(seams_.pipeline.startPendingVectorRun, "Vector run"), this,
                                 [done] { done->finish(); });
                    return;
                }
                done->finish();
            });
        });
        return done->future();
    };
    return jobChain_->enqueue(std::move(beforeWait), std::move(job));
}

void LibraryManager::performFolderRemoval(int64_t id) {
    const auto step = [this](const QString& name, std::optional<int> total, std::optional<int> done) {
        onGui([this, name, total, done] {
            // Counts first, so an observer of the name sees the step's counts with it.
            if (total) progressState_->setTotalFileCount(*total);
            if (done) progressState_->setIndexedFileCount(*done);
            progressState_->setCurrentTaskName(name);
        });
    };
    try {
        // W1
        const auto type = valueOrThrow(pool().read([id](Connection& db) { return FolderStore::typeOf(db, id); }));
        if (!type) return;
        const bool isLocal = *type == int64_t(0);
        if (!isLocal) {
            // W2
            step(tr("Removing collection..."), 1, 1);
        } else {
            // W3
            step(tr("Preparing to clean library..."), 0, 0);
            onGui([this] { resetVectorIndexingControls(); });
            const auto assetIds = valueOrThrow(pool().read([id](Connection& db) { return FolderStore::assetsInTree(db, id); }));
            if (!assetIds.empty()) {
                const std::string assetArray = jsonIdArray(assetIds);
                // W4
                const auto chunkIds =
                    valueOrThrow(pool().read([&](Connection& db) { return ChunkStore::idsOfAssets(db, assetArray); }));
                // W5: point deletes (vec0 scans the whole table for "rowid IN"), 1000 a transaction.
                step(tr("Erasing AI vector data..."), int(chunkIds.size()), std::nullopt);
                for (size_t begin = 0; begin < chunkIds.size(); begin += vectorBatchSize) {
                    const size_t end = std::min(begin + vectorBatchSize, chunkIds.size());
                    valueOrThrow(pool().write([&](Connection& db) {
                        for (size_t i = begin; i < end; ++i) ChunkStore::removeVector(db, chunkIds[i]);
                    }));
                    step(tr("Erasing AI vector data..."), std::nullopt, int(end));
                }
                // W6
                step(tr("Cleaning file records..."), std::nullopt, std::nullopt);
                valueOrThrow(pool().write([&](Connection& db) {
                    FullTextStore::removeRowsOf(db, assetArray);
                    AssetStore::removeMany(db, assetArray);
                }));
            }
        }
        // W7. Drops run off the chain: an asset linked into the tree since W3 would be left
        // without a folder, so it goes too, with its vectors.
        valueOrThrow(pool().write([&](Connection& db) {
            if (isLocal) {
                for (int64_t assetId : FolderStore::assetsInTree(db, id)) deleteFileWithVectors(assetId, db);
            }
            FolderStore::remove(db, id);
        }));
        // W8
        onGui([this] {
            if (!syncOptions()) return;
            renewDatabaseChangedTrigger();
            notifyFolderTreeChanged();
        });
    } catch (const VessaError& error) {
        const QString message = tr("An unexpected error occurred: ") + QString::fromStdString(error.description());
        onGui([this, message] { alert(tr("Failed to Remove File"), message); });
    }
}

} // namespace vessa
