// The search engine over a generated library of 100k assets and 250k chunk vectors, each case
// against the bare SQL it cannot avoid, measured in the same run:
//   similar audio (1 vector)            engine page 1 vs the bare vec0 KNN          ≤ 1.3×
//   target all, "door slam" (3 vectors) engine vs 3 bare KNN + both bare FTS MATCH   ≤ 1.3×
//   similar audio + format/duration     engine vs the bare KNN with the same rowids ≤ 1.3×
//   the bare KNN                        vs an Eigen scan of the vectors in RAM       ≤ 6×
//   listing at offsets 0 and 2,000, a fileName query, each vs its bare SQL          ≤ 1.3×
//   "door slam" on target all without the model, and a fileName query, each vs the bare FTS5
//   MATCH of the same terms (rowid and rank of every hit)                           ≤ 1.3×, p99 < 40 ms
// "Its bare SQL" is the engine's own statement (folder paths and tags included) run bare. For
// reference, the same cases are also printed against a minimal SELECT of the page (no paths, no
// tags, no scores), which shows what the statement itself costs; that line has no target.
// The vector scan's own cases (vessa_knn against the scan floor, 250k and 1M chunks) are listed in
// VectorScanBench.cpp; "--benchmark_filter=Vec" runs them alone, without the 100k library.
// The library is built once through the real migrator (seed fixed) into
// build/bench-data/search-100k.sqlite and reused.
#include <Eigen/Dense>
#include <QCoreApplication>
#include <QDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>

#include "DataModels/AudioAsset.h"
#include "DataModels/RecordCoding.h"
#include "Extensions/StringTokenText.h"
#include "Services/Database/DatabaseManager.h"
#include "Services/Glap/TextEmbedder.h"
#include "Services/Library/LibraryManager.h"
#include "Services/Metadata/UCSManager.h"
#include "Services/Search/SearchEngine.h"
#include "Services/Search/SearchQueryBuilder.h"
#include "VectorScanBench.h"

using namespace vessa;

namespace {

constexpr int kAssets = 100'000;
constexpr int kChunks = 250'000;
// With 250,000 chunks this makes about 833 per centre, more than the 300 neighbours a KNN here
// asks for.
constexpr int kCentres = 300;
constexpr int kRoots = 20;
constexpr int kFoldersPerRoot = 100;
constexpr int kTags = 30;
constexpr int kDim = 1024;

using Vector = std::vector<float>;

// Scales to length 1: (3, 4) has the squared sum 25 and becomes (0.6, 0.8). The sum is kept in
// double to limit rounding over 1,024 terms. A vector of zeros must not be passed, as the scale
// would be infinite.
Vector normalized(Vector v) {
    double norm = 0;
    for (float x : v) norm += double(x) * x;
    const float scale = float(1.0 / std::sqrt(norm));
    for (float& x : v) x *= scale;
    return v;
}

// Built on the first call and shared from then on. The stored chunks lie around these directions,
// so a change of seed or count calls for deleting the data file: isComplete checks row counts and
// one tag, not vectors.
const std::vector<Vector>& centres() {
    static const std::vector<Vector> list = [] {
        std::mt19937 random(7);
        std::normal_distribution<float> gauss;
        std::vector<Vector> out;
        for (int c = 0; c < kCentres; ++c) {
            Vector v(kDim);
            for (float& x : v) x = gauss(random);
            out.push_back(normalized(v));
        }
        return out;
    }();
    return list;
}

// Used for the tag rows and for the full-text rows alike, which keeps the two in step.
QString tagTitle(int tag) { return QStringLiteral("Tag %1").arg(tag); }

// Copies 4,096 bytes of raw floats. The vector must hold kDim values, since the length is not
// taken from it.
QByteArray blob(const Vector& v) { return QByteArray(reinterpret_cast<const char*>(v.data()), kDim * 4); }

QString dataPath() {
    // The default is relative to the executable, not the working directory, so a QCoreApplication
    // has to exist before this is called.
    const QString dir = qEnvironmentVariable("VESSA_BENCH_DATA",
                                             QCoreApplication::applicationDirPath() + QStringLiteral("/../bench-data"));
    QDir().mkpath(dir);
    return QDir(dir).filePath(QStringLiteral("search-100k.sqlite"));
}

// Complete, and written by the current generator: the first asset carries a tag, and only the
// hub's full-text rows hold tag titles.
bool isComplete(DatabaseManager& db) {
    auto counts = db.dbPool().read([](Connection& c) {
        return std::tuple(c.scalarInt("SELECT COUNT(*) FROM audioAsset").value_or(0),
                          c.scalarInt("SELECT COUNT(*) FROM audioChunk").value_or(0),
                          c.scalarInt("SELECT COUNT(*) FROM fts_audioAsset WHERE rowid = (SELECT MIN(id) FROM "
                                      "audioAsset) AND tags <> ''").value_or(0));
    });
    // A failed read also counts as incomplete. The last count is 1 because the first asset has i =
    // 0, and every third asset from there on gets a tag.
    return counts && std::get<0>(*counts) == kAssets && std::get<1>(*counts) == kChunks && std::get<2>(*counts) == 1;
}

void generate(DatabaseManager& db) {
    std::printf("Generating the benchmark library (once)...\n");
    std::fflush(stdout);
    const char* words[] = {"door", "slam", "creak", "wood", "metal", "rain", "thunder", "wind", "impact", "whoosh",
                           "footstep", "gravel", "glass", "break", "engine", "car", "pass", "crowd", "cheer", "bird",
                           "water", "splash", "fire", "crackle", "kick", "snare", "pad", "drone", "hit", "riser"};
    QStringList catIDs;
    // Only ids the catalogue knows are used. If it has no rows, the assets are left without a
    // category.
    for (const UCSCategory& row : UCSManager::shared().rows()) catIDs << row.catID;
    // One seeded sequence feeds every choice below. An extra or dropped pick shifts all that
    // follow and gives a different library.
    std::mt19937 random(42);
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    // The deviation per component is 0.6 / 32 = 0.01875, so over 1,024 components the noise has a
    // length of about 0.6 beside a centre of length 1. After scaling, a chunk's cosine with its
    // centre is around 0.86.
    std::normal_distribution<float> noise(0.0f, 0.6f / std::sqrt(float(kDim)));
    valueOrThrow(db.dbPool().write([&](Connection& c) {
        // Clears whatever an incomplete file holds. Rows that refer to others go before the rows
        // they refer to.
        c.execute("DELETE FROM vec_chunks; DELETE FROM audioChunk; DELETE FROM folderAsset; DELETE FROM audioAssetTag;"
                  "DELETE FROM audioAsset; DELETE FROM folder; DELETE FROM audioTag; DELETE FROM fts_audioAsset;"
                  "DELETE FROM fts_fileNameSearch;");
    }));
    std::vector<int64_t> folders, tagIds;
    valueOrThrow(db.dbPool().write([&](Connection& c) {
        for (int r = 0; r < kRoots; ++r) {
            c.run("INSERT INTO folder (name, type, sortOrder, isFavorite) VALUES (?, 0, ?, 0)",
                  QString("Root %1").arg(r), r);
            const int64_t root = c.lastInsertRowId();
            for (int f = 0; f < kFoldersPerRoot; ++f) {
                c.run("INSERT INTO folder (parentId, name, type, sortOrder, isFavorite) VALUES (?, ?, 0, ?, 0)", root,
                      QString("Folder %1").arg(f), f);
                // Only the 2,000 subfolders are collected, so no asset sits directly in a root and
                // each one has a path of two levels.
                folders.push_back(c.lastInsertRowId());
            }
        }
        // A run stopped halfway leaves the tables' id sequences past 1: the links use the ids given.
        for (int t = 0; t < kTags; ++t) {
            c.run("INSERT INTO audioTag (title, color) VALUES (?, '#336699')", tagTitle(t));
            tagIds.push_back(c.lastInsertRowId());
        }
    }));
    // A set start and one second per asset give every asset a date of its own, so a listing by
    // date has one possible order.
    const QDateTime start = QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
    // Counts across all batches, because the split into 2 or 3 chunks per asset depends on the
    // total so far.
    int chunk = 0;
    // Writes 5,000 assets at a time. kAssets has to be a multiple of that, or the last batch goes
    // beyond it.
    for (int batch = 0; batch < kAssets; batch += 5000) {
        valueOrThrow(db.dbPool().write([&](Connection& c) {
            for (int i = batch; i < batch + 5000; ++i) {
                AudioAsset a;
                a.assetType = static_cast<AssetType>(i % 3);
                // The bound 30 is the length of words and has to change with it. The number at the
                // end keeps every name distinct.
                a.fileName = QString("%1 %2 %3.wav").arg(words[pick(30)], words[pick(30)]).arg(i);
                a.fileHash = QString::number(i);
                a.format = i % 4 ? "wav" : "aif";
                // Runs from 0.2 to 60.1 s in steps of 0.1, repeating every 600 assets.
                a.duration = 0.2 + (i % 600) / 10.0;
                a.sampleRate = i % 2 ? 48000 : 44100;
                a.channels = 1 + i % 2;
                a.fileSize = 100000 + i;
                a.dateAdded = start.addSecs(i);
                // Two assets in five get a category. The pick happens only for these, so the
                // condition is part of the random sequence too.
                if (!catIDs.isEmpty() && i % 5 < 2) a.ucsCatID = catIDs[pick(int(catIDs.size()))];
                AssetTable::insert(c, a);
                const int64_t id = *a.id;
                c.run("INSERT INTO folderAsset (folderId, audioAssetId) VALUES (?, ?)", folders[size_t(pick(int(folders.size())))], id);
                QStringList tags;
                if (i % 3 == 0) {
                    // The same index selects the id for the link and the title for the full-text
                    // row, so a search by tag text agrees with the tag tables.
                    const int tag = pick(kTags);
                    c.run("INSERT INTO audioAssetTag (audioAssetId, audioTagId) VALUES (?, ?)", id, tagIds[size_t(tag)]);
                    tags << tagTitle(tag);
                }
                // Both full-text rows exactly as the library hub writes them.
                LibraryManager::syncFTS(a, tags, c);
                // While each asset takes 3, the left side grows by 1 per asset from 200,000. It
                // reaches 250,000 at i = 50,000, so the first half gets 3 chunks and the rest 2:
                // 150,000 + 100,000 = kChunks.
                const int chunksHere = (chunk + (kAssets - i) * 2 < kChunks) ? 3 : 2; // 250k over 100k assets
                for (int k = 0; k < chunksHere && chunk < kChunks; ++k, ++chunk) {
                    c.run("INSERT INTO audioChunk (audioAssetId, segments) VALUES (?, ?)", id, std::string("[[0,10]]"));
                    Vector v = centres()[size_t(pick(kCentres))];
                    for (float& x : v) x += noise(random);
                    // The vector takes the rowid of its audioChunk row, and the filtered KNN
                    // relies on the two being equal. lastInsertRowId is read before this insert
                    // runs.
                    c.run("INSERT INTO vec_chunks (rowid, embedding) VALUES (?, ?)", c.lastInsertRowId(), blob(normalized(v)));
                }
            }
        }));
        std::printf("  %d assets, %d chunks\n", batch + 5000, chunk);
        std::fflush(stdout);
    }
    valueOrThrow(db.dbPool().checkpoint());
}

// Opens the file on first use and keeps it open until exit. If opening or generating throws, the
// static stays unset and the next call tries again.
DatabaseManager& library() {
    static std::unique_ptr<DatabaseManager> db = [] {
        auto opened = valueOrThrow(DatabaseManager::open(dataPath()));
        if (!isComplete(*opened)) generate(*opened);
        return opened;
    }();
    return *db;
}

// Instant: "door slam" gives three cluster centres, one per prompt.
class CentreEmbedder : public TextEmbedder {
public:
    Result<Embeddings> computeTextEmbeds(const std::vector<std::string>&, bool, std::optional<AudioIntent> intent) override {
        // One row when an intent is given, otherwise three, the first three centres. The texts are
        // ignored, so the time of a search holds no model work.
        Embeddings out(intent ? 1 : 3, kDim);
        for (std::size_t r = 0; r < out.rows; ++r) std::copy(centres()[r].begin(), centres()[r].end(), out.row(r));
        return out;
    }
};

// The library before the model is installed: text, names and tokens rank without vectors.
class NoModelEmbedder : public TextEmbedder {
public:
    Result<Embeddings> computeTextEmbeds(const std::vector<std::string>&, bool, std::optional<AudioIntent>) override {
        return std::unexpected(VessaError::modelNotInstalled());
    }
};

SearchEngine& textEngine() {
    static NoModelEmbedder embedder;
    // The embedder is declared first because the engine works with it and must be destroyed before
    // it.
    static SearchEngine instance(library(), UCSManager::shared(), embedder, [] { return std::optional<double>(30.0); });
    return instance;
}

SearchEngine& engine() {
    static CentreEmbedder embedder;
    static SearchEngine instance(library(), UCSManager::shared(), embedder, [] { return std::optional<double>(30.0); });
    return instance;
}

Vector query() {
    // Starts from a centre other than the three that CentreEmbedder returns. The small shift means
    // the query equals no centre, yet it stays close to the chunks around this one.
    Vector v = centres()[5];
    v[0] += 0.01f;
    return normalized(v);
}

SearchCriteria similarCriteria() {
    SearchCriteria c;
    // Only vectors are set and no text, so a search with these criteria has nothing to embed.
    c.queryVectors = std::vector<QByteArray>{blob(query())};
    return c;
}

// The default argument is evaluated at each call that omits it, before the loop, so building the
// engine is not timed.
void runEngine(benchmark::State& state, const SearchCriteria& criteria, int64_t offset, SearchEngine& on = engine()) {
    for (auto _ : state) {
        auto page = on.fetchSearchResults(criteria, offset, 50);
        // Marks the run as failed, so the time of a search that returned an error does not enter
        // the percentiles.
        if (!page) state.SkipWithError(page.error().description().c_str());
        benchmark::DoNotOptimize(page);
    }
}

// Counts rows of a bare statement on a reader.
template <typename... Args>
int64_t bare(const std::string& sql, const Args&... args) {
    return valueOrThrow(library().dbPool().read([&](Connection& c) {
        Statement s(c.handle(), sql);
        s.bindAll(args...);
        int64_t rows = 0;
        while (s.step()) ++rows;
        return rows;
    }));
}

// Ends inside its WHERE clause on purpose: the filtered case appends further conditions with AND.
const std::string knnSql =
    "SELECT v.rowid, v.distance FROM vec_chunks v WHERE v.embedding MATCH ? AND v.k = 300 AND v.distance <= 0.6324555";
// Differs from knnSql only in its looser distance limit.
const std::string knnTextSql =
    "SELECT v.rowid, v.distance FROM vec_chunks v WHERE v.embedding MATCH ? AND v.k = 300 AND v.distance <= 1.3928388";

void BM_SimilarEngine(benchmark::State& s) { runEngine(s, similarCriteria(), 0); }
void BM_SimilarBareKNN(benchmark::State& s) {
    // Made before the loop, so only the SQL is timed.
    const QByteArray q = blob(query());
    for (auto _ : s) benchmark::DoNotOptimize(bare(knnSql, q));
}

void BM_AllEngine(benchmark::State& s) {
    SearchCriteria c;
    c.text = "door slam";
    runEngine(s, c, 0);
}
void BM_AllBare(benchmark::State& s) {
    std::vector<QByteArray> qs;
    // These are the vectors CentreEmbedder hands the engine for the same text, so both sides
    // search for the same neighbours.
    for (int r = 0; r < 3; ++r) qs.push_back(blob(centres()[size_t(r)]));
    for (auto _ : s) {
        int64_t n = 0;
        // The three vector searches and the two text matches run one after another, so the
        // baseline is the sum of their times.
        for (const auto& q : qs) n += bare(knnTextSql, q);
        // In FTS5 a quoted term followed by * matches prefixes, so "door"* also finds doors, and
        // OR accepts either word.
        n += bare("SELECT rowid, rank FROM fts_audioAsset WHERE fts_audioAsset MATCH ?", std::string("\"door\"* OR \"slam\"*"));
        n += bare("SELECT rowid, rank FROM fts_fileNameSearch WHERE tokens MATCH ?", std::string("\"door\"* OR \"slam\"*"));
        benchmark::DoNotOptimize(n);
    }
}

void BM_FilteredEngine(benchmark::State& s) {
    SearchCriteria c = similarCriteria();
    // These values must equal those bound in BM_FilteredBareKNN. Three quarters of the assets are
    // wav and about 250 of every 600 have a fitting duration, which leaves around three in ten.
    c.selectedFormats = {"wav"};
    c.minDuration = 5.0;
    c.maxDuration = 30.0;
    runEngine(s, c, 0);
}
void BM_FilteredBareKNN(benchmark::State& s) {
    const QByteArray q = blob(query());
    // Limits the search to the chunks of matching assets, which works because a vector's rowid is
    // its chunk's id.
    const std::string sql = knnSql + " AND v.rowid IN (SELECT id FROM audioChunk WHERE audioAssetId IN (SELECT a.id FROM "
                                     "audioAsset a WHERE a.format IN (?) AND a.duration >= ? AND a.duration <= ?))";
    for (auto _ : s) benchmark::DoNotOptimize(bare(sql, q, std::string("wav"), 5.0, 30.0));
}

void BM_EigenScan(benchmark::State& s) {
    // Loaded once, before the timed loop, and kept until exit: 250,000 × 1,024 floats take about 1
    // GB.
    static const Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> vectors = [] {
        Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> m(kChunks, kDim);
        valueOrThrow(library().dbPool().read([&](Connection& c) {
            Statement st(c.handle(), "SELECT rowid, embedding FROM vec_chunks");
            Eigen::Index row = 0;
            while (st.step() && row < kChunks) {
                const QByteArray b = st.row().blobAt(1);
                // The row-major layout makes each row one contiguous run, which this copy depends
                // on. With Eigen's default column order it would write across other rows.
                std::memcpy(m.row(row++).data(), b.constData(), kDim * 4);
            }
        }));
        return m;
    }();
    const Vector q = query();
    const Eigen::Map<const Eigen::VectorXf> qv(q.data(), kDim);
    // Allocated outside the loop and overwritten in each pass, so the allocation is not timed.
    std::vector<std::pair<float, int>> scored(kChunks);
    for (auto _ : s) {
        // All vectors have length 1, so the dot product is the cosine and a larger value means
        // closer.
        const Eigen::VectorXf dots = vectors * qv;
        // Negated because partial_sort puts the smallest first: 0.9 becomes -0.9 and comes before
        // -0.4. The index is the row in the matrix, not a rowid.
        for (int i = 0; i < kChunks; ++i) scored[size_t(i)] = {-dots[i], i};
        // Orders only the best 300, as many as the KNN statements ask for.
        std::partial_sort(scored.begin(), scored.begin() + 300, scored.end());
        benchmark::DoNotOptimize(scored.data());
    }
}

// The engine's own statement for a case without vectors, built once: its bare run (prepare, bind,
// step) is the SQL the engine cannot avoid; what the engine adds is binding, mapping and paths.
search::SearchStatement engineStatement(const SearchCriteria& criteria, int64_t offset) {
    search::StatementInputs inputs;
    inputs.text = criteria.trimmedText();
    inputs.offset = offset;
    // The page size runEngine asks for, so both sides produce the same page.
    inputs.limit = 50;
    inputs.now = QDateTime::currentDateTime();
    // The same figure that the callbacks of both engines return. If one changes, the other has to
    // follow.
    inputs.minScore = 30.0f;
    return search::buildSearchStatement(criteria, inputs, search::categoryCatIDs(UCSManager::shared()),
                                        search::lowerCasedNames(UCSManager::shared()));
}

void runStatementBare(benchmark::State& state, const SearchCriteria& criteria, int64_t offset) {
    // Built outside the loop, so the cost of composing the SQL counts only on the engine's side.
    const search::SearchStatement statement = engineStatement(criteria, offset);
    for (auto _ : state)
        benchmark::DoNotOptimize(valueOrThrow(library().dbPool().read([&](Connection& c) {
            Statement st(c.handle(), statement.sql);
            bindValues(st, statement.arguments);
            int64_t rows = 0;
            while (st.step()) ++rows;
            return rows;
        })));
}

SearchCriteria fileNameCriteria() {
    SearchCriteria c;
    // One of the generator's words, so the query has matches in the file names.
    c.text = "creak";
    c.target = SearchTarget::fileName;
    return c;
}

void BM_ListingEngine0(benchmark::State& s) { runEngine(s, SearchCriteria(), 0); }
void BM_ListingSql0(benchmark::State& s) { runStatementBare(s, SearchCriteria(), 0); }
void BM_ListingBare0(benchmark::State& s) {
    for (auto _ : s) benchmark::DoNotOptimize(bare("SELECT * FROM audioAsset ORDER BY dateAdded DESC LIMIT 50 OFFSET 0"));
}
void BM_ListingEngine2000(benchmark::State& s) { runEngine(s, SearchCriteria(), 2000); }
void BM_ListingSql2000(benchmark::State& s) { runStatementBare(s, SearchCriteria(), 2000); }
void BM_ListingBare2000(benchmark::State& s) {
    // The 2,000 rows skipped still have to be found in order, which is what sets this case apart
    // from offset 0.
    for (auto _ : s) benchmark::DoNotOptimize(bare("SELECT * FROM audioAsset ORDER BY dateAdded DESC LIMIT 50 OFFSET 2000"));
}
void BM_FileNameEngine(benchmark::State& s) { runEngine(s, fileNameCriteria(), 0); }
void BM_FileNameSql(benchmark::State& s) { runStatementBare(s, fileNameCriteria(), 0); }
void BM_FileNameBare(benchmark::State& s) {
    for (auto _ : s)
        benchmark::DoNotOptimize(bare("SELECT a.* FROM fts_fileNameSearch nf JOIN audioAsset a ON a.id = nf.rowid WHERE "
                                      "nf.tokens MATCH ? ORDER BY nf.rank LIMIT 50",
                                      std::string("\"creak\"*")));
}

// The bare FTS5 MATCH of the engine's own match strings: every hit's rowid and rank read, as
// the engine must to rank them.
template <typename... Strings>
int64_t bareMatches(const Strings&... tableAndMatch) {
    int64_t rows = 0;
    auto one = [&](const std::pair<std::string, QString>& query) {
        rows += valueOrThrow(library().dbPool().read([&](Connection& c) {
            Statement s(c.handle(), "SELECT rowid, rank FROM " + query.first + " MATCH ?");
            s.bindAll(query.second);
            int64_t n = 0;
            double sum = 0;
            while (s.step()) {
                const Row row = s.row();
                // Reading the rank makes FTS5 compute the score of each hit. The sum exists so
                // that the reads are not optimized away.
                sum += row.doubleAt(1);
                ++n;
            }
            benchmark::DoNotOptimize(sum);
            return n;
        }));
    };
    (one(tableAndMatch), ...);
    // The pairs have been run from left to right, each in a read of its own, so the time measured
    // is their sum.
    return rows;
}

SearchCriteria doorSlam() {
    SearchCriteria c;
    c.text = "door slam";
    return c;
}

// Uses the engine without a model, so no vector search is in the time, and compares with the text
// matches alone.
void BM_AllTextEngine(benchmark::State& s) { runEngine(s, doorSlam(), 0, textEngine()); }
void BM_AllTextMatch(benchmark::State& s) {
    const SearchCriteria c = doorSlam();
    // The match strings come from the engine's own builders, so a change in how terms are composed
    // reaches both sides. They are built before the loop and not timed.
    const std::pair<std::string, QString> metadata{"fts_audioAsset WHERE fts_audioAsset",
                                                   search::buildFTSMatchString(c.text, c.target, c.searchTokenConnection)};
    const std::pair<std::string, QString> names{"fts_fileNameSearch WHERE tokens",
                                                search::buildFileNameFTSMatchString(c.text, c.searchTokenConnection)};
    for (auto _ : s) benchmark::DoNotOptimize(bareMatches(metadata, names));
}
void BM_FileNameMatch(benchmark::State& s) {
    const SearchCriteria c = fileNameCriteria();
    const std::pair<std::string, QString> names{"fts_fileNameSearch WHERE tokens",
                                                search::buildFileNameFTSMatchString(c.text, c.searchTokenConnection)};
    for (auto _ : s) benchmark::DoNotOptimize(bareMatches(names));
}

double percentile(const std::vector<double>& values, double p) {
    std::vector<double> v = values;
    std::sort(v.begin(), v.end());
    // With 15 values, p50 takes index 7, the middle one, and p99 index 14, the largest. So p99
    // here is the slowest repetition.
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

void registerAll() {
    auto add = [](const char* name, void (*fn)(benchmark::State&)) {
        // One iteration per repetition makes each value a single call. More iterations would be
        // averaged before the percentiles see them. The statistics are passed as plain function
        // pointers, so their lambdas cannot capture anything.
        benchmark::RegisterBenchmark(name, fn)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(15)
            ->UseRealTime()
            ->ComputeStatistics("p50", [](const std::vector<double>& v) { return percentile(v, 0.5); })
            ->ComputeStatistics("p99", [](const std::vector<double>& v) { return percentile(v, 0.99); });
    };
    add("SimilarEngine", BM_SimilarEngine);
    add("SimilarBareKNN", BM_SimilarBareKNN);
    add("AllEngine", BM_AllEngine);
    add("AllBare", BM_AllBare);
    add("FilteredEngine", BM_FilteredEngine);
    add("FilteredBareKNN", BM_FilteredBareKNN);
    add("EigenScan", BM_EigenScan);
    add("ListingEngine0", BM_ListingEngine0);
    add("ListingSql0", BM_ListingSql0);
    add("ListingBare0", BM_ListingBare0);
    add("ListingEngine2000", BM_ListingEngine2000);
    add("ListingSql2000", BM_ListingSql2000);
    add("ListingBare2000", BM_ListingBare2000);
    add("FileNameEngine", BM_FileNameEngine);
    add("FileNameSql", BM_FileNameSql);
    add("FileNameBare", BM_FileNameBare);
    add("AllTextEngine", BM_AllTextEngine);
    add("AllTextMatch", BM_AllTextMatch);
    add("FileNameMatch", BM_FileNameMatch);
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Picks the aggregates out of the finished runs and then lets the console reporter print as
    // usual. The key is function_name alone, because the full run name also carries the iteration
    // and repetition settings.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate)
                times[run.run_name.function_name][run.aggregate_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // Registered name, then statistic, such as p50, to the time in the case's unit, here
    // milliseconds.
    std::map<std::string, std::map<std::string, double>> times;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<char*> arguments(argv, argv + argc);
    // A writable array, since Initialize takes char** and a string literal is const.
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    // Mixes the repetitions of different cases, so a slow spell of the machine does not fall on
    // one side of a ratio. It stands before the user's arguments, so the same flag given there is
    // read later and wins.
    arguments.insert(arguments.begin() + 1, interleave);
    // Only the vector scan's cases: they need no library.
    const bool scanOnly = std::any_of(arguments.begin(), arguments.end(), [](const char* a) {
        return a && std::string(a).rfind("--benchmark_filter=Vec", 0) == 0;
    });
    // The scan's cases build 2 GB of libraries of their own: only when the filter can name them.
    const bool scanCases = std::none_of(arguments.begin(), arguments.end(), [](const char* a) {
        const std::string argument = a ? a : "";
        return argument.rfind("--benchmark_filter=", 0) == 0 && argument.find("Vec") == std::string::npos;
    });
    // Initialize removes the flags it recognises and lowers the count, so it needs a variable to
    // write to.
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (!scanOnly) {
        library(); // generated (or opened) before any timing
        engine();
        registerAll();
    }
    if (scanCases) registerVectorScanBench();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A case may stand on either side: SimilarBareKNN is the baseline of the engine and is itself
    // measured against the scan in RAM.
    const std::pair<const char*, const char*> pairs[] = {
        {"SimilarEngine", "SimilarBareKNN"},       {"AllEngine", "AllBare"},
        {"FilteredEngine", "FilteredBareKNN"},     {"SimilarBareKNN", "EigenScan"},
        {"ListingEngine0", "ListingSql0"},         {"ListingEngine2000", "ListingSql2000"},
        {"FileNameEngine", "FileNameSql"},         {"AllTextEngine", "AllTextMatch"},
        {"FileNameEngine", "FileNameMatch"},
    };
    for (auto [a, b] : pairs) {
        // Looking up a case that did not run inserts an empty entry. References into a std::map
        // survive that insertion, so ta stays valid when tb is fetched.
        auto& ta = reporter.times[a];
        auto& tb = reporter.times[b];
        // A case that was filtered out or failed reads as 0. Skipping the pair avoids a division
        // by zero.
        if (ta["p50"] <= 0 || tb["p50"] <= 0) continue;
        // Converted to std::string to compare the text, as comparing two const char* would compare
        // addresses.
        const double target = std::string(b) == "EigenScan" ? 6.0 : 1.3;
        // The ratio is taken from the p50 values: 6.5 ms over 5.0 ms prints 1.300. The 40 ms note
        // looks at the engine's p99 and appears only for pairs whose baseline name ends in Match.
        std::printf("%-18s / %-16s = %.3f (target <= %.1f)   p50 %.2f / %.2f ms, p99 %.2f / %.2f ms%s\n", a, b,
                    ta["p50"] / tb["p50"], target, ta["p50"], tb["p50"], ta["p99"], tb["p99"],
                    std::string(b).ends_with("Match") ? (ta["p99"] < 40 ? "  (p99 < 40 ms: met)" : "  (p99 < 40 ms: NOT met)")
                                                      : "");
    }
    if (scanCases) printVectorScanRatios(reporter.times);
    const std::pair<const char*, const char*> reference[] = {
        {"ListingSql0", "ListingBare0"}, {"ListingSql2000", "ListingBare2000"}, {"FileNameSql", "FileNameBare"}};
    for (auto [a, b] : reference) {
        auto& ta = reporter.times[a];
        auto& tb = reporter.times[b];
        // As above, a pair with a side that did not run is left out.
        if (ta["p50"] <= 0 || tb["p50"] <= 0) continue;
        std::printf("%-18s / %-16s = %.3f (reference, no target)   p50 %.2f / %.2f ms\n", a, b, ta["p50"] / tb["p50"],
                    ta["p50"], tb["p50"]);
    }
    // Missed targets are only printed. The exit code stays 0.
    return 0;
}
