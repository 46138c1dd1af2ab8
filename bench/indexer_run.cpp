// The vector indexer end to end on generated files in build/bench-data, with the fake encoder:
//   - encoder-bound: 500 files of 30 s (48 kHz stereo FLAC), the encoder spending a fixed CPU
//     time per batch; wall time vs batches x that time (target <= 1.15x: decoding and log-mel
//     overlap the encoder). The time is 50 ms, or twice what the front end alone took for a
//     batch's windows when that is more (the log-mel is serialised, and on a slow or shared
//     machine 16 windows of it take longer than 50 ms, so the case would not be encoder-bound).
//   - front-end-bound: the same files with an instant encoder, vs the loader and the log-mel of
//     every file one after another (target <= 1.25x).
//   - memory: one 2-hour 48 kHz stereo file, then four of them on one page (FLAC of a slow
//     sweep, so the fixtures stay small); each in a child process, which prints its peak RSS
//     (target <= 1.5 GiB: the loader never holds the source-rate samples, and the four are
//     admitted one at a time).
// The front-end case's library stays behind as build/bench-data/indexer.sqlite.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <numbers>
#include <string>

#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QProcess>
#include <QtConcurrent/QtConcurrentRun>
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include "DataModels/AudioAsset.h"
#include "DataModels/Folder.h"
#include "Extensions/Bookmark.h"
#include "Services/Database/DatabaseManager.h"
#include "Services/Helper/Notifications.h"
#include "Services/Library/AudioIndexer.h"
#include "Services/Library/LibraryManager.h"
#include "Services/Preprocess/AudioLoader.h"
#include "Services/Preprocess/GlapAudioProcessor.h"
#include "tests/Services/Library/FakeAudioEmbedder.h"

namespace fs = std::filesystem;
using namespace vessa;

namespace {

constexpr int clipCount = 500;
constexpr int clipSeconds = 30;
constexpr int sourceRate = 48000;
constexpr int longSeconds = 2 * 3600;
constexpr auto minimumEncoderTime = std::chrono::milliseconds(50);
constexpr int benchBatchSize = 16;

std::map<std::string, double> seconds;
std::map<std::string, double> figures;

QString dataDir() { return QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../bench-data"); }
QString clipDir() { return dataDir() + "/indexer-clips"; }
QString longDir(int files) { return dataDir() + QStringLiteral("/indexer-long-%1").arg(files); }

fs::path melFilters() {
    const QByteArray env = qgetenv("VESSA_RESOURCES");
    const QString resources = env.isEmpty() ? QCoreApplication::applicationDirPath() + "/../resources" : QString::fromLocal8Bit(env);
    return fs::path((resources + "/Models/glap_mel_filters.json").toStdString());
}

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "indexer_run: %s\n", what.c_str());
    std::exit(1);
}

// A stereo FLAC whose left and right channels sweep (slowly, exponentially) between two
// frequencies, written in blocks so a two-hour file never sits in memory.
void writeSweep(const QString& path, int secondsLong, double fromHz, double toHz) {
    if (QFile::exists(path)) return;
    const QString partial = path + ".part";
    SF_INFO info{};
    info.samplerate = sourceRate;
    info.channels = 2;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(QFile::encodeName(partial).constData(), SFM_WRITE, &info);
    if (!file) fail("cannot write " + partial.toStdString());
    const std::size_t frames = std::size_t(secondsLong) * sourceRate;
    std::vector<float> block(2 * 8192);
    double phase = 0;
    const double ratio = std::log(toHz / fromHz);
    for (std::size_t done = 0; done < frames;) {
        const std::size_t n = std::min<std::size_t>(8192, frames - done);
        for (std::size_t i = 0; i < n; ++i) {
            const double t = double(done + i) / double(frames);
            phase += 2 * std::numbers::pi * fromHz * std::exp(ratio * t) / sourceRate;
            const float value = 0.4f * float(std::sin(phase));
            block[2 * i] = value;
            block[2 * i + 1] = 0.8f * value;
        }
        if (sf_writef_float(file, block.data(), sf_count_t(n)) != sf_count_t(n)) fail("short write " + partial.toStdString());
        done += n;
    }
    sf_close(file);
    QFile::rename(partial, path);
}

void generateClips() {
    QDir().mkpath(clipDir());
    for (int i = 0; i < clipCount; ++i)
        writeSweep(clipDir() + QStringLiteral("/clip-%1.flac").arg(i, 3, 10, QLatin1Char('0')), clipSeconds,
                   80.0 + i * 7.0, 4000.0 - i * 3.0);
}

// `files` hard links to one two-hour sweep.
void generateLong(int files) {
    QDir().mkpath(longDir(files));
    const QString source = dataDir() + "/indexer-long-sweep.flac";
    writeSweep(source, longSeconds, 40.0, 8000.0);
    for (int i = 0; i < files; ++i) {
        const QString link = longDir(files) + QStringLiteral("/long-%1.flac").arg(i);
        if (!QFile::exists(link)) {
            std::error_code error;
            fs::create_hard_link(source.toStdString(), link.toStdString(), error);
            if (error && !QFile::copy(source, link)) fail("cannot link " + link.toStdString());
        }
    }
}

// A fresh library at `dbPath` with one root on `directory` holding every audio file in it.
std::unique_ptr<DatabaseManager> freshLibrary(const QString& dbPath, const QString& directory, double duration) {
    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(dbPath + suffix);
    auto opened = DatabaseManager::open(dbPath, DatabaseOptions{});
    if (!opened) fail(opened.error().description());
    std::unique_ptr<DatabaseManager> manager = std::move(*opened);
    const QStringList names = QDir(directory).entryList({"*.flac"}, QDir::Files, QDir::Name);
    auto written = manager->dbPool().write([&](Connection& db) {
        Folder root;
        root.name = QFileInfo(directory).fileName();
        root.type = FolderType::local;
        root.bookmarkData = makeBookmark(directory);
        FolderTable::insert(db, root);
        for (const QString& name : names) {
            AudioAsset asset;
            asset.fileName = name;
            asset.fileHash = "bench-" + name;
            asset.format = "FLAC";
            asset.duration = duration;
            asset.sampleRate = sourceRate;
            asset.channels = 2;
            asset.bitrate = 0;
            asset.fileSize = QFileInfo(directory + "/" + name).size();
            asset.dateAdded = QDateTime::currentDateTimeUtc();
            AssetTable::insert(db, asset);
            db.run("INSERT INTO folderAsset (folderId, audioAssetId) VALUES (?, ?)", *root.id, *asset.id);
        }
    });
    if (!written) fail(written.error().description());
    return manager;
}

class PromptEmbedder : public TextEmbedder {
public:
    Result<Embeddings> computeTextEmbeds(const std::vector<std::string>& texts, bool, std::optional<AudioIntent>) override {
        Embeddings out(texts.size(), Embeddings::kDimension);
        for (std::size_t r = 0; r < texts.size(); ++r) out.row(r)[r % Embeddings::kDimension] = 1.0f;
        return out;
    }
};

struct RunOutcome {
    double seconds = 0;
    std::size_t batches = 0;
};

// One run over the library on a worker, the main thread delivering what the run publishes.
RunOutcome indexLibrary(DatabaseManager& manager, test::FakeAudioEmbedder& encoder) {
    const GlapAudioProcessor preprocessor(melFilters());
    LibraryManager hub([&]() -> ConnectionPool& { return manager.dbPool(); }, LibraryManagerSeams{});
    PromptEmbedder prompts;
    Notifications notifications;
    IndexingRunGate gate;
    AudioIndexerServices services;
    services.hub = &hub;
    services.textEmbedder = &prompts;
    services.storedBatchSize = [] { return std::optional<qint64>(benchBatchSize); };
    AudioIndexer indexer(encoder, gate, &manager.dbPool(), &preprocessor, &notifications, services);

    const auto start = std::chrono::steady_clock::now();
    QFuture<Result<void>> run = QtConcurrent::run([&] { return indexer.processPendingVectors(); });
    QFutureWatcher<Result<void>> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<Result<void>>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(run);
    if (!run.isFinished()) loop.exec();
    RunOutcome outcome{since(start), encoder.batchRows().size()};
    if (!run.result()) fail(run.result().error().description());
    QCoreApplication::processEvents();
    const auto left = manager.dbPool().read(
        [](Connection& db) { return db.scalarInt("SELECT COUNT(*) FROM audioAsset WHERE isVectorized = 0").value_or(-1); });
    if (!left || *left != 0) fail("assets were left waiting");
    return outcome;
}

void BM_EncoderBound(benchmark::State& state) {
    for (auto _ : state) {
        auto manager = freshLibrary(dataDir() + "/indexer-encoder.sqlite", clipDir(), clipSeconds);
        test::FakeAudioEmbedder encoder;
        const double perWindow = figures["front-end windows"] > 0 ? seconds["front end alone"] / figures["front-end windows"] : 0;
        const auto sized = std::chrono::microseconds(qint64(2e6 * perWindow * benchBatchSize));
        encoder.busyPerBatch = std::max<std::chrono::microseconds>(minimumEncoderTime, sized);
        const RunOutcome run = indexLibrary(*manager, encoder);
        state.SetIterationTime(run.seconds);
        seconds["encoder-bound run"] = run.seconds;
        seconds["encoder floor"] = double(run.batches) * double(encoder.busyPerBatch.count()) / 1e6;
        figures["batches"] = double(run.batches);
        figures["encoder ms"] = double(encoder.busyPerBatch.count()) / 1e3;
    }
}

void BM_FrontEndBound(benchmark::State& state) {
    for (auto _ : state) {
        auto manager = freshLibrary(dataDir() + "/indexer.sqlite", clipDir(), clipSeconds);
        test::FakeAudioEmbedder encoder;
        const RunOutcome run = indexLibrary(*manager, encoder);
        state.SetIterationTime(run.seconds);
        seconds["front-end-bound run"] = run.seconds;
    }
}

// The loader and the log-mel of every file, one after another.
void BM_LoaderAndLogMelAlone(benchmark::State& state) {
    const GlapAudioProcessor preprocessor(melFilters());
    const QStringList names = QDir(clipDir()).entryList({"*.flac"}, QDir::Files, QDir::Name);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::size_t windows = 0;
        for (const QString& name : names) {
            auto audio = AudioLoader::loadHeavySamplesAndWaveform(clipDir() + "/" + name, AudioIndexer::sampleRate);
            if (!audio) fail(audio.error().description());
            const auto mel = preprocessor.calculateLogMel(audio->samples, 10, 5);
            windows += mel ? std::size_t(mel->batch) : 0;
        }
        benchmark::DoNotOptimize(windows);
        const double elapsed = since(start);
        state.SetIterationTime(elapsed);
        seconds["front end alone"] = elapsed;
        figures["front-end windows"] = double(windows);
    }
}

// Runs this program as a child for one memory case and reads the peak RSS it prints.
void BM_LongFiles(benchmark::State& state) {
    const int files = int(state.range(0));
    for (auto _ : state) {
        generateLong(files);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const auto start = std::chrono::steady_clock::now();
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--memory-case=%1").arg(files)});
        if (!child.waitForFinished(-1) || child.exitCode() != 0) fail("the memory case failed");
        state.SetIterationTime(since(start));
        const QString output = QString::fromUtf8(child.readAllStandardOutput());
        for (const QString& line : output.split(u'\n'))
            if (line.startsWith(u"peak-rss-kib ")) figures["peak MiB " + std::to_string(files)] = line.mid(13).toDouble() / 1024.0;
    }
}

int memoryCase(int files) {
    auto manager = freshLibrary(longDir(files) + ".sqlite", longDir(files), longSeconds);
    test::FakeAudioEmbedder encoder;
    indexLibrary(*manager, encoder);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak-rss-kib %ld\n", usage.ru_maxrss);
    return 0;
}

} // namespace

// The baseline first: the encoder-bound case sizes its encoder time from it.
BENCHMARK(BM_LoaderAndLogMelAlone)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncoderBound)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrontEndBound)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongFiles)->Arg(1)->Arg(4)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument.startsWith(u"--memory-case=")) return memoryCase(argument.mid(14).toInt());
    }
    benchmark::Initialize(&argc, argv);
    QDir().mkpath(dataDir());
    generateClips();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto ratio = [](const char* a, const char* b) {
        return seconds.count(a) && seconds.count(b) && seconds[b] > 0 ? seconds[a] / seconds[b] : 0.0;
    };
    std::printf("encoder-bound: %.0f batches of %.0f ms, wall %.2f s vs batches x encoder time %.2f s: %.3fx "
                "(target <= 1.15x)\n",
                figures["batches"], figures["encoder ms"], seconds["encoder-bound run"], seconds["encoder floor"],
                ratio("encoder-bound run", "encoder floor"));
    std::printf("front-end-bound: run %.2f s vs loader + log-mel one after another %.2f s: %.3fx (target <= 1.25x)\n",
                seconds["front-end-bound run"], seconds["front end alone"], ratio("front-end-bound run", "front end alone"));
    for (int files : {1, 4})
        if (figures.count("peak MiB " + std::to_string(files)))
            std::printf("memory: %d two-hour file(s) on one page: peak RSS %.0f MiB (target <= 1536 MiB)\n", files,
                        figures["peak MiB " + std::to_string(files)]);
    return 0;
}
