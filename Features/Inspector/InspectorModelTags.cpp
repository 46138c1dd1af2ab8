// The tags section's operations: removing a tag from the shown file or from every target in one
// write transaction (full-text rows rewritten in it), then reloading the pane's tags and the
// affected result rows.
#include "Features/Inspector/InspectorModel.h"

#include "Features/SearchBar/SearchViewModel.h"
#include "Services/Database/ConnectionPool.h"
#include "Services/Helper/SystemAlert.h"
#include "Services/Library/JobChain.h"
#include "Services/Library/LibraryManager.h"

#include <QPromise>

namespace vessa {

// The returned futures are dropped here, so a caller of this method cannot wait for the removal.
// The two branches reload differently: one the tags of the shown record, the other whatever the
// selection holds once the write is done.
void InspectorModel::removeTagChip(const AudioTag& tag) {
    if (isBatchMode()) removeTag(tag, targetAssetIDs());
    else removeTagFromAsset(tag);
}

QFuture<void> InspectorModel::removeTagFromAsset(const AudioTag& tag) {
    // Both ids are needed to name the link to remove. Without either, nothing is written and the
    // caller gets a future that has already finished.
    if (!dbRecord_ || !dbRecord_->id || !tag.id) return finishedFuture();
    // Copied now because dbRecord_ may be replaced while the write runs; the write, the tag reload
    // and the row refresh must all concern the same asset.
    const int64_t id = *dbRecord_->id;
    // QPromise can only be moved, so a shared pointer lets the nested continuations hold it
    // together. Every path through them has to call finish, or a waiter would hang.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    pool()
        .asyncWrite([id, tagId = *tag.id](Connection& db) { InspectorQueries::removeTag(db, tagId, {id}); })
        .then(this, [this, id, done](Result<void> removed) {
            // A failed write raises an alert and still finishes the future normally, so a waiter
            // cannot tell failure from success by the future.
            if (!removed) {
                alert(QStringLiteral("Failed to Remove Tag"), removed.error());
                done->finish();
                return;
            }
            fetchCurrentTags(id).then(this, [this, id, done] {
                // With no search model there are no result rows to refresh, and the library's
                // folder tree notification is sent instead.
                if (!deps_.search) {
                    library().notifyFolderTreeChanged();
                    done->finish();
                    return;
                }
                deps_.search->refreshTagsForFile(id).then(this, [done] { done->finish(); });
            });
        });
    return done->future();
}

QFuture<void> InspectorModel::removeTag(const AudioTag& tag, std::vector<int64_t> ids) {
    // Sorts the ids and drops duplicates, so {7, 3, 7} becomes {3, 7} and no asset is handled
    // twice in the transaction.
    ids = InspectorQueries::preparedIds(std::move(ids));
    if (!tag.id || ids.empty()) return finishedFuture();
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    pool()
        .asyncWrite([ids, tagId = *tag.id](Connection& db) { InspectorQueries::removeTag(db, tagId, ids); })
        .then(this, [this, done](Result<void> removed) {
            if (!removed) {
                alert(QStringLiteral("Failed to Remove Tag"), removed.error());
                done->finish();
                return;
            }
            // The ids just written are not passed on: the refresh asks for the targets again,
            // since the selection may have changed during the write.
            refreshSelectionAfterTagChange().then(this, [done] { done->finish(); });
        });
    return done->future();
}

QFuture<void> InspectorModel::refreshSelectionAfterTagChange() {
    const auto targets = targetAssetIDs();
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    // The lambda holds its own reference to the promise and is copied into the continuations
    // below, because it runs after this function has returned.
    const auto refreshRows = [this, done](std::vector<int64_t> ids) {
        if (!deps_.search) {
            library().notifyFolderTreeChanged();
            done->finish();
            return;
        }
        // One read for all rows, one request to the sidebar.
        if (ids.size() == 1) deps_.search->refreshTagsForFile(ids.front()).then(this, [done] { done->finish(); });
        else deps_.search->refreshTagsForFiles(std::move(ids)).then(this, [done] { done->finish(); });
    };
    if (targets.size() >= 2) {
        fetchCommonTags(targets).then(this, [refreshRows, targets] { refreshRows(targets); });
    } else if (dbRecord_ && dbRecord_->id) {
        const int64_t id = *dbRecord_->id;
        fetchCurrentTags(id).then(this, [refreshRows, id] { refreshRows({id}); });
    } else {
        // Nothing is selected or shown any more, so there is nothing to reload; the promise must
        // still finish.
        done->finish();
    }
    return done->future();
}

} // namespace vessa
