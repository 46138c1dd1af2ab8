/*
 * Links asynchronous steps into a strict sequence by waiting on futures through watchers instead
 * of blocking a thread. enqueue() puts a fresh, unfinished tail in place first and then nests its
 * waits: the preparation, the earlier tail, the job. runGuarded() wraps both steps and logs what
 * they throw, so a failed step still finishes and the job behind it still starts.
 */
#include "Services/Library/JobChain.h"

#include <exception>
#include <memory>

#include <QFutureWatcher>
#include <QPromise>
#include <QUnhandledException>

#include "Extensions/Diagnostics.h"
#include "Extensions/VessaError.h"

namespace vessa {

namespace {

// Rethrows to learn the type. QUnhandledException is itself a std::exception, so its handler must
// come before that one, or the wrapped error would not be unpacked.
void reportException(std::exception_ptr error, const char* what) {
    try {
        std::rethrow_exception(error);
    } catch (const QUnhandledException& e) {
        // QtConcurrent wraps what a worker threw; report the original.
        if (e.exception()) return reportException(e.exception(), what);
        diag::failure(std::string(what) + " failed with an unknown exception");
    } catch (const VessaError& e) {
        diag::failure(std::string(what) + " failed: " + e.description());
    } catch (const std::exception& e) {
        diag::failure(std::string(what) + " failed: " + e.what());
    } catch (...) {
        diag::failure(std::string(what) + " failed with an unknown exception");
    }
}

} // namespace

void whenFinished(const QFuture<void>& future, QObject* context, std::function<void()> then) {
    auto* watcher = new QFutureWatcher<void>(context);
    QObject::connect(watcher, &QFutureWatcher<void>::finished, context, [watcher, then = std::move(then)] {
        watcher->deleteLater();
        then();
    });
    watcher->setFuture(future);
}

// `what` is held as a bare pointer until the step's future ends, so it must live that long, as a
// string literal does.
QFuture<void> runGuarded(const JobChain::Step& step, const char* what) {
    if (!step) return finishedFuture();
    QFuture<void> started;
    try {
        started = step();
    } catch (...) {
        reportException(std::current_exception(), what);
        return finishedFuture();
    }
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> guarded = promise->future();
    // The watcher lives without a parent thread affinity problem: it is deleted by itself.
    auto* watcher = new QFutureWatcher<void>();
    QObject::connect(watcher, &QFutureWatcher<void>::finished, watcher, [watcher, promise, what] {
        try {
            // Does not block, as the future has already ended; the call rethrows an exception
            // stored in it.
            watcher->future().waitForFinished();
        } catch (...) {
            reportException(std::current_exception(), what);
        }
        promise->finish();
        watcher->deleteLater();
    });
    watcher->setFuture(started);
    return guarded;
}

JobChain::JobChain(QObject* parent) : QObject(parent), previousTask_(finishedFuture()) {}

QFuture<void> JobChain::enqueue(Step beforeWait, Step job) {
    auto tail = std::make_shared<QPromise<void>>();
    tail->start();
    // Taken before the tail is replaced; otherwise the job would wait for its own end.
    const QFuture<void> previous = previousTask_;
    previousTask_ = tail->future();

    const QFuture<void> before = runGuarded(beforeWait, "Library job preparation");
    whenFinished(before, this, [this, previous, tail, job = std::move(job)] {
        whenFinished(previous, this, [this, tail, job] {
            whenFinished(runGuarded(job, "Library job"), this, [tail] { tail->finish(); });
        });
    });
    return previousTask_;
}

} // namespace vessa
