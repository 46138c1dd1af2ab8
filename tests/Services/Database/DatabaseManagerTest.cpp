/*
 * Opens library databases through DatabaseManager and checks both what a good open leaves behind
 * and how a bad one is reported. Success is judged through the pool: the recorded migrations, the
 * journal mode, and the settings of the writer and the readers. Failure takes two forms: open()
 * hands back an error to inspect, while openOrExit() and shared() print a message and end the
 * process with code 1, so these run as death tests. A death test has to call removeFolderAtExit()
 * before the call that exits. The tests work on paths inside the fixture's own folder.
 */
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <thread>

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "Services/Database/Migrator.h"
#include "sqliteVec/SqliteVec.h"
#include "tests/Services/Database/TestDatabase.h"

using vessa::Connection;
using vessa::Result;
using vessa::VessaError;
using vessa::test::expectValue;
using vessa::test::openLibrary;

namespace {

class DatabaseManager : public vessa::test::LibraryTest {
protected:
    // The threadsafe style starts the test binary afresh for the child instead of going on from a
    // bare fork, which would copy a process without its other threads. The flag has to be set
    // before EXPECT_EXIT is reached.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    // A threadsafe death test's child runs the whole test again, with a fixture folder of its
    // own, and ends in exit(), which skips that folder's destructor: remove it at exit instead.
    void removeFolderAtExit() {
        // std::atexit takes a plain function pointer, so the lambda can capture nothing and finds
        // the path in static storage. The string is constructed before the handler is registered,
        // so the handler runs before the string is destroyed.
        static QString folder;
        folder = dir.path();
        std::atexit([] { QDir(folder).removeRecursively(); });
    }

    // Gives an empty array when the file cannot be opened, so a missing file fails a comparison
    // with "junk" just as a changed one does.
    QByteArray contents(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

} // namespace

TEST_F(DatabaseManager, FirstOpenCreatesTheFileAndRunsEveryMigration) {
    const QString path = pathOf("new/folder/db.sqlite");
    QDir().mkpath(pathOf("new/folder"));
    auto manager = openLibrary(path);
    ASSERT_TRUE(manager);
    EXPECT_TRUE(QFile::exists(path));
    const auto state = expectValue(manager->dbPool().read([](Connection& db) {
        return std::make_tuple(vessa::Migrator::appliedIdentifiers(db).size(),
                               db.column("PRAGMA journal_mode").at(0),
                               *db.scalarInt("SELECT COUNT(*) FROM searchIndexMigrationState"));
    }));
    EXPECT_EQ(std::get<0>(state), 8u);
    EXPECT_EQ(std::get<1>(state), QStringLiteral("wal"));
    EXPECT_EQ(std::get<2>(state), 0); // an empty library needs no rebuild
}

TEST_F(DatabaseManager, EveryReaderHasTheVectorModuleAndTheMemoryMap) {
    auto manager = openLibrary(databasePath());
    ASSERT_TRUE(manager);
    auto& pool = manager->dbPool();
    expectValue(pool.write([](Connection& db) {
        // 4096 zero bytes are one embedding: 1024 floats of 4 bytes each, the width the vec_chunks
        // table declares.
        db.run("INSERT INTO vec_chunks (rowid, embedding) VALUES (7, zeroblob(4096))");
    }));
    std::atomic<int> inside{0};
    std::vector<QFuture<Result<std::pair<int64_t, int64_t>>>> reads;
    for (int i = 0; i < 5; ++i)
        reads.push_back(pool.asyncRead([&inside](Connection& db) {
            ++inside; // hold every reader until all five are open
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // Without the wait, one connection could serve several reads in turn and the others
            // would go unchecked. The deadline keeps a pool with fewer than five readers from
            // hanging the test: the reads go on after ten seconds and the reader count below
            // fails.
            while (inside < 5 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const auto nearest = db.scalarInt(
                "SELECT rowid FROM vec_chunks WHERE embedding MATCH zeroblob(4096) AND k = 1");
            // -1 stands for "no row found", so an empty search result fails the comparison with
            // row 7 instead of dereferencing nothing.
            return std::make_pair(*db.scalarInt("PRAGMA mmap_size"), nearest.value_or(-1));
        }));
    for (auto& read : reads) {
        const auto value = read.result();
        ASSERT_TRUE(value) << value.error().description();
        EXPECT_EQ(value->first, vessa::kLibraryMmapBytes);
        EXPECT_EQ(value->second, 7);
    }
    EXPECT_EQ(pool.openReaderCount(), 5);
}

// Vector rows rewrite blocks larger than SQLite's default cache, so the writer needs the large
// one; a reader with it would hold 128 MiB each for nothing.
TEST_F(DatabaseManager, OnlyTheWriterGetsTheLargePageCache) {
    auto manager = openLibrary(databasePath());
    ASSERT_TRUE(manager);
    auto& pool = manager->dbPool();
    // SQLite reports cache_size as pages when positive and as KiB when negative. The raw number is
    // compared, so the constant has to carry the same sign.
    const auto writer = pool.write([](Connection& db) { return *db.scalarInt("PRAGMA cache_size"); });
    ASSERT_TRUE(writer);
    EXPECT_EQ(*writer, vessa::kWriterCacheKiB);
    const auto reader = pool.read([](Connection& db) { return *db.scalarInt("PRAGMA cache_size"); });
    ASSERT_TRUE(reader);
    EXPECT_NE(*reader, vessa::kWriterCacheKiB);
}

TEST_F(DatabaseManager, WithoutTheVectorModuleAFreshDatabaseFailsToMigrate) {
    vessa::setSqliteVecLibraryPath(pathOf("missing/vec0.so").toStdString());
    auto failed = vessa::DatabaseManager::open(databasePath());
    // Reset before the first assertion: a failed ASSERT returns from the test at once and would
    // leave the missing path set for later opens in this process.
    vessa::setSqliteVecLibraryPath({});
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().description().find("vec0"), std::string::npos) << failed.error().description();
}

TEST_F(DatabaseManager, OpenReportsUnusableFiles) {
    struct Case {
        const char* name;
        // Runs inside the loop, after SCOPED_TRACE, so a failure while preparing the file is
        // reported with the case's name. The lambdas return a value, which rules out ASSERT in
        // them.
        std::function<QString()> make;
    };
    const Case cases[] = {
        {"garbage", [&] {
             // The file is closed when the lambda returns, so its four bytes are on disk before
             // open() looks at them.
             QFile file(pathOf("junk.sqlite"));
             EXPECT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("junk");
             return file.fileName();
         }},
        {"directory", [&] {
             QDir().mkpath(pathOf("dir.sqlite"));
             return pathOf("dir.sqlite");
         }},
        {"folder is a file", [&] {
             // A regular file stands where the parent folder should be, so no database can be
             // created below it.
             QFile file(pathOf("plain"));
             EXPECT_TRUE(file.open(QIODevice::WriteOnly));
             return pathOf("plain/db.sqlite");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = c.make();
        auto failed = vessa::DatabaseManager::open(path);
        ASSERT_FALSE(failed);
        EXPECT_TRUE(failed.error().is(VessaError::Kind::database));
    }
    EXPECT_EQ(contents(pathOf("junk.sqlite")), QByteArray("junk"));
}

TEST_F(DatabaseManager, GarbageFileEndsTheProcessAndStaysUnchanged) {
    const QString path = databasePath();
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("junk");
    }
    // The comma expression registers the cleanup first, then opens. The extra parentheses keep the
    // macro from taking the comma as an argument separator.
    EXPECT_EXIT((removeFolderAtExit(), vessa::DatabaseManager::openOrExit(path)), ::testing::ExitedWithCode(1),
                "❌ Initialize Database Error: .*file is not a database");
    EXPECT_EQ(contents(path), QByteArray("junk"));
}

TEST_F(DatabaseManager, UnopenableSupportFileEndsTheProcess) {
    // shared() itself, pointed at a support folder whose "db.sqlite" is a directory.
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    QDir().mkpath(pathOf("Vessa/db.sqlite"));
    EXPECT_EXIT((removeFolderAtExit(), vessa::DatabaseManager::shared()), ::testing::ExitedWithCode(1),
                "❌ Initialize Database Error: ");
    // The environment belongs to the whole process, so the variable is removed again for the tests
    // that follow.
    qunsetenv("XDG_DATA_HOME");
}
