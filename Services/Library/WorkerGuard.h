// WorkerGuard: lets an object wait, when it goes, for the workers that use it. A worker's
// function is wrapped before it is queued; the wrapper counts from then until it is destroyed
// (after it ran, or when its pool drops it unrun). closeAndWait(), called first thing in the
// owner's destructor, returns once every wrapper is gone; the owner asks its long workers to
// stop before (they check closed() or a stop flag of their own).
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

namespace vessa {

class WorkerGuard {
public:
    WorkerGuard();
    ~WorkerGuard();
    WorkerGuard(const WorkerGuard&) = delete;
    WorkerGuard& operator=(const WorkerGuard&) = delete;

    // `fn` wrapped: called with the same arguments, it runs `fn`. A wrapper that has not run
    // when the guard closes still runs (its caller may wait for its result): what it does on a
    // closing owner is for `fn` to decide.
    template <typename Fn>
    auto wrap(Fn fn) const {
        return [ticket = enter(), fn = std::move(fn)](auto&&... args) mutable -> decltype(auto) {
            return fn(std::forward<decltype(args)>(args)...);
        };
    }

    // Closes the guard and waits until no wrapper is left. On the GUI thread it meanwhile
    // delivers the calls queued to that thread, so a worker that waits for one of them (or for
    // a result the GUI thread sends) finishes instead of deadlocking the wait.
    void closeAndWait();

    // Wrappers not yet destroyed.
    int active() const;
    // Whether closeAndWait() has begun: long loops of a worker end early.
    bool closed() const;

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable idle;
        int active = 0;
        bool closed = false;
    };
    class Ticket {
    public:
        explicit Ticket(std::shared_ptr<State> state);
        ~Ticket();
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;

    private:
        std::shared_ptr<State> state_;
    };

    std::shared_ptr<const Ticket> enter() const;

    std::shared_ptr<State> state_;
};

} // namespace vessa
