// Removing assets: one asset with its vectors and the two asset operations (from the database,
// and to the trash first). The folder removal is FolderRemovalJob.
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


// Removes assets from the library, either from the database alone or with their files going to the
// trash first. Both operations run on a tracked worker and share one per-asset routine that clears
// vectors, full-text rows and the asset row on the connection it is handed. The database operation
// puts the whole set into one write, while the trash operation alternates between file and row,
// asset by asset.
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
    // Empty when the very first file fails, so the user sees just the underlying error. With
    // /t/a.wav and /t/b.wav already moved, the text lists "a.wav, b.wav" before it.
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
        // Checked before the first file is touched: if 3 ids yield 2 locations, the call fails
        // with nothing trashed and no row deleted.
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
            // An empty result carries no trash path, so the original path stands in and the file's
            // name still reaches the failure message.
            moved.push_back(trashed->isEmpty() ? asset.url : *trashed);
            // A write per asset, right after its file went: a failure at the third asset leaves
            // the first two gone from both disk and database. The current file is already in the
            // list, so the message names it too.
            auto deleted = pool().write([&](Connection& db) { deleteFileWithVectors(asset.id, db); });
            if (!deleted)
                return std::unexpected(
                    VessaError(VessaError::Kind::trashFailed, trashFailureMessage(moved, deleted.error().description())));
        }
        return {};
    }));
}

} // namespace vessa
