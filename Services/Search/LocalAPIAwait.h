// Waiting for another thread's work inside a route handler: the wait ends at the handler's
// deadline or stop, never later, so the handler can give up between steps. Work that was started
// still runs to its end on its own thread (what is done stays done).
#pragma once

#include "Extensions/Diagnostics.h"
#include "Services/Search/LocalAPIServer.h"

#include <QFuture>

#include <chrono>
#include <exception>
#include <optional>
#include <thread>

namespace vessa::api {

// The future's value, or none when the handler ran out of time first. A future that ended with
// an exception gives a generic error; its text goes to the log only.
template <typename T>
std::optional<Result<T>> awaitWithin(QFuture<T> future, const RouteContext& context) {
    // A short poll: the futures here finish on the GUI thread, whose loop this thread must not
    // block, and a watcher would need an event loop of its own.
    while (!future.isFinished()) {
        if (context.expired()) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    try {
        if constexpr (std::is_void_v<T>) {
            future.waitForFinished();
            return Result<T>{};
        } else {
            if (future.resultCount() == 0) return Result<T>(std::unexpected(VessaError(VessaError::Kind::generic, "The operation ended without a result.")));
            return Result<T>(future.result());
        }
    } catch (const VessaError& error) {
        return Result<T>(std::unexpected(error));
    } catch (const std::exception& e) {
        // An exception's text is for the log, never for a client's answer.
        diag::failure(std::string("Local API step failed: ") + e.what());
        return Result<T>(std::unexpected(VessaError(VessaError::Kind::generic, "The operation failed.")));
    } catch (...) {
        return Result<T>(std::unexpected(VessaError(VessaError::Kind::generic, "The operation failed.")));
    }
}

// The same for work whose value is itself a Result: one level of errors.
template <typename T>
std::optional<Result<T>> awaitResult(QFuture<Result<T>> future, const RouteContext& context) {
    auto outer = awaitWithin(std::move(future), context);
    if (!outer) return std::nullopt;
    if (!*outer) return Result<T>(std::unexpected(outer->error()));
    return std::move(**outer);
}

// A call made on the GUI thread that itself returns a future (onGuiThread of an async call).
template <typename T>
std::optional<Result<T>> awaitNested(QFuture<QFuture<Result<T>>> future, const RouteContext& context) {
    auto outer = awaitWithin(std::move(future), context);
    if (!outer) return std::nullopt;
    if (!*outer) return Result<T>(std::unexpected(outer->error()));
    return awaitResult(std::move(**outer), context);
}

} // namespace vessa::api
