// The copy step of a backup ("VACUUM INTO" through the pool's writer, as BackupManager runs it) of a generated library of 50k assets and
// 100k vectors, against `cp` of the same checkpointed file in the same run. Target: ≤ 2 × cp.
#include <chrono>
#include <cstdio>
#include <random>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "Services/Database/BackupManager.h"
#include "Services/Database/DatabaseManager.h"

using namespace vessa;

namespace {

constexpr int kAssets = 50'000;
constexpr int kVectors = 100'000;
// The fastest of these rounds is kept for each side, so a round slowed by a cold page cache or by
// other load on the machine does not decide the ratio.
constexpr int kRounds = 3;

// Both tables are filled through one write call, each with a single cached statement that is
// rebound per row. A failure is reported on stderr only.
void fill(ConnectionPool& pool) {
    auto filled = pool.write([](Connection& connection) {
        auto asset = connection.cached(
            "INSERT INTO audioAsset(fileName, fileHash, format, duration, sampleRate, channels, bitrate, fileSize, "
            "dateAdded) VALUES (?, ?, 'WAV', ?, 48000, 2, 2304000, ?, '2025-01-31 12:00:00.000')");
        for (int i = 0; i < kAssets; ++i) {
            // The product is taken in 32-bit unsigned arithmetic and may wrap, but an odd
            // multiplier maps different i to different values, so the 50,000 hashes stay distinct.
            // For i = 1 the text is 9e3779b1, padded on the left to 16 characters.
            asset->bindAll(QStringLiteral("DSGNImpt_Impact %1_VSA_LIB.wav").arg(i), QStringLiteral("%1").arg(i * 2654435761u, 16, 16),
                           0.5 + i % 100, int64_t(100'000 + i));
            asset->run();
            asset->reset();
        }
        // The fixed seed gives the same vectors on every run.
        std::mt19937 generator(7);
        std::uniform_real_distribution<float> uniform(-1, 1);
        std::vector<float> vector(1024);
        auto chunk = connection.cached("INSERT INTO vec_chunks(rowid, embedding) VALUES (?, ?)");
        for (int i = 0; i < kVectors; ++i) {
            for (float& v : vector) v = uniform(generator);
            // 1024 floats of 4 bytes make the 4096 bytes bound here. Over 100,000 rows that is
            // about 410 MB, so the vectors make up most of the file being copied.
            chunk->bindAll(int64_t(i + 1), QByteArray(reinterpret_cast<const char*>(vector.data()), 4096));
            chunk->run();
            chunk->reset();
        }
    });
    if (!filled) std::fprintf(stderr, "fill failed: %s\n", filled.error().description().c_str());
}

// Returns the shortest wall time of the rounds in seconds. The round number is passed on so that
// each round can name its own target file.
template <typename F>
double fastest(F&& run) {
    double best = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        run(round);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString library = dir.filePath(QStringLiteral("db.sqlite"));
    auto manager = DatabaseManager::open(library);
    if (!manager) {
        std::fprintf(stderr, "cannot open the library: %s\n", manager.error().description().c_str());
        return 1;
    }
    ConnectionPool& pool = (*manager)->dbPool();
    std::printf("generating %d assets and %d vectors...\n", kAssets, kVectors);
    fill(pool);
    // The checkpoint brings the write-ahead log into the main file. Without it `cp` of db.sqlite
    // alone could miss rows, and the size printed below would be too small.
    if (!pool.checkpoint()) return 1;
    std::printf("library: %lld bytes\n", static_cast<long long>(QFile(library).size()));

    const double vacuum = fastest([&](int round) {
        const QString target = dir.filePath(QStringLiteral("vacuum-%1.sqlite").arg(round));
        // VACUUM INTO fails on a target that already holds data, hence a new name for each round.
        // Deleting the copy is inside the timed span, here as in the `cp` rounds.
        auto done = BackupManager::writeLibraryCopy(pool, target);
        if (!done) std::fprintf(stderr, "VACUUM INTO failed: %s\n", done.error().description().c_str());
        QFile::remove(target);
    });
    const double copy = fastest([&](int round) {
        const QString target = dir.filePath(QStringLiteral("cp-%1.sqlite").arg(round));
        QProcess::execute(QStringLiteral("cp"), {library, target});
        QFile::remove(target);
    });
    benchmark::DoNotOptimize(vacuum);
    std::printf("VACUUM INTO: %.3f s; cp: %.3f s; ratio %.2fx (target <= 2x)\n", vacuum, copy, copy > 0 ? vacuum / copy : 0.0);
    return 0;
}
