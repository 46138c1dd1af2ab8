// IndexingRunGate: lets one vector-indexing run exist at a time and carries the stop and
// termination requests to it. A mutex guards the flags; callers that wait for the run's end
// get a future instead of blocking, so the GUI thread can wait for a pause without freezing.
#pragma once

#include <QFuture>
#include <QPromise>

#include <memory>
#include <mutex>
#include <vector>

namespace vessa {

class IndexingRunGate {
public:
    IndexingRunGate() = default;
    IndexingRunGate(const IndexingRunGate&) = delete;
    IndexingRunGate& operator=(const IndexingRunGate&) = delete;
    // Resolves any waiter left behind, so no future stays unfinished for good.
    ~IndexingRunGate();

    // Takes the gate for a run: false (the start is skipped) while a run holds it or after
    // termination. A start skipped because a run is active is remembered (see finish()).
    bool claim();
    // Releases the gate: clears the stop request unless terminating and resolves every waiter.
    void end();
    // The run's last step: when a start was skipped during this run and no stop is pending,
    // keeps the gate and returns false so the run goes round once more (the skipped start's
    // assets would otherwise wait for the next trigger); otherwise ends and returns true.
    bool finish();

    // Asks the active run to stop. The future gives false at once when no run holds the gate,
    // else true once that run has ended.
    QFuture<bool> requestCurrentRunStop();
    // Marks the process as quitting (for good), asks any run to stop; the future as above.
    QFuture<bool> requestTermination();

    // The run's checkpoint: a stop or termination was asked for.
    bool shouldStop() const;
    bool isRunning() const;
    bool isTerminating() const;
    bool stopRequested() const;

private:
    QFuture<bool> waitForEndLocked();

    mutable std::mutex mutex_;
    bool isRunning_ = false;
    bool isTerminating_ = false;
    bool stopRequested_ = false;
    bool startSkipped_ = false;
    std::vector<std::shared_ptr<QPromise<bool>>> waiters_;
};

} // namespace vessa
