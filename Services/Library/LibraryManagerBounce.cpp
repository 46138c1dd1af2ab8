// The two reads the preview pane's bounce needs: where the source asset lives, and where a
// target folder is on disk.
#include "Services/Library/LibraryManager.h"

#include "DataModels/FolderStore.h"
#include "Services/Database/ConnectionPool.h"

namespace vessa {

QFuture<Result<std::optional<int64_t>>> LibraryManager::localFolderOfAsset(int64_t assetId) const {
    return pool().asyncRead([assetId](Connection& db) { return FolderStore::localFolderOfAsset(db, assetId); });
}

Result<std::vector<Folder>> LibraryManager::readFolderChain(int64_t folderId) const {
    return pool().read([folderId](Connection& db) { return FolderStore::pathFromRoot(db, folderId); });
}

QFuture<Result<std::optional<PhysicalURL>>> LibraryManager::resolveFolderLocation(int64_t folderId) const {
    return pool().asyncRead(trackWorker([this, folderId](Connection& db) { return resolvePhysicalURL(folderId, db); }));
}

} // namespace vessa
