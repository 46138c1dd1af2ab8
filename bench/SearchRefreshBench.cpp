// The search state model's refresh of changed rows: a generated library of 100,000 assets, 5,000
// result rows loaded (100 pages), and an "audioAssetsUpdated" naming 16 shown ids and 16 others.
// Measured: the model's whole refresh (intersection with the shown ids, one statement, the patch
// in place, the row signal). Baseline, in the same run: the same SELECT of the 16 shown rows
// through the pool's synchronous read alone. Target: ratio <= 1.3.
// The library is generated into a temporary folder on every run (seed fixed).
#include "DataModels/AudioAsset.h"
#include "Extensions/Settings.h"
#include "Features/SearchBar/SearchHistoryManager.h"
#include "Features/SearchBar/SearchViewModel.h"
#include "Services/Database/DatabaseManager.h"
#include "Services/Helper/Notifications.h"
#include "Services/Library/LibraryManager.h"

#include <QCoreApplication>
#include <QPromise>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>

using namespace vessa;

namespace {

// kAssets also bounds ListingPages, which hands out ids 1 to 100,000 without asking the database,
// so the ids given to the rows inserted by fixture() have to run from 1 without gaps.
constexpr int kAssets = 100'000;
constexpr int kShownRows = 5'000;
constexpr int kChanged = 16;

// Answers every page at once with the next ids of the library, in id order.
class ListingPages : public SearchPageSource {
public:
    // Offset counts rows and ids start at 1, so offset 50 with limit 50 gives ids 51 to 100. The
    // end is capped at kAssets; an offset at or past it gives an empty page, not an error.
    QFuture<Result<SearchPage>> fetchSearchResults(const SearchCriteria&, int64_t offset, int64_t limit) override {
        SearchPage page;
        for (int64_t id = offset + 1; id <= std::min<int64_t>(offset + limit, kAssets); ++id) {
            SearchResultFile row;
            row.id = id;
            row.fileName = QStringLiteral("asset %1.wav").arg(id);
            page.rows.push_back(std::move(row));
        }
        // The future is finished before it is returned, so a page costs no thread and no wait. It
        // keeps its result after the local promise is gone.
        QPromise<Result<SearchPage>> promise;
        promise.start();
        promise.addResult(Result<SearchPage>(std::move(page)));
        promise.finish();
        return promise.future();
    }
};

// Fires when asked, so that paging needs no waiting.
class ImmediateTimer : public DebounceTimer {
public:
    // The delay is ignored and the callback only stored. A second start replaces the first
    // callback, so at most one is pending.
    void start(int, std::function<void()> fire) override { fire_ = std::move(fire); }
    void stop() override { fire_ = nullptr; }
    // The callback is taken out of fire_ before it runs, so one that calls start again keeps its
    // new registration. With nothing pending, this does nothing.
    void fire() {
        if (auto f = std::exchange(fire_, nullptr)) f();
    }

private:
    std::function<void()> fire_;
};

// Everything the model works with, kept together for the whole run. The timer pointer does not
// own: the timer belongs to the dependencies moved into the model, so it must not be used once the
// model is reset.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<DatabaseManager> library;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<SearchHistoryManager> history;
    std::unique_ptr<LibraryManager> hub;
    Notifications notifications;
    ImmediateTimer* timer = nullptr;
    std::unique_ptr<SearchViewModel> model;
    QList<qint64> updatedIds;
    std::string shownJson;
    int64_t rowSignals = 0;
};

Fixture& fixture() {
    static Fixture* f = [] {
        auto* f = new Fixture;
        f->library = valueOrThrow(DatabaseManager::open(f->dir.filePath("db.sqlite")));
        std::mt19937 random(11);
        QByteArray waveform(400, '\0');
        valueOrThrow(f->library->dbPool().write([&](Connection& db) {
            for (int i = 0; i < kAssets; ++i) {
                AudioAsset asset;
                asset.fileName = QStringLiteral("asset %1.wav").arg(i + 1);
                // The loop index serves as the hash, so no two assets share one.
                asset.fileHash = QString::number(i);
                asset.format = QStringLiteral("wav");
                asset.assetType = static_cast<AssetType>(i % 3);
                asset.dateAdded = QDateTime::fromSecsSinceEpoch(1735689600 + i, Qt::UTC);
                for (char& b : waveform) b = static_cast<char>(random());
                asset.waveformBlob = waveform;
                // Half of the rows get UCS text: odd i, which is an even id when ids count from 1.
                // The others leave these fields unset, so readers of the columns must accept
                // nulls.
                if (i % 2) {
                    asset.ucsCatID = QStringLiteral("DOORWood");
                    asset.ucsFxName = QStringLiteral("Slam %1").arg(i);
                    asset.ucsCreatorID = QStringLiteral("VSA");
                }
                AssetTable::insert(db, asset);
            }
        }));
        f->settings = std::make_unique<Settings>(f->dir.filePath("settings.json"));
        f->history = std::make_unique<SearchHistoryManager>(*f->settings);
        ConnectionPool& pool = f->library->dbPool();
        f->hub = std::make_unique<LibraryManager>([&pool]() -> ConnectionPool& { return pool; }, LibraryManagerSeams{});
        SearchViewModelDependencies dependencies;
        dependencies.pages = std::make_shared<ListingPages>();
        // The raw pointer is taken before ownership moves into the dependencies; afterwards
        // fixture() has no other way to fire the timer.
        auto timer = std::make_unique<ImmediateTimer>();
        f->timer = timer.get();
        dependencies.timer = std::move(timer);
        dependencies.pool = [&pool]() -> ConnectionPool& { return pool; };
        dependencies.library = f->hub.get();
        dependencies.notifications = &f->notifications;
        dependencies.history = f->history.get();
        dependencies.settings = f->settings.get();
        f->model = std::make_unique<SearchViewModel>(std::move(dependencies));
        QObject::connect(f->model.get(), &SearchViewModel::rowsChanged,
                         [f](const QList<int>& rows) { f->rowSignals += rows.size(); });
        // Let queued work run first, then fire whatever callback the model has left with the
        // timer, then deliver what that search queued. Firing takes the place of waiting out the
        // delay.
        QCoreApplication::processEvents();
        f->timer->fire();
        QCoreApplication::processEvents();
        // Pages arrive finished, but the model may take them in through the event loop, hence the
        // processEvents in each round. The loop ends only by reaching 5,000 rows, so the page
        // source must be able to supply that many.
        while (f->model->results().size() < static_cast<std::size_t>(kShownRows)) {
            f->model->loadMoreIfNeeded();
            QCoreApplication::processEvents();
        }
        // 16 shown ids spread over the list, 16 that are not shown.
        std::string json = "[";
        for (int i = 0; i < kChanged; ++i) {
            // The step is 5000 / 16 = 312 in integer division, so the shown ids are 1, 313, 625
            // and so on up to 4681, all within the loaded rows.
            const qint64 shown = 1 + i * (kShownRows / kChanged);
            f->updatedIds.push_back(shown);
            // These run from 6000 to 66000 in steps of 4000: past the 5,000 loaded rows yet inside
            // the library, so they name real assets that the list does not show.
            f->updatedIds.push_back(kShownRows + 1000 + i * 4000);
            json += (i ? "," : "") + std::to_string(shown);
        }
        f->shownJson = json + "]";
        return f;
    }();
    return *f;
}

void BM_ModelRefresh(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) f.model->refreshUpdatedAssets(f.updatedIds);
    if (f.rowSignals == 0) state.SkipWithError("the refresh patched no row");
}

void BM_BareSelect(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        // The ids go in as one JSON array that json_each expands to rows, so a single cached
        // statement with one parameter serves a list of any length. Every column is read, because
        // stepping alone would leave out the cost of fetching the values.
        auto rows = f.library->dbPool().read([&](Connection& db) {
            int64_t n = 0;
            auto statement = db.cached(
                "SELECT id, assetType, waveformBlob, ucsCatID, ucsFxName, ucsCreatorID, ucsSourceID, ucsUserCategory, "
                "ucsVendorCategory, ucsUserData FROM audioAsset WHERE id IN (SELECT value FROM json_each(?))");
            statement->bind(1, f.shownJson);
            while (statement->step()) {
                const Row row = statement->row();
                benchmark::DoNotOptimize(row.int64At(0) + row.int64At(1));
                benchmark::DoNotOptimize(row.blobAt(2));
                for (int i = 3; i < 10; ++i)
                    if (!row.isNullAt(i)) benchmark::DoNotOptimize(row.textAt(i));
                ++n;
            }
            return n;
        });
        // Finding exactly 16 rows proves that the generated ids and the ids in shownJson agree;
        // otherwise the ratio would compare different work.
        if (!rows || *rows != kChanged) state.SkipWithError("the bare read did not find the rows");
    }
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // Keyed by the bare function name, since the full run name also carries suffixes for the
        // repetitions and real time.
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<char*> arguments(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    // The flag goes right after the program name, ahead of the caller's own arguments.
    // Interleaving mixes the repetitions of both cases, so a slow spell of the machine does not
    // fall on one of them alone.
    arguments.insert(arguments.begin() + 1, interleave);
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    std::printf("Generating %d assets and loading %d rows...\n", kAssets, kShownRows);
    std::fflush(stdout);
    // The first call builds the library and loads the rows, so this cost stays outside the timed
    // loops.
    fixture();
    using Case = std::pair<const char*, void (*)(benchmark::State&)>;
    for (auto [name, fn] : {Case{"ModelRefresh", BM_ModelRefresh}, Case{"BareSelect", BM_BareSelect}})
        benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMicrosecond)->Repetitions(9)->UseRealTime();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A case that was filtered out or failed has no median; operator[] then yields 0 and the check
    // below drops the ratio line.
    const double model = reporter.medians["ModelRefresh"];
    const double bare = reporter.medians["BareSelect"];
    if (model > 0 && bare > 0)
        std::printf("ModelRefresh / BareSelect = %.3f (target <= 1.3)   median %.1f / %.1f us\n", model / bare, model,
                    bare);
    // The fixture lives for the whole run; close the library before its folder goes, so no run
    // leaves its 100k-asset database behind in the temporary folder.
    Fixture& f = fixture();
    // Users go before what they use: the model holds pointers to the hub and history, and the hub
    // reaches the pool inside the library.
    f.model.reset();
    f.hub.reset();
    f.history.reset();
    f.library.reset();
    f.dir.remove();
    return 0;
}
