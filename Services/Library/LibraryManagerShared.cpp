// The process's hub, wired to the real database and services.
#include "Services/Library/LibraryManager.h"

#include "Services/Database/DatabaseManager.h"

namespace vessa {

LibraryManager& LibraryManager::shared() {
    static LibraryManager* const instance = [] {
        LibraryManagerSeams seams;
        auto* hub = new LibraryManager([]() -> ConnectionPool& { return DatabaseManager::shared().dbPool(); },
                                       std::move(seams));
        return hub;
    }();
    return *instance;
}

} // namespace vessa
