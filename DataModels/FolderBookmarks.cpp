// The folder-row side of bookmarks: resolution plus the background repair of stale rows.
#include "DataModels/FolderBookmarks.h"

#include <mutex>

#include <QCoreApplication>
#include <QFileInfo>
#include <QFuture>
#include <QMetaObject>

#include "DataModels/FolderStore.h"
#include "Extensions/Bookmark.h"
#include "Extensions/Diagnostics.h"
#include "Services/Database/DatabaseManager.h"

namespace vessa {

namespace {
std::mutex hookMutex;
std::function<void()> repairHook;

void runRepairHookOnGuiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(app, [] {
        std::function<void()> hook;
        {
            std::lock_guard lock(hookMutex);
            hook = repairHook;
        }
        if (hook) hook();
    }, Qt::QueuedConnection);
}
} // namespace

void setFolderRepairHook(std::function<void()> hook) {
    std::lock_guard lock(hookMutex);
    repairHook = std::move(hook);
}

namespace {
// `pool` is only asked for when a repair is due, so fresh bookmarks never open the database.
std::optional<QString> resolveAndRepair(const QByteArray& bytes, const std::function<ConnectionPool&()>& pool) {
    const auto resolved = resolveBookmark(bytes);
    if (!resolved) return std::nullopt;
    if (resolved->state != BookmarkState::stale) return resolved->path;

    diag::warning("A folder bookmark is stale (the folder was moved or renamed outside Vessa); repairing it in the "
                  "background: " + resolved->path.toStdString());
    const auto fresh = makeBookmark(resolved->path);
    if (!fresh) return resolved->path;

    const QString name = QFileInfo(resolved->path).fileName();
    // Detached: the caller has its path now; the rows follow when the write gets its turn.
    pool().asyncWrite([name, newBookmark = *fresh, oldBookmark = bytes](Connection& db) {
            FolderStore::replaceBookmark(db, oldBookmark, newBookmark, name);
        })
        .then([](const Result<void>& written) {
            if (!written) {
                diag::failure("Writing the folder bookmark repair failed: " + written.error().description());
                return;
            }
            diag::success("Folder bookmark repair written to the database");
            runRepairHookOnGuiThread();
        });
    return resolved->path;
}

} // namespace

std::optional<QString> resolveRegularURL(const QByteArray& bytes) {
    return resolveAndRepair(bytes, []() -> ConnectionPool& { return DatabaseManager::shared().dbPool(); });
}

std::optional<QString> resolveRegularURL(const QByteArray& bytes, ConnectionPool& pool) {
    return resolveAndRepair(bytes, [&]() -> ConnectionPool& { return pool; });
}

} // namespace vessa
