// Collections: virtual folders (folder rows of type collection) whose members are folderAsset
// links. Creating one appends it to its parent's collections; adding assets links only those
// not yet linked, all or nothing.
#include "Services/Library/LibraryManager.h"

#include "DataModels/Folder.h"
#include "DataModels/FolderStore.h"
#include "Extensions/Diagnostics.h"
#include "Services/Database/ConnectionPool.h"
#include "Services/Helper/MainThread.h"
#include "Services/Helper/SystemSound.h"
#include "Services/Library/LibraryOps.h"

namespace vessa {

QFuture<void> LibraryManager::createNewCollection(const QString& name, std::optional<int64_t> parentId) {
    return LibraryOps::offGuiThen(
        this,
        trackWorker([this, name, parentId] {
            return pool().write([&](Connection& db) {
                // Collections only: top-level local folders have no parent either.
                const std::optional<int64_t> highest = FolderStore::highestCollectionSortOrder(db, parentId);
                Folder folder;
                folder.parentId = parentId;
                folder.name = name;
                folder.type = FolderType::collection;
                folder.sortOrder = highest.value_or(-1) + 1;
                FolderStore::insert(db, folder);
            });
        }),
        [this, name](const Result<void>& written) {
            if (!written) {
                alert(tr("Failed to Create Collection"), LibraryOps::unexpectedError(written.error().description()));
                return;
            }
            renewDatabaseChangedTrigger();
            notifyFolderTreeChanged();
            diag::success("Created collection \"" + name.toStdString() + "\"");
        });
}

void LibraryManager::addAssetsToCollection(const QList<qint64>& assetIds, int64_t collectionId) {
    const Result<void> written = pool().write([&](Connection& db) {
        if (assetIds.isEmpty()) return;
        // A second local link would make the asset's file ambiguous: only collections take links.
        if (FolderStore::typeOf(db, collectionId) != int64_t(FolderType::collection))
            raise(VessaError::invalidArgument(tr("The target is not a collection.").toStdString()));
        for (const qint64 assetId : assetIds) {
            if (!FolderStore::hasLink(db, collectionId, assetId)) FolderStore::insertLink(db, collectionId, assetId);
        }
    });
    if (!written) {
        onGui([this, message = LibraryOps::unexpectedError(written.error().description())] {
            alert(tr("Failed to Add to Collection"), message);
        });
        return;
    }
    diag::success("Added " + std::to_string(assetIds.size()) + " assets to collection " + std::to_string(collectionId));
    playSystemFile(QStringLiteral("Volume Mount"), QStringLiteral("system"));
    onGui([this] {
        renewDatabaseChangedTrigger();
        notifyFolderTreeChanged();
    });
}

} // namespace vessa
