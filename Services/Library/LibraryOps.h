// Helpers shared by the hub's library operations (collections, folders, asset files, batch
// jobs): work off the GUI thread with its end on the GUI thread, the checks of new names, the
// asset's local folder, and the reading of stored chunk vectors.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include <QFuture>
#include <QPromise>
#include <QString>
#include <QtConcurrent/QtConcurrentRun>

#include "Extensions/VessaError.h"
#include "Services/Glap/TextEmbedder.h"
#include "Services/Library/JobChain.h"

namespace vessa {

class Connection;
class ConnectionPool;

namespace LibraryOps {

// Runs `work` on a worker, then `finish(result)` on `context`'s (the GUI) thread; the returned
// future finishes after `finish`, with its result.
template <typename Work, typename Finish>
auto offGuiThen(QObject* context, Work work, Finish finish) {
    using W = std::invoke_result_t<Work&>;
    using R = std::invoke_result_t<Finish&, W&>;
    auto promise = std::make_shared<QPromise<R>>();
    promise->start();
    QFuture<W> running = QtConcurrent::run(std::move(work));
    whenFinished(QFuture<void>(running), context, [promise, running, finish = std::move(finish)]() mutable {
        W result = running.result();
        if constexpr (std::is_void_v<R>) finish(result);
        else promise->addResult(finish(result));
        promise->finish();
    });
    return promise->future();
}

// The future of a step that itself gives a future: finishes when the inner one does.
inline QFuture<void> flatten(QObject* context, QFuture<QFuture<void>> outer) {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    whenFinished(QFuture<void>(outer), context, [promise, outer, context] {
        const QFuture<void> inner = outer.resultCount() > 0 ? outer.result() : finishedFuture();
        whenFinished(inner, context, [promise] { promise->finish(); });
    });
    return promise->future();
}

// The message of every "Failed to ..." alert.
QString unexpectedError(const std::string& description);

// Why a new name for a folder or a file may not be used (empty, ".", "..", hidden, a "/" or a
// control character, longer than 255 bytes), or none when it may.
std::optional<QString> refusalOfName(const QString& name);

// Renames a file within its folder without replacing anything. A change of letter case only
// goes through a hidden temporary name (".<UUID>.rename-tmp"), as case-insensitive file systems
// need; when its second step fails, the file is moved back to its old name.
Result<void> renameFile(const QString& from, const QString& to);
// Whether two paths differ in letter case only.
bool differInCaseOnly(const QString& a, const QString& b);

// The asset's local folder ("whichever row SQLite returns first"), or none.
std::optional<int64_t> localFolderOfAsset(Connection& db, int64_t assetId);

// The asset's chunk vectors as rows of 1024 floats, in the order read. A stored vector of
// another size is left out with a ⚠️ line; the other rows are kept.
Embeddings readChunkVectors(Connection& db, int64_t assetId);

// The titles of the asset's tags in the order they were attached.
QStringList tagTitles(Connection& db, int64_t assetId);

// Writes `count` items in one transaction instead of one each (a commit, and a full-text segment,
// per item dominate a batch job). When every item succeeds that is all. Otherwise the attempt is
// rolled back and each item runs in its own savepoint (so `write` must be safe to run again): an
// item whose `write` throws is rolled back alone, its error is its outcome, and the others go on. When the
// transaction as a whole fails (its commit, or an error that ended it), every item is written
// again in a transaction of its own, so each outcome is the one a write of its own would give.
// With `stopAtFailure`, the first failed item ends the run and the later ones get no outcome.
std::vector<std::optional<Result<void>>> writeEach(ConnectionPool& pool, size_t count,
                                                   const std::function<void(Connection&, size_t)>& write,
                                                   bool stopAtFailure = false);

// "yyyy-MM-dd HH:mm:ss.SSS" of now minus 30 days, as dateAdded is stored.
std::string thirtyDaysAgo();

} // namespace LibraryOps
} // namespace vessa
