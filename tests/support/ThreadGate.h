// A gate that worker threads wait at until the test opens it, and that then stays open for
// good: however many threads arrive, before or after, none is left blocked (a count of releases
// that assumes how many waiters came strands the extra ones in the pool and hangs later tests).
// Hold it in a shared_ptr captured by value, so a waiter leaving late never touches the
// finished test's stack, and open it in a scope guard so every way out of the test opens it.
#pragma once

#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace vessa::test {

class ThreadGate {
public:
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    // Blocks until the gate is open (at once when it already is).
    void wait() {
        std::unique_lock lock(mutex_);
        ++arrivals_;
        opened_.wait(lock, [this] { return open_; });
    }
    // Threads that reached wait() so far.
    int arrivals() const {
        std::lock_guard lock(mutex_);
        return arrivals_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
    int arrivals_ = 0;
};

// Gives the global thread pool at least `threads` threads while it lives. A test that holds work
// at a gate holds pool threads: on a two-core machine the pool has two, and the work the test then
// waits for would queue behind the held ones until the test times out.
class PoolThreadsAtLeast {
public:
    explicit PoolThreadsAtLeast(int threads) : before_(QThreadPool::globalInstance()->maxThreadCount()) {
        QThreadPool::globalInstance()->setMaxThreadCount(std::max(before_, threads));
    }
    ~PoolThreadsAtLeast() { QThreadPool::globalInstance()->setMaxThreadCount(before_); }
    PoolThreadsAtLeast(const PoolThreadsAtLeast&) = delete;
    PoolThreadsAtLeast& operator=(const PoolThreadsAtLeast&) = delete;

private:
    int before_;
};

} // namespace vessa::test
