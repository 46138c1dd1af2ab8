// 100k AudioAsset inserts in one write through the records (AssetTable::insert) against a
// hand-written loop that binds the same 31 values to one prepared statement with the bare
// SQLite API. Each run starts from a fresh, migrated database. Target: records ≤ 1.25 × loop.
#include <cstdio>
#include <ctime>
#include <map>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "DataModels/AudioAsset.h"
#include "Services/Database/DatabaseManager.h"

using namespace vessa;

namespace {

constexpr int assetCount = 100'000;

// The list is built on the first call and shared by every later one, so both benchmarks insert the
// same rows and the cost of building them is paid once.
const std::vector<AudioAsset>& sampleAssets() {
    static const std::vector<AudioAsset> assets = [] {
        std::vector<AudioAsset> list;
        list.reserve(assetCount);
        const QDateTime start = QDateTime::fromMSecsSinceEpoch(1741356309250, Qt::UTC);
        for (int i = 0; i < assetCount; ++i) {
            AudioAsset a;
            // Runs through the enum values 0, 1 and 2 in turn.
            a.assetType = static_cast<AssetType>(i % 3);
            a.fileName = QStringLiteral("DRMKick_Deep Kick %1_VSA_LIB.wav").arg(i);
            // In 64 bits the largest product is about 2.7e14, so nothing wraps and each asset has
            // its own hash. For i = 1 it is 000000009e3779b1.
            a.fileHash = QStringLiteral("%1").arg(quint64(i) * 2654435761u, 16, 16, QLatin1Char('0'));
            a.format = QStringLiteral("WAV");
            a.duration = 0.5 + (i % 1000) / 100.0;
            a.sampleRate = i % 2 ? 48000 : 44100;
            a.channels = 1 + i % 2;
            a.bitrate = 1536000;
            // Some optional fields are left empty on a fixed pattern: bitDepth on every fourth
            // asset, bpm on four of five, genre on every even one. Both sides therefore bind a mix
            // of values and NULLs.
            if (i % 4) a.bitDepth = 24;
            a.fileSize = 100000 + i;
            if (i % 5 == 0) a.bpm = 120;
            a.title = QStringLiteral("Deep Kick %1").arg(i);
            a.artist = QStringLiteral("Vessa Sound");
            if (i % 2) a.genre = QStringLiteral("Electronic");
            a.comment = QStringLiteral("Recorded in the big room");
            a.albumTitle = QStringLiteral("Drums Vol. 1");
            a.additionalMetadata = QByteArray(R"({"software":"Recorder 2.1"})");
            a.additionalMetadataText = QStringLiteral("Recorder 2.1");
            // One millisecond apart, so the dates differ and their fractional part changes from
            // row to row.
            a.dateAdded = start.addMSecs(i);
            a.isFavorite = i % 7 == 0;
            a.ucsCatID = QStringLiteral("DRMKick");
            a.ucsFxName = QStringLiteral("Deep Kick");
            a.ucsCreatorID = QStringLiteral("VSA");
            a.ucsSourceID = QStringLiteral("LIB");
            list.push_back(std::move(a));
        }
        return list;
    }();
    return assets;
}

// A fresh library database for one run.
struct FreshLibrary {
    // Declared before the manager because members are destroyed in reverse order: the database
    // closes first, then its folder is removed.
    QTemporaryDir dir;
    std::unique_ptr<DatabaseManager> manager;
    FreshLibrary() {
        auto opened = DatabaseManager::open(dir.filePath("db.sqlite"));
        if (!opened) {
            std::fprintf(stderr, "%s\n", opened.error().description().c_str());
            std::exit(1);
        }
        manager = std::move(*opened);
    }
};

// SQLITE_TRANSIENT makes SQLite take its own copy during the call. The UTF-8 buffer is a local
// that is gone on return, so a static binding would leave the statement with a dangling pointer.
void bindText(sqlite3_stmt* s, int index, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(s, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}
// An empty optional becomes NULL, while an empty string stays an empty text value. The inner call
// passes a plain QString, which picks the overload above and does not recurse.
void bindText(sqlite3_stmt* s, int index, const std::optional<QString>& text) {
    if (text) bindText(s, index, *text);
    else sqlite3_bind_null(s, index);
}
void bindInt(sqlite3_stmt* s, int index, const std::optional<int64_t>& value) {
    if (value) sqlite3_bind_int64(s, index, *value);
    else sqlite3_bind_null(s, index);
}
void bindBlob(sqlite3_stmt* s, int index, const std::optional<QByteArray>& blob) {
    if (blob) sqlite3_bind_blob(s, index, blob->constData(), static_cast<int>(blob->size()), SQLITE_TRANSIENT);
    else sqlite3_bind_null(s, index);
}

// Binds one asset, runs the insert and leaves the statement ready for the next. The indexes follow
// the column list of insertSql, so a column added or moved there must be changed here too. Every
// one of the 31 parameters is bound on each call, NULLs included, because a reset keeps old
// bindings and a skipped one would repeat the previous row's value.
void handWrittenInsert(sqlite3_stmt* s, const AudioAsset& a) {
    // For an integer primary key, NULL tells SQLite to choose the id itself.
    sqlite3_bind_null(s, 1);
    sqlite3_bind_int64(s, 2, static_cast<int64_t>(a.assetType));
    bindText(s, 3, a.fileName);
    bindText(s, 4, a.fileHash);
    bindText(s, 5, a.format);
    sqlite3_bind_double(s, 6, a.duration);
    sqlite3_bind_int64(s, 7, a.sampleRate);
    sqlite3_bind_int64(s, 8, a.channels);
    sqlite3_bind_int64(s, 9, a.bitrate);
    bindInt(s, 10, a.bitDepth);
    sqlite3_bind_int64(s, 11, a.fileSize);
    bindInt(s, 12, a.bpm);
    bindText(s, 13, a.title);
    bindText(s, 14, a.artist);
    bindText(s, 15, a.genre);
    bindText(s, 16, a.comment);
    bindText(s, 17, a.albumTitle);
    bindText(s, 18, a.grouping);
    bindBlob(s, 19, a.additionalMetadata);
    bindText(s, 20, a.additionalMetadataText);
    bindBlob(s, 21, a.waveformBlob);
    // The date is written as UTC text with milliseconds. The count is split into whole seconds for
    // gmtime_r and a remainder for the last field: 1741356309250 gives 1741356309 and 250, printed
    // as .250.
    const qint64 ms = a.dateAdded.toMSecsSinceEpoch();
    const time_t seconds = static_cast<time_t>(ms / 1000);
    struct tm utc {};
    gmtime_r(&seconds, &utc);
    char date[64];
    // struct tm counts years from 1900 and months from 0, hence the two additions.
    std::snprintf(date, sizeof date, "%04d-%02d-%02d %02d:%02d:%02d.%03d", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms % 1000));
    // A length of -1 reads up to the terminating zero. The array is on the stack, so SQLite has to
    // copy it.
    sqlite3_bind_text(s, 22, date, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 23, a.isVectorized);
    sqlite3_bind_int64(s, 24, a.isFavorite);
    bindText(s, 25, a.ucsCatID);
    bindText(s, 26, a.ucsFxName);
    bindText(s, 27, a.ucsCreatorID);
    bindText(s, 28, a.ucsSourceID);
    bindText(s, 29, a.ucsUserCategory);
    bindText(s, 30, a.ucsVendorCategory);
    bindText(s, 31, a.ucsUserData);
    // An INSERT without RETURNING yields no rows, so SQLITE_DONE is the only success; a violated
    // constraint, for one, ends up here.
    if (sqlite3_step(s) != SQLITE_DONE) raise(VessaError::database("insert failed"));
    // A statement that has been stepped must be reset before it takes new bindings.
    sqlite3_reset(s);
}

// The numbered parameters ?1 to ?31 are the indexes used in handWrittenInsert, in the same order
// as the columns.
constexpr const char* insertSql =
    "INSERT INTO audioAsset (id, assetType, fileName, fileHash, format, duration, sampleRate, channels, bitrate, "
    "bitDepth, fileSize, bpm, title, artist, genre, comment, albumTitle, grouping, additionalMetadata, "
    "additionalMetadataText, waveformBlob, dateAdded, isVectorized, isFavorite, ucsCatID, ucsFxName, ucsCreatorID, "
    "ucsSourceID, ucsUserCategory, ucsVendorCategory, ucsUserData) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
    "?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28, ?29, ?30, ?31)";

// The frame both benchmarks share, so that they differ only in insertAll. Opening and migrating
// the database and copying the assets happen with the clock stopped; the clock covers the pool's
// write with all inserts in it.
template <typename Insert>
void runInserts(benchmark::State& state, Insert insertAll) {
    for (auto _ : state) {
        state.PauseTiming();
        // A new library for each iteration: the inserts start from the same freshly migrated
        // database, and rows of an earlier run cannot make the indexes deeper or collide with the
        // new ones.
        auto library = std::make_unique<FreshLibrary>();
        std::vector<AudioAsset> assets = sampleAssets(); // the records take their ids
        state.ResumeTiming();
        auto written = library->manager->dbPool().write([&](Connection& db) { insertAll(db, assets); });
        if (!written) state.SkipWithError(written.error().description().c_str());
        state.PauseTiming();
        // Released while the clock is stopped. Left to the end of the loop body, closing the
        // database and deleting its folder would be timed.
        library.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * assetCount);
}

void BM_RecordInserts(benchmark::State& state) {
    runInserts(state, [](Connection& db, std::vector<AudioAsset>& assets) {
        for (AudioAsset& asset : assets) AssetTable::insert(db, asset);
    });
}

void BM_HandWrittenLoop(benchmark::State& state) {
    runInserts(state, [](Connection& db, std::vector<AudioAsset>& assets) {
        sqlite3_stmt* statement = nullptr;
        // Prepared once inside the timed write and used for all rows, so the cost of parsing the
        // SQL is spread over 100,000 inserts.
        sqlite3_prepare_v2(db.handle(), insertSql, -1, &statement, nullptr);
        for (const AudioAsset& asset : assets) handWrittenInsert(statement, asset);
        sqlite3_finalize(statement);
    });
}

// Repetitions run interleaved (see main), so a change of machine load hits both alike; the
// ratio compares the medians.
BENCHMARK(BM_HandWrittenLoop)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();
// One iteration is already a full write of 100,000 rows; the five repetitions supply the values
// for the median. Real time is used because CPU time would leave out waiting for the disk.
BENCHMARK(BM_RecordInserts)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();

// Prints the usual table, then the ratio of the two medians.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Keeps just the median aggregate of each benchmark, under the function name without its
    // suffixes, so main can look it up as BM_RecordInserts. Both benchmarks report in
    // milliseconds, so the two times can be divided directly.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<char*> arguments(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    // Position 1 is right after the program name and ahead of the user's flags. Flags are read in
    // order, and the last value given for one holds.
    arguments.insert(arguments.begin() + 1, interleave); // a flag given on the command line wins
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    sampleAssets(); // generated before any timing
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double records = 0, loop = 0;
    for (const auto& [name, time] : reporter.times) {
        if (name == "BM_RecordInserts") records = time;
        if (name == "BM_HandWrittenLoop") loop = time;
    }
    // A filter on the command line can leave one side out. Its time then stays 0 and no ratio is
    // printed.
    if (records > 0 && loop > 0)
        std::printf("records / hand-written loop = %.3f (target <= 1.25)\n", records / loop);
    return 0;
}
