/*
 * Counts live wrappers in a state shared with their tickets and lets the owner block until none is
 * left. A ticket raises the count when made and lowers it when destroyed; reaching zero wakes
 * closeAndWait().
 */
#include "Services/Library/WorkerGuard.h"

#include <chrono>

#include <QCoreApplication>
#include <QEvent>

#include "Services/Helper/MainThread.h"

namespace vessa {

WorkerGuard::WorkerGuard() : state_(std::make_shared<State>()) {}

WorkerGuard::~WorkerGuard() { closeAndWait(); }

WorkerGuard::Ticket::Ticket(std::shared_ptr<State> state) : state_(std::move(state)) {
    std::lock_guard lock(state_->mutex);
    ++state_->active;
}

WorkerGuard::Ticket::~Ticket() {
    std::lock_guard lock(state_->mutex);
    if (--state_->active == 0) state_->idle.notify_all();
}


// The ticket is shared, so copies of one wrapper count once.
std::shared_ptr<const WorkerGuard::Ticket> WorkerGuard::enter() const { return std::make_shared<const Ticket>(state_); }

bool WorkerGuard::closed() const {
    std::lock_guard lock(state_->mutex);
    return state_->closed;
}

int WorkerGuard::active() const {
    std::lock_guard lock(state_->mutex);
    return state_->active;
}

void WorkerGuard::closeAndWait() {
    using namespace std::chrono_literals;
    const bool onGui = isGuiThread();
    std::unique_lock lock(state_->mutex);
    state_->closed = true;
    const auto idle = [this] { return state_->active == 0; };
    if (!onGui) {
        state_->idle.wait(lock, idle);
        return;
    }
    // A newly posted call does not signal `idle`, hence the short timeout.
    while (!state_->idle.wait_for(lock, 5ms, idle)) {
        // A delivered call may destroy a wrapper, whose ticket locks this same mutex.
        lock.unlock();
        // Only queued calls (what onGuiThread and queued signals post): no input, no timers and
        // no deferred deletes run inside a destructor.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        lock.lock();
    }
}

} // namespace vessa
