// The vector scan against vec0 itself on the same database: the same rowids in the same order with
// the same distances, for random vectors, radii, rowid filters, ties, k past the table's size, after
// deletions and insertions, with every kernel this CPU has, and without its file.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <atomic>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <sqlite3.h>

#include "Services/Database/DatabaseManager.h"
#include "sqliteVec/SqliteVec.h"
#include "sqliteVec/VectorKernels.h"
#include "sqliteVec/VectorScan.h"

namespace {

using vessa::vecscan::kDimensions;
using Vector = std::vector<float>;

struct Hit {
    int64_t rowid;
    double distance;
    bool operator==(const Hit&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Hit& hit) {
    char text[64];
    std::snprintf(text, sizeof text, "(%lld, %.9g)", static_cast<long long>(hit.rowid), hit.distance);
    return out << text;
}

class Database {
public:
    explicit Database(const std::string& path) {
        EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 10000);
        EXPECT_EQ(register_sqlite_vec(db), SQLITE_OK);
        EXPECT_EQ(vessa::vecscan::registerVectorScan(db), SQLITE_OK);
        // Set up as the library sets up a writer: vec0's 4 MB vector blocks read through the memory
        // map and kept in the page cache. With SQLite's defaults every row inserted read its
        // block back through system calls, which was most of this test's time.
        exec("PRAGMA mmap_size = " + std::to_string(vessa::kLibraryMmapBytes));
        exec("PRAGMA cache_size = " + std::to_string(vessa::kWriterCacheKiB));
        exec("CREATE VIRTUAL TABLE IF NOT EXISTS vec_chunks USING vec0(embedding float[1024])");
        exec("CREATE TABLE IF NOT EXISTS keep(id INTEGER PRIMARY KEY)");
    }
    ~Database() { sqlite3_close(db); }

    void exec(const std::string& sql) {
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << sql;
        sqlite3_free(error);
    }
    void insert(int64_t rowid, const Vector& v) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO vec_chunks(rowid, embedding) VALUES (?, ?)", -1, &s, nullptr);
        sqlite3_bind_int64(s, 1, rowid);
        sqlite3_bind_blob(s, 2, v.data(), int(v.size() * 4), SQLITE_STATIC);
        EXPECT_EQ(sqlite3_step(s), SQLITE_DONE) << sqlite3_errmsg(db);
        sqlite3_finalize(s);
    }
    void insertAll(const std::vector<Vector>& vectors, int64_t firstRowid = 1) {
        exec("BEGIN");
        for (std::size_t i = 0; i < vectors.size(); ++i) insert(firstRowid + int64_t(i), vectors[i]);
        exec("COMMIT");
    }

    // vec0's answer for one query.
    std::vector<Hit> vec0(const Vector& query, int64_t k, const std::string& extra) {
        return rows("SELECT rowid, distance FROM vec_chunks WHERE embedding MATCH ? AND k = " + std::to_string(k) +
                        extra,
                    query.data(), query.size() * 4, -1);
    }
    // The scan's answer for all queries at once, split by query.
    std::vector<std::vector<Hit>> scan(const std::vector<Vector>& queries, int64_t k, const std::string& extra) {
        Vector all;
        for (const Vector& q : queries) all.insert(all.end(), q.begin(), q.end());
        std::vector<std::vector<Hit>> out(queries.size());
        for (std::size_t i = 0; i < queries.size(); ++i)
            out[i] = rows("SELECT rowid, distance, query FROM vessa_knn(?, " + std::to_string(k) + ") WHERE 1" + extra,
                          all.data(), all.size() * 4, int(i));
        return out;
    }
    // Runs `sql` with one blob; keeps rows whose third column is `query` (all when -1).
    std::vector<Hit> rows(const std::string& sql, const void* blob, std::size_t bytes, int query) {
        sqlite3_stmt* s = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db) << sql;
        sqlite3_bind_blob(s, 1, blob, int(bytes), SQLITE_TRANSIENT);
        std::vector<Hit> out;
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW)
            if (query < 0 || sqlite3_column_int(s, 2) == query)
                out.push_back({sqlite3_column_int64(s, 0), sqlite3_column_double(s, 1)});
        EXPECT_EQ(rc, SQLITE_DONE) << sqlite3_errmsg(db);
        sqlite3_finalize(s);
        return out;
    }
    std::string error(const std::string& sql, const void* blob, int bytes) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) return sqlite3_errmsg(db);
        if (blob) sqlite3_bind_blob(s, 1, blob, bytes, SQLITE_TRANSIENT);
        else sqlite3_bind_text(s, 1, "[1, 2]", -1, SQLITE_STATIC);
        const int rc = sqlite3_step(s);
        std::string message = rc == SQLITE_ERROR ? sqlite3_errmsg(db) : "no error";
        sqlite3_finalize(s);
        return message;
    }

    sqlite3* db = nullptr;
};

Vector randomUnit(std::mt19937& random) {
    std::normal_distribution<float> gauss;
    Vector v(kDimensions);
    double norm = 0;
    for (float& x : v) {
        x = gauss(random);
        norm += double(x) * x;
    }
    for (float& x : v) x = float(x / std::sqrt(norm));
    return v;
}

std::vector<Vector> randomUnits(std::mt19937& random, int count) {
    std::vector<Vector> out;
    for (int i = 0; i < count; ++i) out.push_back(randomUnit(random));
    return out;
}

void expectSame(Database& db, const std::vector<Vector>& queries, int64_t k, const std::string& extra,
                const std::string& label) {
    const auto scanned = db.scan(queries, k, extra);
    for (std::size_t i = 0; i < queries.size(); ++i) {
        const auto expected = db.vec0(queries[i], k, extra);
        EXPECT_EQ(scanned[i], expected) << label << ", query " << i << " of " << queries.size();
    }
}

void expectSameAllowed(Database& db, const std::vector<Vector>& queries, int64_t k, const std::string& allowed,
                       const std::string& in, const std::string& label) {
    Vector all;
    for (const Vector& q : queries) all.insert(all.end(), q.begin(), q.end());
    for (std::size_t i = 0; i < queries.size(); ++i) {
        const auto scanned = db.rows("SELECT rowid, distance, query FROM vessa_knn(?, " + std::to_string(k) + ", " +
                                         allowed + ")",
                                     all.data(), all.size() * 4, int(i));
        EXPECT_EQ(scanned, db.vec0(queries[i], k, " AND rowid IN (" + in + ")")) << label << ", query " << i;
    }
}

class VectorScanTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (!vessa::vecscan::forceKernel(GetParam())) GTEST_SKIP() << "this CPU lacks " << GetParam();
        path = dir.filePath("db.sqlite").toStdString();
    }
    void TearDown() override { vessa::vecscan::forceKernel("avx512") || vessa::vecscan::forceKernel("avx2"); }
    QTemporaryDir dir;
    std::string path;
};

INSTANTIATE_TEST_SUITE_P(Kernels, VectorScanTest, ::testing::Values("avx512", "avx2", "scalar"));

TEST_P(VectorScanTest, MatchesVec0OnRandomVectorsRadiiAndFilters) {
    std::mt19937 random(11);
    Database db(path);
    // 2,500 vectors: two full vec0 chunks of 1,024 and part of a third.
    const auto stored = randomUnits(random, 2500);
    db.insertAll(stored);
    db.exec("BEGIN");
    for (int id = 1; id <= 2500; id += 10) db.exec("INSERT INTO keep(id) VALUES (" + std::to_string(id) + ")");
    db.exec("COMMIT");
    auto queries = randomUnits(random, 3);
    queries.push_back(stored[1700]); // a query equal to a stored vector: distance 0 first
    struct Case {
        int64_t k;
        const char* extra;
    } cases[] = {
        {300, ""},
        {1, ""},
        {300, " AND distance <= 1.39"},  // some of the 300 fall outside
        {300, " AND distance < 1.3928388"},
        {300, " AND distance <= 0.5"},   // only the stored query's own vector
        {300, " AND rowid IN (SELECT id FROM keep)"},
        {40, " AND distance <= 1.41 AND rowid IN (SELECT id FROM keep)"},
        {300, " AND rowid IN (SELECT id FROM keep WHERE id > 100000)"}, // an empty filter
        {4000, ""},                       // k past the table: every vector, in order
    };
    for (const Case& c : cases) expectSame(db, queries, c.k, c.extra, "k " + std::to_string(c.k) + c.extra);
}

// The packed rowid set answers what vec0's "rowid IN (...)" answers: the same set as a subquery's
// aggregate, as a bound blob in any order and with duplicates, empty, and beside an IN list.
TEST_P(VectorScanTest, AllowedRowidSetMatchesVec0sInList) {
    std::mt19937 random(17);
    Database db(path);
    const auto stored = randomUnits(random, 2500);
    db.insertAll(stored);
    db.exec("BEGIN");
    for (int id = 3; id <= 2500; id += 7) db.exec("INSERT INTO keep(id) VALUES (" + std::to_string(id) + ")");
    db.exec("COMMIT");
    auto queries = randomUnits(random, 3);
    queries.push_back(stored[702]); // kept (702 = 3 + 7 * 99): distance 0 first
    queries.push_back(stored[703]); // not kept: its own vector must not come back
    struct Case {
        int64_t k;
        const char* allowed; // vessa_knn's third argument
        const char* in;      // the same set for vec0
        const char* extra = "";
    } cases[] = {
        {300, "(SELECT vessa_rowid_set(id) FROM keep)", "SELECT id FROM keep"},
        {40, "(SELECT vessa_rowid_set(id) FROM keep)", "SELECT id FROM keep", " AND distance <= 1.41"},
        {1, "(SELECT vessa_rowid_set(id) FROM keep WHERE id % 2 = 0)", "SELECT id FROM keep WHERE id % 2 = 0"},
        {4000, "(SELECT vessa_rowid_set(id) FROM keep)", "SELECT id FROM keep"}, // k past the set
        {300, "(SELECT vessa_rowid_set(id) FROM keep WHERE id > 100000)", "SELECT id FROM keep WHERE id > 100000"},
        // NULLs allow nothing; ids past the table and duplicates change nothing.
        {300, "(SELECT vessa_rowid_set(x) FROM (SELECT NULL AS x UNION ALL SELECT 10 UNION ALL SELECT 10 UNION ALL "
              "SELECT 99999 UNION ALL SELECT 2500 UNION ALL SELECT 1))",
         "10, 2500, 1"},
    };
    for (const Case& c : cases) {
        const std::string label = std::string("allowed ") + c.allowed + c.extra;
        Vector all;
        for (const Vector& q : queries) all.insert(all.end(), q.begin(), q.end());
        for (std::size_t i = 0; i < queries.size(); ++i) {
            const auto scanned = db.rows("SELECT rowid, distance, query FROM vessa_knn(?, " + std::to_string(c.k) + ", " +
                                             c.allowed + ") WHERE 1" + c.extra,
                                         all.data(), all.size() * 4, int(i));
            const auto expected = db.vec0(queries[i], c.k, std::string(" AND rowid IN (") + c.in + ")" + c.extra);
            EXPECT_EQ(scanned, expected) << label << ", query " << i;
        }
    }
    // Bound as one parameter: unsorted, with duplicates; beside an IN list only rowids in both.
    std::vector<int64_t> ids;
    for (int id = 2500; id >= 1; id -= 3) ids.push_back(id);
    ids.push_back(2500);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.db, "SELECT rowid, distance FROM vessa_knn(?1, 50, ?2) WHERE rowid IN (SELECT id FROM keep)",
                                 -1, &s, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db.db);
    sqlite3_bind_blob(s, 1, queries[0].data(), kDimensions * 4, SQLITE_STATIC);
    sqlite3_bind_blob(s, 2, ids.data(), int(ids.size() * sizeof(int64_t)), SQLITE_STATIC);
    std::vector<Hit> both;
    while (sqlite3_step(s) == SQLITE_ROW) both.push_back({sqlite3_column_int64(s, 0), sqlite3_column_double(s, 1)});
    sqlite3_finalize(s);
    // 2500 - 3j in keep (3 + 7i): ids 31 apart, from 2488 down.
    EXPECT_EQ(both, db.vec0(queries[0], 50, " AND rowid IN (SELECT id FROM keep WHERE (2500 - id) % 3 = 0)"));
    EXPECT_FALSE(both.empty());
}

// Vectors whose compact codes are as coarse as codes get, for the bounds the scan derives from
// them: one large value beside small ones (most codes 0), huge and subnormal magnitudes, a zero
// vector, copies, and values that overflow vec0's float sums.
std::vector<Vector> coarseVectors(std::mt19937& random) {
    std::normal_distribution<float> gauss;
    std::vector<Vector> out;
    for (int i = 0; i < 600; ++i) {
        Vector v(kDimensions);
        for (float& x : v) x = 2e-3f * gauss(random);
        v[std::size_t(i % 7)] = 1.0f + 0.01f * float(i % 5);
        out.push_back(v);
    }
    for (float magnitude : {1e17f, 1e-40f, 3e-45f, 1e20f}) {
        Vector v = randomUnit(random);
        for (float& x : v) x *= magnitude;
        out.push_back(v);
    }
    out.push_back(Vector(kDimensions, 0.0f));
    out.push_back(Vector(kDimensions, 0.03125f));
    for (int i : {3, 100, 350}) out.push_back(out[std::size_t(i)]);
    return out;
}

// What the bounds rest on: the codes miss at most their residual, their squared length is exact,
// and each kernel's dot product with the codes is within 1024 * 2^-24 * |q| |codes| of the true
// one, for every count of query vectors (the blocks of four and each remainder).
TEST_P(VectorScanTest, CompactCodesMissAtMostTheirResidualAndTheirDotProductsStayWithinTheBound) {
    std::mt19937 random(5);
    auto vectors = coarseVectors(random);
    for (const Vector& v : randomUnits(random, 20)) vectors.push_back(v);
    const auto queries = randomUnits(random, 9);
    std::vector<float> all;
    for (const Vector& q : queries) all.insert(all.end(), q.begin(), q.end());
    const auto compact = vessa::vecscan::compactKernel();
    std::vector<int8_t> codes(kDimensions);
    for (std::size_t n = 0; n < vectors.size(); ++n) {
        const Vector& v = vectors[n];
        vessa::vecscan::CompactParams params{};
        vessa::vecscan::quantize(v.data(), kDimensions, codes.data(), params);
        ASSERT_EQ(params.floatsOnly, 0u) << "vector " << n;
        double missed = 0, norm = 0;
        for (int i = 0; i < kDimensions; ++i) {
            ASSERT_GE(codes[std::size_t(i)], -127);
            const double e = double(v[std::size_t(i)]) - double(params.scale) * codes[std::size_t(i)];
            missed += e * e;
            norm += double(codes[std::size_t(i)]) * codes[std::size_t(i)];
        }
        EXPECT_LE(std::sqrt(missed), double(params.residual)) << "vector " << n;
        EXPECT_EQ(norm, double(params.codeNorm)) << "vector " << n;
        for (int count = 1; count <= 9; ++count) {
            std::vector<float> dots(static_cast<std::size_t>(count));
            compact(codes.data(), all.data(), count, kDimensions, dots.data());
            for (int j = 0; j < count; ++j) {
                double exact = 0, length = 0;
                for (int i = 0; i < kDimensions; ++i) {
                    exact += double(queries[std::size_t(j)][std::size_t(i)]) * codes[std::size_t(i)];
                    length += double(queries[std::size_t(j)][std::size_t(i)]) * queries[std::size_t(j)][std::size_t(i)];
                }
                EXPECT_LE(std::fabs(double(dots[std::size_t(j)]) - exact), 1024 * 0x1p-24 * std::sqrt(length * norm) + 1e-30)
                    << "vector " << n << ", query " << j << " of " << count;
            }
        }
    }
    // A vector with a value that is not a number has no codes: the scan scores its floats.
    Vector bad = randomUnit(random);
    bad[9] = std::numeric_limits<float>::infinity();
    vessa::vecscan::CompactParams params{};
    vessa::vecscan::quantize(bad.data(), kDimensions, codes.data(), params);
    EXPECT_EQ(params.floatsOnly, 1u);
}

// The scan reads the codes first and vec0's floats only where the bounds leave a doubt: with the
// coarsest codes, ties among copies and distances that overflow, it still answers what vec0
// answers, filtered or not.
TEST_P(VectorScanTest, MatchesVec0WhereCompactCodesAreCoarse) {
    std::mt19937 random(23);
    Database db(path);
    const auto stored = coarseVectors(random);
    db.insertAll(stored);
    db.exec("BEGIN");
    for (std::size_t id = 1; id <= stored.size(); id += 2) db.exec("INSERT INTO keep(id) VALUES (" + std::to_string(id) + ")");
    db.exec("COMMIT");
    Vector spike(kDimensions, 0.0f);
    spike[2] = 1.0f;
    const std::vector<Vector> queries = {spike, stored[4], randomUnit(random), Vector(kDimensions, 0.0f), stored[600]};
    for (int64_t k : {1, 5, 40, 300, 2000}) {
        const std::string label = "coarse codes, k " + std::to_string(k);
        expectSame(db, queries, k, "", label);
        expectSame(db, queries, k, " AND distance <= 0.9", label + ", radius");
        expectSame(db, queries, k, " AND rowid IN (SELECT id FROM keep)", label + ", IN list");
        expectSameAllowed(db, queries, k, "(SELECT vessa_rowid_set(id) FROM keep)", "SELECT id FROM keep",
                          label + ", rowid set");
    }
}

// The nearest vector's codes rounded as far from the query as its residual allows, and a second
// vector on the codes' grid (nothing missed) a little farther: from the codes alone the second
// looks nearer, and only the residual keeps the first in the running.
TEST_P(VectorScanTest, KeepsTheNearestVectorWhereItsCodesLieBehindAnother) {
    std::mt19937 random(31);
    std::uniform_int_distribution<int> level(-3, 3);
    const float step = 1.0f / 127.0f; // the codes' scale of vectors whose largest value is 1
    Vector nearest(kDimensions), query(kDimensions), grid(kDimensions);
    nearest[0] = query[0] = grid[0] = 1.0f;
    for (int i = 1; i < kDimensions; ++i) {
        const float code = float(level(random));
        nearest[std::size_t(i)] = step * (code + 0.49f);   // rounds down to `code`, 0.49 of a step away
        query[std::size_t(i)] = step * (code + 0.5694f);   // 0.02 beyond it, away from its codes
        grid[std::size_t(i)] = step * (code + 1.0f);       // exactly on the grid
    }
    std::vector<Vector> stored = randomUnits(random, 300);
    stored.push_back(grid);
    stored.push_back(nearest);
    // The premise: the nearest is nearer, but its codes are farther from the query than the grid
    // vector by more than a fifth of its residual.
    const auto distance = [](const Vector& a, const Vector& b) {
        double sum = 0;
        for (std::size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
        return std::sqrt(sum);
    };
    std::vector<int8_t> codes(kDimensions);
    vessa::vecscan::CompactParams params{};
    vessa::vecscan::quantize(nearest.data(), kDimensions, codes.data(), params);
    Vector decoded(kDimensions);
    for (int i = 0; i < kDimensions; ++i) decoded[std::size_t(i)] = params.scale * codes[std::size_t(i)];
    ASSERT_LT(distance(query, nearest), distance(query, grid));
    ASSERT_GT(distance(query, decoded) - 0.2 * params.residual, distance(query, grid));

    Database db(path);
    db.insertAll(stored);
    db.exec("INSERT INTO keep(id) VALUES (301), (302), (5)");
    for (int64_t k : {1, 2, 10}) {
        const std::string label = "codes behind, k " + std::to_string(k);
        expectSame(db, {query}, k, "", label);
        expectSameAllowed(db, {query}, k, "(SELECT vessa_rowid_set(id) FROM keep)", "SELECT id FROM keep", label + ", rowid set");
    }
    EXPECT_EQ(db.scan({query}, 1, "")[0].at(0).rowid, 302);
}

// Equal distances: vec0 puts the earlier chunk first and, within a chunk, the later slot first.
// Coarse values make many different vectors tie exactly; copies tie at zero.
TEST_P(VectorScanTest, BreaksTiesAsVec0) {
    std::mt19937 random(5);
    Database db(path);
    std::uniform_int_distribution<int> level(-2, 2);
    std::vector<Vector> stored;
    for (int i = 0; i < 2100; ++i) {
        Vector v(kDimensions, 0.0f);
        for (int d = 0; d < 8; ++d) v[std::size_t(d)] = 0.25f * float(level(random));
        stored.push_back(v);
    }
    for (int i : {3, 500, 1023, 1024, 1500, 2047, 2099}) stored[std::size_t(i)] = stored[10];
    db.insertAll(stored);
    for (int64_t k : {1, 3, 7, 50, 300, 2100}) expectSame(db, {stored[10], stored[7], Vector(kDimensions, 0.0f)}, k, "", "ties, k " + std::to_string(k));
}

// Vectors a hair apart: the fast kernels sum in another order than vec0, so their order of these
// can differ from vec0's; the scan must still give vec0's order and distances.
TEST_P(VectorScanTest, NearTiesKeepVec0sOrderAndDistances) {
    std::mt19937 random(9);
    Database db(path);
    const Vector base = randomUnit(random);
    std::uniform_real_distribution<float> tiny(-3e-7f, 3e-7f);
    std::vector<Vector> stored;
    for (int i = 0; i < 1500; ++i) {
        Vector v = base;
        for (float& x : v) x += tiny(random);
        stored.push_back(v);
    }
    db.insertAll(stored);
    Vector query = base;
    query[0] += 0.5f;
    for (int64_t k : {1, 10, 300}) expectSame(db, {query, base}, k, "", "near ties, k " + std::to_string(k));
}

// The file follows vec0: deleted vectors drop out, new ones (in fresh slots and in freed ones) come
// in, and vectors written while the file was away are picked up.
TEST_P(VectorScanTest, FollowsDeletionsAndInsertions) {
    std::mt19937 random(3);
    const auto queries = randomUnits(random, 2);
    {
        Database db(path);
        db.insertAll(randomUnits(random, 1100));
        expectSame(db, queries, 300, "", "first");
        db.exec("DELETE FROM vec_chunks WHERE rowid % 3 = 0");
        expectSame(db, queries, 300, "", "after deleting a third");
        db.insertAll(randomUnits(random, 700), 5000);
        expectSame(db, queries, 300, "", "after inserting");
    }
    // Another program adds vectors while no scan runs; the next one sees them.
    {
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
        ASSERT_EQ(register_sqlite_vec(other), SQLITE_OK);
        sqlite3_exec(other, "BEGIN", nullptr, nullptr, nullptr);
        for (int i = 0; i < 50; ++i) {
            const Vector v = i == 0 ? queries[0] : randomUnit(random);
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(other, "INSERT INTO vec_chunks(rowid, embedding) VALUES (?, ?)", -1, &s, nullptr);
            sqlite3_bind_int64(s, 1, 9000 + i);
            sqlite3_bind_blob(s, 2, v.data(), kDimensions * 4, SQLITE_STATIC);
            EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
            sqlite3_finalize(s);
        }
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(other);
    }
    Database db(path);
    expectSame(db, queries, 300, "", "after another program's insertions");
    EXPECT_EQ(db.scan(queries, 1, "")[0], (std::vector<Hit>{{9000, 0.0}}));
}

// The filter as the packed set of `allowed` (an SQL expression) gives vec0's rows for
// "rowid IN (in)", query by query.

// A connection keeps what it read of vec0 between searches; it must still see what another
// connection committed meanwhile (deleted rowids gone, freed slots refilled), and what a rollback
// or a rollback to a savepoint took back of its own writes.
TEST_P(VectorScanTest, AConnectionsKeptSlotTableFollowsCommitsAndRollbacks) {
    std::mt19937 random(23);
    const auto queries = randomUnits(random, 2);
    const auto stored = randomUnits(random, 1500);
    Database db(path);
    db.insertAll(stored);
    db.exec("BEGIN");
    for (int id = 1; id <= 5000; id += 3) db.exec("INSERT INTO keep(id) VALUES (" + std::to_string(id) + ")");
    db.exec("COMMIT");
    const std::string set = "(SELECT vessa_rowid_set(id) FROM keep)";
    auto both = [&](const std::string& label) {
        expectSame(db, queries, 300, "", label);
        expectSameAllowed(db, queries, 300, set, "SELECT id FROM keep", label + ", filtered");
    };
    both("first");
    {
        Database other(path);
        other.exec("DELETE FROM vec_chunks WHERE rowid % 4 = 0");
        Vector near = queries[0];
        near[1] += 1e-3f;
        other.insertAll({queries[0], near}, 4000); // 4000 and 4001 fill slots the deletion freed
        other.insertAll(randomUnits(random, 300), 4100);
    }
    both("after another connection's commit");
    EXPECT_EQ(db.scan(queries, 1, "")[0], (std::vector<Hit>{{4000, 0.0}}));

    db.exec("BEGIN");
    db.exec("DELETE FROM vec_chunks WHERE rowid < 700 OR rowid = 4000");
    both("inside a write transaction");
    db.exec("ROLLBACK");
    both("after the rollback");
    EXPECT_EQ(db.scan(queries, 1, "")[0], (std::vector<Hit>{{4000, 0.0}}));

    db.exec("BEGIN");
    both("in a read transaction");
    db.exec("SAVEPOINT s");
    db.exec("DELETE FROM vec_chunks WHERE rowid > 3000");
    both("after deleting in a savepoint");
    db.exec("ROLLBACK TO s");
    both("after rolling back to the savepoint");
    db.exec("COMMIT");
    both("after committing nothing");
    EXPECT_EQ(db.scan(queries, 1, "")[0], (std::vector<Hit>{{4000, 0.0}}));
}

// Rowids far apart (the slot index's sorted form) and chunk sizes that are not whole 64-bit words
// of slots: filters by the packed set and by an IN list still give vec0's rows.
TEST_P(VectorScanTest, FiltersOnSparseRowidsAndOddChunkSizes) {
    std::mt19937 random(29);
    const auto queries = randomUnits(random, 3);
    struct Case {
        int chunkSize;
        int64_t first, step;
    } cases[] = {{1024, 1, 1}, {24, 5, 1'000'003}, {40, 1, 3}, {72, 7, 2'999'999}};
    for (const Case& c : cases) {
        const std::string label = "chunk size " + std::to_string(c.chunkSize) + ", rowid step " + std::to_string(c.step);
        const std::string file = dir.filePath(QString::fromStdString("sparse" + std::to_string(c.chunkSize) + ".sqlite")).toStdString();
        Database db(file);
        db.exec("DROP TABLE vec_chunks");
        db.exec("CREATE VIRTUAL TABLE vec_chunks USING vec0(embedding float[1024], chunk_size=" + std::to_string(c.chunkSize) + ")");
        auto stored = randomUnits(random, 700);
        stored[350] = queries[2];
        db.exec("BEGIN");
        for (int i = 0; i < 700; ++i) db.insert(c.first + i * c.step, stored[std::size_t(i)]);
        db.exec("COMMIT");
        db.exec("DELETE FROM vec_chunks WHERE rowid % 5 = 1");
        db.exec("BEGIN");
        for (int i = 0; i < 700; i += 3)
            db.exec("INSERT INTO keep(id) VALUES (" + std::to_string(c.first + i * c.step) + ")");
        db.exec("INSERT INTO keep(id) VALUES (" + std::to_string(c.first - 1) + "), (" +
                std::to_string(c.first + 701 * c.step) + ")"); // ids past either end of the table
        db.exec("COMMIT");
        for (int64_t k : {1, 50, 700}) {
            expectSame(db, queries, k, "", label + ", k " + std::to_string(k));
            expectSame(db, queries, k, " AND rowid IN (SELECT id FROM keep)", label + ", IN list, k " + std::to_string(k));
            expectSameAllowed(db, queries, k, "(SELECT vessa_rowid_set(id) FROM keep)", "SELECT id FROM keep",
                              label + ", rowid set, k " + std::to_string(k));
        }
        // A handful of ids (looked up one by one rather than merged with the whole table).
        const std::string few = "SELECT id FROM keep ORDER BY id LIMIT 9 OFFSET 20";
        expectSameAllowed(db, queries, 5, "(SELECT vessa_rowid_set(id) FROM (" + few + "))", few, label + ", a few ids");
        EXPECT_FALSE(db.scan(queries, 700, " AND rowid IN (SELECT id FROM keep)")[0].empty()) << label;
    }
}

// Searches on several connections while a writer adds and deletes vectors: each search, in its own
// snapshot, answers what vec0 answers in that snapshot, while they share (and bring up to date)
// the one file.
TEST_P(VectorScanTest, ConcurrentSearchesDuringWritesMatchVec0InTheirSnapshots) {
    std::mt19937 random(13);
    const auto queries = randomUnits(random, 2);
    Database writer(path);
    writer.exec("PRAGMA journal_mode = WAL");
    writer.insertAll(randomUnits(random, 900));
    std::vector<std::vector<Vector>> batches;
    for (int b = 0; b < 4; ++b) batches.push_back(randomUnits(random, 300));
    std::atomic<bool> writing{true};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&, r] {
            Database db(path);
            int rounds = 0;
            while (writing.load() || rounds < 2) {
                db.exec("BEGIN");
                expectSame(db, queries, 40, r == 0 ? "" : " AND distance <= 1.4", "reader " + std::to_string(r));
                db.exec("COMMIT");
                ++rounds;
            }
        });
    for (std::size_t b = 0; b < batches.size(); ++b) {
        writer.insertAll(batches[b], 10000 + int64_t(b) * 1000);
        writer.exec("DELETE FROM vec_chunks WHERE rowid % 7 = " + std::to_string(b));
    }
    writing = false;
    for (auto& t : readers) t.join();
}

// A database put in place of another (a restored backup, an import) has the same rowids with other
// vectors; the file written for the old one must not answer for it.
TEST_P(VectorScanTest, AFileWrittenForAnotherDatabaseIsNotUsed) {
    std::mt19937 random(21);
    const auto queries = randomUnits(random, 2);
    {
        Database db(path);
        db.insertAll(randomUnits(random, 600));
        expectSame(db, queries, 50, "", "old database");
    }
    const std::string other = dir.filePath("other.sqlite").toStdString();
    {
        Database db(other);
        db.insertAll(randomUnits(random, 600));
    }
    std::filesystem::rename(other, path);
    {
        Database db(path);
        expectSame(db, queries, 50, "", "the database put in its place");
    }
    // Overwritten in place (same inode, same birth time): the nearest vectors no longer agree
    // with vec0's bytes, and the file starts over.
    const std::string third = dir.filePath("third.sqlite").toStdString();
    {
        Database db(third);
        db.insertAll(randomUnits(random, 600));
    }
    {
        std::ifstream in(third, std::ios::binary);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
    }
    Database db(path);
    expectSame(db, queries, 50, "", "the database overwritten in place");
}

// Without its file (held by another process here; an in-memory database has none) the scan reads
// vec0's own blobs and still answers the same.
TEST_P(VectorScanTest, WithoutItsFileItReadsVec0sBlobs) {
    std::mt19937 random(8);
    const auto stored = randomUnits(random, 1300);
    const auto queries = randomUnits(random, 2);
    const int holder = ::open(vessa::vecscan::mirrorPathFor(path).c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    {
        Database db(path);
        db.insertAll(stored);
        db.exec("INSERT INTO keep(id) VALUES (5), (700), (1299)");
        expectSame(db, queries, 300, " AND distance <= 1.4", "file held elsewhere");
        expectSame(db, queries, 2, " AND rowid IN (SELECT id FROM keep)", "file held elsewhere, filtered");
    }
    ::close(holder);
    Database memory(":memory:");
    memory.insertAll(stored);
    expectSame(memory, queries, 300, "", "in memory");
}

TEST(VectorScan, BadArgumentsAreClearErrors) {
    Database db(":memory:");
    const Vector v(kDimensions, 0.5f);
    db.insert(1, v);
    const std::string sql = "SELECT rowid FROM vessa_knn(?, 10)";
    EXPECT_EQ(db.error(sql, v.data(), 100), "vessa_knn: the query vectors must be a blob of float[1024] vectors");
    EXPECT_EQ(db.error(sql, nullptr, 0), "vessa_knn: the query vectors must be a blob of float[1024] vectors");
    EXPECT_EQ(db.error("SELECT rowid FROM vessa_knn(?, -1)", v.data(), kDimensions * 4),
              "vessa_knn: k must be a non-negative integer");
    EXPECT_EQ(db.error("SELECT rowid FROM vessa_knn(?, 4097)", v.data(), kDimensions * 4), "vessa_knn: k is at most 4096");
    EXPECT_EQ(db.error("SELECT rowid FROM vessa_knn(?, 0)", v.data(), kDimensions * 4), "no error");
    EXPECT_NE(db.error("SELECT rowid FROM vessa_knn(?)", v.data(), kDimensions * 4), "no error");
    // The allowed set: a blob of 64-bit integers, made from integer rowids.
    EXPECT_EQ(db.error("SELECT rowid FROM vessa_knn(?, 10, 'abc')", v.data(), kDimensions * 4),
              "vessa_knn: the allowed rowids must be a blob of 64-bit integers");
    EXPECT_EQ(db.error("SELECT rowid FROM vessa_knn(?, 10, x'0102')", v.data(), kDimensions * 4),
              "vessa_knn: the allowed rowids must be a blob of 64-bit integers");
    EXPECT_EQ(db.error("SELECT rowid FROM vessa_knn(?, 10, NULL)", v.data(), kDimensions * 4),
              "vessa_knn: the allowed rowids must be a blob of 64-bit integers");
    EXPECT_EQ(db.error("SELECT rowid FROM vessa_knn(?, 10, (SELECT vessa_rowid_set('one')))", v.data(), kDimensions * 4),
              "vessa_rowid_set: a rowid must be an integer");
    EXPECT_EQ(db.error("SELECT rowid FROM vessa_knn(?, 10, (SELECT vessa_rowid_set(1.5)))", v.data(), kDimensions * 4),
              "vessa_rowid_set: a rowid must be an integer");
    EXPECT_EQ(db.error("SELECT rowid FROM vessa_knn(?, 10, (SELECT vessa_rowid_set(1.0)))", v.data(), kDimensions * 4),
              "no error");
}

// Eight at once, one a lane: each gets the bits of the one-at-a-time sum, for values whose
// rounding shows any change of order or a fused multiply-add (tiny beside large, subnormal,
// infinite, not a number).
TEST(VectorScan, EightExactSumsAtOnceGiveEachTheBitsOfOne) {
    std::mt19937 random(41);
    std::uniform_real_distribution<float> spread(-1.0f, 1.0f);
    std::vector<Vector> vectors;
    for (int j = 0; j < 8; ++j) {
        Vector v(kDimensions);
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = spread(random) * (i % 3 == 0 ? 1e4f : i % 3 == 1 ? 1e-3f : 1.0f);
        vectors.push_back(v);
    }
    vectors[5][17] = 1e-41f;
    vectors[6][300] = std::numeric_limits<float>::infinity();
    vectors[7][999] = std::numeric_limits<float>::quiet_NaN();
    Vector query = randomUnit(random);
    query[4] = 3e4f;
    const float* pointers[8];
    for (int j = 0; j < 8; ++j) pointers[j] = vectors[std::size_t(j)].data();
    float eight[8];
    vessa::vecscan::exactSquaredEight(pointers, query.data(), kDimensions, eight);
    for (int j = 0; j < 8; ++j) {
        const float one = vessa::vecscan::exactSquared(pointers[j], query.data(), kDimensions);
        EXPECT_EQ(0, std::memcmp(&one, &eight[j], sizeof one)) << "vector " << j << ": " << one << " vs " << eight[j];
    }
}

TEST(VectorScan, ExactDistanceIsVec0s) {
    std::mt19937 random(1);
    Database db(":memory:");
    const auto stored = randomUnits(random, 200);
    db.insertAll(stored);
    const Vector query = randomUnit(random);
    for (const Hit& hit : db.vec0(query, 200, ""))
        EXPECT_EQ(float(hit.distance), vessa::vecscan::exactDistance(stored[std::size_t(hit.rowid - 1)].data(), query.data()));
}

} // namespace
