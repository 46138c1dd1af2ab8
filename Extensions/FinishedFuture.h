// Futures that have already finished: what an asynchronous call returns when it has nothing to
// wait for. Kept with the plain helpers so that any layer can return one.
#pragma once

#include <QFuture>
#include <QPromise>

namespace vessa {

// A future that has already finished.
inline QFuture<void> finishedFuture() {
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

// A future that has already finished with `value`.
template <typename T>
QFuture<T> finishedFuture(T value) {
    QPromise<T> promise;
    promise.start();
    promise.addResult(std::move(value));
    promise.finish();
    return promise.future();
}

} // namespace vessa
