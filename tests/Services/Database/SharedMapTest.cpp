// The one memory map per database file that every connection of the process reads through:
// counted once in resident memory, coherent with every commit, checkpoint, growth and shrink of
// the file, and dropped with the file's last connection.
#include "Services/Database/Connection.h"
#include "Services/Database/SharedMap.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

namespace vessa {
namespace {

struct Mapping {
    int count = 0;    // mappings of the file in this process
    long rssKiB = 0;  // their resident pages together
};

Mapping mappingsOf(const QString& path) {
    QFile smaps("/proc/self/smaps");
    EXPECT_TRUE(smaps.open(QIODevice::ReadOnly));
    const QByteArray wanted = " " + path.toUtf8();
    Mapping out;
    bool inside = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const QByteArray first = line.left(line.indexOf(' '));
        if (first.contains('-') && !first.endsWith(':')) {
            inside = line.endsWith(wanted);
            if (inside) ++out.count;
        } else if (inside && line.startsWith("Rss:")) {
            out.rssKiB += line.mid(4).trimmed().split(' ').value(0).toLong();
        }
    }
    return out;
}

std::unique_ptr<Connection> openMapped(const QString& path, bool readOnly) {
    auto opened = Connection::open(path, readOnly);
    EXPECT_TRUE(opened.has_value());
    if (!opened) return nullptr;
    (*opened)->execute("PRAGMA mmap_size = " + std::to_string(sharedmap::kMapBytes));
    return std::move(*opened);
}

std::unique_ptr<Connection> openWriter(const QString& path) {
    auto writer = openMapped(path, false);
    writer->execute("PRAGMA journal_mode = WAL");
    return writer;
}

// 1 ... ?, as a table.
const std::string kSeries = "(WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < ?) SELECT i FROM s)";

// `rows` rows of about 1 KB; the whole table lives in the file, not the log.
void fill(Connection& writer, int rows, int value) {
    writer.execute("CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, v INTEGER, b BLOB)");
    writer.execute("CREATE TABLE IF NOT EXISTS meta (v INTEGER, n INTEGER)");
    writer.execute("BEGIN");
    writer.execute("DELETE FROM t");
    writer.execute("DELETE FROM meta");
    writer.run("INSERT INTO t (v, b) SELECT ?, zeroblob(1000) FROM " + kSeries, value, rows);
    writer.run("INSERT INTO meta VALUES (?, ?)", value, rows);
    writer.execute("COMMIT");
    writer.execute("PRAGMA wal_checkpoint(TRUNCATE)");
}

class SharedMap : public ::testing::Test {
protected:
    QString path() const { return dir.filePath("db.sqlite"); }
    QTemporaryDir dir;
};

TEST_F(SharedMap, EveryConnectionOfAFileReadsItThroughOneMap) {
    auto writer = openWriter(path());
    fill(*writer, 16'000, 1);
    std::vector<std::unique_ptr<Connection>> readers;
    for (int i = 0; i < 4; ++i) readers.push_back(openMapped(path(), true));
    for (auto& reader : readers)
        EXPECT_EQ(reader->scalarInt("SELECT sum(length(b)) + sum(v) FROM t"), 16'000 * 1001);
    const Mapping mapped = mappingsOf(path());
    const long fileKiB = long(QFile(path()).size() / 1024);
    // One map, read through (the table's pages are in it), each page counted once; SQLite's own
    // layer made a map per reader, each holding the whole table.
    EXPECT_EQ(mapped.count, 1);
    EXPECT_GT(mapped.rssKiB, fileKiB / 2);
    EXPECT_LE(mapped.rssKiB, fileKiB + 64);
    EXPECT_EQ(sharedmap::mapCount(), 1);
}

// Another connection's commit is where SQLite's own layer would drop each reader's map; the
// shared map drops its entries there, so what stays mapped is what is read from then on.
TEST_F(SharedMap, ACommitElsewhereDropsWhatTheMapHeld) {
    auto writer = openWriter(path());
    fill(*writer, 16'000, 1);
    auto reader = openMapped(path(), true);
    EXPECT_EQ(reader->scalarInt("SELECT sum(v) FROM t"), 16'000);
    const long fileKiB = long(QFile(path()).size() / 1024);
    EXPECT_GT(mappingsOf(path()).rssKiB, fileKiB / 2);
    writer->execute("UPDATE meta SET v = 7");
    EXPECT_EQ(reader->scalarInt("SELECT v FROM meta"), 7);
    EXPECT_LT(mappingsOf(path()).rssKiB, fileKiB / 8);
    EXPECT_EQ(reader->scalarInt("SELECT sum(v) FROM t"), 16'000);
}

// Readers check, in each of their snapshots, that every row holds the value the writer's last
// commit gave them all, while the writer rewrites, grows, shrinks (VACUUM) and checkpoints the
// file beneath the shared map.
TEST_F(SharedMap, ReadersSeeOneCommittedStateWhileTheFileIsRewrittenGrownAndShrunk) {
    auto writer = openWriter(path());
    fill(*writer, 2'000, 0);
    std::atomic<bool> stop = false;
    std::atomic<int> checks = 0, wrong = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&] {
            auto reader = openMapped(path(), true);
            while (!stop) {
                reader->execute("BEGIN");
                const auto v = reader->scalarInt("SELECT v FROM meta");
                const auto n = reader->scalarInt("SELECT n FROM meta");
                const auto same = reader->scalarInt("SELECT count(*) FROM t WHERE v = ? AND length(b) = 1000", v.value_or(-1));
                const auto all = reader->scalarInt("SELECT count(*) FROM t");
                reader->execute("COMMIT");
                if (!v || same != n || all != n) ++wrong;
                ++checks;
            }
        });
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    for (int round = 1; std::chrono::steady_clock::now() < until; ++round) {
        writer->execute("BEGIN");
        switch (round % 4) {
        case 0: // rewrite every page in place
            writer->run("UPDATE t SET v = ?", round);
            break;
        case 1: // grow the file past what the readers last saw
            writer->run("INSERT INTO t (v, b) SELECT ?, zeroblob(1000) FROM " + kSeries, round, 3000);
            writer->run("UPDATE t SET v = ?", round);
            break;
        case 2: // keep a few rows: VACUUM below shrinks the file
            writer->execute("DELETE FROM t WHERE id % 4 != 0");
            writer->run("UPDATE t SET v = ?", round);
            break;
        default:
            writer->run("UPDATE t SET v = ? WHERE id % 2 = 0", round);
            writer->run("UPDATE t SET v = ?", round);
            break;
        }
        writer->run("UPDATE meta SET v = ?, n = (SELECT count(*) FROM t)", round);
        writer->execute("COMMIT");
        if (round % 4 == 2) writer->execute("VACUUM");
        writer->execute("PRAGMA wal_checkpoint(PASSIVE)");
    }
    stop = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(checks, 30);
    EXPECT_EQ(mappingsOf(path()).count, 1);
}

TEST_F(SharedMap, AMapLastsAsLongAsItsFilesLastConnection) {
    const QString other = dir.filePath("other.sqlite");
    auto a1 = openWriter(path());
    fill(*a1, 300, 1);
    auto a2 = openMapped(path(), true);
    auto b = openWriter(other);
    fill(*b, 300, 2);
    EXPECT_EQ(a2->scalarInt("SELECT sum(v) FROM t"), 300);
    EXPECT_EQ(b->scalarInt("SELECT sum(v) FROM t"), 600);
    EXPECT_EQ(sharedmap::mapCount(), 2);
    a1.reset();
    EXPECT_EQ(mappingsOf(path()).count, 1) << "one connection still has the file";
    a2.reset();
    EXPECT_EQ(mappingsOf(path()).count, 0);
    EXPECT_EQ(sharedmap::mapCount(), 1);
    b.reset();
    EXPECT_EQ(sharedmap::mapCount(), 0);
}

// A file moved over the path while connections have the old one open (rollback journals here:
// a log beside the path would belong to the old file): each connection reads its own file,
// also one that had not read a page before the move.
TEST_F(SharedMap, AMapFollowsTheFileNotThePath) {
    const QString replacement = dir.filePath("replacement.sqlite");
    const auto make = [](const QString& at, int value) {
        auto made = openMapped(at, false);
        fill(*made, 300, value);
    };
    make(path(), 2);
    auto before = openMapped(path(), true);
    auto unread = openMapped(path(), true);
    EXPECT_EQ(before->scalarInt("SELECT sum(v) FROM t"), 600);
    make(replacement, 3);
    ASSERT_EQ(std::rename(replacement.toUtf8().constData(), path().toUtf8().constData()), 0);
    auto after = openMapped(path(), true);
    EXPECT_EQ(after->scalarInt("SELECT sum(v) FROM t"), 900);
    EXPECT_EQ(before->scalarInt("SELECT sum(v) FROM t"), 600);
    EXPECT_EQ(unread->scalarInt("SELECT sum(v) FROM t"), 600);
    EXPECT_EQ(sharedmap::mapCount(), 2);
}

// The map limit a connection reports is what SQLite's own layer reports for the same setting.
TEST_F(SharedMap, TheMapLimitReadsAsSQLitesOwnLayerWouldAnswer) {
    auto writer = openWriter(path());
    fill(*writer, 10, 1);
    sqlite3* plain = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path().toUtf8().constData(), &plain, SQLITE_OPEN_READONLY, "unix"), SQLITE_OK);
    auto ours = openMapped(path(), true);
    for (const char* setting : {"0", "4096", "1073741824", "2147418112", "1099511627776", "-1", "12345"}) {
        const std::string pragma = std::string("PRAGMA mmap_size = ") + setting;
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(plain, pragma.c_str(), -1, &statement, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
        const int64_t expected = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        EXPECT_EQ(ours->scalarInt(pragma), expected) << setting;
        EXPECT_EQ(ours->scalarInt("SELECT sum(v) FROM t"), 10) << setting;
    }
    sqlite3_close_v2(plain);
}

} // namespace
} // namespace vessa
