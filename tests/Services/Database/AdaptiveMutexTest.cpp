// SQLite's mutexes, ours once the first connection is open: each kind behaves as SQLite expects
// of it (a fast one excludes, a recursive one lets its holder in again, a static one is the same
// object every time), and they keep a crowd of threads apart.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <sqlite3.h>

#include "Services/Database/AdaptiveMutex.h"
#include "Services/Database/Connection.h"

namespace {

using vessa::Connection;

int tryFromAnotherThread(sqlite3_mutex* mutex) {
    int rc = -1;
    std::thread([&] {
        rc = sqlite3_mutex_try(mutex);
        if (rc == SQLITE_OK) sqlite3_mutex_leave(mutex);
    }).join();
    return rc;
}

class AdaptiveMutexTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Connection::open(":memory:", false).has_value()); }
};

TEST_F(AdaptiveMutexTest, SqliteRunsOnThemOnceAConnectionIsOpen) { EXPECT_TRUE(vessa::sqliteMutexesAreAdaptive()); }

TEST_F(AdaptiveMutexTest, EachKindBehavesAsSqliteExpects) {
    sqlite3_mutex* fast = sqlite3_mutex_alloc(SQLITE_MUTEX_FAST);
    ASSERT_NE(fast, nullptr);
    sqlite3_mutex_enter(fast);
    EXPECT_EQ(tryFromAnotherThread(fast), SQLITE_BUSY);
    sqlite3_mutex_leave(fast);
    EXPECT_EQ(tryFromAnotherThread(fast), SQLITE_OK);
    sqlite3_mutex_free(fast);

    sqlite3_mutex* recursive = sqlite3_mutex_alloc(SQLITE_MUTEX_RECURSIVE);
    ASSERT_NE(recursive, nullptr);
    sqlite3_mutex_enter(recursive);
    EXPECT_EQ(sqlite3_mutex_try(recursive), SQLITE_OK); // its holder again
    EXPECT_EQ(tryFromAnotherThread(recursive), SQLITE_BUSY);
    sqlite3_mutex_leave(recursive);
    EXPECT_EQ(tryFromAnotherThread(recursive), SQLITE_BUSY); // held once more
    sqlite3_mutex_leave(recursive);
    EXPECT_EQ(tryFromAnotherThread(recursive), SQLITE_OK);
    sqlite3_mutex_free(recursive);

    for (int id : {SQLITE_MUTEX_STATIC_MAIN, SQLITE_MUTEX_STATIC_MEM, SQLITE_MUTEX_STATIC_VFS1, SQLITE_MUTEX_STATIC_VFS3}) {
        sqlite3_mutex* first = sqlite3_mutex_alloc(id);
        ASSERT_NE(first, nullptr) << id;
        EXPECT_EQ(sqlite3_mutex_alloc(id), first) << id;
        sqlite3_mutex_enter(first);
        EXPECT_EQ(tryFromAnotherThread(first), SQLITE_BUSY) << id;
        sqlite3_mutex_leave(first);
        sqlite3_mutex_free(first); // a static one stays
        EXPECT_EQ(tryFromAnotherThread(first), SQLITE_OK) << id;
    }
}

TEST_F(AdaptiveMutexTest, KeepACrowdOfThreadsApart) {
    for (int type : {SQLITE_MUTEX_FAST, SQLITE_MUTEX_RECURSIVE}) {
        sqlite3_mutex* mutex = sqlite3_mutex_alloc(type);
        ASSERT_NE(mutex, nullptr);
        long counter = 0;
        std::vector<std::thread> crowd;
        for (int t = 0; t < 16; ++t)
            crowd.emplace_back([&] {
                for (int i = 0; i < 20000; ++i) {
                    sqlite3_mutex_enter(mutex);
                    const long seen = counter;
                    counter = seen + 1;
                    sqlite3_mutex_leave(mutex);
                }
            });
        for (auto& thread : crowd) thread.join();
        EXPECT_EQ(counter, 16 * 20000) << "type " << type;
        sqlite3_mutex_free(mutex);
    }
}

} // namespace
