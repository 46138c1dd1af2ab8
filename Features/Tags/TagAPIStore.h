// The tag store behind the local API's seam. The API (Services/Search) sits below the tag store's
// folder, so it never names TagManager: the application installs the shared store's maker at
// start-up, and tests wrap a store of their own.
#pragma once

#include "Services/Search/LocalAPIServer.h"

#include <memory>

namespace vessa {

class TagManager;

// The API's view of `store`; the store must outlive it.
std::unique_ptr<APITagStore> makeAPITagStore(TagManager& store);

// Makes TagManager::shared() the shared API server's tag store; the store is only reached when
// that server is first created. Called once by the application at start-up.
void installAPITagStore();

} // namespace vessa
