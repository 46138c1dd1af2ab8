// The connection pool of one database file: one writer connection behind a mutex and up to five
// read-only reader connections opened on demand (write-ahead log, so reads never wait for the
// writer). Work is handed in as closures that take a Connection& and return a value or throw a
// VessaError (VessaException); the pool turns either into a Result, rolling the transaction back
// on a throw. A pool call made from inside one of the same pool's closures on the same thread
// fails with a `busy` error instead of deadlocking.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include <QFuture>
#include <QString>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "Extensions/VessaError.h"
#include "Services/Database/AdaptiveMutex.h"
#include "Services/Database/Connection.h"

namespace vessa {

struct PoolConfiguration {
    // Runs once on every connection, writer first, after the pool's own set-up (foreign keys,
    // busy timeout and, on the writer, the write-ahead log). A throw fails that connection.
    std::function<void(Connection&)> prepareConnection;
    int maximumReaderCount = 5;
};

class ConnectionPool {
public:
    // Opens the writer at once (creating the file) and switches the file to write-ahead logging.
    static Result<std::unique_ptr<ConnectionPool>> open(const QString& path, PoolConfiguration configuration = {});
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    const QString& path() const { return path_; }

    // Runs `work` on a reader inside BEGIN ... COMMIT: one consistent committed state.
    template <typename F>
    auto read(F&& work) -> Result<std::invoke_result_t<F&, Connection&>> {
        return run<std::invoke_result_t<F&, Connection&>>(Access::read, work);
    }
    // Runs `work` on the writer inside one IMMEDIATE transaction: committed when it returns,
    // rolled back when it throws.
    template <typename F>
    auto write(F&& work) -> Result<std::invoke_result_t<F&, Connection&>> {
        return run<std::invoke_result_t<F&, Connection&>>(Access::write, work);
    }
    // Runs `work` on the writer outside any transaction (VACUUM INTO, migrations).
    template <typename F>
    auto writeWithoutTransaction(F&& work) -> Result<std::invoke_result_t<F&, Connection&>> {
        return run<std::invoke_result_t<F&, Connection&>>(Access::writeWithoutTransaction, work);
    }

    // The same on the pool's own threads. The closure is copied (or moved) into the task.
    template <typename F>
    auto asyncRead(F work) -> QFuture<Result<std::invoke_result_t<F&, Connection&>>> {
        return QtConcurrent::run(&readThreads_, [this, work = std::move(work)]() mutable { return read(work); });
    }
    template <typename F>
    auto asyncWrite(F work) -> QFuture<Result<std::invoke_result_t<F&, Connection&>>> {
        return QtConcurrent::run(&writeThreads_, [this, work = std::move(work)]() mutable { return write(work); });
    }

    // Checkpoints the write-ahead log into the database file and truncates it.
    Result<void> checkpoint();

    // While a hold lives, the writer's commits leave the write-ahead log alone instead of
    // checkpointing it once it passes SQLite's threshold: that checkpoint syncs the database file
    // inside the commit, so a long series of writes beside busy disk work waited for the disk at
    // every threshold. The holder checkpoints with `checkpointAside()` meanwhile; when the last
    // hold ends, the writer checkpoints at its threshold again. Not from inside a pool access.
    class CheckpointHold {
    public:
        CheckpointHold(CheckpointHold&& other) noexcept : pool_(std::exchange(other.pool_, nullptr)) {}
        CheckpointHold& operator=(CheckpointHold&&) = delete;
        ~CheckpointHold();

    private:
        friend class ConnectionPool;
        explicit CheckpointHold(ConnectionPool* pool) : pool_(pool) {}
        ConnectionPool* pool_;
    };
    [[nodiscard]] CheckpointHold holdCheckpoints();
    // A passive checkpoint on a connection of its own, which the writer never waits for: it copies
    // the committed log into the database file and syncs it while commits go on. It gives up on
    // nothing: frames a reader still needs stay in the log for a later checkpoint.
    Result<void> checkpointAside();

    // Reader connections opened so far (for tests of the on-demand opening).
    int openReaderCount() const;
    // Reads asleep waiting for a reader now (for tests of waking them).
    int waitingReadCount() const;

private:
    enum class Access { read, write, writeWithoutTransaction };

    ConnectionPool(QString path, PoolConfiguration configuration);

    template <typename T, typename F>
    Result<T> run(Access access, F& work) {
        if constexpr (std::is_void_v<T>) {
            auto done = perform(access, [&](Connection& connection) { work(connection); });
            if (!done) return std::unexpected(std::move(done.error()));
            return {};
        } else {
            std::optional<T> value;
            auto done = perform(access, [&](Connection& connection) { value.emplace(work(connection)); });
            if (!done) return std::unexpected(std::move(done.error()));
            return std::move(*value);
        }
    }
    Result<void> perform(Access access, const std::function<void(Connection&)>& work);
    Result<void> performOnWriter(Access access, const std::function<void(Connection&)>& work);
    Result<void> performOnReader(const std::function<void(Connection&)>& work);
    Result<std::unique_ptr<Connection>> openConnection(bool writer);
    // With readersMutex_ held, after a reader came back or a slot was freed: the sleeping read to
    // wake (once the lock is let go), if any.
    std::atomic<uint32_t>* takeSleeper();

    void releaseCheckpointHold();

    QString path_;
    PoolConfiguration configuration_;
    std::unique_ptr<Connection> writer_;
    std::mutex writerMutex_;

    std::mutex holdMutex_; // taken before writerMutex_, never after it
    int checkpointHolds_ = 0;
    int heldAutoCheckpoint_ = 0; // the writer's threshold (pages) before the first hold

    std::mutex checkpointerMutex_;
    std::unique_ptr<Connection> checkpointer_;

    // Held a few instructions at a time by a crowd of reads (see AdaptiveMutex.h).
    mutable AdaptiveMutex readersMutex_;
    std::vector<std::unique_ptr<Connection>> idleReaders_;
    int readerCount_ = 0;
    // Reads asleep until a reader comes back, longest asleep first; each sleeps on its thread's
    // own wake word. Not a condition variable: under the local API's crowd of threads, signalling
    // one stalled the returning thread in 1 read of 10 for 0.5-4 ms (its reply waiting behind the
    // variable's internal lock and the woken thread), and it signalled on every return, sleepers
    // or not. A return here wakes only a read that sleeps, with one system call, outside the lock.
    std::deque<std::atomic<uint32_t>*> sleepingReads_;

    // Separate threads for queued writes and reads, so that writes waiting for the writer never
    // hold the threads that reads need.
    QThreadPool writeThreads_;
    QThreadPool readThreads_;
};

} // namespace vessa
