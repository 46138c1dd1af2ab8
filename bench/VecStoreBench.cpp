// The vector store stress test (vec0 top-10 over N × 1024 vectors) against the memory-bandwidth
// floor: a plain in-memory scan of the same vectors with dot products and a top-10 heap.
// Flags: --vectors N (100000), --queries N (100), --dimension N (1024). Target: ≤ 6 × the floor.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <queue>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cblas.h>

#include "Services/Database/BenchmarkDatabaseManager.h"
#include "Services/Database/BenchmarkRunner.h"

using namespace vessa;

namespace {

// Returns the value after the first argument equal to name. The loop stops one short of the end,
// so a flag given last with no value falls back to the default. std::stoi throws on text that does
// not start with a number.
int flag(int argc, char** argv, const char* name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return std::stoi(argv[i + 1]);
    return fallback;
}

// Average milliseconds per query of the plain scan.
double scanFloor(const BenchmarkResult& result, const BenchmarkSettings& settings) {
    const size_t dimension = size_t(settings.dimension);
    // The casts come before the multiplication so it runs in size_t. The defaults take 100,000 ×
    // 1024 × 4 bytes, about 410 MB.
    std::vector<float> table(size_t(settings.numVectors) * dimension);
    // The source vectors repeat every kReuseCount rows, but each row gets its own copy, so the
    // scan has to stream the whole table rather than a few cached vectors.
    for (int row = 0; row < settings.numVectors; ++row)
        std::memcpy(table.data() + size_t(row) * dimension,
                    result.reuseVectors[size_t(row % BenchmarkRunner::kReuseCount)].constData(), dimension * sizeof(float));
    // One thread, like vec0's scan: the floor is one core streaming the table through memory.
    openblas_set_num_threads(1);
    std::vector<float> dots(size_t(settings.numVectors));
    const auto start = std::chrono::steady_clock::now();
    for (const QByteArray& bytes : result.queryVectors) {
        const float* query = reinterpret_cast<const float*>(bytes.constData());
        // One call fills dots with every row's product. Beta is 0, so the results of the previous
        // query are overwritten, not added to.
        cblas_sgemv(CblasRowMajor, CblasNoTrans, settings.numVectors, settings.dimension, 1.0f, table.data(),
                    settings.dimension, query, 1, 0.0f, dots.data(), 1);
        // Unit vectors: the largest dot products are the smallest distances.
        std::priority_queue<std::pair<float, int>, std::vector<std::pair<float, int>>, std::greater<>> best;
        // std::greater makes this a min-heap, with the weakest kept row on top. Once it is full
        // with 0.80 on top, a dot of 0.85 replaces that row, while another 0.80 changes nothing.
        for (int row = 0; row < settings.numVectors; ++row) {
            const float dot = dots[size_t(row)];
            if (best.size() < size_t(BenchmarkRunner::kNeighbours)) best.emplace(dot, row);
            else if (dot > best.top().first) {
                best.pop();
                best.emplace(dot, row);
            }
        }
        // Keeps the optimizer from dropping the heap work. top() needs at least one row in the
        // table.
        benchmark::DoNotOptimize(best.top());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // For example, 0.5 s over 100 queries gives 5 ms; zero queries give 0 instead of a division by
    // zero.
    return settings.numQueries ? seconds / settings.numQueries * 1000.0 : 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    BenchmarkSettings settings;
    settings.numVectors = flag(argc, argv, "--vectors", settings.numVectors);
    settings.numQueries = flag(argc, argv, "--queries", settings.numQueries);
    settings.dimension = flag(argc, argv, "--dimension", settings.dimension);

    // Declared before the database and the runner, so it is destroyed after them and the folder is
    // removed last.
    QTemporaryDir dir;
    auto database = BenchmarkDatabaseManager::open(dir.filePath(QStringLiteral("vec_store.sqlite")));
    if (!database) {
        std::fprintf(stderr, "cannot open the benchmark database: %s\n", database.error().description().c_str());
        return 1;
    }
    BenchmarkRunner runner(&(*database)->dbPool(), settings);
    // Connected before the run starts so that the signal is not missed; exec() below returns once
    // it arrives.
    QObject::connect(&runner, &BenchmarkRunner::finished, &app, &QCoreApplication::quit);
    runner.runBenchmark();
    app.exec();
    std::printf("%s\n", runner.log().toStdString().c_str());
    const BenchmarkResult& result = runner.result();
    // The floor reads the vectors held in the result, so a failed run ends here.
    if (!result.succeeded) return 1;

    const double floor = scanFloor(result, settings);
    std::printf("insert: %.2f s for %d vectors of %d dimensions\n", result.insertSeconds, settings.numVectors,
                settings.dimension);
    std::printf("vec0 top-%d query: %.2f ms average; in-memory scan floor: %.2f ms; ratio %.2fx (target <= 6x)\n",
                BenchmarkRunner::kNeighbours, result.averageQueryMilliseconds, floor,
                floor > 0 ? result.averageQueryMilliseconds / floor : 0.0);
    return 0;
}
