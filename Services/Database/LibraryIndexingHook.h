// Whether the library hub is indexing, as the backup service asks it without depending on the
// hub: the hub installs the question when it is created, and until then the answer is false.
// Asking never creates the hub. GUI thread only.
#pragma once

#include <functional>

namespace vessa {

bool isLibraryIndexing();
// Replaces the question; an empty function makes the answer false again.
void setLibraryIndexingHook(std::function<bool()> hook);

} // namespace vessa
