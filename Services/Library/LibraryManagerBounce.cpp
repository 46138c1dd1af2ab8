// The two reads the preview pane's bounce needs: where the source asset lives, and where a
// target folder is on disk.
#include "Services/Library/LibraryManager.h"

#include "DataModels/Folder.h"
#include "Services/Database/ConnectionPool.h"

namespace vessa {

QFuture<Result<std::optional<int64_t>>> LibraryManager::localFolderOfAsset(int64_t assetId) const {
    return pool().asyncRead([assetId](Connection& db) {
        return db.scalarInt("SELECT folder.id FROM folder JOIN folderAsset ON folder.id = folderAsset.folderId "
                            "WHERE folderAsset.audioAssetId = ? AND folder.type = ? LIMIT 1",
                            assetId, int64_t(FolderType::local));
    });
}

QFuture<Result<std::optional<PhysicalURL>>> LibraryManager::resolveFolderLocation(int64_t folderId) const {
    return pool().asyncRead(trackWorker([this, folderId](Connection& db) { return resolvePhysicalURL(folderId, db); }));
}

} // namespace vessa
