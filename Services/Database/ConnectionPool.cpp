#include "Services/Database/ConnectionPool.h"

#include <algorithm>
#include <exception>

#include <linux/futex.h>
#include <sqlite3.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vessa {

namespace {
// The pools whose closures are running on this thread, innermost last.
thread_local std::vector<const ConnectionPool*> activePools;

struct ActiveScope {
    explicit ActiveScope(const ConnectionPool* pool) { activePools.push_back(pool); }
    ~ActiveScope() { activePools.pop_back(); }
};

// The word a thread's read sleeps on while it waits for a reader: 0 asleep, 1 woken. One per
// thread, as a thread waits for one reader at a time, and it outlives every wake-up sent to it.
std::atomic<uint32_t>& wakeWord() {
    thread_local std::atomic<uint32_t> word{0};
    return word;
}

void sleepUntilWoken(std::atomic<uint32_t>& word) {
    while (word.load(std::memory_order_acquire) == 0)
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, 0u, nullptr, nullptr, 0);
}

void wake(std::atomic<uint32_t>* word) {
    if (!word) return;
    word->store(1, std::memory_order_release);
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// Runs a closure and turns whatever it throws into a VessaError.
Result<void> guarded(const std::function<void(Connection&)>& work, Connection& connection) {
    try {
        work(connection);
        return {};
    } catch (const VessaException& error) {
        return std::unexpected(static_cast<const VessaError&>(error));
    } catch (const std::exception& error) {
        return std::unexpected(VessaError(VessaError::Kind::generic, error.what()));
    }
}

// Transaction control on the connection's cached statements: every access begins and ends one,
// and preparing BEGIN and COMMIT afresh each time cost more than many a read they wrap.
Result<void> executing(Connection& connection, std::string_view sql) {
    try {
        connection.cached(sql)->run();
        return {};
    } catch (const VessaException& error) {
        return std::unexpected(static_cast<const VessaError&>(error));
    }
}

// Ends a transaction the closure left open: COMMIT after success, ROLLBACK after a failure (or a
// failed COMMIT). A closure that ended the transaction itself is left alone.
Result<void> finishTransaction(Connection& connection, Result<void> outcome) {
    if (!connection.isInTransaction()) return outcome;
    if (outcome) {
        outcome = executing(connection, "COMMIT");
        if (outcome) return outcome;
    }
    (void)executing(connection, "ROLLBACK");
    return outcome;
}
} // namespace

ConnectionPool::ConnectionPool(QString path, PoolConfiguration configuration)
    : path_(std::move(path)), configuration_(std::move(configuration)) {
    writeThreads_.setMaxThreadCount(1); // writes are one at a time anyway, and stay in order
    readThreads_.setMaxThreadCount(std::max(1, configuration_.maximumReaderCount));
}

ConnectionPool::~ConnectionPool() {
    writeThreads_.waitForDone();
    readThreads_.waitForDone();
}

Result<std::unique_ptr<ConnectionPool>> ConnectionPool::open(const QString& path, PoolConfiguration configuration) {
    std::unique_ptr<ConnectionPool> pool(new ConnectionPool(path, std::move(configuration)));
    auto writer = pool->openConnection(true);
    if (!writer) return std::unexpected(std::move(writer.error()));
    pool->writer_ = std::move(*writer);
    return pool;
}

Result<std::unique_ptr<Connection>> ConnectionPool::openConnection(bool writer) {
    auto opened = Connection::open(path_, !writer);
    if (!opened) return opened;
    Connection& connection = **opened;
    auto prepared = guarded(
        [&](Connection& c) {
            // The busy timeout only matters against other processes (the sqlite3 shell, a
            // second instance); inside the process the pool serialises writes itself.
            sqlite3_busy_timeout(c.handle(), 5000);
            c.execute("PRAGMA foreign_keys = ON");
            if (writer) {
                auto mode = c.cached("PRAGMA journal_mode = WAL");
                if (!mode->step() || mode->row().utf8At(0) != "wal")
                    raise(VessaError::database("The database could not switch to write-ahead logging."));
            }
            if (writer) c.execute("PRAGMA synchronous = NORMAL");
            if (configuration_.prepareConnection) configuration_.prepareConnection(c);
        },
        connection);
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    return opened;
}

Result<void> ConnectionPool::perform(Access access, const std::function<void(Connection&)>& work) {
    if (std::find(activePools.begin(), activePools.end(), this) != activePools.end())
        return std::unexpected(VessaError(VessaError::Kind::busy,
                                          "A database access was started from inside another access of the "
                                          "same database on the same thread."));
    if (access == Access::read) return performOnReader(work);
    return performOnWriter(access, work);
}

Result<void> ConnectionPool::performOnWriter(Access access, const std::function<void(Connection&)>& work) {
    std::lock_guard lock(writerMutex_);
    ActiveScope scope(this);
    Connection& connection = *writer_;
    if (access == Access::writeWithoutTransaction) return guarded(work, connection);
    if (auto begun = executing(connection, "BEGIN IMMEDIATE"); !begun) return begun;
    return finishTransaction(connection, guarded(work, connection));
}

Result<void> ConnectionPool::performOnReader(const std::function<void(Connection&)>& work) {
    std::unique_ptr<Connection> reader;
    {
        std::unique_lock lock(readersMutex_);
        bool woken = false;
        while (idleReaders_.empty() && readerCount_ >= configuration_.maximumReaderCount) {
            // A woken read that finds the reader taken by a newcomer sleeps again first in line.
            std::atomic<uint32_t>& word = wakeWord();
            word.store(0, std::memory_order_relaxed);
            if (woken) sleepingReads_.push_front(&word);
            else sleepingReads_.push_back(&word);
            lock.unlock();
            sleepUntilWoken(word);
            lock.lock();
            woken = true;
        }
        if (!idleReaders_.empty()) {
            reader = std::move(idleReaders_.back());
            idleReaders_.pop_back();
        } else {
            ++readerCount_; // reserved; opened below without holding the lock
        }
    }
    if (!reader) {
        auto opened = openConnection(false);
        if (!opened) {
            std::atomic<uint32_t>* sleeper;
            {
                std::lock_guard lock(readersMutex_);
                --readerCount_;
                sleeper = takeSleeper();
            }
            wake(sleeper);
            return std::unexpected(std::move(opened.error()));
        }
        reader = std::move(*opened);
    }

    Result<void> outcome;
    {
        ActiveScope scope(this);
        outcome = executing(*reader, "BEGIN");
        if (outcome) outcome = finishTransaction(*reader, guarded(work, *reader));
    }
    std::atomic<uint32_t>* sleeper;
    {
        std::lock_guard lock(readersMutex_);
        idleReaders_.push_back(std::move(reader));
        sleeper = takeSleeper();
    }
    wake(sleeper);
    return outcome;
}

std::atomic<uint32_t>* ConnectionPool::takeSleeper() {
    // Each return wakes one sleeper, so no read sleeps on while a reader is idle: the one it woke
    // either takes the reader or, beaten to it, sleeps again and is woken by the next return.
    if (sleepingReads_.empty()) return nullptr;
    std::atomic<uint32_t>* sleeper = sleepingReads_.front();
    sleepingReads_.pop_front();
    return sleeper;
}

Result<void> ConnectionPool::checkpoint() {
    return writeWithoutTransaction([](Connection& connection) {
        const int rc = sqlite3_wal_checkpoint_v2(connection.handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE,
                                                 nullptr, nullptr);
        if (rc != SQLITE_OK) raise(sqliteError(connection.handle(), rc, "wal_checkpoint(TRUNCATE)"));
    });
}

ConnectionPool::CheckpointHold ConnectionPool::holdCheckpoints() {
    std::lock_guard hold(holdMutex_);
    if (checkpointHolds_ == 0) {
        std::lock_guard lock(writerMutex_);
        // Setting the threshold reports nothing; asking for it reports the one in force.
        heldAutoCheckpoint_ = int(writer_->scalarInt("PRAGMA wal_autocheckpoint").value_or(1000));
        sqlite3_wal_autocheckpoint(writer_->handle(), 0);
    }
    ++checkpointHolds_;
    return CheckpointHold(this);
}

ConnectionPool::CheckpointHold::~CheckpointHold() {
    if (pool_) pool_->releaseCheckpointHold();
}

void ConnectionPool::releaseCheckpointHold() {
    std::lock_guard hold(holdMutex_);
    if (--checkpointHolds_ > 0) return;
    std::lock_guard lock(writerMutex_);
    sqlite3_wal_autocheckpoint(writer_->handle(), heldAutoCheckpoint_);
}

Result<void> ConnectionPool::checkpointAside() {
    std::lock_guard lock(checkpointerMutex_);
    if (!checkpointer_) {
        // A bare read-write connection: a checkpoint reads no schema, so it needs none of the
        // set-up of the writer's or the readers' connections.
        auto opened = Connection::open(path_, false);
        if (!opened) return std::unexpected(std::move(opened.error()));
        checkpointer_ = std::move(*opened);
        sqlite3_busy_timeout(checkpointer_->handle(), 5000); // as on the pool's own connections
    }
    sqlite3* handle = checkpointer_->handle();
    // A connection that has read nothing has not opened the log yet, and its checkpoint would
    // quietly do nothing; reading the header opens it.
    if (const int rc = sqlite3_exec(handle, "PRAGMA schema_version", nullptr, nullptr, nullptr); rc != SQLITE_OK)
        return std::unexpected(sqliteError(handle, rc, "PRAGMA schema_version"));
    const int rc = sqlite3_wal_checkpoint_v2(handle, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    // Busy: another checkpoint (the writer's own, or a backup's) is running, and does this one's work.
    if (rc != SQLITE_OK && rc != SQLITE_BUSY) return std::unexpected(sqliteError(handle, rc, "wal_checkpoint(PASSIVE)"));
    return {};
}

int ConnectionPool::openReaderCount() const {
    std::lock_guard lock(readersMutex_);
    return readerCount_;
}

int ConnectionPool::waitingReadCount() const {
    std::lock_guard lock(readersMutex_);
    return int(sleepingReads_.size());
}

} // namespace vessa
