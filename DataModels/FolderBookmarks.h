// The folder-row side of bookmarks: resolving a folder row's bookmark and repairing, in the
// background, the rows that hold a stale one. It writes folder rows, so it sits beside the folder
// store rather than with the disk-only bookmark code in Extensions/.
#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QString>

namespace vessa {

class ConnectionPool;

// The folder-row resolution: the item's path, or nullopt. A stale bookmark is replaced, in a
// background write, in every folder row that holds it (with the folder's current name); after
// that write commits, the repair hook runs on the GUI thread. The first form uses the library's
// pool (DatabaseManager::shared()).
std::optional<QString> resolveRegularURL(const QByteArray& bytes);
std::optional<QString> resolveRegularURL(const QByteArray& bytes, ConnectionPool& pool);

// What runs on the GUI thread after a repair was written (the library hub renews its
// databaseChangedTrigger there). Replaces the previous hook; an empty function removes it.
void setFolderRepairHook(std::function<void()> hook);

} // namespace vessa
