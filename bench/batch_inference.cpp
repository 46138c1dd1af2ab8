// Batch inference and library drops against their floors, on generated libraries in
// build/bench-data:
//   - batchAutoInferTags over "all" on 20,000 vectorised assets (2 or 3 chunk vectors each) and
//     200 tags with both text vectors, against the same per-asset reads (chunk vectors and
//     attached tags, one read each) plus the same Eigen products on vectors already in RAM
//     (target <= 1.5x). The tagged library is kept as inference.sqlite; a second run over it, with
//     nothing left to write, shows the job's cost without its writes.
//   - processLocalDrop copying 1,000 assets with 4 chunks each into another folder, against
//     std::filesystem::copy_file of the same files (target <= 2x); against the same copy_file
//     copies made as durable as the drop's (one syncfs per 256 files), which shows what the
//     database part adds on top of durable copies; against FileOps::copyFile alone (each copy
//     synced to disk before its rename); and against the drop's own batched disk step alone, its
//     batches flushed one after another and, as the drop does, each flushed while the next is
//     copied (copying and flushing timed apart), which shows what the rows add.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <Eigen/Core>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <benchmark/benchmark.h>

#include "DataModels/AudioAsset.h"
#include "Extensions/Bookmark.h"
#include "Extensions/FileOps.h"
#include "Services/Database/ConnectionPool.h"
#include "Services/Database/DatabaseManager.h"
#include "Services/Library/LibraryManager.h"

namespace fs = std::filesystem;
using namespace vessa;

namespace {

constexpr int assetCount = 20000;
constexpr int tagCount = 200;
constexpr int dropAssets = 1000;
constexpr int dropChunks = 4;
constexpr qsizetype dropFileBytes = 256 * 1024;

using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// Every repetition's time by case; the ratios compare medians, so one slow repetition on a
// loaded machine does not decide them.
std::map<std::string, std::vector<double>> seconds;

double median(const std::string& name) {
    auto found = seconds.find(name);
    if (found == seconds.end() || found->second.empty()) return 0;
    std::vector<double> times = found->second;
    std::sort(times.begin(), times.end());
    const size_t n = times.size();
    return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

QString dataDir() { return QCoreApplication::applicationDirPath() + "/../bench-data"; }
QString basePath() { return dataDir() + "/inference-base.sqlite"; }
QString dropBasePath() { return dataDir() + "/drop-base.sqlite"; }

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}
template <typename T>
T must(Result<T> result) {
    if (!result) die(result.error().description());
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

std::unique_ptr<DatabaseManager> open(const QString& path) {
    auto manager = DatabaseManager::open(path);
    if (!manager) die(manager.error().description());
    return std::move(*manager);
}

QByteArray unitBlob(std::vector<float> v) {
    float norm = 0;
    for (float x : v) norm += x * x;
    norm = std::sqrt(norm);
    for (float& x : v) x /= norm;
    return QByteArray(reinterpret_cast<const char*>(v.data()), 4096);
}

AudioAsset benchAsset(const QString& fileName) {
    AudioAsset a;
    a.fileName = fileName;
    a.fileHash = "h-" + fileName;
    a.format = "WAV";
    a.duration = 1;
    a.sampleRate = 48000;
    a.channels = 2;
    a.bitrate = 1;
    a.fileSize = dropFileBytes;
    a.dateAdded = QDateTime::fromMSecsSinceEpoch(1735689600000, Qt::UTC);
    a.isVectorized = true;
    return a;
}

// Tags with random unit vectors; each asset's chunks lie near one or two tags (plus noise), so
// the sound rule finds matches as it would in a real library.
void generateInferenceBase() {
    if (QFile::exists(basePath())) return;
    QDir().mkpath(dataDir());
    const QString building = basePath() + ".building";
    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(building + suffix);
    auto manager = open(building);
    std::mt19937 random(7);
    std::normal_distribution<float> gauss(0, 1);
    std::vector<std::vector<float>> tags(tagCount, std::vector<float>(1024));
    for (auto& t : tags)
        for (float& x : t) x = gauss(random);
    const auto noisyNear = [&](const std::vector<float>& centre, float noise) {
        std::vector<float> v(1024);
        for (size_t i = 0; i < v.size(); ++i) v[i] = centre[i] + noise * gauss(random);
        return v;
    };
    must(manager->dbPool().write([&](Connection& db) {
        static const char* words[] = {"Door", "Metal", "Wood", "Glass", "Impact", "Whoosh", "Rain", "Engine", "Crowd", "Wind"};
        for (int t = 0; t < tagCount; ++t) {
            const QString title = QString::fromLatin1(words[t % 10]) + " " + QString::number(t);
            db.run("INSERT INTO audioTag (title, color, sfxVector, musicVector) VALUES (?, '#FF0000', ?, ?)", title,
                   unitBlob(tags[size_t(t)]), unitBlob(noisyNear(tags[size_t(t)], 1.0f)));
        }
        db.run("INSERT INTO folder (name, type, sortOrder) VALUES ('Library', 0, 0)");
        const int64_t folder = db.lastInsertRowId();
        for (int i = 0; i < assetCount; ++i) {
            AudioAsset a = benchAsset(QStringLiteral("%1 take %2.wav").arg(words[i % 10]).arg(i));
            AssetTable::insert(db, a);
            db.run("INSERT INTO folderAsset (folderId, audioAssetId) VALUES (?, ?)", folder, *a.id);
            const int chunks = 2 + i % 2;
            for (int c = 0; c < chunks; ++c) {
                db.run("INSERT INTO audioChunk (audioAssetId, segments) VALUES (?, '[[0,10]]')", *a.id);
                db.run("INSERT INTO vec_chunks (rowid, embedding) VALUES (?, ?)", db.lastInsertRowId(),
                       unitBlob(noisyNear(tags[size_t((i * 7 + c) % tagCount)], 3.0f)));
            }
        }
    }));
    must(manager->dbPool().checkpoint());
    manager.reset();
    QFile::rename(building, basePath());
}

QString freshCopy(const QString& base, const QString& name) {
    const QString path = dataDir() + "/" + name;
    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(path + suffix);
    fs::copy_file(base.toStdString(), path.toStdString());
    return path;
}

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void wait(const QFuture<void>& future) {
    // Sleeps between events: a polling loop would take a core from the work it measures.
    QEventLoop loop;
    QFutureWatcher<void> watcher;
    QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!future.isFinished()) loop.exec();
}

LibraryManagerSeams quietSeams() {
    LibraryManagerSeams seams;
    seams.alert = [](const QString& title, const QString& message) {
        std::fprintf(stderr, "alert: %s: %s\n", qPrintable(title), qPrintable(message));
    };
    return seams;
}

void BM_TagInferenceHub(benchmark::State& state) {
    for (auto _ : state) {
        const QString path = freshCopy(basePath(), "inference.sqlite");
        double elapsed = 0;
        {
            auto manager = open(path);
            LibraryManager hub([&]() -> ConnectionPool& { return manager->dbPool(); }, quietSeams());
            const auto start = std::chrono::steady_clock::now();
            wait(hub.batchAutoInferTags(SidebarNavigation::all()));
            elapsed = since(start);
        }
        state.SetIterationTime(elapsed);
        seconds["tags hub"].push_back(elapsed);
    }
}

// The same job over the library it has just tagged: every match is attached already, so it
// reads and computes as before and writes nothing; the difference to the first run is the writes.
void BM_TagInferenceHubAgain(benchmark::State& state) {
    for (auto _ : state) {
        const QString path = dataDir() + "/inference.sqlite";
        if (!QFile::exists(path)) die("run BM_TagInferenceHub first");
        double elapsed = 0;
        {
            auto manager = open(path);
            LibraryManager hub([&]() -> ConnectionPool& { return manager->dbPool(); }, quietSeams());
            const auto start = std::chrono::steady_clock::now();
            wait(hub.batchAutoInferTags(SidebarNavigation::all()));
            elapsed = since(start);
        }
        state.SetIterationTime(elapsed);
        seconds["tags hub again"].push_back(elapsed);
    }
}

// The floor: the same per-asset reads, and the same products on matrices already in memory.
void BM_TagInferenceFloor(benchmark::State& state) {
    const QString path = freshCopy(basePath(), "floor.sqlite");
    auto manager = open(path);
    ConnectionPool& pool = manager->dbPool();
    RowMatrix sfx(tagCount, 1024), music(tagCount, 1024);
    std::vector<int64_t> assets;
    must(pool.read([&](Connection& db) {
        auto tags = db.cached("SELECT sfxVector, musicVector FROM audioTag ORDER BY id");
        for (int r = 0; tags->step(); ++r) {
            std::memcpy(sfx.row(r).data(), tags->row().blobAt(0).constData(), 4096);
            std::memcpy(music.row(r).data(), tags->row().blobAt(1).constData(), 4096);
        }
        auto ids = db.cached("SELECT id FROM audioAsset WHERE isVectorized = 1");
        while (ids->step()) assets.push_back(ids->row().int64At(0));
    }));
    std::vector<RowMatrix> inRam;
    for (auto _ : state) {
        inRam.clear();
        const auto readStart = std::chrono::steady_clock::now();
        for (const int64_t id : assets)
            inRam.push_back(must(pool.read([&](Connection& db) {
                std::vector<float> values;
                auto vectors = db.cached("SELECT v.embedding FROM vec_chunks v JOIN audioChunk c ON v.rowid = c.id WHERE c.audioAssetId = ?");
                vectors->bindAll(id);
                while (vectors->step()) {
                    const QByteArray blob = vectors->row().blobAt(0);
                    values.insert(values.end(), reinterpret_cast<const float*>(blob.constData()),
                                  reinterpret_cast<const float*>(blob.constData()) + 1024);
                }
                auto attached = db.cached("SELECT audioTagId FROM audioAssetTag WHERE audioAssetId = ?");
                attached->bindAll(id);
                while (attached->step()) benchmark::DoNotOptimize(attached->row().int64At(0));
                return RowMatrix(Eigen::Map<RowMatrix>(values.data(), Eigen::Index(values.size() / 1024), 1024));
            })));
        const double reads = since(readStart);
        const auto mathStart = std::chrono::steady_clock::now();
        for (const RowMatrix& a : inRam) {
            const RowMatrix unit = (a.array().colwise() / (a.rowwise().norm().array() + 1e-12f)).matrix();
            const RowMatrix s1 = unit * sfx.transpose();
            const RowMatrix s2 = unit * music.transpose();
            const Eigen::RowVectorXf best = s1.cwiseMax(s2).colwise().maxCoeff();
            benchmark::DoNotOptimize(best.data());
        }
        const double math = since(mathStart);
        state.SetIterationTime(reads + math);
        seconds["tags floor"].push_back(reads + math);
        seconds["tags floor reads"].push_back(reads);
    }
    manager.reset();
    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(path + suffix);
}

// 1,000 assets of 256 KiB files with 4 chunks each in folder "From" of a root on disk.
void generateDropBase() {
    if (QFile::exists(dropBasePath())) return;
    QDir(dataDir() + "/drop").removeRecursively();
    QDir().mkpath(dataDir() + "/drop/From");
    QDir().mkpath(dataDir() + "/drop/To");
    const QString building = dropBasePath() + ".building";
    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(building + suffix);
    auto manager = open(building);
    const QByteArray bytes(dropFileBytes, 'a');
    must(manager->dbPool().write([&](Connection& db) {
        db.run("INSERT INTO folder (name, type, sortOrder, bookmarkData) VALUES ('drop', 0, 0, ?)",
               makeBookmark(dataDir() + "/drop").value());
        const int64_t root = db.lastInsertRowId();
        db.run("INSERT INTO folder (parentId, name, type, sortOrder) VALUES (?, 'From', 0, 0)", root);
        const int64_t from = db.lastInsertRowId();
        db.run("INSERT INTO folder (parentId, name, type, sortOrder) VALUES (?, 'To', 0, 1)", root);
        std::vector<float> v(1024, 0.03125f);
        for (int i = 0; i < dropAssets; ++i) {
            AudioAsset a = benchAsset(QStringLiteral("drop %1.wav").arg(i));
            AssetTable::insert(db, a);
            db.run("INSERT INTO folderAsset (folderId, audioAssetId) VALUES (?, ?)", from, *a.id);
            LibraryManager::syncFTS(a, {}, db);
            for (int c = 0; c < dropChunks; ++c) {
                db.run("INSERT INTO audioChunk (audioAssetId, segments) VALUES (?, '[[0,10]]')", *a.id);
                db.run("INSERT INTO vec_chunks (rowid, embedding) VALUES (?, ?)", db.lastInsertRowId(), unitBlob(v));
            }
            QFile file(dataDir() + "/drop/From/" + a.fileName);
            if (!file.open(QIODevice::WriteOnly)) die("cannot write the drop files");
            file.write(bytes);
        }
    }));
    must(manager->dbPool().checkpoint());
    manager.reset();
    QFile::rename(building, dropBasePath());
}

// Empties the target folder, then writes out every dirty page: the drop's flushes must not pay
// for the set-up's writes (or a previous case's), which the plain copies never wait for.
void clearTarget() {
    QDir(dataDir() + "/drop/To").removeRecursively();
    QDir().mkpath(dataDir() + "/drop/To");
    ::sync();
}

void BM_LocalDropCopyHub(benchmark::State& state) {
    for (auto _ : state) {
        const QString path = freshCopy(dropBasePath(), "drop.sqlite");
        clearTarget();
        double elapsed = 0;
        {
            auto manager = open(path);
            LibraryManager hub([&]() -> ConnectionPool& { return manager->dbPool(); }, quietSeams());
            QList<qint64> ids;
            int64_t target = 0;
            must(manager->dbPool().read([&](Connection& db) {
                auto statement = db.cached("SELECT id FROM audioAsset ORDER BY id");
                while (statement->step()) ids.push_back(statement->row().int64At(0));
                target = db.scalarInt("SELECT id FROM folder WHERE name = 'To'").value();
            }));
            const auto start = std::chrono::steady_clock::now();
            wait(hub.processLocalDrop(ids, target, true));
            elapsed = since(start);
            if (QDir(dataDir() + "/drop/To").entryList(QDir::Files).size() != dropAssets) die("the drop copied too few files");
        }
        state.SetIterationTime(elapsed);
        seconds["drop hub"].push_back(elapsed);
    }
}

void BM_LocalDropCopyFiles(benchmark::State& state) {
    for (auto _ : state) {
        clearTarget();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < dropAssets; ++i) {
            const std::string name = "drop " + std::to_string(i) + ".wav";
            fs::copy_file((dataDir() + "/drop/From/").toStdString() + name, (dataDir() + "/drop/To/").toStdString() + name);
        }
        const double elapsed = since(start);
        state.SetIterationTime(elapsed);
        seconds["drop files"].push_back(elapsed);
    }
}

// The floor with the drop's durability: the same copy_file copies, each batch of 256 followed by
// one syncfs (through the target folder, which also makes the new names durable).
void BM_LocalDropCopyFilesDurable(benchmark::State& state) {
    for (auto _ : state) {
        clearTarget();
        const std::string from = (dataDir() + "/drop/From/").toStdString(), to = (dataDir() + "/drop/To/").toStdString();
        const int folder = ::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) die("cannot open the target folder");
        const auto start = std::chrono::steady_clock::now();
        for (int first = 0; first < dropAssets; first += 256) {
            for (int i = first; i < std::min(dropAssets, first + 256); ++i) {
                const std::string name = "drop " + std::to_string(i) + ".wav";
                fs::copy_file(from + name, to + name);
            }
            if (::syncfs(folder) != 0) die("syncfs failed");
        }
        const double elapsed = since(start);
        ::close(folder);
        state.SetIterationTime(elapsed);
        seconds["drop files durable"].push_back(elapsed);
    }
}

// What the drop spends on the files alone: the same no-replace copies, each synced to disk.
void BM_LocalDropFileOps(benchmark::State& state) {
    for (auto _ : state) {
        clearTarget();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < dropAssets; ++i) {
            const QString name = QStringLiteral("drop %1.wav").arg(i);
            must(FileOps::copyFile(dataDir() + "/drop/From/" + name, dataDir() + "/drop/To/" + name));
        }
        const double elapsed = since(start);
        state.SetIterationTime(elapsed);
        seconds["drop fileops"].push_back(elapsed);
    }
}

// The drop's own disk step without its rows: the same copies in batches of 256, each batch
// staged (copied into temporaries) and placed (one flush to disk, the renames, the folder's sync).
// `overlapped` places each batch on another thread while the next is staged, as the drop does;
// otherwise one after another. Staging and placing are timed apart (overlapped, they add up to
// more than the whole). Against the drop this shows what the rows add; against copy_file, what
// making the copies durable costs.
void localDropBatchCopies(benchmark::State& state, bool overlapped) {
    const std::string name = overlapped ? "drop batches overlapped" : "drop batches";
    for (auto _ : state) {
        clearTarget();
        double staging = 0, placing = 0;
        std::future<double> placed;
        const auto waitPlaced = [&] {
            if (placed.valid()) placing += placed.get();
        };
        const auto start = std::chrono::steady_clock::now();
        for (int first = 0; first < dropAssets; first += 256) {
            FileOps::CopyBatch batch;
            const auto stagingStart = std::chrono::steady_clock::now();
            for (int i = first; i < std::min(dropAssets, first + 256); ++i) {
                const QString file = QStringLiteral("drop %1.wav").arg(i);
                must(batch.stage(dataDir() + "/drop/From/" + file, dataDir() + "/drop/To/" + file));
            }
            staging += since(stagingStart);
            waitPlaced();
            placed = std::async(overlapped ? std::launch::async : std::launch::deferred, [batch = std::move(batch)]() mutable {
                const auto placingStart = std::chrono::steady_clock::now();
                for (auto& outcome : batch.place()) must(std::move(outcome));
                return since(placingStart);
            });
            if (!overlapped) waitPlaced();
        }
        waitPlaced();
        const double elapsed = since(start);
        state.SetIterationTime(elapsed);
        seconds[name].push_back(elapsed);
        seconds[name + " staging"].push_back(staging);
        seconds[name + " placing"].push_back(placing);
    }
}
void BM_LocalDropBatchCopies(benchmark::State& state) { localDropBatchCopies(state, false); }
void BM_LocalDropBatchCopiesOverlapped(benchmark::State& state) { localDropBatchCopies(state, true); }

BENCHMARK(BM_TagInferenceFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TagInferenceHub)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TagInferenceHubAgain)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LocalDropCopyFiles)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LocalDropCopyFilesDurable)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LocalDropFileOps)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LocalDropBatchCopies)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LocalDropBatchCopiesOverlapped)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LocalDropCopyHub)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    generateInferenceBase();
    generateDropBase();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto ratio = [](const char* a, const char* b) {
        const double floor = median(b);
        return floor > 0 ? median(a) / floor : 0.0;
    };
    std::printf("Medians of the repetitions:\n");
    std::printf("batchAutoInferTags(all) vs per-asset reads + Eigen products in RAM: %.3fx (target <= 1.5x; reads %.0f ms "
                "of the floor's %.0f ms)\n",
                ratio("tags hub", "tags floor"), median("tags floor reads") * 1e3, median("tags floor") * 1e3);
    std::printf("  the same job again with nothing left to write: %.3fx of the floor\n", ratio("tags hub again", "tags floor"));
    std::printf("processLocalDrop copying %d assets vs copy_file of the files: %.3fx (target <= 2x; %.0f ms vs %.0f ms)\n",
                dropAssets, ratio("drop hub", "drop files"), median("drop hub") * 1e3, median("drop files") * 1e3);
    std::printf("  against copy_file plus the same durability (one syncfs per 256 files, %.0f ms): %.3fx; the database "
                "part adds %.0f ms\n",
                median("drop files durable") * 1e3, ratio("drop hub", "drop files durable"),
                (median("drop hub") - median("drop files durable")) * 1e3);
    std::printf("  of which synced no-replace copies (FileOps) alone: %.3fx of copy_file; the rows add %.3fx to them\n",
                ratio("drop fileops", "drop files"), ratio("drop hub", "drop fileops"));
    std::printf("  the drop's disk step alone (batches of 256, one flush each): %.3fx of copy_file (copying %.0f ms, "
                "flushing and renaming %.0f ms); the drop takes %.3fx of it\n",
                ratio("drop batches", "drop files"), median("drop batches staging") * 1e3, median("drop batches placing") * 1e3,
                ratio("drop hub", "drop batches"));
    std::printf("  the same, each batch flushed while the next is copied (as the drop does): %.3fx of copy_file, %.3fx of the "
                "durable copy_file (copying %.0f ms, flushing and renaming %.0f ms, overlapped); the drop takes %.3fx of it\n",
                ratio("drop batches overlapped", "drop files"), ratio("drop batches overlapped", "drop files durable"),
                median("drop batches overlapped staging") * 1e3, median("drop batches overlapped placing") * 1e3,
                ratio("drop hub", "drop batches overlapped"));
    return 0;
}
