#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QFileInfo>
#include <QFuture>
#include <QScopeGuard>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "Services/Database/ConnectionPool.h"
#include "tests/Services/Database/TestDatabase.h"
#include "tests/support/ThreadGate.h"

using Pool = vessa::ConnectionPool;
using vessa::Connection;
using vessa::raise;
using vessa::Result;
using vessa::VessaError;
using vessa::test::expectValue;

namespace {

class ConnectionPool : public vessa::test::LibraryTest {
protected:
    void SetUp() override {
        auto opened = Pool::open(databasePath());
        ASSERT_TRUE(opened) << opened.error().description();
        pool = std::move(*opened);
        expectValue(pool->write([](Connection& db) { db.execute("CREATE TABLE item (id INTEGER PRIMARY KEY, name TEXT)"); }));
    }

    int64_t itemCount() {
        return expectValue(pool->read([](Connection& db) { return *db.scalarInt("SELECT COUNT(*) FROM item"); }));
    }

    std::unique_ptr<Pool> pool;
};

// A 1024-float blob whose components are all `value` (distance between two such is 32·|a-b|).
QByteArray constantVector(float value) {
    QByteArray blob(1024 * sizeof(float), Qt::Uninitialized);
    auto* floats = reinterpret_cast<float*>(blob.data());
    std::fill(floats, floats + 1024, value);
    return blob;
}

} // namespace

TEST_F(ConnectionPool, WriteCommitsAndReturnsTheClosureValue) {
    const auto id = pool->write([](Connection& db) {
        db.run("INSERT INTO item (name) VALUES (?)", "kick");
        return db.lastInsertRowId();
    });
    ASSERT_TRUE(id);
    EXPECT_EQ(*id, 1);
    const auto name = pool->read([](Connection& db) { return db.column("SELECT name FROM item").at(0); });
    EXPECT_EQ(name.value(), QStringLiteral("kick"));
}

TEST_F(ConnectionPool, ThrowRollsBackAndKeepsTheErrorKind) {
    struct Case {
        std::function<void()> thrower;
        VessaError::Kind kind;
    };
    const Case cases[] = {
        {[] { raise(VessaError::notFound("gone")); }, VessaError::Kind::notFound},
        {[] { throw std::runtime_error("plain"); }, VessaError::Kind::generic},
    };
    for (const auto& c : cases) {
        const auto result = pool->write([&](Connection& db) {
            db.run("INSERT INTO item (name) VALUES (?)", "snare");
            c.thrower();
        });
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().is(c.kind)) << result.error().description();
    }
    // A failing statement rolls back the statements before it in the same closure.
    const auto failed = pool->write([](Connection& db) {
        db.run("INSERT INTO item (name) VALUES (?)", "hat");
        db.run("INSERT INTO missing_table VALUES (1)");
    });
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().is(VessaError::Kind::database));
    EXPECT_EQ(itemCount(), 0);
    // The writer is usable afterwards: no transaction was left open.
    EXPECT_TRUE(pool->write([](Connection& db) { db.run("INSERT INTO item (name) VALUES ('ok')"); }));
    EXPECT_EQ(itemCount(), 1);
}

TEST_F(ConnectionPool, ReadersAreReadOnly) {
    const auto result = pool->read([](Connection& db) { db.run("INSERT INTO item (name) VALUES ('x')"); });
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is(VessaError::Kind::database));
    EXPECT_EQ(itemCount(), 0);
}

TEST_F(ConnectionPool, NestedCallOnTheSameThreadFailsInsteadOfDeadlocking) {
    Result<int64_t> inner;
    expectValue(pool->write([&](Connection&) { inner = pool->read([](Connection&) { return int64_t(1); }); }));
    ASSERT_FALSE(inner);
    EXPECT_TRUE(inner.error().is(VessaError::Kind::busy));

    Result<void> innerWrite;
    expectValue(pool->read([&](Connection&) { innerWrite = pool->write([](Connection&) {}); }));
    ASSERT_FALSE(innerWrite);
    EXPECT_TRUE(innerWrite.error().is(VessaError::Kind::busy));

    // Another pool may be used from inside a closure.
    QTemporaryDir other;
    auto second = Pool::open(other.filePath("other.sqlite"));
    ASSERT_TRUE(second);
    expectValue(pool->write([&](Connection&) { expectValue((*second)->write([](Connection&) {})); }));
}

TEST_F(ConnectionPool, ReadSeesOneCommittedStateWhileAWriteIsOpen) {
    expectValue(pool->write([](Connection& db) { db.run("INSERT INTO item (name) VALUES ('before')"); }));
    std::atomic<bool> writing{false}, release{false};
    auto write = pool->asyncWrite([&](Connection& db) {
        db.run("INSERT INTO item (name) VALUES ('during')");
        writing = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(itemCount(), 1); // not blocked, and the uncommitted row is invisible
    release = true;
    write.waitForFinished();
    EXPECT_TRUE(write.result());
    EXPECT_EQ(itemCount(), 2);
}

TEST_F(ConnectionPool, WriteWithoutTransactionAndCheckpoint) {
    expectValue(pool->write([](Connection& db) {
        for (int i = 0; i < 200; ++i) db.run("INSERT INTO item (name) VALUES (?)", QString(500, QChar('x')));
    }));
    const QString wal = databasePath() + "-wal";
    EXPECT_GT(QFileInfo(wal).size(), 0);
    const QString copy = pathOf("copy.sqlite");
    expectValue(pool->writeWithoutTransaction([&](Connection& db) {
        EXPECT_FALSE(db.isInTransaction());
        db.run("VACUUM INTO ?", copy);
    }));
    EXPECT_TRUE(QFileInfo::exists(copy));
    expectValue(pool->checkpoint());
    EXPECT_EQ(QFileInfo(wal).size(), 0);
}

TEST_F(ConnectionPool, NestedUseOfTheSameCachedStatement) {
    expectValue(pool->write([](Connection& db) {
        for (int i = 1; i <= 3; ++i) db.run("INSERT INTO item (id, name) VALUES (?, ?)", i, QString::number(i));
    }));
    // The inner loop runs the same SQL while the outer one is still stepping through it.
    const auto pairs = pool->read([](Connection& db) {
        int count = 0;
        auto outer = db.cached("SELECT id FROM item");
        while (outer->step()) {
            auto inner = db.cached("SELECT id FROM item");
            while (inner->step()) ++count;
        }
        return count;
    });
    EXPECT_EQ(pairs.value(), 9);
}

// Generated texts stay prepared only while recent: the connection never holds more than the bound,
// a repeated text is served again, and a statement still being stepped is never evicted.
TEST_F(ConnectionPool, RecentStatementsStayBounded) {
    expectValue(pool->write([](Connection& db) {
        for (int i = 1; i <= 3; ++i) db.run("INSERT INTO item (id, name) VALUES (?, ?)", i, QString::number(i));
    }));
    const auto result = pool->read([](Connection& db) {
        auto preparedCount = [&] {
            int n = 0;
            for (sqlite3_stmt* s = sqlite3_next_stmt(db.handle(), nullptr); s; s = sqlite3_next_stmt(db.handle(), s)) ++n;
            return n;
        };
        const int before = preparedCount();
        // Forty distinct texts, each a filter "id > i % 3".
        auto textFor = [](int i) { return "SELECT id FROM item WHERE id > " + std::to_string(i % 3) + " -- " + std::to_string(i); };
        auto held = db.recent(textFor(0)); // borrowed across the whole burst
        EXPECT_TRUE(held->step());
        int rows = 0;
        for (int i = 1; i <= 40; ++i) {
            auto statement = db.recent(textFor(i));
            while (statement->step()) ++rows;
        }
        sqlite3_stmt* first = db.recent(textFor(40))->handle();
        EXPECT_EQ(db.recent(textFor(40))->handle(), first); // a repeated text is not prepared again
        EXPECT_LE(preparedCount() - before, int(Connection::kRecentStatements));
        EXPECT_EQ(held->row().int64At(0), 1); // still positioned on its first row
        EXPECT_TRUE(held->step());
        return rows;
    });
    ASSERT_TRUE(result) << result.error().description();
    // Of i = 1..40, 13 have i % 3 == 0 (3 rows each), 14 have 1 (2 rows), 13 have 2 (1 row).
    EXPECT_EQ(*result, 13 * 3 + 14 * 2 + 13 * 1);
}

// Five reads at once, each on its own reader, running a KNN query while a write is open.
TEST_F(ConnectionPool, FiveParallelVectorReadsDuringAnOpenWrite) {
    auto manager = vessa::test::openLibrary(pathOf("library.sqlite"));
    ASSERT_TRUE(manager);
    Pool& pool = manager->dbPool();
    expectValue(pool.write([](Connection& db) {
        for (int i = 1; i <= 10; ++i) db.run("INSERT INTO vec_chunks (rowid, embedding) VALUES (?, ?)", i, constantVector(float(i)));
    }));

    std::atomic<bool> writing{false}, release{false};
    auto write = pool.asyncWrite([&](Connection& db) {
        db.run("INSERT INTO vec_chunks (rowid, embedding) VALUES (?, ?)", 99, constantVector(3.1f));
        writing = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    std::atomic<int> inside{0};
    std::vector<QFuture<Result<std::vector<int64_t>>>> reads;
    for (int r = 0; r < 5; ++r)
        reads.push_back(pool.asyncRead([&inside](Connection& db) {
            // Every read waits until all five are inside: they must run on five readers at once.
            ++inside;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (inside < 5 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::vector<int64_t> ids;
            auto knn = db.cached("SELECT rowid, distance FROM vec_chunks WHERE embedding MATCH ? AND k = ? ORDER BY distance");
            knn->bindAll(constantVector(3.2f), 3);
            while (knn->step()) ids.push_back(knn->row().int64At(0));
            return ids;
        }));
    for (auto& read : reads) {
        read.waitForFinished();
        const auto ids = read.result();
        ASSERT_TRUE(ids) << ids.error().description();
        EXPECT_EQ(*ids, (std::vector<int64_t>{3, 4, 2})); // row 99 is not committed yet
    }
    EXPECT_EQ(inside.load(), 5);
    EXPECT_EQ(pool.openReaderCount(), 5);
    release = true;
    write.waitForFinished();
    EXPECT_TRUE(write.result());
}

// SQLite re-prepares a cached statement after a schema change; reads by name must follow it.
TEST_F(ConnectionPool, RowsByNameFollowASchemaChange) {
    const auto names = pool->write([](Connection& db) {
        db.execute("CREATE TABLE shape (a, b); INSERT INTO shape VALUES (1, 2)");
        std::vector<std::optional<int64_t>> seen;
        {
            auto statement = db.cached("SELECT * FROM shape");
            statement->step();
            seen.push_back(statement->row().int64("b"));
        }
        db.execute("DROP TABLE shape; CREATE TABLE shape (b, c); INSERT INTO shape VALUES (3, 4)");
        auto statement = db.cached("SELECT * FROM shape");
        statement->step();
        seen.push_back(statement->row().int64("b"));
        seen.push_back(statement->row().int64("a"));
        return seen;
    });
    ASSERT_TRUE(names) << names.error().description();
    EXPECT_EQ(*names, (std::vector<std::optional<int64_t>>{2, 3, std::nullopt}));
}

// A reader whose set-up fails fails only the read that opened it; the slot is given back.
TEST_F(ConnectionPool, FailedReaderSetUpFailsThatReadOnly) {
    std::atomic<int> attempts{0};
    vessa::PoolConfiguration configuration;
    configuration.prepareConnection = [&](Connection& db) {
        if (db.isReadOnly() && attempts++ == 0) raise(VessaError::io("no memory map today"));
    };
    auto opened = Pool::open(pathOf("hooked.sqlite"), configuration);
    ASSERT_TRUE(opened) << opened.error().description();
    auto& hooked = **opened;
    expectValue(hooked.write([](Connection& db) { db.execute("CREATE TABLE t (x)"); }));
    const auto first = hooked.read([](Connection& db) { return db.scalarInt("SELECT COUNT(*) FROM t"); });
    ASSERT_FALSE(first);
    EXPECT_TRUE(first.error().is(VessaError::Kind::io));
    EXPECT_EQ(hooked.openReaderCount(), 0);
    EXPECT_EQ(expectValue(hooked.read([](Connection& db) { return db.scalarInt("SELECT COUNT(*) FROM t"); })), 0);
    EXPECT_EQ(hooked.openReaderCount(), 1);
}

namespace {
// About 6 MB in one transaction: past the writer's checkpoint threshold (1000 pages) at commit.
void writePastTheThreshold(Pool& pool) {
    expectValue(pool.write([](Connection& db) {
        for (int i = 0; i < 1500; ++i) db.run("INSERT INTO item (name) VALUES (?)", QString(4000, QChar('x')));
    }));
}
constexpr qint64 pastTheThresholdBytes = 1500 * 4000;
} // namespace

// The database file only grows when a checkpoint copies the log into it, so its size shows who
// checkpointed: under holds (nested ones too) the writer's commits do not, checkpointAside does,
// and once the last hold ends the writer does again.
TEST_F(ConnectionPool, HeldCheckpointsAreLeftToCheckpointAside) {
    const auto fileSize = [&] { return QFileInfo(databasePath()).size(); };
    const qint64 before = fileSize();
    {
        auto outer = pool->holdCheckpoints();
        { auto inner = pool->holdCheckpoints(); }
        writePastTheThreshold(*pool);
        EXPECT_LT(fileSize(), before + pastTheThresholdBytes / 2) << "a commit checkpointed under a hold";
        expectValue(pool->checkpointAside());
        EXPECT_GE(fileSize(), before + pastTheThresholdBytes);
    }
    const qint64 afterHold = fileSize();
    writePastTheThreshold(*pool);
    EXPECT_GE(fileSize(), afterHold + pastTheThresholdBytes) << "the writer's threshold did not come back";
    EXPECT_EQ(itemCount(), 3000);
}

// The checkpoint beside the writer must not wait for it: a write left open on another thread
// neither blocks it nor loses its rows.
TEST_F(ConnectionPool, CheckpointAsideRunsWhileAWriteIsOpen) {
    auto held = pool->holdCheckpoints();
    writePastTheThreshold(*pool);
    const auto gate = std::make_shared<vessa::test::ThreadGate>();
    const auto opened = std::make_shared<vessa::test::ThreadGate>();
    std::thread writer([pool = pool.get(), gate, opened] {
        expectValue(pool->write([&](Connection& db) {
            db.run("INSERT INTO item (name) VALUES (?)", "late");
            opened->open();
            gate->wait();
        }));
    });
    const auto release = qScopeGuard([&] {
        gate->open();
        if (writer.joinable()) writer.join();
    });
    opened->wait();
    const qint64 before = QFileInfo(databasePath()).size();
    expectValue(pool->checkpointAside());
    EXPECT_GE(QFileInfo(databasePath()).size(), before + pastTheThresholdBytes);
    gate->open();
    writer.join();
    EXPECT_EQ(itemCount(), 1501);
}

// Reads begin and commit on the reader's cached statements: each read, the first and the reused
// ones alike, and one after the writer changed the schema, keeps one snapshot across its
// statements while a write commits between them, and the next read sees that write.
TEST_F(ConnectionPool, EveryReadKeepsOneSnapshotAcrossItsStatements) {
    const struct Case {
        const char* name;
        const char* schemaChangeBefore; // run on the writer before the read, or null
    } cases[] = {
        {"first read", nullptr},
        {"reused reader", nullptr},
        {"after a schema change", "ALTER TABLE item ADD COLUMN size INTEGER; CREATE TABLE other (x)"},
        {"reused after it", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.schemaChangeBefore) expectValue(pool->write([&](Connection& db) { db.execute(c.schemaChangeBefore); }));
        const int64_t before = itemCount();
        const auto seen = pool->read([&](Connection& db) {
            const int64_t first = *db.scalarInt("SELECT COUNT(*) FROM item");
            // Another thread commits a row while this read is open.
            std::thread writer([&] { expectValue(pool->write([](Connection& w) { w.run("INSERT INTO item (name) VALUES ('x')"); })); });
            writer.join();
            return std::pair(first, *db.scalarInt("SELECT COUNT(*) FROM item"));
        });
        ASSERT_TRUE(seen) << seen.error().description();
        EXPECT_EQ(seen->first, before);
        EXPECT_EQ(seen->second, before);
        EXPECT_EQ(itemCount(), before + 1);
    }
    EXPECT_EQ(pool->openReaderCount(), 1); // every case ran on the one reader
}

// A closure that ends its read's transaction itself leaves the reader fit for the next read.
TEST_F(ConnectionPool, ReadThatCommitsItselfLeavesTheReaderUsable) {
    expectValue(pool->write([](Connection& db) { db.run("INSERT INTO item (name) VALUES ('a')"); }));
    expectValue(pool->read([](Connection& db) {
        (void)db.scalarInt("SELECT COUNT(*) FROM item");
        db.execute("COMMIT");
    }));
    EXPECT_EQ(itemCount(), 1);
    expectValue(pool->write([](Connection& db) { db.run("INSERT INTO item (name) VALUES ('b')"); }));
    EXPECT_EQ(itemCount(), 2);
}

// The library's pool has a reader for each of the local API's connection threads: that many
// reads at once all run, none waits for another to give its reader back. Queued reads still run
// on the pool's few threads.
TEST_F(ConnectionPool, LibraryPoolReadsOnAtMostFiveReadersUnderTheApisThirtyTwoThreads) {
    auto manager = vessa::test::openLibrary(pathOf("library.sqlite"));
    ASSERT_TRUE(manager);
    Pool& library = manager->dbPool();
    constexpr int kThreads = 32; // the local API's connection threads, each reading assets itself
    constexpr int kReaders = 5;

    std::atomic<int> inside{0}, most{0};
    const auto crowdedRead = [&](Connection& db) {
        const int now = ++inside;
        for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        const auto rows = db.scalarInt("SELECT COUNT(*) FROM audioAsset");
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // still inside while the others arrive
        --inside;
        return rows;
    };

    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            if (!library.read(crowdedRead)) ++failures;
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(most.load(), kReaders);
    EXPECT_EQ(library.openReaderCount(), kReaders);

    most = 0;
    std::vector<QFuture<Result<std::optional<int64_t>>>> queued;
    for (int r = 0; r < 2 * kReaders; ++r) queued.push_back(library.asyncRead(crowdedRead));
    for (auto& read : queued) {
        read.waitForFinished();
        EXPECT_TRUE(read.result());
    }
    EXPECT_EQ(most.load(), kReaders);
}

namespace {
// Threads of their own, each running `body` once. finishWithin waits at most `bound` for them all;
// threads still running then are detached, so that a read left waiting for good fails the test
// instead of hanging it. What a body touches must outlive the test: capture it in shared_ptrs.
class Crowd {
public:
    Crowd(int threads, const std::function<void()>& body) : state_(std::make_shared<State>()) {
        for (int t = 0; t < threads; ++t)
            threads_.emplace_back([state = state_, body] {
                body();
                std::lock_guard lock(state->mutex);
                ++state->finished;
                state->changed.notify_all();
            });
    }
    ~Crowd() {
        if (!threads_.empty()) finishWithin(std::chrono::seconds(60));
    }
    Crowd(const Crowd&) = delete;
    Crowd& operator=(const Crowd&) = delete;

    bool finishWithin(std::chrono::seconds bound) {
        bool all;
        {
            std::unique_lock lock(state_->mutex);
            all = state_->changed.wait_for(lock, bound, [&] { return state_->finished == int(threads_.size()); });
        }
        for (auto& thread : threads_) all ? thread.join() : thread.detach();
        threads_.clear();
        return all;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int finished = 0;
    };
    std::shared_ptr<State> state_;
    std::vector<std::thread> threads_;
};

std::shared_ptr<Pool> openPool(const QString& path, const vessa::PoolConfiguration& configuration) {
    auto opened = Pool::open(path, configuration);
    if (!opened) {
        ADD_FAILURE() << opened.error().description();
        return nullptr;
    }
    std::shared_ptr<Pool> pool = std::move(*opened);
    expectValue(pool->write([](Connection& db) { db.execute("CREATE TABLE t (x); INSERT INTO t VALUES (1)"); }));
    return pool;
}
} // namespace

// Many threads on two readers, each read short, so that returns, wake-ups and newcomers taking a
// reader first all cross: a return that fails to wake a waiting read while a reader is idle
// leaves that read waiting for good once the others are done.
TEST_F(ConnectionPool, EveryWaitingReadIsWokenWhenReadersComeBack) {
    constexpr int kThreads = 24, kReadsEach = 400;
    vessa::PoolConfiguration configuration;
    configuration.maximumReaderCount = 2;
    const auto few = openPool(pathOf("few.sqlite"), configuration);
    ASSERT_TRUE(few);
    auto failures = std::make_shared<std::atomic<int>>(0);
    Crowd crowd(kThreads, [few, failures] {
        for (int r = 0; r < kReadsEach; ++r)
            if (!few->read([](Connection& db) { return db.scalarInt("SELECT COUNT(*) FROM t"); })) ++*failures;
    });
    ASSERT_TRUE(crowd.finishWithin(std::chrono::seconds(60))) << few->waitingReadCount() << " reads still waiting";
    EXPECT_EQ(failures->load(), 0);
    EXPECT_EQ(few->openReaderCount(), 2);
    EXPECT_EQ(few->waitingReadCount(), 0);
}

// The only reader slot fails to open while every other read waits for it: the failure gives the
// slot back and must wake one of them to open it again, and so on after each further failure.
TEST_F(ConnectionPool, ReadsWaitingWhileAReaderFailsToOpenAllFinish) {
    constexpr int kReads = 9;
    for (const int failingOpens : {1, 3}) {
        SCOPED_TRACE(failingOpens);
        auto gate = std::make_shared<vessa::test::ThreadGate>();
        const auto openGate = qScopeGuard([gate] { gate->open(); });
        auto attempts = std::make_shared<std::atomic<int>>(0);
        vessa::PoolConfiguration configuration;
        configuration.maximumReaderCount = 1;
        configuration.prepareConnection = [gate, attempts, failingOpens](Connection& db) {
            if (!db.isReadOnly()) return;
            const int attempt = (*attempts)++;
            if (attempt == 0) gate->wait(); // until all the other reads wait
            if (attempt < failingOpens) raise(VessaError::io("no memory map today"));
        };
        const auto pool = openPool(pathOf(QString("failing%1.sqlite").arg(failingOpens)), configuration);
        ASSERT_TRUE(pool);
        auto failures = std::make_shared<std::atomic<int>>(0), successes = std::make_shared<std::atomic<int>>(0);
        Crowd crowd(kReads, [pool, failures, successes] {
            const auto read = pool->read([](Connection& db) { return db.scalarInt("SELECT COUNT(*) FROM t"); });
            if (read && *read == 1) ++*successes;
            if (!read && read.error().is(VessaError::Kind::io)) ++*failures;
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((gate->arrivals() < 1 || pool->waitingReadCount() < kReads - 1) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(pool->waitingReadCount(), kReads - 1);
        gate->open();
        ASSERT_TRUE(crowd.finishWithin(std::chrono::seconds(30))) << pool->waitingReadCount() << " reads still waiting";
        EXPECT_EQ(failures->load(), failingOpens);
        EXPECT_EQ(successes->load(), kReads - failingOpens);
        EXPECT_EQ(pool->openReaderCount(), 1);
    }
}
