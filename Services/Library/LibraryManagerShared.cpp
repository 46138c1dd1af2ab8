// The process's hub, wired to the real database and services.
#include "Services/Library/LibraryManager.h"

#include "DataModels/FolderBookmarks.h"
#include "Extensions/Bookmark.h"
#include "Services/Database/DatabaseManager.h"
#include "Services/Database/LibraryIndexingHook.h"
#include "Services/Helper/SystemAlert.h"
#include "Services/Library/AudioIndexer.h"
#include "Services/Preprocess/AppModelFiles.h"
#include "Services/Preprocess/AudioLoader.h"

namespace vessa {

LibraryManager& LibraryManager::shared() {
    static LibraryManager* const instance = [] {
        LibraryManagerSeams seams;
        seams.alert = [](const QString& title, const QString& message) {
            showSystemAlert(title, AlertStyle::critical, message);
        };
        seams.isSupportedAudioExtension = [](const QString& extension) {
            return AudioLoader::supportedAudioExtensions().contains(extension);
        };
        seams.isSoundModelInstalled = [] { return isSoundModelInstalled(); };
        AudioIndexer::installOn(seams.pipeline);
        auto* hub = new LibraryManager([]() -> ConnectionPool& { return DatabaseManager::shared().dbPool(); },
                                       std::move(seams));
        hub->installFolderRepairHook();
        hub->installSingleFileImport(); // drops of outside files import through the hub
        setLibraryIndexingHook([hub] { return hub->isIndexing(); });
        return hub;
    }();
    return *instance;
}

void LibraryManager::installFolderRepairHook() {
    // The repair's hook already runs on the GUI thread, after the write committed.
    setFolderRepairHook([this] { renewDatabaseChangedTrigger(); });
}

} // namespace vessa
