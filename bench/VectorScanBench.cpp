// The vector scan (vessa_knn) at 250k and 1M chunks, each case against the vectorised scan floor
// measured in the same run over the same bytes (the scan's own file in the page cache, every
// vector scored against one query with AVX-512/AVX2 on the same number of threads, nothing kept):
//   1 query vector, k = 300                         vs the floor over all the bytes   <= 2x
//   3 query vectors, k = 300 each (one pass)        vs the floor over all the bytes   <= 2x
//   1 query, the chunks of 10% of assets allowed     vs the floor over 10% of the bytes <= 2x
//     (as the engine passes them: one rowid set, vessa_rowid_set over the subquery; the same
//     filter as "rowid IN (subquery)", the form measured before, is printed beside it)
// Before timing, every case's rows are checked against vec0's own KNN on the same database.
// Data: build/bench-data/vecscan-250k.sqlite and vecscan-1m.sqlite (4 chunks an asset), made once
// and reused; set VESSA_BENCH_1M=0 to leave the 1M case out.
#include "VectorScanBench.h"

#include <QCoreApplication>
#include <QDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <immintrin.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include "sqliteVec/SqliteVec.h"
#include "sqliteVec/VectorScan.h"

namespace {

// Must match float[1024] in the table's schema, and stay a multiple of 32 for the AVX-512 loop,
// which takes 32 floats a step.
constexpr int kDim = 1024;
constexpr int kChunkSize = 1024;                    // vec0's slots per chunk
constexpr std::size_t kMetaBytes = 12288;           // the scan file's per-chunk slot record
// The block also holds the chunk's compact codes (a byte a dimension) and their 16-byte
// parameters; the floor reads the float vectors only, as before.
constexpr std::size_t kBlockBytes = kMetaBytes + std::size_t(kChunkSize) * kDim * 4 + std::size_t(kChunkSize) * kDim +
                                    std::size_t(kChunkSize) * 16;
// Bytes before the first block. The vectors of block b start at kFileHeader + b × kBlockBytes +
// kMetaBytes, with kBlockBytes at 12,288 + 4,194,304 + 1,048,576 + 16,384 = 5,271,552. These sizes
// have to follow the scan's file layout, or the floor reads other bytes as floats.
constexpr std::size_t kFileHeader = 4096;
constexpr int kChunksPerAsset = 4;
// Kept as text because it is pasted into the SQL of both the scan and vec0, so both compare
// against exactly the same number.
const char* const kRadius = "1.3928388";

using Vector = std::vector<float>;

// Accepts OK, ROW and DONE, so one helper serves open, exec, prepare and step alike. Anything else
// throws with the connection's latest message, so call it right after the SQLite call it judges.
void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

// Scales to unit length, summing in double so that 1024 small squares keep their precision. The
// input must not be all zeros, since the norm is the divisor.
Vector normalized(Vector v) {
    double norm = 0;
    for (float x : v) norm += double(x) * x;
    for (float& x : v) x = float(x / std::sqrt(norm));
    return v;
}

// The fixed seed gives the same 300 unit vectors on each call. library() relies on this: it
// rebuilds the centres to place its queries near clusters that an earlier run may have written to
// disk.
std::vector<Vector> centres() {
    std::mt19937 random(7);
    std::normal_distribution<float> gauss;
    std::vector<Vector> out(300, Vector(kDim));
    for (Vector& v : out) {
        for (float& x : v) x = gauss(random);
        v = normalized(v);
    }
    return out;
}

// One open database and its queries. The registered benchmarks hold references to it, so it has to
// outlive their registration.
struct Library {
    int chunks = 0;
    std::string path;
    sqlite3* db = nullptr;
    std::vector<Vector> queries; // three, near three cluster centres
};

std::string dataFolder() {
    const QString dir = qEnvironmentVariable("VESSA_BENCH_DATA",
                                             QCoreApplication::applicationDirPath() + QStringLiteral("/../bench-data"));
    QDir().mkpath(dir);
    return dir.toStdString();
}

// Returns the first column of the first row, or -1 when the statement cannot be prepared or gives
// no row. A new database without the complete table therefore reads as -1, which matches no chunk
// count and triggers generation.
int64_t scalar(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) return -1;
    const int64_t value = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
    sqlite3_finalize(s);
    return value;
}

// Fills the database with noisy copies of the centres. Old tables are dropped first, and the row
// in complete is written only after the last batch, so an interrupted run leaves no matching count
// and the next one starts over.
void generate(sqlite3* db, int chunks) {
    std::printf("Generating %d chunk vectors (once)...\n", chunks);
    std::fflush(stdout);
    check(sqlite3_exec(db,
                       "DROP TABLE IF EXISTS vec_chunks; DROP TABLE IF EXISTS keep; DROP TABLE IF EXISTS complete;"
                       "CREATE VIRTUAL TABLE vec_chunks USING vec0(embedding float[1024]);"
                       "CREATE TABLE keep(id INTEGER PRIMARY KEY); CREATE TABLE complete(n INTEGER);",
                       nullptr, nullptr, nullptr),
          db, "schema");
    const auto centre = centres();
    std::mt19937 random(42);
    // The deviation per dimension is 0.6 / 32 = 0.01875, so over 1024 dimensions the noise has a
    // length of about 0.6 beside a centre of length 1. Vectors stay close to their centre without
    // coinciding.
    std::normal_distribution<float> noise(0.0f, 0.6f / std::sqrt(float(kDim)));
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* keep = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO vec_chunks(rowid, embedding) VALUES (?, ?)", -1, &insert, nullptr), db, "insert");
    check(sqlite3_prepare_v2(db, "INSERT INTO keep(id) VALUES (?)", -1, &keep, nullptr), db, "keep");
    Vector v(kDim);
    // Each batch of 50,000 rows is one transaction, which avoids a commit per row; 250,000 chunks
    // take five.
    for (int start = 0; start < chunks; start += 50'000) {
        check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
        for (int i = start; i < std::min(chunks, start + 50'000); ++i) {
            const Vector& c = centre[random() % centre.size()];
            for (int d = 0; d < kDim; ++d) v[std::size_t(d)] = c[std::size_t(d)] + noise(random);
            v = normalized(v);
            const int64_t rowid = i + 1;
            sqlite3_bind_int64(insert, 1, rowid);
            // SQLITE_STATIC makes SQLite read v in place, so v must stay untouched until the step
            // is done. The assignment from normalized() can give v a new buffer, which is why the
            // blob is bound again for every row.
            sqlite3_bind_blob(insert, 2, v.data(), kDim * 4, SQLITE_STATIC);
            check(sqlite3_step(insert), db, "insert vector");
            sqlite3_reset(insert);
            // With four chunks an asset, i = 0 to 3 pass, then 40 to 43, so keep holds rowids 1 to
            // 4, 41 to 44 and so on: 25,000 of 250,000.
            if ((i / kChunksPerAsset) % 10 == 0) { // the chunks of every tenth asset
                sqlite3_bind_int64(keep, 1, rowid);
                check(sqlite3_step(keep), db, "keep");
                sqlite3_reset(keep);
            }
        }
        check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
        std::printf("  %d\n", std::min(chunks, start + 50'000));
        std::fflush(stdout);
    }
    sqlite3_finalize(insert);
    sqlite3_finalize(keep);
    // Written last, as the mark that the data is whole.
    const std::string done = "INSERT INTO complete(n) VALUES (" + std::to_string(chunks) + ")";
    check(sqlite3_exec(db, done.c_str(), nullptr, nullptr, nullptr), db, "complete");
}

// Opens, registers and if needed generates a database on the first call for its size, then returns
// the same object. The statics keep the reference valid for the rest of the program.
Library& library(int chunks) {
    static Library libraries[2];
    Library& lib = libraries[chunks > 500'000 ? 1 : 0];
    if (lib.db) return lib;
    lib.chunks = chunks;
    lib.path = dataFolder() + (chunks > 500'000 ? "/vecscan-1m.sqlite" : "/vecscan-250k.sqlite");
    check(sqlite3_open(lib.path.c_str(), &lib.db), lib.db, "open");
    // Both modules belong to this connection and must be registered before any statement names
    // vec0 or vessa_knn, including the schema in generate().
    check(register_sqlite_vec(lib.db), lib.db, "vec0");
    check(vessa::vecscan::registerVectorScan(lib.db), lib.db, "vessa_knn");
    // A negative cache_size counts KiB, so 262,144 means 256 MiB.
    check(sqlite3_exec(lib.db, "PRAGMA mmap_size = 2147418112; PRAGMA cache_size = -262144; PRAGMA synchronous = OFF;",
                       nullptr, nullptr, nullptr),
          lib.db, "pragmas");
    // A file with another count, or with none, is generated again; a matching one is reused as it
    // is.
    if (scalar(lib.db, "SELECT n FROM complete") != chunks) generate(lib.db, chunks);
    const auto centre = centres();
    // Each query is a centre nudged in one component and scaled back to unit length, so it lies
    // inside a cluster. 250,000 chunks over 300 centres put about 833 in a cluster, more than the
    // 300 neighbours asked for.
    for (int c : {5, 17, 42}) {
        Vector q = centre[std::size_t(c)];
        q[0] += 0.01f;
        lib.queries.push_back(normalized(q));
    }
    return lib;
}

struct Hit {
    int64_t rowid;
    double distance;
    int query;
};

// Prepares, binds the blob to the first parameter, collects the rows and finalizes, so a timed
// call covers all of that. The blob is bound in place and must live until the return.
std::vector<Hit> run(sqlite3* db, const std::string& sql, const Vector& blob) {
    sqlite3_stmt* s = nullptr;
    check(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), db, sql.c_str());
    sqlite3_bind_blob(s, 1, blob.data(), int(blob.size() * 4), SQLITE_STATIC);
    std::vector<Hit> out;
    int rc;
    // The loop ends on DONE and on an error alike; the check after it tells them apart. A
    // statement without a third column, such as vec0's, reports query 0.
    while ((rc = sqlite3_step(s)) == SQLITE_ROW)
        out.push_back({sqlite3_column_int64(s, 0), sqlite3_column_double(s, 1),
                       sqlite3_column_count(s) > 2 ? sqlite3_column_int(s, 2) : 0});
    check(rc, db, sql.c_str());
    sqlite3_finalize(s);
    return out;
}

struct Case {
    int queries;
    bool filtered;
    bool inList = false; // the filter as "rowid IN (...)" rather than the packed rowid set
};

// Starts with AND, so it can only follow an existing WHERE condition.
std::string filterSql(bool filtered) { return filtered ? " AND rowid IN (SELECT id FROM keep)" : ""; }

// Lays the first count queries end to end, as the scan takes several in one blob: three make 3 ×
// 1024 × 4 = 12,288 bytes. The library holds three, so count must not exceed that.
Vector joined(const Library& lib, int count) {
    Vector all;
    for (int i = 0; i < count; ++i) all.insert(all.end(), lib.queries[std::size_t(i)].begin(), lib.queries[std::size_t(i)].end());
    return all;
}

// The packed filter goes in as the function's third argument, while the IN form is added after the
// distance condition. An unfiltered case gets neither.
std::string scanSql(const Case& c) {
    const bool packed = c.filtered && !c.inList;
    std::string sql = "SELECT rowid, distance, query FROM vessa_knn(?, 300";
    sql += packed ? ", (SELECT vessa_rowid_set(id) FROM keep)) WHERE distance <= " : ") WHERE distance <= ";
    sql += kRadius;
    if (!packed) sql += filterSql(c.filtered);
    return sql;
}

// The scan's rows must be vec0's, query by query.
void assertEqualToVec0(Library& lib, const Case& c) {
    const auto scanned = run(lib.db, scanSql(c), joined(lib, c.queries));
    // Walks the scan's rows once across all queries. They must therefore come grouped by query,
    // from 0 upwards, and within a query in the order vec0 returns them.
    std::size_t at = 0;
    for (int q = 0; q < c.queries; ++q) {
        // vec0 is asked for one query at a time, with the same k, radius and filter.
        const auto expected =
            run(lib.db,
                std::string("SELECT rowid, distance FROM vec_chunks WHERE embedding MATCH ? AND k = 300 AND distance <= ") +
                    kRadius + filterSql(c.filtered),
                lib.queries[std::size_t(q)]);
        for (const Hit& e : expected) {
            // Rowids and their order must match exactly; distances may differ by up to 1e-5, which
            // leaves room for different rounding in the two kernels.
            if (at >= scanned.size() || scanned[at].query != q || scanned[at].rowid != e.rowid ||
                std::fabs(scanned[at].distance - e.distance) > 1e-5)
                throw std::runtime_error("vessa_knn differs from vec0 at " + std::to_string(lib.chunks) + " chunks, query " +
                                         std::to_string(q));
            ++at;
        }
        // An empty result would pass the comparison without testing anything, so it is shown.
        if (expected.empty()) std::printf("  (vec0 found nothing for query %d)\n", q);
    }
    // The loop only proves that vec0's rows are present; this catches rows the scan returned
    // beyond them.
    if (at != scanned.size()) throw std::runtime_error("vessa_knn returned extra rows");
    std::printf("  %d chunks, %d quer%s%s: %zu rows, equal to vec0's\n", lib.chunks, c.queries,
                c.queries == 1 ? "y" : "ies", c.filtered ? (c.inList ? ", 10% filter as IN list" : ", 10% filter as rowid set") : "",
                scanned.size());
    std::fflush(stdout);
}

// The floor: the file's vector bytes (a `fraction` of the chunks) read once on the scan's thread
// count, each vector's squared distance to one query computed and only the smallest kept.
struct Mapped {
    const uint8_t* data = nullptr;
    std::size_t bytes = 0;
    std::size_t blocks = 0;
};

// Maps the scan's own file read-only. It throws when the file is absent, and the caller runs the
// checking queries first.
Mapped mapFile(const Library& lib) {
    Mapped m;
    const int fd = ::open(vessa::vecscan::mirrorPathFor(lib.path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("no vector file beside " + lib.path);
    struct stat st {};
    fstat(fd, &st);
    m.bytes = std::size_t(st.st_size);
    // The header is taken off and the division drops any partial block at the end. 250,000 vectors
    // need at least 245 blocks of 1024 slots.
    m.blocks = (m.bytes - kFileHeader) / kBlockBytes;
    // The mapping stays valid after the descriptor is closed.
    void* p = mmap(nullptr, m.bytes, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) throw std::runtime_error("cannot map the vector file");
    m.data = static_cast<const uint8_t*>(p);
    return m;
}

// The target attribute compiles just this function for AVX-512, so it may be called only after the
// CPU check in floorScan. Each step takes 32 floats into two separate sums, which lets the
// additions overlap instead of each waiting for the last; a vector takes 32 steps.
__attribute__((target("avx512f"))) float floorRange512(const float* v, std::size_t count, const float* q) {
    float best = 1e30f;
    for (std::size_t i = 0; i < count; ++i, v += kDim) {
        __m512 a0 = _mm512_setzero_ps(), a1 = _mm512_setzero_ps();
        for (int d = 0; d < kDim; d += 32) {
            const __m512 x0 = _mm512_sub_ps(_mm512_loadu_ps(v + d), _mm512_loadu_ps(q + d));
            const __m512 x1 = _mm512_sub_ps(_mm512_loadu_ps(v + d + 16), _mm512_loadu_ps(q + d + 16));
            a0 = _mm512_fmadd_ps(x0, x0, a0);
            a1 = _mm512_fmadd_ps(x1, x1, a1);
        }
        // _mm512_store_ps needs a 64-byte aligned target. The loads above use the unaligned form
        // because the query sits in an ordinary std::vector.
        alignas(64) float lanes[16];
        _mm512_store_ps(lanes, _mm512_add_ps(a0, a1));
        float s = 0;
        for (float l : lanes) s += l;
        best = std::min(best, s);
    }
    return best;
}

// The same computation with 8 floats a register, so 16 a step and 64 steps a vector. It needs a
// CPU with AVX2 and FMA.
__attribute__((target("avx2,fma"))) float floorRange256(const float* v, std::size_t count, const float* q) {
    float best = 1e30f;
    for (std::size_t i = 0; i < count; ++i, v += kDim) {
        __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps();
        for (int d = 0; d < kDim; d += 16) {
            const __m256 x0 = _mm256_sub_ps(_mm256_loadu_ps(v + d), _mm256_loadu_ps(q + d));
            const __m256 x1 = _mm256_sub_ps(_mm256_loadu_ps(v + d + 8), _mm256_loadu_ps(q + d + 8));
            a0 = _mm256_fmadd_ps(x0, x0, a0);
            a1 = _mm256_fmadd_ps(x1, x1, a1);
        }
        alignas(32) float lanes[8];
        _mm256_store_ps(lanes, _mm256_add_ps(a0, a1));
        float s = 0;
        for (float l : lanes) s += l;
        best = std::min(best, s);
    }
    return best;
}

// Returns the smallest squared distance over the first blocks of the file, using as many threads
// as the scan reports for itself so that the two times compare.
float floorScan(const Mapped& m, std::size_t blocks, const float* q) {
    const bool wide = __builtin_cpu_supports("avx512f");
    const unsigned threads = vessa::vecscan::scanThreads();
    std::vector<float> best(threads, 1e30f);
    std::atomic<std::size_t> next{0};
    auto work = [&](unsigned t) {
        // fetch_add hands each block to exactly one thread, and a thread that finishes early
        // simply takes more. A number at or past blocks ends the worker.
        for (std::size_t b = next.fetch_add(1); b < blocks; b = next.fetch_add(1)) {
            const auto* v = reinterpret_cast<const float*>(m.data + kFileHeader + b * kBlockBytes + kMetaBytes);
            // Each thread writes only its own entry of best, so no lock is needed. All 1024 slots
            // of a block are scored, whether or not they are in use.
            best[t] = std::min(best[t], wide ? floorRange512(v, kChunkSize, q) : floorRange256(v, kChunkSize, q));
        }
    };
    std::vector<std::thread> pool;
    // The calling thread is worker 0, so one thread fewer is started. The joins must come before
    // best is read.
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work, t);
    work(0);
    for (auto& t : pool) t.join();
    return *std::min_element(best.begin(), best.end());
}

int benchChunks(bool large) { return large ? 1'000'000 : 250'000; }

// One iteration in each of 15 repetitions gives 15 separate samples for the median. Real time is
// used because the work is spread over threads, which the CPU time of the calling thread would
// miss.
void addCase(const std::string& name, std::function<void(benchmark::State&)> fn) {
    benchmark::RegisterBenchmark(name.c_str(), std::move(fn))
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(15)
        ->UseRealTime()
        ->ComputeStatistics("p50", [](const std::vector<double>& v) {
            // Sorts a copy, as the samples arrive const. With 15 samples index 7 is the middle
            // one; an even count would take the upper of the two middle values.
            // printVectorScanRatios looks the result up by the name p50.
            std::vector<double> s = v;
            std::sort(s.begin(), s.end());
            return s.empty() ? 0 : s[s.size() / 2];
        });
}

// Prints resident memory with its anonymous and file-backed parts, so mapped file pages can be
// told from allocations. A line such as "VmRSS:", a tab and "1234 kB" comes out as "VmRSS:1234
// kB".
void status(const char* when) {
    std::ifstream in("/proc/self/status");
    std::string line, out;
    while (std::getline(in, line))
        if (line.rfind("VmRSS", 0) == 0 || line.rfind("RssAnon", 0) == 0 || line.rfind("RssFile", 0) == 0)
            out += "  " + line.substr(0, line.find(':') + 1) + line.substr(line.find_first_not_of(" \t", line.find(':') + 1));
    std::printf("Memory %s:%s\n", when, out.c_str());
}

// Registration and the ratio report both go through this list, so they cover the same sizes. Only
// the exact value 0 drops the large one; unset or anything else keeps it.
std::vector<bool> sizes() {
    const QByteArray large = qgetenv("VESSA_BENCH_1M");
    if (large == "0") return {false};
    return {false, true};
}

} // namespace

void registerVectorScanBench() {
    std::printf("Vector scan: kernel %s, %u threads\n", vessa::vecscan::kernelName(), vessa::vecscan::scanThreads());
    for (bool large : sizes()) {
        Library& lib = library(benchChunks(large));
        const std::string size = large ? "1M" : "250k";
        const Case cases[] = {{1, false}, {3, false}, {1, true}, {1, true, true}};
        // Every form that is timed against the floor runs here first. A mismatch throws before any
        // case of this size is registered.
        for (const Case& c : cases) assertEqualToVec0(lib, c);
        status(("after checking " + size).c_str());
        // Static because the lambdas below keep a reference to the entry and run after this
        // function has returned.
        static Mapped mapped[2];
        mapped[large ? 1 : 0] = mapFile(lib);
        const Mapped& m = mapped[large ? 1 : 0];
        // The query blob is built outside the timed loop, while the SQL text and the statement are
        // made anew in each iteration.
        addCase("VecScan1_" + size, [&lib](benchmark::State& s) {
            const Vector q = joined(lib, 1);
            for (auto _ : s) benchmark::DoNotOptimize(run(lib.db, scanSql({1, false}), q));
        });
        // Three queries go in as one blob and are answered by a single statement.
        addCase("VecScan3_" + size, [&lib](benchmark::State& s) {
            const Vector q = joined(lib, 3);
            for (auto _ : s) benchmark::DoNotOptimize(run(lib.db, scanSql({3, false}), q));
        });
        addCase("VecScanFiltered_" + size, [&lib](benchmark::State& s) {
            const Vector q = joined(lib, 1);
            for (auto _ : s) benchmark::DoNotOptimize(run(lib.db, scanSql({1, true}), q));
        });
        addCase("VecScanFilteredIn_" + size, [&lib](benchmark::State& s) {
            const Vector q = joined(lib, 1);
            for (auto _ : s) benchmark::DoNotOptimize(run(lib.db, scanSql({1, true, true}), q));
        });
        // For reference (no target): the filtered case's rowid set alone, as the packed set and as
        // SQLite's IN list of the subquery, handed to the scan (k = 0 stops before any vector is read).
        addCase("VecFilterSet_" + size, [&lib](benchmark::State& s) {
            const Vector q = joined(lib, 1);
            const std::string sql = "SELECT rowid FROM vessa_knn(?, 0, (SELECT vessa_rowid_set(id) FROM keep))";
            for (auto _ : s) benchmark::DoNotOptimize(run(lib.db, sql, q));
        });
        addCase("VecFilterSetIn_" + size, [&lib](benchmark::State& s) {
            const Vector q = joined(lib, 1);
            // WHERE 1 is always true and is there to give the leading AND of the filter something
            // to follow.
            const std::string sql = "SELECT rowid FROM vessa_knn(?, 0) WHERE 1" + filterSql(true);
            for (auto _ : s) benchmark::DoNotOptimize(run(lib.db, sql, q));
        });
        addCase("VecFloor_" + size, [&lib, &m](benchmark::State& s) {
            for (auto _ : s) benchmark::DoNotOptimize(floorScan(m, m.blocks, lib.queries[0].data()));
        });
        addCase("VecFloor10_" + size, [&lib, &m](benchmark::State& s) {
            // A tenth of the blocks, rounded to nearest and at least one: 245 blocks give (245 +
            // 5) / 10 = 25.
            const std::size_t blocks = std::max<std::size_t>(1, (m.blocks + 5) / 10);
            for (auto _ : s) benchmark::DoNotOptimize(floorScan(m, blocks, lib.queries[0].data()));
        });
    }
}

// The names built here must match those given to addCase, since a case is found only by its name.
void printVectorScanRatios(const std::map<std::string, std::map<std::string, double>>& times) {
    status("after the vector scan cases");
    for (bool large : sizes()) {
        const std::string size = large ? "1M" : "250k";
        // The three-query case is held to the floor of a single query, because it should read the
        // bytes once. The filtered cases are held to the floor over a tenth of the blocks.
        const std::pair<std::string, std::string> pairs[] = {{"VecScan1_" + size, "VecFloor_" + size},
                                                             {"VecScan3_" + size, "VecFloor_" + size},
                                                             {"VecScanFiltered_" + size, "VecFloor10_" + size},
                                                             {"VecScanFilteredIn_" + size, "VecFloor10_" + size}};
        for (const auto& [a, b] : pairs) {
            const auto ta = times.find(a), tb = times.find(b);
            // A case that was not run has no entry, so its pair is left out instead of failing the
            // report.
            if (ta == times.end() || tb == times.end()) continue;
            const double pa = ta->second.at("p50"), pb = tb->second.at("p50");
            // Guards the division and skips pairs without a usable time.
            if (pa <= 0 || pb <= 0) continue;
            const bool before = a.starts_with("VecScanFilteredIn");
            std::printf("%-22s / %-14s = %.3f (%s)   p50 %.2f / %.2f ms\n", a.c_str(), b.c_str(), pa / pb,
                        before ? "the filter as an IN list, as measured before; no target" : "target <= 2.0", pa, pb);
        }
        // These two have no floor to be compared with, so only their medians are printed.
        for (const char* name : {"VecFilterSet_", "VecFilterSetIn_"}) {
            const auto set = times.find(name + size);
            if (set != times.end())
                std::printf("%-22s   (reference: %s alone) p50 %.2f ms\n", (name + size).c_str(),
                            std::string(name) == "VecFilterSet_" ? "the packed rowid set of the filter"
                                                                 : "SQLite's IN list of the filter",
                            set->second.at("p50"));
        }
    }
}
