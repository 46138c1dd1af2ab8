// The one hop onto the GUI thread. Work that must touch widgets, observable state or an alert
// from a worker goes through onGuiThread(); the caller gets a QFuture and is never blocked.
#pragma once

#include <QCoreApplication>
#include <QFuture>
#include <QMetaObject>
#include <QPromise>
#include <QThread>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace vessa {

// True on the thread of the application object (the GUI thread); false before it exists.
inline bool isGuiThread() {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Runs fn on the GUI thread on a later turn of its event loop, even when called from that
// thread (so a caller never re-enters itself), and returns a future of its result. An exception
// thrown by fn ends the future with that exception. Without an application object nothing would
// ever run fn: the future is finished at once without a result.
template <typename Fn>
auto onGuiThread(Fn&& fn) -> QFuture<std::invoke_result_t<std::decay_t<Fn>>> {
    using R = std::invoke_result_t<std::decay_t<Fn>>;
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> future = promise->future();
    promise->start();
    auto* app = QCoreApplication::instance();
    if (!app) {
        promise->finish();
        return future;
    }
    QMetaObject::invokeMethod(
        app,
        [promise, fn = std::forward<Fn>(fn)]() mutable {
            try {
                if constexpr (std::is_void_v<R>) {
                    fn();
                } else {
                    promise->addResult(fn());
                }
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        },
        Qt::QueuedConnection);
    return future;
}

} // namespace vessa
