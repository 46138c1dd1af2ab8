// The sidebar on a throw-away library: two collections (one nested), two roots (the second one's
// directory gone, so its name is red), a starred sub-folder in gold, a drop line above a folder,
// and the indexing row at 45 of 180.
#include "../SnapshotRegistry.h"

#include "DataModels/AudioAsset.h"
#include "DataModels/Folder.h"
#include "DataModels/SidebarNavigation.h"
#include "Extensions/Bookmark.h"
#include "Extensions/DragPayloads.h"
#include "Extensions/Settings.h"
#include "Features/Sidebar/FolderViewModel.h"
#include "Features/Sidebar/SidebarDropController.h"
#include "Features/Sidebar/SidebarView.h"
#include "Services/Database/DatabaseManager.h"
#include "Services/Library/LibraryManager.h"

#include <QDir>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTimer>

using namespace vessa;

namespace {

// The library behind the sidebar picture. The files lie in dir, so it is declared first, and
// library and folders come after the database they read. The callback given to the library
// captures this, so the object must not move.
struct SidebarWorld {
    snapshot::ToolHome dir;
    Settings settings{dir.filePath(QStringLiteral("settings.json"))};
    std::unique_ptr<DatabaseManager> database;
    std::unique_ptr<LibraryManager> library;
    std::unique_ptr<FolderViewModel> folders;
    SidebarNavigationBinding navigation{SidebarNavigation::smartGroup(SmartGroup::sfx)};
    std::int64_t drums = 0, snares = 0;

    SidebarWorld() {
        auto opened = DatabaseManager::open(dir.filePath(QStringLiteral("db.sqlite")));
        // Stops the tool here, since the next line takes the value out of the result and needs one
        // to be there.
        if (!opened) qFatal("the snapshot library could not be made");
        database = std::move(*opened);
        const QString drumsPath = dir.filePath(QStringLiteral("Drums"));
        const QString gonePath = dir.filePath(QStringLiteral("Field Recordings"));
        QDir().mkpath(drumsPath);
        QDir().mkpath(gonePath);
        // Both directories exist while their bookmarks are made. Only then is the second one
        // removed, which leaves its row with a bookmark to a directory that is gone. Removing it
        // earlier would leave nothing to make the bookmark from.
        const auto drumsMark = makeBookmark(drumsPath);
        const auto goneMark = makeBookmark(gonePath);
        QDir(gonePath).removeRecursively();
        (void)database->dbPool().write([&](Connection& db) {
            // Inserts one row and returns the id that the insert puts into f. A parent has to be
            // inserted before its children, because they take its returned id.
            auto folder = [&](const char* name, std::optional<std::int64_t> parent, FolderType type,
                              std::optional<QByteArray> mark = std::nullopt, bool favorite = false) {
                Folder f;
                f.name = QString::fromUtf8(name);
                f.parentId = parent;
                f.type = type;
                f.bookmarkData = mark;
                f.isFavorite = favorite;
                FolderTable::insert(db, f);
                return *f.id;
            };
            drums = folder("Drums", std::nullopt, FolderType::local, drumsMark);
            const auto kicks = folder("Kicks", drums, FolderType::local, std::nullopt, true);
            snares = folder("Snares", drums, FolderType::local);
            // The insert helper sets no sortOrder, so the order among siblings is written
            // afterwards: Snares gets 1 and Kicks keeps the value it was inserted with.
            db.run("UPDATE folder SET sortOrder = 1 WHERE id = ?", snares);
            folder("Field Recordings", std::nullopt, FolderType::local, goneMark);
            // Of the rows inserted here so far, only Drums and Field Recordings have no parent, so
            // leaving out Drums moves just Field Recordings. The collections are inserted later
            // and are not touched.
            db.run("UPDATE folder SET sortOrder = 1 WHERE parentId IS NULL AND type = 0 AND id != ?", drums);
            const auto favorites = folder("Favorites", std::nullopt, FolderType::collection);
            folder("Trailer Hits", favorites, FolderType::collection);
            const auto scratch = folder("Scratch", std::nullopt, FolderType::collection);
            db.run("UPDATE folder SET sortOrder = 1 WHERE id = ?", scratch);
            // Files 0 to 7 go to Kicks and 8 to 11 to Snares, which gives 8 and 4. Files 0 to 2
            // are linked to Favorites as well, so one file can sit in a folder and a collection at
            // once.
            for (int i = 0; i < 12; ++i) {
                AudioAsset asset;
                asset.fileName = QStringLiteral("kick_%1.wav").arg(i);
                // Each file gets a hash of its own, from snapshot0 to snapshot11, so no two rows
                // pass for the same content.
                asset.fileHash = QStringLiteral("snapshot%1").arg(i);
                asset.format = QStringLiteral("WAV");
                asset.duration = 1;
                asset.sampleRate = 48000;
                asset.channels = 2;
                asset.bitDepth = 24;
                asset.assetType = AssetType::sfx;
                asset.dateAdded = QDateTime::currentDateTimeUtc();
                AssetTable::insert(db, asset);
                FolderAsset link{i < 8 ? kicks : snares, *asset.id};
                FolderAssetTable::insert(db, link);
                if (i < 3) {
                    FolderAsset kept{favorites, *asset.id};
                    FolderAssetTable::insert(db, kept);
                }
            }
        });
        // The library gets a callback that looks up the pool when it is called, not the pool
        // itself. The folder model refers to the library and so is made after it.
        library = std::make_unique<LibraryManager>([this]() -> ConnectionPool& { return database->dbPool(); },
                                                   LibraryManagerSeams{});
        folders = std::make_unique<FolderViewModel>(*library);
        // This flips the state instead of setting it, so it is called exactly once on the new
        // model; a second call would close Drums again and hide its sub-folders.
        folders->toggleExpansion(drums);
    }
};

SidebarWorld& world() {
    static SidebarWorld* instance = new SidebarWorld; // lives until the tool exits
    return *instance;
}

} // namespace

VESSA_SNAPSHOT_VIEW(sidebar, "sidebar") {
    SidebarWorld& w = world();
    auto* view = new SidebarView(w.navigation, *w.library, *w.folders, w.settings);
    view->resize(260, 720);
    view->setMinimumSize(260, 720);
    IndexingProgressState& progress = *w.library->progressState();
    progress.setCurrentTaskName(QStringLiteral("Indexing Drums"));
    progress.setTotalFileCount(180);
    progress.setIndexedFileCount(45);
    progress.setEstimatedAIIndexingMinutes(3);
    progress.setIsVectorIndexingActive(true);
    // Switched on after the name and the counts are in place, so the row has its figures from the
    // start: 45 of 180 is a quarter.
    w.library->setIsIndexing(true);
    // A folder dragged over the top of Snares: the line above it.
    QTimer::singleShot(150, view, [view, &w] {
        // The timer is bound to the view, so it is dropped if the view goes away within the 150
        // ms. The payload is static and stays valid after the callback returns.
        static QMimeData dragged;
        // An id well beyond the seven folders inserted above, so the dragged folder is not one of
        // the rows in the picture, nor Snares itself.
        dragged.setData(folderIdMimeType(), encodeDropID(VessaFolderDropID{w.drums + 100}));
        view->drops().dropUpdated(w.snares, 2, 24, dragged);
    });
    return view;
}
