// The library hub's heavy paths against their floors, on a generated library in build/bench-data:
// root A (100,000 assets in 1,000 folders, 250,000 vectors, full-text rows, tags) and root B
// (1,000 assets, 2,500 vectors). Each case runs on a fresh, untimed copy of that library.
//   - removeFolder(A), queue to end, vs the same deletes through the raw sqlite3 C API
//     (target <= 1.15x); the copy the hub removed A from is kept as hub.sqlite.
//   - 1,000 per-asset deletions at 250k vectors: point deletes vs "rowid IN (...)".
//   - resolveAssetURLs over 10,000 ids in 100 folders vs the recursive path query alone
//     (target <= 1.3x).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QTest>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "Extensions/Bookmark.h"
#include "Services/Database/DatabaseManager.h"
#include "Services/Library/LibraryManager.h"
#include "sqliteVec/SqliteVec.h"

namespace fs = std::filesystem;
using namespace vessa;

namespace {

// Root A comes to 1,000 x 100 = 100,000 assets. These sizes are read only while the base library
// is built, so a changed value has no effect until hub-base.sqlite is deleted.
constexpr int folderCountA = 1000;
constexpr int assetsPerFolderA = 100;
constexpr int vectorsA = 250000;
constexpr int assetsB = 1000;
constexpr int vectorsB = 2500;

// Filled by the cases and read by main for the ratios. The keys are plain strings, so a key
// written in a case and the one used in main must match exactly.
std::map<std::string, double> seconds;

QString dataDir() { return QCoreApplication::applicationDirPath() + "/../bench-data"; }
QString basePath() { return dataDir() + "/hub-base.sqlite"; }

// Takes the result of open, prepare, exec and step alike, which is why SQLITE_DONE and SQLITE_ROW
// pass besides SQLITE_OK. Any other code prints the message and ends the process, so callers need
// no error path.
void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// A raw connection set up as the pool sets up its own.
sqlite3* openRaw(const QString& path) {
    sqlite3* db = nullptr;
    check(sqlite3_open(QFile::encodeName(path).constData(), &db), db, "open");
    // Modules are registered per connection, so this has to come before any statement that touches
    // vec_chunks.
    check(register_sqlite_vec(db), db, "vec0");
    // foreign_keys is a per-connection setting that SQLite leaves off by default. Without it no
    // foreign key action would run for the raw deletes, and the comparison with the hub would be
    // uneven. The mmap size is 1 GiB.
    check(sqlite3_exec(db, "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA mmap_size = 1073741824;", nullptr, nullptr, nullptr), db, "pragmas");
    return db;
}

void exec(sqlite3* db, const char* sql) { check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql); }

// Owns its statement and finalizes it at the end of the scope, but borrows the connection, which
// must outlive it.
struct Prepared {
    Prepared(sqlite3* db, const std::string& sql) : db(db) { check(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), db, sql.c_str()); }
    ~Prepared() { sqlite3_finalize(stmt); }
    // For statements that are run for their effect: it steps once and reads no row. Clearing the
    // bindings sets the parameters back to NULL, so each run has to bind again every value it
    // needs.
    void runAndReset() {
        check(sqlite3_step(stmt), db, "step");
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
    sqlite3* db;
    sqlite3_stmt* stmt = nullptr;
};

// Root A and root B, generated once (kept as hub-base.sqlite) through the real migrator.
void generateBase() {
    if (QFile::exists(basePath())) return;
    QDir().mkpath(dataDir());
    // These directories stay empty, since the assets exist as database rows only. They are made
    // before makeBookmark is given their paths.
    QDir().mkpath(dataDir() + "/A");
    QDir().mkpath(dataDir() + "/B");
    // Built under another name and renamed at the end, so an interrupted build is not taken for a
    // finished base by the check above.
    const QString building = basePath() + ".building";
    QFile::remove(building);
    {
        // Opening creates the schema. The inner scope closes the manager again before the raw
        // connection starts its long write.
        auto manager = DatabaseManager::open(building);
        if (!manager) {
            std::fprintf(stderr, "%s\n", manager.error().description().c_str());
            std::exit(1);
        }
    }
    sqlite3* db = openRaw(building);
    // One transaction for the whole load. Root A alone takes 100,000 x 5 rows for assets, links,
    // full text and tags plus 250,000 x 2 for chunks and vectors, a million inserts that would
    // otherwise each commit on their own.
    exec(db, "BEGIN");
    Prepared folder(db, "INSERT INTO folder (parentId, name, type, bookmarkData) VALUES (?, ?, 0, ?)");
    Prepared asset(db, "INSERT INTO audioAsset (fileName, fileHash, format, duration, sampleRate, channels, bitrate, "
                       "fileSize, dateAdded, isVectorized, title) VALUES (?, 'h', 'WAV', 1, 48000, 2, 1, 1, "
                       "'2025-01-01 00:00:00.000', 1, 'Title words')");
    Prepared link(db, "INSERT INTO folderAsset (folderId, audioAssetId) VALUES (?, ?)");
    Prepared chunk(db, "INSERT INTO audioChunk (audioAssetId, segments) VALUES (?, '[[0,10]]')");
    // The rowid of a vector is the id of its audioChunk row. This is the one link from a vector to
    // its asset, so the deleting cases must read chunk ids while those rows still exist.
    Prepared vector(db, "INSERT INTO vec_chunks (rowid, embedding) VALUES (?, ?)");
    Prepared fts(db, "INSERT INTO fts_audioAsset (rowid, fileName, title, tags) VALUES (?, ?, 'title words', 'tag')");
    Prepared names(db, "INSERT INTO fts_fileNameSearch (rowid, tokens) VALUES (?, ?)");
    Prepared tagLink(db, "INSERT INTO audioAssetTag (audioAssetId, audioTagId) VALUES (?, ?)");
    exec(db, "INSERT INTO audioTag (title, color) VALUES ('Impact', '#FF0000'), ('Wood', '#00FF00')");
    // One unit vector shared by all the rows: 1,024 floats of 4 bytes are the 4,096 bytes bound
    // below, so the two numbers must change together.
    std::vector<float> embedding(1024, 0.0f);
    embedding[0] = 1.0f;

    // A root is a folder with a NULL parentId, and here only roots carry a bookmark. The name
    // matters too: the cases find their root by it.
    const auto makeRoot = [&](const QString& name) {
        const QByteArray bookmark = makeBookmark(dataDir() + "/" + name).value();
        const QByteArray utf8 = name.toUtf8();
        sqlite3_bind_null(folder.stmt, 1);
        sqlite3_bind_text(folder.stmt, 2, utf8.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_blob(folder.stmt, 3, bookmark.constData(), int(bookmark.size()), SQLITE_TRANSIENT);
        folder.runAndReset();
        return sqlite3_last_insert_rowid(db);
    };
    // The two counters are passed by reference, so the spread of vectors runs on across calls.
    // assetsLeft must start at the number of assets in all the calls together, because it is the
    // divisor below and reaches 0 after the last one.
    const auto addAssets = [&](int64_t folderId, int count, int& vectorsLeft, int& assetsLeft) {
        for (int i = 0; i < count; ++i) {
            // The first number is the rowid left by the previous insert on this connection, not
            // the id of this asset, which does not exist yet.
            const std::string name = "asset " + std::to_string(sqlite3_last_insert_rowid(db)) + "_" + std::to_string(i) + ".wav";
            sqlite3_bind_text(asset.stmt, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            asset.runAndReset();
            // Read at once, because the inserts that follow change the last rowid.
            const int64_t id = sqlite3_last_insert_rowid(db);
            sqlite3_bind_int64(link.stmt, 1, folderId);
            sqlite3_bind_int64(link.stmt, 2, id);
            link.runAndReset();
            sqlite3_bind_int64(fts.stmt, 1, id);
            sqlite3_bind_text(fts.stmt, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            fts.runAndReset();
            sqlite3_bind_int64(names.stmt, 1, id);
            sqlite3_bind_text(names.stmt, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            names.runAndReset();
            sqlite3_bind_int64(tagLink.stmt, 1, id);
            // Even ids get tag 1 and odd ids tag 2, so asset 10 gets 1 and asset 11 gets 2. This
            // relies on the two audioTag rows having those ids.
            sqlite3_bind_int64(tagLink.stmt, 2, 1 + id % 2);
            tagLink.runAndReset();
            // Spread the vectors evenly: 2 or 3 per asset.
            const int chunks = (vectorsLeft + assetsLeft - 1) / assetsLeft;
            // The count is vectorsLeft / assetsLeft rounded up. For root A 250,000 over 100,000
            // gives 3, and it stays 3 for the first 50,000 assets. Then 100,000 vectors are left
            // for 50,000 assets and the rest get 2 each, which uses up the total exactly. Root B
            // splits the same way, 500 and 500.
            for (int c = 0; c < chunks; ++c) {
                sqlite3_bind_int64(chunk.stmt, 1, id);
                chunk.runAndReset();
                // The chunk insert was the last one, so this is the chunk's id. It has to be read
                // before the vector insert runs.
                sqlite3_bind_int64(vector.stmt, 1, sqlite3_last_insert_rowid(db));
                sqlite3_bind_blob(vector.stmt, 2, embedding.data(), 4096, SQLITE_STATIC);
                vector.runAndReset();
            }
            vectorsLeft -= chunks;
            --assetsLeft;
        }
    };
    const int64_t rootA = makeRoot("A");
    int vectorsLeft = vectorsA, assetsLeft = folderCountA * assetsPerFolderA;
    // Three levels, such as A/Group 3/Folder 42: ten groups of 100 folders, with assets in the
    // lowest level only. The folder count must divide by ten, or the counters would not come out
    // at zero.
    for (int g = 0; g < 10; ++g) {
        const std::string groupName = "Group " + std::to_string(g);
        sqlite3_bind_int64(folder.stmt, 1, rootA);
        sqlite3_bind_text(folder.stmt, 2, groupName.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_null(folder.stmt, 3);
        folder.runAndReset();
        const int64_t group = sqlite3_last_insert_rowid(db);
        for (int f = 0; f < folderCountA / 10; ++f) {
            const std::string folderName = "Folder " + std::to_string(f);
            sqlite3_bind_int64(folder.stmt, 1, group);
            sqlite3_bind_text(folder.stmt, 2, folderName.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_null(folder.stmt, 3);
            folder.runAndReset();
            addAssets(sqlite3_last_insert_rowid(db), assetsPerFolderA, vectorsLeft, assetsLeft);
        }
    }
    const int64_t rootB = makeRoot("B");
    vectorsLeft = vectorsB;
    assetsLeft = assetsB;
    addAssets(rootB, assetsB, vectorsLeft, assetsLeft);
    exec(db, "COMMIT");
    // Moves everything from the write-ahead log into the main file, which is the only file
    // freshCopy copies.
    exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
    sqlite3_close(db);
    QFile::rename(building, basePath());
}

QString freshCopy(const QString& name) {
    const QString path = dataDir() + "/" + name;
    // The side files go as well, since a log left by an earlier run does not belong to the new
    // copy. The main file must go because copy_file fails on an existing target.
    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(path + suffix);
    fs::copy_file(basePath().toStdString(), path.toStdString());
    return path;
}
void dropCopy(const QString& path) {
    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(path + suffix);
}

int64_t rootId(sqlite3* db, const char* name) {
    // The name is pasted into the SQL text, so it has to be a plain literal without quotes, as the
    // callers pass.
    Prepared find(db, std::string("SELECT id FROM folder WHERE parentId IS NULL AND name = '") + name + "'");
    sqlite3_step(find.stmt);
    return sqlite3_column_int64(find.stmt, 0);
}
int64_t rootIdOf(const QString& path, const char* name) {
    sqlite3* db = openRaw(path);
    // The statement is finalized when rootId returns, so none is open when the connection closes.
    const int64_t id = rootId(db, name);
    sqlite3_close(db);
    return id;
}

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_RemoveFolderHub(benchmark::State& state) {
    for (auto _ : state) {
        const QString path = freshCopy("hub.sqlite");
        const int64_t root = rootIdOf(path, "A");
        double elapsed = 0;
        {
            auto manager = std::move(*DatabaseManager::open(path));
            // Declared after the manager and so destroyed before it, as the hub reaches the pool
            // through a reference to it.
            LibraryManager hub([&]() -> ConnectionPool& { return manager->dbPool(); }, {});
            const auto start = std::chrono::steady_clock::now();
            const QFuture<void> job = hub.removeFolder(root);
            // Sleeps between events: a polling loop would take a core from the work it measures.
            QEventLoop loop;
            QFutureWatcher<void> watcher;
            QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
            // Set after the connection is made, so the finished signal cannot be missed. If the
            // job ends between the check below and exec, the event is still queued and ends the
            // loop.
            watcher.setFuture(job);
            if (!job.isFinished()) loop.exec();
            // Taken before the hub and the manager are destroyed, so closing the library is not
            // counted.
            elapsed = since(start);
        }
        state.SetIterationTime(elapsed);
        seconds["remove hub"] = elapsed;
    }
}

void BM_RemoveFolderRawSqlite(benchmark::State& state) {
    for (auto _ : state) {
        const QString path = freshCopy("raw.sqlite");
        sqlite3* db = openRaw(path);
        const int64_t root = rootId(db, "A");
        const auto start = std::chrono::steady_clock::now();
        std::vector<int64_t> assets, chunks;
        {
            Prepared tree(db, "WITH RECURSIVE FolderTree(id) AS (SELECT ? UNION SELECT f.id FROM folder f JOIN FolderTree t ON f.parentId = t.id)"
                              " SELECT DISTINCT fa.audioAssetId FROM folderAsset fa JOIN FolderTree t ON fa.folderId = t.id ORDER BY 1");
            // All ids are gathered before anything is deleted. UNION in the recursive part drops
            // folders already visited, and DISTINCT lists an asset once even if several folders
            // link to it.
            sqlite3_bind_int64(tree.stmt, 1, root);
            while (sqlite3_step(tree.stmt) == SQLITE_ROW) assets.push_back(sqlite3_column_int64(tree.stmt, 0));
        }
        // A JSON array such as [1,2,3] passes the whole list as one bound parameter, which
        // json_each turns back into rows. With 100,000 assets, one placeholder per id would exceed
        // SQLite's default limit.
        std::string array = "[";
        for (size_t i = 0; i < assets.size(); ++i) array += (i ? "," : "") + std::to_string(assets[i]);
        array += "]";
        {
            Prepared ids(db, "SELECT id FROM audioChunk WHERE audioAssetId IN (SELECT value FROM json_each(?)) ORDER BY id");
            sqlite3_bind_text(ids.stmt, 1, array.c_str(), -1, SQLITE_STATIC);
            while (sqlite3_step(ids.stmt) == SQLITE_ROW) chunks.push_back(sqlite3_column_int64(ids.stmt, 0));
        }
        {
            Prepared del(db, "DELETE FROM vec_chunks WHERE rowid = ?");
            // 250,000 chunks make 250 transactions of 1,000 deletes. The statement is prepared
            // once and reused across them.
            for (size_t begin = 0; begin < chunks.size(); begin += 1000) {
                exec(db, "BEGIN IMMEDIATE");
                for (size_t i = begin; i < std::min(begin + 1000, chunks.size()); ++i) {
                    sqlite3_bind_int64(del.stmt, 1, chunks[i]);
                    del.runAndReset();
                }
                exec(db, "COMMIT");
            }
        }
        exec(db, "BEGIN IMMEDIATE");
        // Foreign key actions do not reach virtual tables, so the full-text rows are deleted by
        // name here, like the vectors above. Nothing here names audioChunk, folderAsset or
        // audioAssetTag: their rows depend on what the schema ties to the audioAsset delete.
        for (const char* sql : {"DELETE FROM fts_audioAsset WHERE rowid IN (SELECT value FROM json_each(?))",
                                "DELETE FROM fts_fileNameSearch WHERE rowid IN (SELECT value FROM json_each(?))",
                                "DELETE FROM audioAsset WHERE id IN (SELECT value FROM json_each(?))"}) {
            Prepared del(db, sql);
            sqlite3_bind_text(del.stmt, 1, array.c_str(), -1, SQLITE_STATIC);
            del.runAndReset();
        }
        exec(db, "COMMIT");
        exec(db, "BEGIN IMMEDIATE");
        {
            // Deletes the root row alone. The groups and folders below it are likewise left to the
            // schema.
            Prepared del(db, "DELETE FROM folder WHERE id = ?");
            sqlite3_bind_int64(del.stmt, 1, root);
            del.runAndReset();
        }
        exec(db, "COMMIT");
        // Stops the clock before the connection closes and the copy is removed.
        const double elapsed = since(start);
        sqlite3_close(db);
        dropCopy(path);
        state.SetIterationTime(elapsed);
        seconds["remove raw"] = elapsed;
    }
}

// 1,000 assets of root B deleted one by one in one transaction, vectors by point or by list.
void perAssetDeletions(benchmark::State& state, bool point) {
    for (auto _ : state) {
        const QString path = freshCopy(point ? "point.sqlite" : "in.sqlite");
        double elapsed = 0;
        {
            auto manager = std::move(*DatabaseManager::open(path));
            // Reads root B's 1,000 ids before the clock starts. Root A stays in place, so the
            // deletes run against a table of 252,500 vectors.
            const auto ids = *manager->dbPool().read([](Connection& db) {
                std::vector<int64_t> v;
                // Matching by name alone is enough because the other folders are called A, Group n
                // or Folder n.
                auto s = db.cached("SELECT audioAssetId FROM folderAsset fa JOIN folder f ON f.id = fa.folderId WHERE f.name = 'B'");
                while (s->step()) v.push_back(s->row().int64At(0));
                return v;
            });
            const auto start = std::chrono::steady_clock::now();
            auto done = manager->dbPool().write([&](Connection& db) {
                for (int64_t id : ids) {
                    // The point variant leaves the whole deletion to the library's own method. The
                    // other variant spells out the steps below and differs in how the vectors are
                    // named.
                    if (point) {
                        LibraryManager::deleteFileWithVectors(id, db);
                        continue;
                    }
                    std::string list;
                    for (const QString& chunk : db.column("SELECT id FROM audioChunk WHERE audioAssetId = ?", id))
                        list += (list.empty() ? "" : ",") + chunk.toStdString();
                    // The ids, such as 12,13,14, become part of the SQL text, so the text differs
                    // for each asset, while the three deletes after it keep a fixed text and bind
                    // the id. It must run before the audioAsset row goes, for the list comes from
                    // that asset's chunks.
                    if (!list.empty()) db.execute("DELETE FROM vec_chunks WHERE rowid IN (" + list + ")");
                    db.run("DELETE FROM fts_audioAsset WHERE rowid = ?", id);
                    db.run("DELETE FROM fts_fileNameSearch WHERE rowid = ?", id);
                    db.run("DELETE FROM audioAsset WHERE id = ?", id);
                }
            });
            elapsed = since(start);
            if (!done) std::fprintf(stderr, "%s\n", done.error().description().c_str());
        }
        dropCopy(path);
        state.SetIterationTime(elapsed);
        seconds[point ? "delete point" : "delete in"] = elapsed;
    }
}
void BM_PerAssetDeletePoint(benchmark::State& state) { perAssetDeletions(state, true); }
void BM_PerAssetDeleteIn(benchmark::State& state) { perAssetDeletions(state, false); }

// The first 10,000 assets of A: 100 folders of 100.
std::vector<int64_t> resolveIds(ConnectionPool& pool) {
    return *pool.read([](Connection& db) {
        std::vector<int64_t> v;
        auto s = db.cached("SELECT id FROM audioAsset ORDER BY id LIMIT 10000");
        while (s->step()) v.push_back(s->row().int64At(0));
        return v;
    });
}

void BM_ResolveAssetURLs(benchmark::State& state) {
    // Opens the base itself and not a copy, since this case and the query case only read. A case
    // that writes must use freshCopy, or later cases would start from a changed library.
    auto manager = std::move(*DatabaseManager::open(basePath()));
    LibraryManager hub([&]() -> ConnectionPool& { return manager->dbPool(); }, {});
    QSet<qint64> ids;
    for (int64_t id : resolveIds(manager->dbPool())) ids.insert(id);
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto urls = hub.resolveAssetURLs(ids);
        const double elapsed = since(start);
        if (!urls || urls->size() != 10000) std::fprintf(stderr, "resolveAssetURLs located %zu\n", urls ? urls->size() : 0);
        state.SetIterationTime(elapsed);
        total += elapsed;
    }
    // The mean over the iterations, where the deleting cases store the time of a single run.
    seconds["resolve hub"] = total / double(state.iterations());
}

void BM_RecursivePathQuery(benchmark::State& state) {
    auto manager = std::move(*DatabaseManager::open(basePath()));
    const auto ids = resolveIds(manager->dbPool());
    std::string placeholders;
    // One placeholder per id, and with the folder type 10,001 parameters in all. That fits the
    // default limit of 32,766 in current SQLite, but a much larger id list would not.
    for (size_t i = 0; i < ids.size(); ++i) placeholders += i ? ",?" : "?";
    // Starts at the folder that holds the asset and climbs to the root, putting each parent's name
    // in front: Folder 0, then Group 0/Folder 0, then A/Group 0/Folder 0. Only the row that
    // reached a NULL parentId is kept, and it carries the root's bookmark. GROUP BY picks one
    // starting folder per asset.
    const std::string sql =
        "WITH RECURSIVE FileDirs(assetId, parentId, bookmarkData, currentPath) AS ("
        " SELECT fa.audioAssetId, f.parentId, f.bookmarkData, f.name FROM folder f JOIN folderAsset fa ON f.id = fa.folderId"
        " WHERE fa.audioAssetId IN (" + placeholders + ") AND f.type = ? GROUP BY fa.audioAssetId"
        " UNION ALL"
        " SELECT d.assetId, p.parentId, p.bookmarkData, p.name || '/' || d.currentPath FROM folder p JOIN FileDirs d ON p.id = d.parentId),"
        " FinalPaths AS (SELECT assetId, bookmarkData, currentPath FROM FileDirs WHERE parentId IS NULL)"
        " SELECT a.id, a.fileName, fp.bookmarkData, fp.currentPath AS folderPath FROM FinalPaths fp JOIN audioAsset a ON a.id = fp.assetId";
    double total = 0;
    for (auto _ : state) {
        int rows = 0;
        const auto start = std::chrono::steady_clock::now();
        auto done = manager->dbPool().read([&](Connection& db) {
            // Compiled inside the timed part, so parsing the long statement and binding its ids
            // count towards the floor.
            Statement statement(db.handle(), sql);
            for (size_t i = 0; i < ids.size(); ++i) statement.bind(int(i + 1), ids[i]);
            // Parameters count from 1, so the ids take 1 to 10,000 and the type takes 10,001. The
            // value 0 is the type generateBase gives each folder.
            statement.bind(int(ids.size() + 1), int64_t(0));
            while (statement.step()) ++rows;
        });
        const double elapsed = since(start);
        if (!done || rows != 10000) std::fprintf(stderr, "recursive query gave %d rows\n", rows);
        state.SetIterationTime(elapsed);
        total += elapsed;
    }
    seconds["resolve query"] = total / double(state.iterations());
}

} // namespace

// Manual time reports only what a case passes to SetIterationTime, which keeps the copying out of
// the result. One iteration each, as a deletion uses up its copy.
BENCHMARK(BM_RemoveFolderHub)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveFolderRawSqlite)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PerAssetDeletePoint)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PerAssetDeleteIn)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
// Reading leaves the library as it was, so these two can repeat on the same open file.
BENCHMARK(BM_ResolveAssetURLs)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecursivePathQuery)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Needed before generateBase, because dataDir asks for the application's directory, and by the
    // event loop of the hub case.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    generateBase();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Gives 0 when either case did not run, for example under a benchmark filter, so a printed
    // 0.000x means there was no measurement.
    const auto ratio = [](const char* a, const char* b) {
        return seconds.count(a) && seconds.count(b) && seconds[b] > 0 ? seconds[a] / seconds[b] : 0.0;
    };
    std::printf("removeFolder(A) vs raw sqlite3 deletes: %.3fx (target <= 1.15x)\n", ratio("remove hub", "remove raw"));
    std::printf("1,000 per-asset deletions at 250k vectors: point %.1f ms, IN %.1f ms (IN/point %.2fx)\n",
                seconds["delete point"] * 1e3, seconds["delete in"] * 1e3, ratio("delete in", "delete point"));
    std::printf("resolveAssetURLs(10,000 ids) vs the recursive query alone: %.3fx (target <= 1.3x)\n",
                ratio("resolve hub", "resolve query"));
    return 0;
}
