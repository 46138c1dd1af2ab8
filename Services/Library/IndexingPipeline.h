// The hub's port to the indexing pipeline. The vector indexer installs the first two functions,
// the folder scan and import the third, at start-up on the GUI thread; until then each is empty
// and the hub's callers skip what needs it (removal skips the stop and the restart, a drop
// leaves every file where it is). Tests install recording fakes.
#pragma once

#include <functional>
#include <optional>

#include <QFuture>
#include <QString>

namespace vessa {

class IndexingProgressState;

struct IndexingPipeline {
    // Asks a running vector run to stop; finishes once it has ended (at once when none runs).
    std::function<QFuture<void>()> stopCurrentIndexingRun;
    // Starts processPendingVectors() in the background (its failure ignored); finishes when that
    // run ends, or at once when a run is already active.
    std::function<QFuture<void>()> startPendingVectorRun;
    // Imports one file into a local folder; the new asset id, or none. Never fails.
    std::function<QFuture<std::optional<qint64>>(const QString& path, qint64 folderId, bool triggerIndexer)>
        addSingleLocalFile;
};

// Estimate none, active false, paused false: what removal and drops do before they start.
void resetVectorIndexingControls(IndexingProgressState& progress);

} // namespace vessa
