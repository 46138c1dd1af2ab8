// The main content view:
//   SelectionChange - a selection change over 5,000 loaded rows: the focused id, the focused row
//                     found in the results and the insertion list built in result order (what the
//                     view runs on each change); baseline: a bare loop over the same rows with an
//                     unordered_set lookup collecting the selected rows' URLs. Target <= 2x.
//   ColdStart       - a cold start: a fresh process of this program (nothing of it built, opened
//                     or cached yet) makes a main view in a shown QMainWindow and runs until its
//                     first results page is in, on a seeded 10,000-asset library, offscreen; the
//                     time is taken in that process from just after its QApplication exists.
//                     Baseline: a fresh process that shows an empty QMainWindow and takes the
//                     first fetchSearchResults page alone, timed the same way. Target <= 2x.
//   WarmStart       - the same start again in a process whose shared services (database, engine,
//                     tag store, sidebar model) and font caches are already warm, against the
//                     same baseline run warm: what the views alone cost, with no fixed start-up
//                     cost beside it. It has no target and is printed to follow the views' cost.
// Every start lets its shown window paint its first frame (one pass of the event loop after
// show()) and waits on the event loop itself (no polling step); a warm start closes its window
// outside the timing. The library lives in a private home that is removed at the end.
#include "App/ContentView.h"
#include "DataModels/AudioAsset.h"
#include "DataModels/Folder.h"
#include "Extensions/Bookmark.h"
#include "Features/FileList/RowSelection.h"
#include "Services/DAWInsertionContext/DAWInsertionContext.h"
#include "Services/Database/DatabaseManager.h"
#include "Services/Library/LibraryManager.h"
#include "Services/Search/SearchEngine.h"
#include "bench/BenchRatio.h"

#include <QApplication>
#include <QDir>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <unordered_set>

#include <unistd.h>

using namespace vessa;

namespace {

constexpr int kLoadedRows = 5'000;
constexpr int kLibraryAssets = 10'000;

const std::vector<SearchResultFile>& loadedRows() {
    static const std::vector<SearchResultFile> rows = [] {
        std::vector<SearchResultFile> out;
        out.reserve(kLoadedRows);
        for (int i = 0; i < kLoadedRows; ++i) {
            SearchResultFile row;
            row.id = 100'000 - i * 7; // engine order is not id order
            row.fileName = QStringLiteral("Ambience_Forest_Take_%1.wav").arg(i);
            row.absoluteURL = QUrl::fromLocalFile(QStringLiteral("/library/Forest/Ambience_Forest_Take_%1.wav").arg(i));
            row.format = QStringLiteral("WAV");
            row.sampleRate = 48000;
            row.channels = 2;
            row.duration = 3.5;
            out.push_back(std::move(row));
        }
        return out;
    }();
    return rows;
}

// Two selections of 500 rows each, scattered over the list, flipped back and forth.
const std::pair<QSet<qint64>, QSet<qint64>>& selections() {
    static const auto sets = [] {
        std::mt19937 random(11);
        QSet<qint64> a, b;
        const auto& rows = loadedRows();
        std::uniform_int_distribution<int> pick(0, kLoadedRows - 1);
        while (a.size() < 500) a.insert(rows[pick(random)].id);
        while (b.size() < 500) b.insert(rows[pick(random)].id);
        return std::pair(a, b);
    }();
    return sets;
}

void BM_SelectionChange(benchmark::State& state) {
    const auto& rows = loadedRows();
    const auto& [a, b] = selections();
    DAWInsertionContext insertion;
    std::optional<int64_t> focused;
    bool flip = false;
    for (auto _ : state) {
        const QSet<qint64>& before = flip ? b : a;
        const QSet<qint64>& after = flip ? a : b;
        flip = !flip;
        focused = RowSelection::deriveFocusedId(before, after, focused, std::nullopt);
        auto file = ContentView::findResult(rows, focused);
        insertion.updateSelectedRows(ContentView::selectedResults(rows, after));
        benchmark::DoNotOptimize(file);
        benchmark::DoNotOptimize(insertion.selectedFileURLs().size());
    }
}

void BM_SelectionBaseline(benchmark::State& state) {
    const auto& rows = loadedRows();
    const auto& [a, b] = selections();
    std::unordered_set<int64_t> setA(a.begin(), a.end()), setB(b.begin(), b.end());
    bool flip = false;
    for (auto _ : state) {
        const auto& after = flip ? setA : setB;
        flip = !flip;
        QList<QUrl> urls;
        for (const SearchResultFile& row : rows)
            if (after.contains(row.id)) urls << *row.absoluteURL;
        benchmark::DoNotOptimize(urls.size());
    }
}

struct Library {
    QTemporaryDir home;
    Library() {
        const QByteArray root = home.path().toUtf8();
        qputenv("XDG_CONFIG_HOME", root + "/config");
        qputenv("XDG_DATA_HOME", root + "/data");
        qputenv("XDG_CACHE_HOME", root + "/cache");
        const QString sounds = home.filePath(QStringLiteral("Sounds"));
        QDir().mkpath(sounds);
        const auto bookmark = makeBookmark(sounds);
        auto written = DatabaseManager::shared().dbPool().write([&](Connection& db) {
            Folder folder;
            folder.name = QStringLiteral("Sounds");
            folder.bookmarkData = bookmark ? std::optional(*bookmark) : std::nullopt;
            FolderTable::insert(db, folder);
            for (int i = 0; i < kLibraryAssets; ++i) {
                AudioAsset asset;
                asset.fileName = QStringLiteral("Impact_Metal_Hit_%1.wav").arg(i);
                asset.fileHash = QStringLiteral("bench-%1").arg(i);
                asset.format = QStringLiteral("WAV");
                asset.duration = 1.0 + (i % 30) * 0.1;
                asset.sampleRate = 48000;
                asset.channels = 2;
                asset.bitDepth = 24;
                asset.fileSize = 288'044;
                asset.assetType = i % 5 ? AssetType::sfx : AssetType::music;
                asset.isVectorized = true;
                asset.dateAdded = QDateTime::currentDateTimeUtc().addSecs(-i);
                AssetTable::insert(db, asset);
                db.run("INSERT INTO folderAsset (folderId, audioAssetId) VALUES (?, ?)", *folder.id, *asset.id);
                LibraryManager::syncFTS(asset, {}, db);
            }
        });
        if (!written) std::fprintf(stderr, "❌ seeding failed: %s\n", written.error().description().c_str());
    }
};

// Runs the event loop until `done` holds, woken by each event (a page's continuation posts one);
// a polling wait would round every case up to its sleep step.
template <typename Done>
bool waitUntil(Done done) {
    QDeadlineTimer deadline(60000);
    QTimer nudge; // a missed wake-up costs at most one period
    nudge.start(100);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Made on first use, removed by main() when the run ends.
std::unique_ptr<Library> seeded;

Library& library() {
    if (!seeded) seeded = std::make_unique<Library>();
    return *seeded;
}

// Closing the window is no part of a start: it runs outside the timing, with the deletions it
// leaves behind.
void closeUntimed(benchmark::State& state, std::unique_ptr<QMainWindow>& window) {
    state.PauseTiming();
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
}

// One start of the main view in `window`: built, shown, its first frame painted and its first
// page in.
bool startMainView(QMainWindow& window) {
    window.resize(1200, 800);
    auto* view = new ContentView();
    window.setCentralWidget(view);
    window.show();
    // The window is painted once, as the baseline's is: a start is over when the user sees it.
    QCoreApplication::processEvents();
    const bool loaded = waitUntil([&] { return !view->searchViewModel().results().empty(); });
    benchmark::DoNotOptimize(view->searchViewModel().results().size());
    return loaded;
}

// The baseline's start: the empty window shown and painted, then the first page alone, taken on
// the GUI thread as the view's model takes it.
bool startBaseline(QMainWindow& window, EngineSearchPageSource& source) {
    window.resize(1200, 800);
    window.show();
    QCoreApplication::processEvents();
    std::optional<Result<SearchPage>> page;
    source.fetchSearchResults(SearchCriteria{}, 0, SearchViewModel::pageSize)
        .then(&window, [&](Result<SearchPage> arrived) { page = std::move(arrived); });
    const bool loaded = waitUntil([&] { return page.has_value(); });
    if (!loaded || !*page) return false;
    benchmark::DoNotOptimize((*page)->rows.size());
    return true;
}

void BM_WarmStart(benchmark::State& state) {
    library();
    for (auto _ : state) {
        auto window = std::make_unique<QMainWindow>();
        if (!startMainView(*window)) state.SkipWithError("no first page");
        closeUntimed(state, window);
    }
}

void BM_WarmStartBaseline(benchmark::State& state) {
    library();
    EngineSearchPageSource source;
    for (auto _ : state) {
        auto window = std::make_unique<QMainWindow>();
        if (!startBaseline(*window, source)) state.SkipWithError("no first page");
        closeUntimed(state, window);
    }
}

// A cold start runs in a new process of this program, given this argument; it prints its time on
// a line of its own after this mark (the services it starts print lines of their own).
constexpr const char* kColdStartArgument = "--cold-start=";
constexpr const char* kColdStartMark = "cold start ns: ";

// The child's side: the whole process is the one start, so it ends without tearing anything down.
[[noreturn]] void runColdStart(const std::string& which, int argc, char** argv) {
    QApplication app(argc, argv);
    QElapsedTimer timer;
    timer.start();
    QMainWindow window;
    EngineSearchPageSource source;
    const bool loaded = which == "view" ? startMainView(window) : startBaseline(window, source);
    const qint64 elapsed = timer.nsecsElapsed();
    if (loaded) std::printf("\n%s%lld\n", kColdStartMark, static_cast<long long>(elapsed));
    std::fflush(stdout);
    _exit(loaded ? 0 : 1);
}

// The parent's side: the time is the one the child measured in itself, so starting the process
// and loading its libraries are left out, as they are for any program.
void coldStarts(benchmark::State& state, const char* which) {
    library(); // the children inherit its home through the environment
    for (auto _ : state) {
        QProcess child;
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setArguments({QString::fromLatin1(kColdStartArgument) + QString::fromLatin1(which)});
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start();
        const bool finished = child.waitForFinished(60000);
        const QByteArray out = child.readAllStandardOutput();
        const qsizetype at = out.lastIndexOf(kColdStartMark);
        if (!finished || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 || at < 0) {
            if (!finished) child.kill();
            state.SkipWithError("a cold start did not reach its first page");
            break;
        }
        const qsizetype from = at + qsizetype(std::strlen(kColdStartMark));
        const qsizetype end = out.indexOf('\n', from);
        state.SetIterationTime(out.mid(from, end < 0 ? -1 : end - from).trimmed().toLongLong() / 1e9);
    }
}

void BM_ColdStart(benchmark::State& state) { coldStarts(state, "view"); }
void BM_ColdStartBaseline(benchmark::State& state) { coldStarts(state, "baseline"); }

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc > 1 && std::strncmp(argv[1], kColdStartArgument, std::strlen(kColdStartArgument)) == 0)
        runColdStart(argv[1] + std::strlen(kColdStartArgument), argc, argv);
    QApplication app(argc, argv);
    loadedRows();
    selections();
    std::printf("Seeding %d assets...\n", kLibraryAssets);
    std::fflush(stdout);
    library();
    {
        // The shared services (database, engine, tag store, sidebar model) are created once by
        // the first view; both cold-start cases then meet them warm.
        QMainWindow warm;
        auto* view = new ContentView();
        warm.setCentralWidget(view);
        warm.show();
        waitUntil([&] { return !view->searchViewModel().results().empty(); });
    }
    {
        // Where one start's time goes, and what closing the window costs after it.
        QElapsedTimer timer;
        timer.start();
        auto* window = new QMainWindow();
        auto* view = new ContentView();
        const double built = timer.nsecsElapsed() / 1e6;
        window->setCentralWidget(view);
        window->show();
        QCoreApplication::processEvents();
        const double shown = timer.nsecsElapsed() / 1e6;
        waitUntil([&] { return !view->searchViewModel().results().empty(); });
        const double loaded = timer.nsecsElapsed() / 1e6;
        timer.restart();
        delete window;
        std::printf("one start: built %.1f ms, shown %.1f ms, first page %.1f ms; closing it %.1f ms\n", built, shown,
                    loaded, timer.nsecsElapsed() / 1e6);
    }
    using Case = std::pair<const char*, void (*)(benchmark::State&)>;
    for (auto [name, fn] : {Case{"BM_SelectionChange", BM_SelectionChange}, Case{"BM_SelectionBaseline", BM_SelectionBaseline}})
        benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMicrosecond)->Repetitions(7)->UseRealTime();
    for (auto [name, fn] : {Case{"BM_ColdStart", BM_ColdStart}, Case{"BM_ColdStartBaseline", BM_ColdStartBaseline}})
        benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->UseManualTime();
    for (auto [name, fn] : {Case{"BM_WarmStart", BM_WarmStart}, Case{"BM_WarmStartBaseline", BM_WarmStartBaseline}})
        benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->UseRealTime();
    auto t = vessa::bench::runInterleaved(argc, argv);
    if (t["BM_SelectionBaseline"] > 0)
        std::printf("selection change: view / bare loop = %.2f (target <= 2)\n",
                    t["BM_SelectionChange"] / t["BM_SelectionBaseline"]);
    if (t["BM_ColdStartBaseline"] > 0)
        std::printf("cold start: main view / first page + empty window = %.2f (target <= 2)\n",
                    t["BM_ColdStart"] / t["BM_ColdStartBaseline"]);
    if (t["BM_WarmStartBaseline"] > 0)
        std::printf("warm start, to follow the views' own cost: main view / first page + empty window = %.2f\n",
                    t["BM_WarmStart"] / t["BM_WarmStartBaseline"]);
    seeded.reset();
    return 0;
}
