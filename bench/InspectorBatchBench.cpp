// The inspector's batch mode on a library of 100k tagged assets with 10k selected: loading the
// records and the common tags, and saving one field over the 10k. Baselines in the same run: the
// same two statements stepped straight on one connection, and a plain loop of the same row
// updates and full-text rewrites in one transaction. Targets: loading ≤ 1.5×, saving ≤ 1.5×.
#include "DataModels/AudioAsset.h"
#include "DataModels/AudioTag.h"
#include "DataModels/IdList.h"
#include "Features/Inspector/InspectorModel.h"
#include "Services/Database/DatabaseManager.h"
#include "Services/Library/LibraryManager.h"
#include "Services/Library/LibraryOps.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <benchmark/benchmark.h>

#include "bench/BenchRatio.h"
#include <sqlite3.h>

#include <cstdio>

using namespace vessa;

namespace {

constexpr int kAssets = 100'000;
constexpr int kSelected = 10'000;

// The library, the model and a bare connection that the four benchmarks share. The callbacks below
// capture this, so the object has to stay at one address. The model holds a pointer to the
// library, and both reach the database through those callbacks, which is why they are created in
// that order.
struct World {
    QTemporaryDir dir;
    std::unique_ptr<DatabaseManager> database;
    std::unique_ptr<LibraryManager> library;
    std::unique_ptr<InspectorModel> model;
    std::vector<int64_t> selected;
    sqlite3* raw = nullptr;

    World() {
        auto opened = DatabaseManager::open(dir.filePath("db.sqlite"));
        if (!opened) std::exit(1);
        database = std::move(*opened);
        (void)database->dbPool().write([this](Connection& db) {
            // This tag goes on every asset, which makes it the one tag common to the whole
            // selection; BM_LoadInspector checks for exactly that.
            AudioTag all{std::nullopt, QStringLiteral("All"), QStringLiteral("#112233")};
            TagTable::insert(db, all);
            std::vector<int64_t> tags;
            for (int t = 0; t < 50; ++t) {
                AudioTag tag{std::nullopt, QStringLiteral("Tag %1").arg(t), QStringLiteral("#445566")};
                TagTable::insert(db, tag);
                // The insert has filled in the id, which the link rows below need.
                tags.push_back(*tag.id);
            }
            for (int i = 0; i < kAssets; ++i) {
                AudioAsset a;
                a.fileName = QStringLiteral("Asset %1.wav").arg(i);
                a.fileHash = QStringLiteral("hash %1").arg(i);
                a.format = QStringLiteral("WAV");
                a.sampleRate = 48000;
                a.channels = 2;
                a.artist = QStringLiteral("Artist");
                a.comment = QStringLiteral("Comment %1").arg(i);
                a.dateAdded = QDateTime::currentDateTimeUtc();
                AssetTable::insert(db, a);
                db.run("INSERT INTO audioAssetTag (audioAssetId, audioTagId) VALUES (?, ?)", *a.id, *all.id);
                // The numbered tags go round in turn: asset 123 gets Tag 23, and each tag ends up
                // on 2,000 assets.
                db.run("INSERT INTO audioAssetTag (audioAssetId, audioTagId) VALUES (?, ?)", *a.id, tags[i % tags.size()]);
                // The search text gets the same two titles as the link rows just written. They are
                // passed in directly, which saves a query per asset.
                LibraryManager::syncFTS(a, {QStringLiteral("All"), QStringLiteral("Tag %1").arg(i % tags.size())}, db);
                // Every tenth asset is selected: 10,000 ids spread over the whole table, not one
                // block of neighbouring rows.
                if (i % 10 == 0) selected.push_back(*a.id);
            }
        });
        library = std::make_unique<LibraryManager>([this]() -> ConnectionPool& { return database->dbPool(); }, LibraryManagerSeams{});
        InspectorModelDependencies deps;
        deps.pool = [this]() -> ConnectionPool& { return database->dbPool(); };
        deps.library = library.get();
        model = std::make_unique<InspectorModel>(std::move(deps));
        SearchResultFile focused;
        focused.id = selected.front();
        // Hands the model its selection, which the save benchmark later relies on. The load this
        // starts is awaited on the next line, so that it does not run on into the first
        // measurement.
        model->setInputs(focused, QSet<int64_t>(selected.begin(), selected.end()));
        wait(model->currentLoad());
        // A connection of its own for the raw statements, outside the pool. Without
        // SQLITE_OPEN_CREATE it can open only a file that exists, so it comes after the pool has
        // made the database.
        sqlite3_open_v2(dir.filePath("db.sqlite").toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    }
    // Sleeps in an event loop until the future ends, as the GUI thread does: a polling loop would
    // keep a core busy and slow the pool's threads that do the measured work.
    template <typename T>
    static void wait(const QFuture<T>& future) {
        if (!future.isFinished()) {
            QEventLoop loop;
            QFutureWatcher<T> watcher;
            // Connected before the future is set, so that the finished signal cannot be missed and
            // leave the loop running for good.
            QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
            watcher.setFuture(future); // reports an already finished future too
            loop.exec();
        }
        // Delivers events still queued for this thread, so that work posted here by the finished
        // task is done before the caller looks at the model.
        QCoreApplication::processEvents();
    }
};

World& world() {
    static World* w = new World;
    return *w;
}

// Runs one query to its end with the id array as parameter 1 and, if given, the number of ids as
// parameter 2. Asking for the byte length of each column makes SQLite produce the value, numbers
// being converted to text for it, so rows are read and not merely stepped over.
void stepAll(sqlite3* db, const char* sql, const std::string& json, std::optional<int64_t> count = {}) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    sqlite3_bind_text(s, 1, json.c_str(), static_cast<int>(json.size()), SQLITE_TRANSIENT);
    if (count) sqlite3_bind_int64(s, 2, *count);
    int64_t sink = 0;
    while (sqlite3_step(s) == SQLITE_ROW)
        for (int c = 0; c < sqlite3_column_count(s); ++c) sink += sqlite3_column_bytes(s, c);
    benchmark::DoNotOptimize(sink);
    sqlite3_finalize(s);
}

void BM_LoadRaw(benchmark::State& state) {
    World& w = world();
    // Built once, outside the loop, so the raw side does not pay for turning the ids into JSON.
    const std::string json = jsonIdArray(w.selected);
    for (auto _ : state) {
        // One transaction around both queries, so they read the same snapshot and take the read
        // lock once.
        sqlite3_exec(w.raw, "BEGIN", nullptr, nullptr, nullptr);
        stepAll(w.raw, "SELECT * FROM audioAsset WHERE id IN (SELECT value FROM json_each(?)) ORDER BY id", json);
        // A tag is common when the number of distinct selected assets carrying it equals the size
        // of the selection. "All" reaches 10,000 of 10,000 and stays; Tag 10 reaches 2,000 and is
        // dropped by HAVING. The order is that of each tag's earliest link.
        stepAll(w.raw,
                "SELECT t.id, t.title, t.color FROM audioTag t JOIN audioAssetTag at ON at.audioTagId = t.id "
                "WHERE at.audioAssetId IN (SELECT value FROM json_each(?)) GROUP BY t.id, t.title, t.color "
                "HAVING COUNT(DISTINCT at.audioAssetId) = ? ORDER BY MIN(at.rowid)",
                json, static_cast<int64_t>(w.selected.size()));
        sqlite3_exec(w.raw, "COMMIT", nullptr, nullptr, nullptr);
    }
}

void BM_LoadInspector(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        // The second load starts after the first has ended, one after the other like the raw
        // queries.
        World::wait(w.model->fetchBatchRecords(w.selected));
        World::wait(w.model->fetchCommonTags(w.selected));
        // An incomplete load would look fast, so the result is checked: one record per selected id
        // and the single common tag.
        if (w.model->batchRecords().size() != w.selected.size() || w.model->currentTags().size() != 1) state.SkipWithError("wrong load");
    }
}

void BM_SaveRaw(benchmark::State& state) {
    World& w = world();
    int round = 0;
    for (auto _ : state) {
        const QString value = QStringLiteral("raw %1").arg(++round);
        (void)w.database->dbPool().write([&](Connection& db) {
            for (int64_t id : w.selected) {
                db.run("UPDATE audioAsset SET comment = ? WHERE id = ?", value, id);
                // Read back after the update, so that the search text is rewritten with the new
                // comment and not the old one. The tag titles are queried again for each asset,
                // too.
                auto record = AssetTable::fetchOne(db, id);
                LibraryManager::syncFTS(*record, LibraryOps::tagTitles(db, id), db);
            }
        });
    }
}

void BM_SaveInspector(benchmark::State& state) {
    World& w = world();
    int round = 0;
    for (auto _ : state) {
        // No ids are passed; the selection is the one given to the model in World.
        auto saved = w.model->saveBatchField(BatchInspectorField::comment, QStringLiteral("model %1").arg(++round));
        World::wait(saved);
        if (!saved.result()) state.SkipWithError("save failed");
    }
}

BENCHMARK(BM_LoadRaw)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->UseRealTime();
// A load leaves the data as it was and can be repeated three times per run. The saves below
// rewrite 10,000 rows and their search text, and do so once per run.
BENCHMARK(BM_LoadInspector)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_SaveRaw)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_SaveInspector)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    world(); // built before any timing
    // The medians come back by function name, all in milliseconds.
    auto t = vessa::bench::runInterleaved(argc, argv);
    // A benchmark that was filtered out reads as 0; checking the divisor avoids a division by
    // zero.
    if (t["BM_LoadRaw"] > 0) std::printf("load: inspector / raw = %.3f (target <= 1.5)\n", t["BM_LoadInspector"] / t["BM_LoadRaw"]);
    if (t["BM_SaveRaw"] > 0) std::printf("save: inspector / raw = %.3f (target <= 1.5)\n", t["BM_SaveInspector"] / t["BM_SaveRaw"]);
    // The fixtures live until exit on purpose (their threads outlive main); their folders must not.
    QDir(world().dir.path()).removeRecursively();
    return 0;
}
