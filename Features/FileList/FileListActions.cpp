/*
 * Runs the result table's reads, removals and re-typing asynchronously and applies their outcome
 * in continuations bound to this object, so those run on its thread and are dropped if it is
 * destroyed first. Work that needs a connection goes through the pool provider, while removals
 * from the library go through the library manager. A successful change is published through both
 * library signals; a failed one ends in an alert or a log line. New searches are asked for by
 * writing criteria to the search model, with a fresh trigger as the last write.
 */
#include "Features/FileList/FileListActions.h"

#include "DataModels/AssetStore.h"
#include "DataModels/ChunkStore.h"
#include "DataModels/FolderStore.h"
#include "DataModels/IdList.h"
#include "Extensions/Diagnostics.h"
#include "Features/FileList/RowSelection.h"
#include "Features/SearchBar/SearchViewModel.h"
#include "Services/Database/ConnectionPool.h"
#include "Services/Helper/SystemAlert.h"
#include "Services/Library/LibraryManager.h"

#include <QUuid>
#include <QtEndian>

#include <cmath>

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

namespace vessa {

namespace {
QString unexpected(const VessaError& error) {
    return QObject::tr("An unexpected error occurred: ") + QString::fromStdString(error.description());
}

// The size test comes first, so each four-byte step stays inside the blob: 4096 bytes are 1024
// floats. Reading them as little-endian gives the same numbers on any host, and a single NaN or
// infinity rejects the whole blob.
bool isUsableEmbedding(const QByteArray& blob) {
    if (blob.size() != FileListActions::kEmbeddingBytes) return false;
    for (qsizetype i = 0; i < blob.size(); i += 4)
        if (!std::isfinite(qFromLittleEndian<float>(blob.constData() + i))) return false;
    return true;
}
} // namespace

// Singular and plural are separate source texts because tr() without a loaded translation fills in
// %n but does not choose a plural form.
QString FileListActions::sharedFilesToast(int n) {
    return n == 1 ? tr("%n file belongs to a sub-collection and was not removed.", nullptr, n)
                  : tr("%n files belong to a sub-collection and were not removed.", nullptr, n);
}

DeleteAlertTexts deleteAlertTexts(DeleteActionType type, qsizetype count) {
    // tr() takes its count as an int, so a larger count is capped rather than wrapped to a
    // negative number.
    const int n = int(std::min<qsizetype>(count, std::numeric_limits<int>::max()));
    const bool one = n == 1;
    switch (type) {
    case DeleteActionType::localLibrary:
        return {QObject::tr("Remove from Library?"), QObject::tr("Remove"),
                (one ? QObject::tr("Are you sure you want to remove %n item from the Vessa library?", nullptr, n)
                     : QObject::tr("Are you sure you want to remove %n items from the Vessa library?", nullptr, n)) +
                    QObject::tr("\n\nAll associated data within the Vessa database will be permanently erased, but "
                                "the original files on your disk will NOT be deleted.")};
    case DeleteActionType::localLibraryAndDisk:
        return {QObject::tr("Move File on Disk to Trash?"), QObject::tr("Delete from Disk"),
                (one ? QObject::tr("Are you sure you want to move %n item to the Trash?", nullptr, n)
                     : QObject::tr("Are you sure you want to move %n items to the Trash?", nullptr, n)) +
                    QObject::tr("\n\nThe original files on your disk will be moved to the Trash, and all "
                                "associated data within the Vessa database will be permanently erased.")};
    case DeleteActionType::collection:
        return {QObject::tr("Remove from Collection?"), QObject::tr("Remove"),
                one ? QObject::tr("Are you sure you want to remove %n item from this collection?", nullptr, n)
                    : QObject::tr("Are you sure you want to remove %n items from this collection?", nullptr, n)};
    }
    return {};
}

FileListActions::FileListActions(PoolProvider pool, LibraryManager* library, SearchViewModel* search,
                                 SelectionState* selection, QObject* parent)
    : QObject(parent), pool_(std::move(pool)), library_(library), search_(search), selection_(selection) {}

// A failed read and a missing row both become an empty optional, so callers cannot tell them
// apart. This continuation has no context object and may run off the GUI thread; it must touch
// nothing but its argument.
QFuture<std::optional<Folder>> FileListActions::readFolder(int64_t folderId) {
    return pool_()
        .asyncRead([folderId](Connection& db) { return FolderStore::fetchOne(db, folderId); })
        .then([](Result<std::optional<Folder>> folder) { return folder ? *folder : std::nullopt; });
}

QFuture<Result<std::vector<QByteArray>>> FileListActions::readQueryVectors(int64_t assetId) {
    return pool_()
        .asyncRead([assetId](Connection& db) {
            std::vector<QByteArray> blobs;
            int skipped = 0;
            for (std::optional<QByteArray>& stored : ChunkStore::vectorsOf(db, assetId)) {
                // A chunk without a stored vector is passed over silently; just those with an
                // unusable one count towards the warning.
                if (!stored) continue;
                QByteArray blob = std::move(*stored);
                if (!isUsableEmbedding(blob)) {
                    ++skipped;
                    continue;
                }
                blobs.push_back(std::move(blob));
            }
            if (skipped > 0)
                diag::warning("Skipped " + std::to_string(skipped) + " unusable embedding(s) of asset " +
                              std::to_string(assetId));
            return blobs;
        });
}

QFuture<void> FileListActions::searchSimilarAudio(int64_t assetId, const QString& displayName) {
    // The name is captured by value, as the caller's string may be gone when the read ends.
    return readQueryVectors(assetId).then(this, [this, assetId, displayName](Result<std::vector<QByteArray>> vectors) {
        if (!vectors) {
            diag::failure("Reading the embeddings of asset " + std::to_string(assetId) +
                          " failed: " + vectors.error().description());
            return;
        }
        // Six writes, as the search bar would make them; the model's debounce merges them.
        search_->updateCriteria([](SearchCriteria& c) { c.text.clear(); });
        // The callback takes a local by reference and moves from it, so it must run before
        // updateCriteria returns and the vectors cannot be used again afterwards.
        search_->updateCriteria([&](SearchCriteria& c) { c.queryVectors = std::move(*vectors); });
        search_->updateCriteria([&](SearchCriteria& c) { c.similarAudioSource = SimilarAudioSource{displayName, {}, {}}; });
        search_->updateCriteria([](SearchCriteria& c) { c.sortOption = SortOption::bestMatch; });
        search_->updateCriteria([](SearchCriteria& c) { c.isAscending = false; });
        // A new UUID differs from the previous trigger even when the other criteria are unchanged,
        // so repeating the same search still registers as a change. It comes last, when the
        // criteria are complete.
        search_->updateCriteria([](SearchCriteria& c) { c.searchTrigger = QUuid::createUuid(); });
    });
}

void FileListActions::publishChange() {
    library_->renewDatabaseChangedTrigger();
    library_->notifyFolderTreeChanged();
}

QFuture<void> FileListActions::executeDelete(QSet<qint64> targets, DeleteActionType type,
                                             std::optional<int64_t> currentFolderId) {
    // The two outcomes are shared by the branches below. The selection is cleared on success
    // alone, so after a failure the user can retry with the same rows.
    auto fail = [](const VessaError& error) {
        showSystemAlert(tr("Failed to Remove File"), AlertStyle::critical, unexpected(error));
    };
    auto succeed = [this] {
        publishChange();
        if (selection_) selection_->clear();
    };
    switch (type) {
    case DeleteActionType::localLibrary:
        return library_->deleteFilesFromDatabase(targets).then(this, [fail, succeed](Result<void> done) {
            done ? succeed() : fail(done.error());
        });
    case DeleteActionType::localLibraryAndDisk:
        return library_->moveFilesToTrashAndDeleteFromDatabase(targets).then(this, [this, fail, succeed](Result<void> done) {
            if (done) return succeed();
            // Files already in the Trash have left the library too: their rows must go.
            publishChange();
            fail(done.error());
        });
    case DeleteActionType::collection: {
        // Without a folder there is no link to remove: the operation ends at once, with no alert
        // and no change signal.
        if (!currentFolderId) return QtFuture::makeReadyFuture();
        const int64_t folderId = *currentFolderId;
        // The number of targets is kept for comparison with the links really removed: if five
        // files are chosen and three are linked to this folder, the toast reports two.
        const auto requested = targets.size();
        return pool_()
            .asyncWrite([targets, folderId](Connection& db) {
                int64_t removed = 0;
                for (qint64 id : targets) {
                    FolderStore::removeLink(db, id, folderId);
                    // Read right after each removal, so that the count belongs to that removal; a
                    // file with no link to this folder adds nothing.
                    removed += db.changes();
                }
                return removed;
            })
            .then(this, [this, fail, succeed, requested](Result<int64_t> removed) {
                if (!removed) return fail(removed.error());
                succeed();
                // A collection scope lists its sub-collections' files too; their links stay.
                if (*removed < requested && toast_)
                    toast_(sharedFilesToast(int(std::min<int64_t>(requested - *removed, std::numeric_limits<int>::max()))));
            });
    }
    }
    return QtFuture::makeReadyFuture();
}

QFuture<void> FileListActions::markAssetType(QList<qint64> targets, AssetType type) {
    return pool_()
        .asyncWrite([targets, type](Connection& db) {
            // The ids travel as one JSON array, so the statement does not grow with the number of
            // targets.
            AssetStore::setAssetTypes(db, jsonIdArray(targets), type);
        })
        .then(this, [this](Result<void> done) {
            if (!done) {
                showSystemAlert(tr("Error"), AlertStyle::critical,
                                tr("Failed to mark asset type: ") + QString::fromStdString(done.error().description()));
                return;
            }
            // The change is announced before the new trigger is written. Unlike a removal, this
            // leaves the rows in the library, so the selection is not touched.
            publishChange();
            search_->updateCriteria([](SearchCriteria& c) { c.searchTrigger = QUuid::createUuid(); });
        });
}

} // namespace vessa
