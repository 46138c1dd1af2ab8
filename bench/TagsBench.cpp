// The tag store, the All Tags grouping and the UCS browser, each against a baseline measured in
// the same run; prints the ratio of the medians at the end:
//   recommendTags, 100 chunks × 1000 tags / the same blobs read plus the bare Eigen product pair
//   fetchTagsWithCounts, 2000 tags and 500k links / one GROUP BY audioTagId
//   filter, group and sort 5000 tags / a std::stable_sort of their titles
//   a UCS keystroke (model rebuild and expansion) on the app's catalogue / getBrowserNodes alone
#include "DataModels/AudioAsset.h"
#include "Features/Tags/TagGridIndex.h"
#include "Features/Tags/TagManager.h"
#include "Features/UCS/UCSBrowserView.h"
#include "Services/Database/DatabaseManager.h"
#include "Services/Glap/TextEmbedder.h"
#include "Services/Library/LibraryManager.h"
#include "Services/Metadata/UCSManager.h"

#include <Eigen/Core>
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>

using namespace vessa;

namespace {

// These counts are repeated as text in the labels printed by main, so a change here needs a change
// there too.
constexpr int kChunks = 100;
constexpr int kVectorTags = 1000;
constexpr int kTags = 2000;
constexpr int kAssets = 50000;
constexpr int kLinksPerAsset = 10; // 500k links
constexpr int kGridTags = 5000;

using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// Draws 1024 normal values and divides each by the vector's length, so that a dot product of two
// blobs is their cosine. For two values 3 and 4 the sum is 25 and the result 0.6 and 0.8. The
// returned array copies the 4096 bytes, so the local vector may go.
QByteArray randomUnitBlob(std::mt19937& rng) {
    std::normal_distribution<float> normal;
    std::vector<float> v(1024);
    double sum = 0;
    for (float& x : v) {
        x = normal(rng);
        sum += double(x) * x;
    }
    for (float& x : v) x = float(x / std::sqrt(sum));
    return QByteArray(reinterpret_cast<const char*>(v.data()), 4096);
}

// Joins two words and a number below 100. The words mix upper and lower case, accents, other
// scripts, digits, punctuation and a leading space, so grouping and sorting meet more than plain
// letters. 18 × 18 × 100 gives 32,400 combinations, so titles can repeat.
QString randomTitle(std::mt19937& rng) {
    static const char* const words[] = {"glass", "Metal", "door", "Wind", "rain", "Impact", "whoosh", "Bass", "éclair",
                                        "Tag", "crowd", "Engine", "bird", "鸟", "Яблоко", "12", "!bang", " space"};
    QString title = QString::fromUtf8(words[rng() % std::size(words)]);
    title += u' ' + QString::fromUtf8(words[rng() % std::size(words)]) + u' ' + QString::number(rng() % 100);
    return title;
}

// Fails every request, so nothing in the timings can come from a text model; the tag vectors are
// written straight into the database instead.
struct NoEmbedder : TextEmbedder {
    Result<Embeddings> computeTextEmbeds(const std::vector<std::string>&, bool, std::optional<AudioIntent>) override {
        return std::unexpected(VessaError::modelNotInstalled());
    }
};

// The library and the tag manager hold lambdas that capture this, so a World must stay at the
// address where it was built. The members are declared in the order they depend on each other.
struct World {
    QTemporaryDir dir;
    std::unique_ptr<DatabaseManager> database;
    std::unique_ptr<LibraryManager> library;
    NoEmbedder embedder;
    std::unique_ptr<TagManager> tags;
    int64_t assetId = 0;

    World() {
        auto opened = DatabaseManager::open(dir.filePath(QStringLiteral("db.sqlite")));
        if (!opened) std::abort();
        database = std::move(*opened);
        std::mt19937 rng(7);
        auto written = database->dbPool().write([&](Connection& db) {
            AudioAsset asset;
            asset.fileName = QStringLiteral("glass door 01.wav");
            asset.fileHash = QStringLiteral("bench");
            asset.format = QStringLiteral("WAV");
            asset.dateAdded = QDateTime::currentDateTimeUtc();
            asset.isVectorized = true;
            AssetTable::insert(db, asset);
            // The insert fills in the asset's id. The chunks below hang on it, and RecommendTags
            // asks about this one asset.
            assetId = *asset.id;
            for (int c = 0; c < kChunks; ++c) {
                db.run("INSERT INTO audioChunk (audioAssetId, segments) VALUES (?, '[[0,10]]')", assetId);
                // The vector's rowid must equal the id of the chunk row just inserted, since the
                // two tables are joined on it. lastInsertRowId is evaluated before this insert
                // runs, so it still names the chunk.
                db.run("INSERT INTO vec_chunks (rowid, embedding) VALUES (?, ?)", db.lastInsertRowId(), randomUnitBlob(rng));
            }
            std::vector<int64_t> tagIds;
            for (int t = 0; t < kTags; ++t) {
                // Only the first 1000 of the 2000 tags get vectors. The rest stay empty and take
                // part in the counts but not in the vector products.
                std::optional<QByteArray> sfx, music;
                if (t < kVectorTags) {
                    sfx = randomUnitBlob(rng);
                    music = randomUnitBlob(rng);
                }
                db.run("INSERT INTO audioTag (title, color, sfxVector, musicVector) VALUES (?, '#336699', ?, ?)",
                       randomTitle(rng), sfx, music);
                tagIds.push_back(db.lastInsertRowId());
            }
            for (int a = 0; a < kAssets; ++a) {
                AudioAsset other = asset;
                // The copy carries the id of the first asset, which is already stored, so it is
                // cleared to let the insert assign a new one.
                other.id.reset();
                other.isVectorized = false;
                other.fileName = QStringLiteral("file %1.wav").arg(a);
                // The file name differs for each asset, so using it as the hash keeps the hashes
                // distinct as well.
                other.fileHash = other.fileName;
                AssetTable::insert(db, other);
                const int first = int(rng() % kTags);
                // Steps of 197 reach at most 9 × 197 = 1773, less than 2000, so the ten tags of an
                // asset are always distinct and no link repeats. Starting at 1900, the next
                // indexes are 97 and 294.
                for (int l = 0; l < kLinksPerAsset; ++l)
                    db.run("INSERT INTO audioAssetTag (audioAssetId, audioTagId) VALUES (?, ?)", *other.id,
                           tagIds[std::size_t((first + l * 197) % kTags)]);
            }
        });
        if (!written) {
            std::fprintf(stderr, "❌ %s\n", written.error().description().c_str());
            std::abort();
        }
        library = std::make_unique<LibraryManager>([this]() -> ConnectionPool& { return database->dbPool(); },
                                                   LibraryManagerSeams{});
        TagManagerDependencies deps;
        deps.pool = [this]() -> ConnectionPool& { return database->dbPool(); };
        deps.library = library.get();
        deps.embedder = [this]() -> TextEmbedder& { return embedder; };
        deps.isModelInstalled = [] { return false; };
        tags = std::make_unique<TagManager>(std::move(deps));
    }
};

// Built on the first call and never deleted, so its destructors do not run at exit. Calling it
// inside a timed loop first would charge the whole build to that benchmark, which is why main
// calls it beforehand.
World& world() {
    static World* instance = new World;
    return *instance;
}

// Waits while keeping the event loop turning, because work that finishes by posting to this thread
// could never complete if the thread were blocked.
template <typename T>
void awaitOnGuiThread(const QFuture<T>& future) {
    while (!future.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // One more pass after the future has finished delivers events that were posted along with its
    // completion, before the caller reads the results.
    QCoreApplication::processEvents();
}

void RecommendTags(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        auto future = w.tags->recommendTags(w.assetId, 5);
        // This blocks the thread without running events, so it relies on recommendTags finishing
        // without help from this thread's event loop. If that changes, awaitOnGuiThread is needed
        // here.
        future.waitForFinished();
        benchmark::DoNotOptimize(future.result().size());
    }
}

void RecommendBaseline(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        auto read = w.database->dbPool().read([&](Connection& db) {
            std::vector<float> a, s, m;
            auto chunks = db.cached("SELECT v.embedding FROM vec_chunks v JOIN audioChunk c ON v.rowid = c.id WHERE c.audioAssetId = ?");
            chunks->bindAll(w.assetId);
            while (chunks->step()) {
                // The blob is held in a variable because the pointers in the next line point into
                // it. Exactly 1024 floats are taken from each, so every stored vector must be 4096
                // bytes long.
                const QByteArray blob = chunks->row().blobAt(0);
                a.insert(a.end(), reinterpret_cast<const float*>(blob.constData()), reinterpret_cast<const float*>(blob.constData()) + 1024);
            }
            // Requiring both vectors keeps row i of S and row i of M on the same tag and gives the
            // two matrices equal height, here 1000 rows.
            auto tags = db.cached("SELECT sfxVector, musicVector FROM audioTag WHERE sfxVector IS NOT NULL AND musicVector IS NOT NULL ORDER BY id");
            while (tags->step()) {
                const QByteArray x = tags->row().blobAt(0), y = tags->row().blobAt(1);
                s.insert(s.end(), reinterpret_cast<const float*>(x.constData()), reinterpret_cast<const float*>(x.constData()) + 1024);
                m.insert(m.end(), reinterpret_cast<const float*>(y.constData()), reinterpret_cast<const float*>(y.constData()) + 1024);
            }
            // The maps view the float vectors without copying. The height follows from the size:
            // 100 chunks give 102,400 floats, and 102,400 / 1024 = 100 rows.
            const Eigen::Map<const RowMatrix> A(a.data(), Eigen::Index(a.size() / 1024), 1024);
            const Eigen::Map<const RowMatrix> S(s.data(), Eigen::Index(s.size() / 1024), 1024);
            const Eigen::Map<const RowMatrix> M(m.data(), Eigen::Index(m.size() / 1024), 1024);
            // Naming the matrix type forces the product to be computed here; with auto, Eigen
            // would keep an unevaluated expression and work out little more than the one element
            // returned. Each product is 100 × 1000.
            const RowMatrix p1 = A * S.transpose();
            const RowMatrix p2 = A * M.transpose();
            return p1(0, 0) + p2(0, 0);
        });
        benchmark::DoNotOptimize(read);
    }
}

void FetchTagsWithCounts(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        awaitOnGuiThread(w.tags->fetchTagsWithCounts());
        // The tag list is read only after the wait, and must hold all 2000 tags; a failed or late
        // read would otherwise be timed as a quick one.
        if (w.tags->tagsWithCount().size() != kTags) state.SkipWithError("the counts were not read");
    }
}

void GroupByBaseline(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        // Goes through the asynchronous read and the same waiting loop as FetchTagsWithCounts, so
        // both sides carry the cost of the thread change and of polling.
        auto future = w.database->dbPool().asyncRead([](Connection& db) {
            std::vector<std::pair<int64_t, int64_t>> counts;
            auto statement = db.cached("SELECT audioTagId, COUNT(*) FROM audioAssetTag GROUP BY audioTagId");
            while (statement->step()) counts.emplace_back(statement->row().int64At(0), statement->row().int64At(1));
            return counts;
        });
        awaitOnGuiThread(future);
        benchmark::DoNotOptimize(future.result()->size());
    }
}

const QList<TagWithCount>& gridTags() {
    static const QList<TagWithCount> list = [] {
        std::mt19937 rng(11);
        QList<TagWithCount> out;
        for (int i = 0; i < kGridTags; ++i)
            out.append(TagWithCount{AudioTag{i + 1, randomTitle(rng), QStringLiteral("#336699")}, int64_t(rng() % 50)});
        // Sorted by plain QString comparison, so both the index and the baseline start from a list
        // already in this order.
        std::sort(out.begin(), out.end(), [](const TagWithCount& a, const TagWithCount& b) { return a.tag.title < b.tag.title; });
        return out;
    }();
    return list;
}

void GroupAndSortTags(benchmark::State& state) {
    // Built outside the loop, so the timing covers filtering, grouping and sorting but not the
    // preparation of the index. The empty filter text below is the case without a search.
    const TagGridIndex index(gridTags()); // once per list, as the page keeps it
    for (auto _ : state) {
        auto sections = index.sections(index.filtered(QString()), TagSortOption::nameAsc);
        benchmark::DoNotOptimize(sections.data());
    }
}

void StableSortBaseline(benchmark::State& state) {
    QStringList titles;
    for (const TagWithCount& t : gridTags()) titles << t.tag.title;
    for (auto _ : state) {
        // The copy shares its data with titles until begin() detaches it, so each pass sorts its
        // own list and leaves the source as it was. The cost of that detach is part of the
        // baseline.
        QStringList copy = titles;
        std::stable_sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy.data());
    }
}

// Used in rotation by both UCS benchmarks, each starting from the first, so two calls in a row
// never bring the same text and both sides see the same sequence.
const QString kKeystrokes[] = {QStringLiteral("rain"), QStringLiteral("door"), QStringLiteral("metal")};

void UcsKeystroke(benchmark::State& state) {
    UCSBrowserView view(false, {});
    view.resize(1200, 800);
    view.show();
    // The first show and layout are handled before the loop, so they do not count as part of a
    // keystroke.
    QCoreApplication::processEvents();
    std::size_t i = 0;
    for (auto _ : state) {
        view.setSearchText(kKeystrokes[i++ % std::size(kKeystrokes)]);
        benchmark::DoNotOptimize(view.model()->rowCount());
    }
}

void BrowserNodesBaseline(benchmark::State& state) {
    UCSViewModel& model = UCSViewModel::shared();
    std::size_t i = 0;
    for (auto _ : state) {
        auto nodes = model.getBrowserNodes(kKeystrokes[i++ % std::size(kKeystrokes)]);
        benchmark::DoNotOptimize(nodes.data());
    }
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Values are in the unit each benchmark was registered with, not necessarily seconds. Only
    // quotients are used, so it is enough that both sides of a pair share a unit.
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (!run.error_occurred && run.aggregate_name == "median") seconds[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    // Skips the line when either median is absent, for example after a filter or an error. A
    // result equal to the target passes: 45 against 30 gives 1.50x and meets 1.5.
    void ratio(const char* a, const char* b, const char* label, double target) {
        const auto x = seconds.find(a), y = seconds.find(b);
        if (x == seconds.end() || y == seconds.end() || y->second <= 0) return;
        const double r = x->second / y->second;
        std::printf("%s %-70s %6.2fx (target <= %.1fx)\n", r <= target ? "✅" : "❌", label, r, target);
    }
};

} // namespace

BENCHMARK(RecommendTags)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(RecommendBaseline)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(FetchTagsWithCounts)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(GroupByBaseline)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(GroupAndSortTags)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(StableSortBaseline)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(UcsKeystroke)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BrowserNodesBaseline)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
    // Has to come before QApplication, which picks its platform plugin while being constructed. A
    // value already set in the environment wins, so the view can still be watched on a real
    // screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    world(); // the library is built before any timing
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    reporter.ratio("RecommendTags", "RecommendBaseline", "recommendTags 100 chunks x 1000 tags / blobs + bare Eigen products", 1.5);
    reporter.ratio("FetchTagsWithCounts", "GroupByBaseline", "fetchTagsWithCounts 2000 tags, 500k links / one GROUP BY", 2.0);
    reporter.ratio("GroupAndSortTags", "StableSortBaseline", "filter, group and sort 5000 tags / stable_sort of titles", 3.0);
    reporter.ratio("UcsKeystroke", "BrowserNodesBaseline", "UCS keystroke (rebuild + expansion) / getBrowserNodes alone", 2.0);
    benchmark::Shutdown();
    // The fixtures live until exit on purpose (their threads outlive main); their folders must not.
    QDir(world().dir.path()).removeRecursively();
    return 0;
}
