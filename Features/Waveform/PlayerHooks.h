// Wires the preview player into the shared pieces of the views: a drag of items pauses it.
// Called once by the application at start-up.
#pragma once

namespace vessa {

void installPreviewPlayerHooks();

} // namespace vessa
