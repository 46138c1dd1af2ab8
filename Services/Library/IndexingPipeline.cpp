/*
 * Returns the vector-indexing controls of a progress state to idle, withdrawing the estimate
 * before clearing both flags.
 */
#include "Services/Library/IndexingPipeline.h"

#include "Services/Library/LibraryState.h"

namespace vessa {

void resetVectorIndexingControls(IndexingProgressState& progress) {
    progress.setEstimatedAIIndexingMinutes(std::nullopt);
    progress.setIsVectorIndexingActive(false);
    progress.setIsVectorIndexingPaused(false);
}

} // namespace vessa
