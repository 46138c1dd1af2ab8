// The sidebar's folder model against its floors, on a library generated in a temporary folder:
// 100,000 assets in 5,000 local folders of depth 6 (5 roots), and a second library of 10,000
// folders for the filter.
//   - one reload (the read and the tree build, until the rows are applied) vs the bare count
//     query "SELECT folderId, COUNT(DISTINCT audioAssetId) FROM folderAsset GROUP BY folderId"
//     (target <= 8x);
//   - recalculateFlatFolders() with a filter over 10,000 folders vs copying the same rows into a
//     vector (target <= 3x).
// The machine is shared, so each ratio compares the best iteration of each side.
#include <chrono>
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QTemporaryDir>
#include <QTest>
#include <benchmark/benchmark.h>

#include "Extensions/Bookmark.h"
#include "Features/Sidebar/FolderViewModel.h"
#include "Services/Database/ConnectionPool.h"
#include "Services/Database/DatabaseManager.h"
#include "Services/Library/LibraryManager.h"

using namespace vessa;

namespace {

// Builds SQLite-backed folder trees, times the folder model's work on them against plain
// baselines, and prints two ratios. Each benchmark gets its tree from large() or wide(), which
// create it on first use and keep it for the other half of the pair. A Library fills the database,
// starts the model on it and waits in settle() for the rows. Every benchmark times its own
// iterations and leaves its fastest, in seconds, in this map under a fixed key. main reads the map
// by those same keys once all runs are over, so a key must change in both places.
std::map<std::string, double> seconds;

// Member order matters: destruction runs in reverse, so the model goes before the hub it refers
// to, the hub before the database, and the folder holding the file last. The hub's callback
// captures this, so a Library must stay at its address.
struct Library {
    QTemporaryDir dir;
    std::unique_ptr<DatabaseManager> database;
    std::unique_ptr<LibraryManager> hub;
    std::unique_ptr<FolderViewModel> model;

    // `levels` folders per depth, each below a parent of the level above in turn; assets are
    // spread over all folders.
    Library(const std::vector<int>& levels, int assets) {
        auto opened = DatabaseManager::open(dir.filePath("db.sqlite"));
        if (!opened) {
            std::fprintf(stderr, "%s\n", opened.error().description().c_str());
            std::exit(1);
        }
        database = std::move(*opened);
        auto written = database->dbPool().write([&](Connection& db) {
            std::vector<std::int64_t> above, all;
            for (std::size_t depth = 0; depth < levels.size(); ++depth) {
                std::vector<std::int64_t> level;
                for (int i = 0; i < levels[depth]; ++i) {
                    // Every tenth folder of a level (i = 0, 10, 20...) carries "kick", the text
                    // BM_FilteredFlatten filters for. With wide()'s levels that is 1 + 9 + 40 +
                    // 150 + 300 + 500 = 1,000 of 10,000 folders.
                    const QString name = QStringLiteral("Folder %1-%2%3").arg(depth).arg(i).arg(i % 10 == 0 ? " kick" : "");
                    if (depth == 0) {
                        // Only the roots exist on disk and get a bookmark; deeper folders are just
                        // rows in the database.
                        const QString path = dir.filePath(name);
                        QDir().mkpath(path);
                        db.run("INSERT INTO folder (parentId, name, type, bookmarkData, sortOrder) VALUES (NULL, ?, 0, ?, ?)",
                               name, makeBookmark(path).value(), i);
                    } else {
                        // Parents are taken round-robin: 20 folders below 5 roots give each root
                        // 4. The modulo needs a non-empty level above, so no entry of levels but
                        // the last may be 0.
                        db.run("INSERT INTO folder (parentId, name, type, sortOrder) VALUES (?, ?, 0, ?)",
                               above[std::size_t(i) % above.size()], name, i);
                    }
                    level.push_back(db.lastInsertRowId());
                }
                // Must come before the move below, which empties level.
                all.insert(all.end(), level.begin(), level.end());
                above = std::move(level);
            }
            for (int i = 0; i < assets; ++i) {
                db.run("INSERT INTO audioAsset (fileName, fileHash, format, duration, sampleRate, channels, bitrate, fileSize, "
                       "dateAdded, isVectorized, assetType) VALUES (?, 'h', 'WAV', 1, 48000, 2, 1, 1, "
                       "'2025-01-01 00:00:00.000', 1, 1)",
                       QStringLiteral("asset %1.wav").arg(i));
                // lastInsertRowId() is evaluated before this insert runs, so it still names the
                // audioAsset row added just above. Each asset gets exactly one link.
                db.run("INSERT INTO folderAsset (folderId, audioAssetId) VALUES (?, ?)", all[std::size_t(i) % all.size()],
                       db.lastInsertRowId());
            }
        });
        if (!written) {
            std::fprintf(stderr, "%s\n", written.error().description().c_str());
            std::exit(1);
        }
        hub = std::make_unique<LibraryManager>([this]() -> ConnectionPool& { return database->dbPool(); },
                                               LibraryManagerSeams{});
        model = std::make_unique<FolderViewModel>(*hub);
        settle();
    }
    // Runs the event loop until the reload is applied (no polling, which would add its sleeps).
    void settle() {
        QEventLoop loop;
        // A change signalled while a reload is still running is ignored. The loop ends only if the
        // model has stopped reporting isReloading() by the time it emits its last change. Passing
        // the loop as context drops the connection when it goes out of scope.
        QObject::connect(model.get(), &FolderViewModel::flatFoldersChanged, &loop, [&] {
            if (!model->isReloading()) loop.quit();
        });
        // Covers a model that is already idle when settle() is called: no further signal need
        // come, and the loop would wait forever. The timer fires only inside exec(), so quit()
        // cannot come too early.
        QTimer::singleShot(0, &loop, [&] {
            if (!model->isReloading()) loop.quit();
        });
        loop.exec();
    }
};

// 5,000 folders in all, so 100,000 assets come to 20 per folder. The library is never destroyed,
// so its Qt objects are not torn down after main's QCoreApplication.
Library& large() {
    static Library* library = new Library({5, 20, 75, 300, 1100, 3500}, 100000);
    return *library;
}
Library& wide() {
    static Library* library = new Library({10, 90, 400, 1500, 3000, 5000}, 0);
    return *library;
}

// Returns seconds, the unit SetIterationTime() expects; the steady clock is not moved by changes
// to the system time.
double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Reload(benchmark::State& state) {
    Library& lib = large();
    double best = 1e9;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The timed span includes the event loop in settle(), since the reload counts as done only
        // when its rows are applied.
        lib.model->renewFolderChangedTrigger();
        lib.settle();
        const double elapsed = since(start);
        best = std::min(best, elapsed);
        state.SetIterationTime(elapsed);
    }
    seconds["reload"] = best;
}

void BM_CountQueryFloor(benchmark::State& state) {
    Library& lib = large();
    double best = 1e9;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto rows = lib.database->dbPool().read([](Connection& db) {
            std::int64_t sum = 0;
            auto statement = db.cached("SELECT folderId, COUNT(DISTINCT audioAssetId) FROM folderAsset GROUP BY folderId");
            while (statement->step()) sum += statement->row().int64At(1);
            return sum;
        });
        const double elapsed = since(start);
        // Checked outside the timed span. Every asset has one link, so the counts of all groups
        // add up to the asset total: 5,000 x 20 = 100,000. A change to large() must change this
        // number too; a failed read prints -1.
        if (!rows || *rows != 100000) std::fprintf(stderr, "count query gave %lld\n", rows ? (long long)*rows : -1LL);
        best = std::min(best, elapsed);
        state.SetIterationTime(elapsed);
    }
    seconds["count floor"] = best;
}

void BM_FilteredFlatten(benchmark::State& state) {
    Library& lib = wide();
    lib.model->setFolderNameFilter(QStringLiteral("kick"));
    // qWait() runs the event loop so that the debounce timer can fire. The timed loop below never
    // does, so the filter has to be in place before it starts.
    QTest::qWait(400); // the debounce applies the filter once
    double best = 1e9;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        lib.model->recalculateFlatFolders();
        const double elapsed = since(start);
        benchmark::DoNotOptimize(lib.model->flatLocalFolders().data());
        best = std::min(best, elapsed);
        state.SetIterationTime(elapsed);
    }
    state.counters["rows"] = double(lib.model->flatLocalFolders().size());
    seconds["flatten"] = best;
}

// Walks the tree depth first, so each parent lands directly before its subtree, with level one
// higher per step down. Rows are appended to out without clearing it, and the initializer follows
// the field order of FlatSidebarFolderItem.
void copyRows(const std::vector<SidebarFolderItem>& nodes, int level, std::vector<FlatSidebarFolderItem>& out) {
    for (const auto& n : nodes) {
        out.push_back(FlatSidebarFolderItem{n.id, n.parentId, n.name, n.icon, n.type, n.isFavorite, level, n.sortOrder,
                                            n.isUnavailable, bool(n.children), n.count});
        if (n.children) copyRows(*n.children, level + 1, out);
    }
}

void BM_CopyRowsFloor(benchmark::State& state) {
    Library& lib = wide();
    double best = 1e9;
    std::size_t rows = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<FlatSidebarFolderItem> out;
        // wide() has 10,000 folders, so push_back never has to reallocate. The allocation is
        // inside the timed span; freeing the vector at the end of the iteration is not.
        out.reserve(10000);
        copyRows(lib.model->rawLocalFolders(), 0, out);
        benchmark::DoNotOptimize(out.data());
        const double elapsed = since(start);
        rows = out.size();
        best = std::min(best, elapsed);
        state.SetIterationTime(elapsed);
    }
    state.counters["rows"] = double(rows);
    seconds["copy floor"] = best;
}

} // namespace

// UseManualTime() makes the report use the values given to SetIterationTime(), which leaves out
// building the library and the checks.
BENCHMARK(BM_Reload)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountQueryFloor)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilteredFlatten)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyRowsFloor)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Has to exist before the benchmarks run, as building a Library already needs the event loop.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto ratio = [](const char* a, const char* b) {
        // Testing count() first keeps operator[] from adding empty entries. A benchmark left out
        // by a command-line filter has no entry, so a printed 0.00x means "not measured"; 0.4 s
        // against 0.1 s prints 4.00x.
        return seconds.count(a) && seconds.count(b) && seconds[b] > 0 ? seconds[a] / seconds[b] : 0.0;
    };
    std::printf("reload (read and build, 5,000 folders, 100,000 assets) vs the count query: %.2fx (target <= 8x)\n",
                ratio("reload", "count floor"));
    std::printf("recalculateFlatFolders with a filter over 10,000 folders vs copying the rows: %.2fx (target <= 3x)\n",
                ratio("flatten", "copy floor"));
    // The targets are only printed: a ratio above its target does not change the exit code.
    return 0;
}
