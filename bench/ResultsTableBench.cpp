// The result table with 100,000 generated rows (waveform blobs, 0-12 tags, long names):
//   Append      - the rows arrive in pages of 50 through the search model, with row heights;
//                 baseline: a QTableView over a QStandardItemModel appending the same rows as text.
//   Paint       - one 1400 x 900 viewport painted offscreen at row 50,000; baseline: the plain
//                 QStandardItemModel table at the same row.
//   Relayout    - every row height after a File Name width change (target: under 50 ms).
//   ShiftRange  - a Shift-click range over the 100,000 ids; baseline: the same ids into a
//                 std::unordered_set.
// Targets: paint <= 3x and under 16 ms; append <= 2x; relayout under 50 ms; Shift range <= 2x.
#include "Features/FileList/FileListColumns.h"
#include "Features/FileList/MainInfoCell.h"
#include "Features/FileList/ResultsTableModel.h"
#include "Features/FileList/ResultsTableView.h"
#include "Features/FileList/RowSelection.h"
#include "Extensions/Settings.h"
#include "Features/SearchBar/SearchHistoryManager.h"
#include "Features/SearchBar/SearchViewModel.h"
#include "Services/Database/DatabaseManager.h"
#include "Services/Helper/Notifications.h"
#include "Services/Library/LibraryManager.h"

#include <QApplication>
#include <QHeaderView>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <unordered_set>

using namespace vessa;

namespace {

// The same generated rows go into two tables, the real one in World and a plain Qt one in
// PlainWorld. The append cases build and fill a new world per iteration; the others share one
// loaded world of each kind that lives until the process ends. That sharing means a column width
// set in one place holds for whatever runs next, so the order in main matters: generate, load, do
// the first relayout, then register and run. RatioReporter collects the medians from which main
// prints the ratios.
constexpr int kRows = 100'000;
// The size of the whole table widget. The images are sized from viewport(), which is smaller
// because the headers take their share.
constexpr QSize kViewport{1400, 900};

// Built on the first call and shared from then on. The fixed seed gives the same rows on every
// run, but each row draws 100 waveform values and then its tag count from one sequence, so an
// added draw changes every row after it.
const std::vector<SearchResultFile>& generatedRows() {
    static const std::vector<SearchResultFile> rows = [] {
        std::vector<SearchResultFile> out;
        out.reserve(kRows);
        std::mt19937 random(7);
        static const char* colors[] = {"#D94C4C", "#4C7FD9", "#3DA35D", "#E0A030"};
        for (int i = 0; i < kRows; ++i) {
            SearchResultFile row;
            // Ids run from 1 to 100,000 without gaps or repeats, so the row at index 0 has id 1.
            row.id = i + 1;
            row.fileName = QStringLiteral("Ambience_Forest_Morning_Birds_Distant_Stream_Take_%1_Long_Name.wav").arg(i);
            row.folderPath = QStringLiteral("Libraries/Nature/Forest");
            row.format = QStringLiteral("wav");
            row.sampleRate = 48000;
            row.bitDepth = 24;
            row.channels = 2;
            row.duration = 10 + i % 300;
            row.dateAdded = QDateTime::fromSecsSinceEpoch(1709596800 + i, Qt::UTC);
            row.ucsCatID = QStringLiteral("AMBForst");
            row.artist = QStringLiteral("Field Team");
            // 100 little-endian floats of 4 bytes each, with values from 0.000 to 0.999.
            QByteArray blob(400, '\0');
            for (int k = 0; k < 100; ++k) qToLittleEndian(float(random() % 1000) / 1000.f, blob.data() + k * 4);
            row.waveformBlob = blob;
            // 0 to 12 tags. BM_Relayout looks for a row with exactly 12, so the upper end must
            // stay reachable.
            const int tags = int(random() % 13);
            for (int t = 0; t < tags; ++t)
                row.tags.push_back(AudioTag{t + 1, QStringLiteral("Tag%1").arg(t), QString::fromLatin1(colors[t % 4])});
            out.push_back(std::move(row));
        }
        return out;
    }();
    return rows;
}

class GeneratedPages : public SearchPageSource {
public:
    // Ignores the criteria and answers from memory with a future that is already finished, so no
    // query or other thread enters the append timing. The end is clamped: offset 99,990 with limit
    // 50 gives 10 rows, and an offset past the end gives an empty page.
    QFuture<Result<SearchPage>> fetchSearchResults(const SearchCriteria&, int64_t offset, int64_t limit) override {
        const auto& rows = generatedRows();
        SearchPage page;
        for (int64_t i = offset; i < std::min<int64_t>(offset + limit, kRows); ++i) page.rows.push_back(rows[std::size_t(i)]);
        return QtFuture::makeReadyFuture(Result<SearchPage>(std::move(page)));
    }
};

// Holds the callback until fire() is called, whatever delay was asked for, so a search starts
// without real waiting. A second start replaces the waiting callback and stop drops it.
class ImmediateTimer : public DebounceTimer {
public:
    void start(int, std::function<void()> fire) override { fire_ = std::move(fire); }
    void stop() override { fire_ = nullptr; }
    void fire() {
        // The slot is emptied before the callback runs, so a callback that starts the timer again
        // keeps its new entry, and a second fire() does nothing.
        if (auto f = std::exchange(fire_, nullptr)) f();
    }

private:
    std::function<void()> fire_;
};

// A search model, the list's model and view, fed the 100k rows page by page.
struct World {
    // Members are destroyed in reverse, so the view goes before its table model and selection, the
    // models before the settings, history and hub they point to, and the folder last. Keep that
    // order when adding members.
    QTemporaryDir dir;
    std::unique_ptr<DatabaseManager> library;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<SearchHistoryManager> history;
    std::unique_ptr<LibraryManager> hub;
    Notifications notifications;
    // Points at the timer that was moved into the search model, so it is valid only while model
    // lives.
    ImmediateTimer* timer = nullptr;
    std::unique_ptr<SearchViewModel> model;
    SelectionState selection;
    std::unique_ptr<ResultsTableModel> tableModel;
    std::unique_ptr<ResultsTableView> view;

    World() {
        library = valueOrThrow(DatabaseManager::open(dir.filePath("db.sqlite")));
        settings = std::make_unique<Settings>(dir.filePath("settings.json"));
        history = std::make_unique<SearchHistoryManager>(*settings);
        // Refers to the pool inside library, not to a local object, so the lambdas that capture it
        // stay valid after the constructor returns.
        ConnectionPool& pool = library->dbPool();
        hub = std::make_unique<LibraryManager>([&pool]() -> ConnectionPool& { return pool; }, LibraryManagerSeams{});
        SearchViewModelDependencies d;
        d.pages = std::make_shared<GeneratedPages>();
        auto t = std::make_unique<ImmediateTimer>();
        timer = t.get();
        d.timer = std::move(t);
        d.pool = [&pool]() -> ConnectionPool& { return pool; };
        d.library = hub.get();
        d.notifications = &notifications;
        d.history = history.get();
        d.settings = settings.get();
        model = std::make_unique<SearchViewModel>(std::move(d));
        // The category lookup finds nothing for any code, so no category table has to be loaded.
        tableModel = std::make_unique<ResultsTableModel>(model.get(), [](const QString&) { return std::optional<UCSCategory>(); });
        view = std::make_unique<ResultsTableView>(tableModel.get(), &selection);
        view->resize(kViewport);
        // Apart from case, both words occur in every generated name, so highlighting has
        // candidates in each row that is painted.
        view->fileNameCell()->setHighlightTokens({QStringLiteral("forest"), QStringLiteral("stream")});
    }
    // The first pass of the event loop handles what the constructor left queued, fire() then runs
    // the waiting search, and the second pass delivers its page.
    void loadAll() {
        QCoreApplication::processEvents();
        timer->fire();
        QCoreApplication::processEvents();
        // Each fetch needs a turn of the event loop before its rows show up in results(). With 50
        // rows a page, 100,000 rows take 2000 pages. The loop ends only when all are in, so it
        // relies on each round making progress.
        while (model->results().size() < std::size_t(kRows)) {
            model->loadMoreIfNeeded();
            QCoreApplication::processEvents();
        }
    }
};

// The model is declared before the view, so the view is destroyed first.
struct PlainWorld {
    QStandardItemModel model{0, kFileListColumnCount};
    QTableView view;
    PlainWorld() {
        view.setModel(&model);
        view.resize(kViewport);
    }
    void loadAll() {
        const auto& rows = generatedRows();
        // Follows the real table's rhythm: 50 rows, then a turn of the event loop, so both sides
        // lay out and react equally often.
        for (int first = 0; first < kRows; first += 50) {
            for (int i = first; i < std::min(first + 50, kRows); ++i) {
                QList<QStandardItem*> items;
                // cellText supplies the text for each of the list's columns. appendRow hands the
                // new items over to the model, which deletes them.
                for (int c = 0; c < kFileListColumnCount; ++c)
                    items.append(new QStandardItem(cellText(rows[std::size_t(i)], FileListColumn(c), {})));
                model.appendRow(items);
            }
            QCoreApplication::processEvents();
        }
    }
};

// Loaded once and never deleted, so references to it and to its rows hold for the whole run. The
// width set by the latest resize stays as well.
World& loadedWorld() {
    static World* world = [] {
        auto* w = new World;
        w->loadAll();
        w->view->show(); // offscreen: a laid-out header and viewport, as in the window
        QCoreApplication::processEvents();
        // Scrolling comes after show and a turn of the event loop because it needs a finished
        // layout. Row 50,000 at the top puts the painted area in the middle of the list.
        w->view->scrollTo(w->tableModel->index(50'000, 0), QAbstractItemView::PositionAtTop);
        return w;
    }();
    return *world;
}

PlainWorld& loadedPlain() {
    static PlainWorld* world = [] {
        auto* w = new PlainWorld;
        w->loadAll();
        w->view.show();
        QCoreApplication::processEvents();
        w->view.scrollTo(w->model.index(50'000, 0), QAbstractItemView::PositionAtTop);
        return w;
    }();
    return *world;
}

// Opening the database, building the models and tearing everything down are inside the timing
// along with the loading. The row count check catches a table model that fell behind the search
// model.
void BM_Append(benchmark::State& state) {
    for (auto _ : state) {
        World world;
        world.loadAll();
        if (world.tableModel->rowCount() != kRows) state.SkipWithError("rows missing");
    }
}

// The plain world is also built and destroyed within the timed loop, so both sides pay for their
// own setup.
void BM_AppendPlain(benchmark::State& state) {
    for (auto _ : state) {
        PlainWorld world;
        world.loadAll();
    }
}

void BM_Paint(benchmark::State& state) {
    World& w = loadedWorld();
    QImage image(w.view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    // Argument 0 measures a repaint, so one untimed paint fills the cell's cache first. Argument 1
    // skips this, since each iteration clears the cache anyway, and that clearing is part of its
    // time.
    if (state.range(0) == 0) {
        QPainter warm(&image);
        w.view->viewport()->render(&warm);
    }
    for (auto _ : state) {
        if (state.range(0) == 1) w.view->fileNameCell()->invalidateAll(); // rows never painted before
        // A new painter per iteration is destroyed at the end of the body, which completes the
        // drawing before the next round.
        QPainter painter(&image);
        w.view->viewport()->render(&painter);
    }
}

void BM_PaintPlain(benchmark::State& state) {
    PlainWorld& w = loadedPlain();
    QImage image(w.view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&image);
        w.view.viewport()->render(&painter);
    }
}

void BM_Relayout(benchmark::State& state) {
    World& w = loadedWorld();
    QHeaderView* header = w.view->horizontalHeader();
    // Dereferenced without a check, so the data must hold a row with 12 tags; about one in 13
    // does. The reference stays good because no rows are added to this world after loading.
    const SearchResultFile& tall = *std::find_if(w.model->results().begin(), w.model->results().end(),
                                                 [](const SearchResultFile& r) { return r.tags.size() == 12; });
    const int row = w.tableModel->rowOf(tall.id);
    for (auto _ : state) {
        // 12 chips: two lines at 300, one at 1000. Read from the header: every repetition is a
        // new call, and resizing to the width it already has relays nothing.
        const int width = header->sectionSize(int(FileListColumn::fileName)) == 300 ? 1000 : 300;
        header->resizeSection(int(FileListColumn::fileName), width);
        // Compares the height the view uses with the one the cell computes for the new width. If
        // they differ, the resize did not update the rows and the time would mean nothing, so the
        // benchmark stops with an error.
        if (w.view->rowHeight(row) != w.view->fileNameCell()->rowHeight(tall, width)) {
            state.SkipWithError("the width change relaid no row");
            break;
        }
    }
}

// Starts from an empty selection with the first id as anchor and clicks the last id with Shift, so
// every pass selects all 100,000 rows, the longest range there is.
void BM_ShiftRange(benchmark::State& state) {
    World& w = loadedWorld();
    const auto& ids = w.tableModel->ids();
    for (auto _ : state) {
        auto out = RowSelection::applyClick(ids, {}, ids.front(), {ids.back(), true, false});
        benchmark::DoNotOptimize(out.selection.size());
    }
}

void BM_ShiftRangeBaseline(benchmark::State& state) {
    World& w = loadedWorld();
    const auto& ids = w.tableModel->ids();
    for (auto _ : state) {
        std::unordered_set<int64_t> set;
        // Reserving up front spares the baseline any rehashing, so it measures the insertions
        // alone.
        set.reserve(ids.size());
        for (int64_t id : ids) set.insert(id);
        benchmark::DoNotOptimize(set.size());
    }
}

// Keeps the medians, so one slow repetition does not move a ratio. The library computes them only
// from more than one repetition, so a benchmark registered without Repetitions would be missing
// here. The key is the function name plus its arguments, giving "Paint/0" and "Paint/1" but plain
// "Append", without the suffixes for iterations or real time.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args)] =
                    run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;
};

} // namespace

int main(int argc, char** argv) {
    // Must happen before QApplication is built, because that is when Qt picks its platform plugin.
    // A value already set in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    std::printf("Generating %d rows...\n", kRows);
    std::fflush(stdout);
    // Called for its side effect: the rows exist before the first world is loaded or timed.
    generatedRows();
    {
        World& w = loadedWorld();
        QElapsedTimer timer;
        timer.start();
        // The first change of width also measures the chips, a cost later ones do not repeat, so
        // it is timed here and kept out of the Relayout median. 333 differs from both widths used
        // there, and the paint cases run at it.
        w.view->horizontalHeader()->resizeSection(int(FileListColumn::fileName), 333);
        std::printf("First relayout (chip widths measured): %.1f ms\n", timer.nsecsElapsed() / 1e6);
    }
    loadedPlain();
    using Case = std::pair<const char*, void (*)(benchmark::State&)>;
    // Registration order is run order, so each append case is followed by its baseline. One
    // iteration loads all 100,000 rows, so the count is fixed at 1 and the median comes from three
    // repetitions.
    for (auto [name, fn] : {Case{"Append", BM_Append}, Case{"AppendPlain", BM_AppendPlain}})
        benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
    // Paint/0: a repaint of the rows in view (hover, scrolling back); Paint/1: rows never painted.
    for (int cold : {0, 1})
        benchmark::RegisterBenchmark("Paint", BM_Paint)->Arg(cold)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
    // Relayout runs after all the paint cases, so its width changes cannot alter what they draw.
    for (auto [name, fn] : {Case{"PaintPlain", BM_PaintPlain}, Case{"Relayout", BM_Relayout},
                            Case{"ShiftRange", BM_ShiftRange}, Case{"ShiftRangeBaseline", BM_ShiftRangeBaseline}})
        benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& m = reporter.medians;
    // The medians are in the registered unit, milliseconds.
    auto ms = [](double value) { return value; };
    std::printf("\nAppend: %.2fx the plain table (target <= 2x)\n", m["Append"] / m["AppendPlain"]);
    std::printf("Paint (repaint): %.2fx the plain table, %.2f ms (targets <= 3x, < 16 ms)\n",
                m["Paint/0"] / m["PaintPlain"], ms(m["Paint/0"]));
    std::printf("Paint (rows never painted): %.2fx the plain table, %.2f ms\n", m["Paint/1"] / m["PaintPlain"],
                ms(m["Paint/1"]));
    std::printf("Relayout: %.2f ms (target < 50 ms)\n", ms(m["Relayout"]));
    std::printf("Shift range: %.2fx the unordered_set (target <= 2x)\n", m["ShiftRange"] / m["ShiftRangeBaseline"]);
    return 0;
}
