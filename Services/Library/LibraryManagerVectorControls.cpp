// The hub's controls of the background vector run: pause, continue, the pending counts and the
// background start. All on the GUI thread; every wait is a continuation, never a block.
#include "Services/Library/LibraryManager.h"

#include <QPromise>

namespace vessa {

void LibraryManager::pauseVectorIndexing() {
    if (!progressState_->isVectorIndexingActive() || progressState_->isVectorIndexingPaused()) return;
    // At once: the run's end reads it and then leaves the task name and the busy state alone,
    // and a second press is ignored, so only one stop is sent.
    progressState_->setIsVectorIndexingPaused(true);
    auto shown = std::make_shared<QPromise<void>>();
    shown->start();
    vectorPause_ = shown->future();
    const QFuture<void> stopped = seams_.pipeline.stopCurrentIndexingRun
                                      ? runGuarded(seams_.pipeline.stopCurrentIndexingRun, "Vector run stop")
                                      : finishedFuture();
    whenFinished(stopped, this, [this, shown] {
        setIsIndexing(true);
        progressState_->setCurrentTaskName(taskText(progressAt(LibraryJobStep::vectorIndexingPaused)));
        progressState_->setEstimatedAIIndexingMinutes(std::nullopt);
        progressState_->setIsVectorIndexingActive(false);
        progressState_->setIsVectorIndexingPaused(true);
        shown->finish();
    });
}

void LibraryManager::resumeVectorIndexing() {
    if (!progressState_->isVectorIndexingPaused()) return;
    // A pause still stopping its run is waited for first; otherwise that run's end would clear
    // the busy state under the new run.
    const QFuture<void> paused = vectorPause_.isValid() ? vectorPause_ : finishedFuture();
    whenFinished(paused, this, [this] {
        const QFuture<Result<int64_t>> pending = countPendingVectors();
        whenFinished(QFuture<void>(pending), this, [this, pending] {
            // A second press, or a library job that took over meanwhile, finds nothing paused.
            if (!progressState_->isVectorIndexingPaused()) return;
            const Result<int64_t> count = pending.result();
            if (!count || *count == 0) {
                progressState_->setCurrentTaskName(QString());
                progressState_->setIndexedFileCount(0);
                progressState_->setTotalFileCount(0);
                progressState_->setEstimatedAIIndexingMinutes(std::nullopt);
                progressState_->setIsVectorIndexingActive(false);
                progressState_->setIsVectorIndexingPaused(false);
                setIsIndexing(false);
                return;
            }
            progressState_->setIsVectorIndexingPaused(false);
            setIsIndexing(true);
            // The run shows its own progress and performs its own end.
            (void)startBackgroundVectorRun();
        });
    });
}

QFuture<std::optional<int64_t>> LibraryManager::pendingVectorCountIfReadable() {
    return countPendingVectors().then(QtFuture::Launch::Sync, [](const Result<int64_t>& count) {
        return count ? std::optional<int64_t>(*count) : std::nullopt;
    });
}

QFuture<void> LibraryManager::startBackgroundVectorRun() {
    if (!seams_.pipeline.startPendingVectorRun) return finishedFuture();
    return runGuarded(seams_.pipeline.startPendingVectorRun, "Vector run");
}

} // namespace vessa
