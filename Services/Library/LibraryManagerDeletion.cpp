// Removing assets: one asset with its vectors, the two asset operations (from the database, and
// to the trash first) and the folder removal job of the job chain.
#include "Services/Library/LibraryManager.h"

#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include "Extensions/Diagnostics.h"
#include "Services/Helper/MainThread.h"
#include "Services/Library/LibrarySql.h"
#include "Services/Database/ConnectionPool.h"

namespace vessa {

namespace {

// The chunk ids are read while the chunk rows exist: deleting the asset row removes them by
// cascade, and its vectors could not be found any more.
void deleteChunkVectors(int64_t id, Connection& db) {
    std::vector<int64_t> chunkIds;
    {
        auto chunks = db.cached("SELECT id FROM audioChunk WHERE audioAssetId = ?");
        chunks->bindAll(id);
        while (chunks->step()) chunkIds.push_back(chunks->row().int64At(0));
    }
    // vec0 answers "rowid IN (...)" with a scan of the whole table; a point delete per chunk
    // looks each vector up by its rowid.
    for (int64_t chunkId : chunkIds) db.run("DELETE FROM vec_chunks WHERE rowid = ?", chunkId);
}

} // namespace

void LibraryManager::deleteVectors(int64_t id, Connection& db) {
    deleteChunkVectors(id, db);
    db.run("DELETE FROM audioChunk WHERE audioAssetId = ?", id);
}

void LibraryManager::deleteFileWithVectors(int64_t id, Connection& db) {
    deleteChunkVectors(id, db);
    db.run("DELETE FROM fts_audioAsset WHERE rowid = ?", id);
    db.run("DELETE FROM fts_fileNameSearch WHERE rowid = ?", id);
    db.run("DELETE FROM audioAsset WHERE id = ?", id);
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

std::vector<int64_t> int64Column(Connection& db, std::string_view sql, const std::string& argument) {
    std::vector<int64_t> values;
    auto statement = db.cached(sql);
    statement->bindAll(argument);
    while (statement->step()) values.push_back(statement->row().int64At(0));
    return values;
}

// The distinct assets linked to the folder or to any folder below it, ascending. UNION (not
// UNION ALL) ends the walk at a folder already in the tree, so a cycle cannot loop.
constexpr const char* treeAssetsSql =
    "WITH RECURSIVE FolderTree(id) AS (SELECT ? UNION SELECT f.id FROM folder f JOIN FolderTree t ON f.parentId = t.id)"
    " SELECT DISTINCT fa.audioAssetId FROM folderAsset fa JOIN FolderTree t ON fa.folderId = t.id"
    " ORDER BY fa.audioAssetId";

std::vector<int64_t> treeAssets(Connection& db, int64_t folderId) {
    std::vector<int64_t> ids;
    auto statement = db.cached(treeAssetsSql);
    statement->bindAll(folderId);
    while (statement->step()) ids.push_back(statement->row().int64At(0));
    return ids;
}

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
        const auto type = valueOrThrow(pool().read([id](Connection& db) { return db.scalarInt("SELECT type FROM folder WHERE id = ?", id); }));
        if (!type) return;
        const bool isLocal = *type == int64_t(0);
        if (!isLocal) {
            // W2
            step(tr("Removing collection..."), 1, 1);
        } else {
            // W3
            step(tr("Preparing to clean library..."), 0, 0);
            onGui([this] { resetVectorIndexingControls(); });
            const auto assetIds = valueOrThrow(pool().read([id](Connection& db) { return treeAssets(db, id); }));
            if (!assetIds.empty()) {
                const std::string assetArray = jsonIdArray(assetIds);
                // W4
                const auto chunkIds = valueOrThrow(pool().read([&](Connection& db) {
                    return int64Column(db, "SELECT id FROM audioChunk WHERE audioAssetId IN (SELECT value FROM json_each(?)) ORDER BY id",
                                       assetArray);
                }));
                // W5: point deletes (vec0 scans the whole table for "rowid IN"), 1000 a transaction.
                step(tr("Erasing AI vector data..."), int(chunkIds.size()), std::nullopt);
                for (size_t begin = 0; begin < chunkIds.size(); begin += vectorBatchSize) {
                    const size_t end = std::min(begin + vectorBatchSize, chunkIds.size());
                    valueOrThrow(pool().write([&](Connection& db) {
                        for (size_t i = begin; i < end; ++i) db.run("DELETE FROM vec_chunks WHERE rowid = ?", chunkIds[i]);
                    }));
                    step(tr("Erasing AI vector data..."), std::nullopt, int(end));
                }
                // W6
                step(tr("Cleaning file records..."), std::nullopt, std::nullopt);
                valueOrThrow(pool().write([&](Connection& db) {
                    db.run("DELETE FROM fts_audioAsset WHERE rowid IN (SELECT value FROM json_each(?))", assetArray);
                    db.run("DELETE FROM fts_fileNameSearch WHERE rowid IN (SELECT value FROM json_each(?))", assetArray);
                    db.run("DELETE FROM audioAsset WHERE id IN (SELECT value FROM json_each(?))", assetArray);
                }));
            }
        }
        // W7. Drops run off the chain: an asset linked into the tree since W3 would be left
        // without a folder, so it goes too, with its vectors.
        valueOrThrow(pool().write([&](Connection& db) {
            if (isLocal) {
                for (int64_t assetId : treeAssets(db, id)) deleteFileWithVectors(assetId, db);
            }
            db.run("DELETE FROM folder WHERE id = ?", id);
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
