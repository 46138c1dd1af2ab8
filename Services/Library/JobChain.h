// The serial chain of library jobs (adding folders, rescans, folder removal, batch operations):
// each job starts only when the job queued before it has finished. Everything is driven by
// continuations on the GUI thread, so queuing never blocks it, and a job that throws is reported
// and the chain goes on.
#pragma once

#include <functional>

#include <QFuture>
#include <QPromise>
#include <QObject>

#include "Extensions/FinishedFuture.h"

namespace vessa {

class JobChain : public QObject {
    Q_OBJECT
public:
    using Step = std::function<QFuture<void>()>;

    explicit JobChain(QObject* parent = nullptr);

    // Called on the GUI thread. `beforeWait` (may be empty) starts at once; `job` starts when
    // `beforeWait` and the previous tail have both finished. Returns the new tail, which finishes
    // when `job`'s future does. A throw from either step, or a future ending with an exception,
    // is written as ❌ and counts as finished.
    QFuture<void> enqueue(Step beforeWait, Step job);
    QFuture<void> enqueue(Step job) { return enqueue({}, std::move(job)); }

    // The most recently queued job (the tail); a finished future before the first one.
    QFuture<void> previousTask() const { return previousTask_; }

private:
    QFuture<void> previousTask_;
};

// Calls `then` on `context`'s thread once `future` has finished (at once on a later turn when it
// already has). Uses a watcher, so several observers of one future never displace each other.
void whenFinished(const QFuture<void>& future, QObject* context, std::function<void()> then);

// Runs `step`, turning a synchronous throw into a finished future, and gives a future that
// finishes, without exception, when the step's future does; either exception becomes a ❌ line.
QFuture<void> runGuarded(const JobChain::Step& step, const char* what);

} // namespace vessa
