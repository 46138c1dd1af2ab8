/*
 * One mutex guards the flags and the waiter list that track a single run. A successful claim()
 * must be paired with end(), or with finish() repeated until it returns true, and the run polls
 * shouldStop() in between. Stop and termination requests only set flags and queue a promise, which
 * the run's end resolves.
 */
#include "Services/Library/IndexingRunGate.h"

#include "Services/Library/JobChain.h"

#include <utility>

namespace vessa {

namespace {

// True tells a waiter that a run really ended; waitForEndLocked() answers false when none was
// active.
void resolveAll(std::vector<std::shared_ptr<QPromise<bool>>>& waiters) {
    for (auto& waiter : waiters) {
        waiter->addResult(true);
        waiter->finish();
    }
    waiters.clear();
}

} // namespace

IndexingRunGate::~IndexingRunGate() {
    std::vector<std::shared_ptr<QPromise<bool>>> waiters;
    {
        std::lock_guard lock(mutex_);
        waiters.swap(waiters_);
    }
    resolveAll(waiters);
}

bool IndexingRunGate::claim() {
    std::lock_guard lock(mutex_);
    if (isTerminating_)
        return false;
    if (isRunning_) {
        startSkipped_ = true;
        return false;
    }
    stopRequested_ = false;
    startSkipped_ = false;
    isRunning_ = true;
    return true;
}

void IndexingRunGate::end() {
    std::vector<std::shared_ptr<QPromise<bool>>> waiters;
    {
        std::lock_guard lock(mutex_);
        isRunning_ = false;
        startSkipped_ = false;
        if (!isTerminating_)
            stopRequested_ = false;
        // Swapping under the lock hands each promise to one resolver only.
        waiters.swap(waiters_);
    }
    // Outside the lock: a continuation attached to a waiter may call back into the gate.
    resolveAll(waiters);
}

bool IndexingRunGate::finish() {
    {
        std::lock_guard lock(mutex_);
        // A claim() refused mid-run makes the next finish() return false once; the following one
        // ends the run unless another start was skipped.
        if (isRunning_ && startSkipped_ && !stopRequested_ && !isTerminating_) {
            startSkipped_ = false;
            return false;
        }
    }
    end();
    return true;
}

// The caller must hold mutex_, so the run cannot end between the check and the push.
QFuture<bool> IndexingRunGate::waitForEndLocked() {
    if (!isRunning_)
        return finishedFuture(false);
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    waiters_.push_back(promise);
    return promise->future();
}

QFuture<bool> IndexingRunGate::requestCurrentRunStop() {
    std::lock_guard lock(mutex_);
    if (isRunning_)
        stopRequested_ = true;
    return waitForEndLocked();
}

QFuture<bool> IndexingRunGate::requestTermination() {
    std::lock_guard lock(mutex_);
    isTerminating_ = true;
    stopRequested_ = true;
    return waitForEndLocked();
}

bool IndexingRunGate::shouldStop() const {
    std::lock_guard lock(mutex_);
    return isTerminating_ || stopRequested_;
}

bool IndexingRunGate::isRunning() const {
    std::lock_guard lock(mutex_);
    return isRunning_;
}

bool IndexingRunGate::isTerminating() const {
    std::lock_guard lock(mutex_);
    return isTerminating_;
}

bool IndexingRunGate::stopRequested() const {
    std::lock_guard lock(mutex_);
    return stopRequested_;
}

} // namespace vessa
