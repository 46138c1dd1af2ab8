// The folder scan against its floors, on a generated tree of 10,000 one-second 48 kHz 16-bit
// mono WAVs in 200 folders (build/bench-data/scan-tree) and a library in
// build/bench-data/scan.sqlite:
//   - first scan into an empty library vs stat, fingerprint and fast metadata of every file one
//     after another (target <= 1.0x on 4 or more cores), with files per second (goal >= 2,000/s);
//   - rescan with nothing changed vs stat and fingerprint one after another (target <= 0.5x);
//   - rescan with 10 % of the files changed and 10 % deleted, against the unchanged rescan;
//   - rescan with 10 % of the files moved to another folder and 10 % renamed, against the
//     unchanged rescan (target <= 1.5x); the moved and renamed assets must keep their ids.
// Every case leaves the tree as generated (put back and rescanned untimed), so the cases run as
// interleaved repetitions and compare medians; the library ends with the 10,000 assets.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <benchmark/benchmark.h>

#include "bench/BenchRatio.h"

#include "DataModels/Folder.h"
#include "Extensions/Bookmark.h"
#include "Services/Database/ConnectionPool.h"
#include "Services/Database/DatabaseManager.h"
#include "Services/Library/LibraryManager.h"
#include "Services/Metadata/FileFingerprint.h"
#include "Services/Preprocess/AudioLoader.h"

using namespace vessa;

namespace {

constexpr int folderCount = 200;
constexpr int filesPerFolder = 50;
constexpr int sampleRate = 48000;

std::unique_ptr<DatabaseManager> library;
std::unique_ptr<LibraryManager> hub;
int64_t rootId = 0;

QString dataDir() { return QCoreApplication::applicationDirPath() + "/../bench-data"; }
QString treeDir() { return dataDir() + "/scan-tree"; }
QString libraryPath() { return dataDir() + "/scan.sqlite"; }
QString folderPath(int folder) { return treeDir() + QString::asprintf("/Folder %03d", folder); }
QString filePath(int folder, int file) { return folderPath(folder) + QString::asprintf("/Sound %02d.wav", file); }
QString renamedPath(int folder, int file) { return folderPath(folder) + QString::asprintf("/Renamed %02d.wav", file); }
// Outside the tree: where moved files wait between their two renames.
QString movingPath(int folder, int file) { return dataDir() + QString::asprintf("/scan-moving/%03d-%02d.wav", folder, file); }

std::string le(uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += char((value >> (8 * i)) & 0xff);
    return out;
}

// One second of noise whose seed makes every file's content (and fingerprint) its own.
void writeWav(const QString& path, uint32_t seed) {
    const uint32_t dataBytes = sampleRate * 2;
    std::string bytes = "RIFF" + le(36 + dataBytes, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(sampleRate, 4) +
                        le(sampleRate * 2, 4) + le(2, 2) + le(16, 2) + "data" + le(dataBytes, 4);
    bytes.reserve(44 + dataBytes);
    uint32_t state = seed * 2654435761u + 1;
    for (int i = 0; i < sampleRate; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes += le((state >> 16) & 0x0fff, 2);
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

void generateTree() {
    const QString done = treeDir() + "/.complete";
    if (QFile::exists(done)) return;
    QDir(treeDir()).removeRecursively();
    for (int folder = 0; folder < folderCount; ++folder) {
        QDir().mkpath(folderPath(folder));
        for (int file = 0; file < filesPerFolder; ++file) writeWav(filePath(folder, file), uint32_t(folder * filesPerFolder + file));
    }
    QFile marker(done);
    (void)marker.open(QIODevice::WriteOnly);
}

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void openLibrary() {
    QFile::remove(libraryPath());
    QFile::remove(libraryPath() + "-wal");
    QFile::remove(libraryPath() + "-shm");
    auto opened = DatabaseManager::open(libraryPath());
    if (!opened) {
        std::fprintf(stderr, "%s\n", opened.error().description().c_str());
        std::exit(1);
    }
    library = std::move(*opened);
    hub = std::make_unique<LibraryManager>([]() -> ConnectionPool& { return library->dbPool(); }, LibraryManagerSeams{});
    auto root = library->dbPool().write([](Connection& db) {
        Folder folder;
        folder.name = QStringLiteral("scan-tree");
        folder.bookmarkData = makeBookmark(treeDir());
        FolderTable::insert(db, folder);
        return *folder.id;
    });
    rootId = *root;
}

// The hub's scan on a worker, the GUI thread sleeping in its event loop for the progress.
double timedScan() {
    const auto start = std::chrono::steady_clock::now();
    const QFuture<Result<void>> scan = QtConcurrent::run([] { return hub->scanFolderAndIndex(rootId, treeDir()); });
    QEventLoop loop;
    QFutureWatcher<Result<void>> watcher;
    QObject::connect(&watcher, &QFutureWatcher<Result<void>>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(scan);
    if (!scan.isFinished()) loop.exec();
    const double elapsed = since(start);
    if (!scan.result()) std::fprintf(stderr, "scan failed: %s\n", scan.result().error().description().c_str());
    QCoreApplication::processEvents();
    return elapsed;
}

// The sequential floor: stat and fingerprint (and fast metadata) of every file in turn.
double sequentialFloor(bool withMetadata) {
    const auto start = std::chrono::steady_clock::now();
    for (int folder = 0; folder < folderCount; ++folder)
        for (int file = 0; file < filesPerFolder; ++file) {
            const QString path = filePath(folder, file);
            struct stat st {};
            ::stat(QFile::encodeName(path).constData(), &st);
            benchmark::DoNotOptimize(FileFingerprint::generate(std::filesystem::path(QFile::encodeName(path).toStdString())));
            if (withMetadata) benchmark::DoNotOptimize(AudioLoader::loadFastMetadata(path));
        }
    return since(start);
}

// A library holding the generated tree, for a case that rescans it.
void ensureLibrary() {
    if (hub) return;
    openLibrary();
    timedScan();
}

void BM_FirstScanFloor(benchmark::State& state) {
    sequentialFloor(false); // page cache warm for both sides
    for (auto _ : state) state.SetIterationTime(sequentialFloor(true));
}

void BM_FirstScan(benchmark::State& state) {
    for (auto _ : state) {
        openLibrary();
        state.SetIterationTime(timedScan());
    }
}

void BM_RescanFloor(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(sequentialFloor(false));
}

void BM_RescanUnchanged(benchmark::State& state) {
    ensureLibrary();
    for (auto _ : state) state.SetIterationTime(timedScan());
}

void BM_RescanChanged(benchmark::State& state) {
    ensureLibrary();
    for (auto _ : state) {
        // Every tenth file rewritten, the next one after it deleted: 10 % each.
        for (int folder = 0; folder < folderCount; ++folder)
            for (int file = 0; file < filesPerFolder; file += 10) {
                writeWav(filePath(folder, file), uint32_t(1000000 + folder * filesPerFolder + file));
                QFile::remove(filePath(folder, file + 1));
            }
        state.SetIterationTime(timedScan());
        // Back to the generated tree, so the library ends with all 10,000 files.
        for (int folder = 0; folder < folderCount; ++folder)
            for (int file = 0; file < filesPerFolder; file += 10) {
                writeWav(filePath(folder, file), uint32_t(folder * filesPerFolder + file));
                writeWav(filePath(folder, file + 1), uint32_t(folder * filesPerFolder + file + 1));
            }
        timedScan();
    }
}

void renameFile(const QString& from, const QString& to) {
    if (QFile::rename(from, to)) return;
    std::fprintf(stderr, "cannot rename %s to %s\n", qPrintable(from), qPrintable(to));
    std::exit(1);
}

// Each folder's first five sounds move one folder on under their names (the last folder's to
// the first), and sounds 10 to 14 are renamed in place: 10 % moved, 10 % renamed.
constexpr int movedPerFolder = 5;
constexpr int firstRenamed = 10;
void moveAndRename(bool back) {
    QDir().mkpath(dataDir() + "/scan-moving");
    for (int folder = 0; folder < folderCount; ++folder)
        for (int file = 0; file < movedPerFolder; ++file) renameFile(filePath(folder, file), movingPath(folder, file));
    for (int folder = 0; folder < folderCount; ++folder) {
        const int to = (folder + (back ? folderCount - 1 : 1)) % folderCount;
        for (int file = 0; file < movedPerFolder; ++file) renameFile(movingPath(folder, file), filePath(to, file));
        for (int file = firstRenamed; file < firstRenamed + movedPerFolder; ++file) {
            if (back) renameFile(renamedPath(folder, file), filePath(folder, file));
            else renameFile(filePath(folder, file), renamedPath(folder, file));
        }
    }
}

int64_t largestAssetId() {
    return library->dbPool().read([](Connection& db) { return db.scalarInt("SELECT MAX(id) FROM audioAsset").value_or(0); }).value_or(0);
}

bool idsKept = true;

void BM_RescanMovedAndRenamed(benchmark::State& state) {
    ensureLibrary();
    for (auto _ : state) {
        const int64_t largest = largestAssetId();
        moveAndRename(false);
        state.SetIterationTime(timedScan());
        // A moved or renamed file that came back as a new row would have a larger id.
        if (largestAssetId() != largest) idsKept = false;
        moveAndRename(true);
        timedScan();
    }
}

} // namespace

BENCHMARK(BM_FirstScanFloor)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstScan)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RescanFloor)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RescanUnchanged)->Iterations(1)->Repetitions(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RescanChanged)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RescanMovedAndRenamed)->Iterations(1)->Repetitions(7)->UseManualTime()->Unit(benchmark::kMillisecond);

namespace {

void report(const std::map<std::string, double>& medians, const char* what, const char* value, const char* baseline,
            double target) {
    if (!medians.count(value) || !medians.count(baseline) || medians.at(baseline) <= 0) return;
    const double ratio = medians.at(value) / medians.at(baseline);
    std::printf("%-62s %9.3f / %9.3f ms = ratio %.3f", what, medians.at(value), medians.at(baseline), ratio);
    if (target > 0) std::printf(" (target <= %.2f) %s", target, ratio <= target ? "ok" : "OVER");
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QDir().mkpath(dataDir());
    generateTree();
    const auto medians = vessa::bench::runInterleaved(argc, argv);
    hub.reset();
    if (library) (void)library->dbPool().checkpoint();
    library.reset();
    const unsigned cores = std::thread::hardware_concurrency();
    const int files = folderCount * filesPerFolder;
    std::printf("\ncores: %u, workers: %d; medians of interleaved repetitions:\n", cores, FolderScanner::defaultWorkerCount());
    report(medians, "first scan vs sequential stat+fingerprint+fast metadata", "BM_FirstScan", "BM_FirstScanFloor", 1.0);
    if (medians.count("BM_FirstScan") && medians.at("BM_FirstScan") > 0)
        std::printf("first scan: %.0f files/s (goal >= 2,000/s)\n", files / (medians.at("BM_FirstScan") / 1e3));
    report(medians, "unchanged rescan vs sequential stat+fingerprint", "BM_RescanUnchanged", "BM_RescanFloor", 0.5);
    report(medians, "rescan, 10% changed and 10% deleted, vs unchanged rescan", "BM_RescanChanged", "BM_RescanUnchanged", 0);
    report(medians, "rescan, 10% moved and 10% renamed, vs unchanged rescan", "BM_RescanMovedAndRenamed",
           "BM_RescanUnchanged", 1.5);
    std::printf("moved and renamed files kept their assets: %s\n", idsKept ? "yes" : "NO");
    return 0;
}
