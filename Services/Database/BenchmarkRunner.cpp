/*
 * Measures vec0 insert and search speed in one background job. The job generates its vectors
 * before any clock starts, fills the table through the pool's writer, then searches it through a
 * reader. The worker never touches the runner's log, flag or stored result itself: it posts those
 * changes to the runner's own thread, in order, so the last log lines arrive before finished().
 * The runner and the pool must both outlive a run.
 */
#include "Services/Database/BenchmarkRunner.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "Services/Database/ConnectionPool.h"

namespace vessa {

// The pool is borrowed, not owned. With a null pool runBenchmark() does nothing and emits no
// signal.
BenchmarkRunner::BenchmarkRunner(ConnectionPool* pool, BenchmarkSettings settings, QObject* parent)
    : QObject(parent), pool_(pool), settings_(settings) {}

// Draws each component from -1 to 1 and divides by the length. For example (0.3, 0.4) has a square
// sum of 0.25, so the scale is 2 and the result is (0.6, 0.8), stored as 8 bytes. The generator is
// per thread and randomly seeded, so calls need no lock and runs use different data.
QByteArray BenchmarkRunner::generateNormalizedVectorData(int dimension) {
    if (dimension <= 0) return {};
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> values(static_cast<size_t>(dimension));
    double sum = 0;
    // A vector of zeros has no direction: drawn again.
    while (sum == 0) {
        sum = 0;
        for (float& v : values) {
            v = uniform(generator);
            sum += double(v) * v;
        }
    }
    const float scale = float(1.0 / std::sqrt(sum));
    for (float& v : values) v *= scale;
    return QByteArray(reinterpret_cast<const char*>(values.data()), qsizetype(values.size() * sizeof(float)));
}

void BenchmarkRunner::updateLog(const QString& message) {
    QMetaObject::invokeMethod(this, [this, message] {
        log_ += QLatin1Char('\n') + message;
        emit logChanged();
    }, Qt::QueuedConnection);
}

// Clears the flag before emitting, so a slot connected to finished() can start the next run at
// once. A failed run comes through here too, with succeeded still false.
void BenchmarkRunner::finishTesting(std::shared_ptr<BenchmarkResult> result) {
    QMetaObject::invokeMethod(this, [this, result] {
        result_ = result;
        isTesting_ = false;
        emit isTestingChanged(false);
        emit finished();
    }, Qt::QueuedConnection);
}

// Call it on the runner's own thread: the flag and the log are changed here directly, before the
// worker exists.
void BenchmarkRunner::runBenchmark() {
    if (!pool_ || isTesting_) return;
    isTesting_ = true;
    emit isTestingChanged(true);
    log_ = QStringLiteral("🚀 Vector store stress test started\n");
    emit logChanged();

    (void)QtConcurrent::run(QThreadPool::globalInstance(), [this, settings = settings_, pool = pool_] {
        using Clock = std::chrono::steady_clock;
        auto result = std::make_shared<BenchmarkResult>();
        updateLog(QStringLiteral("Generating %1 reusable vectors").arg(kReuseCount));
        for (int i = 0; i < kReuseCount; ++i) result->reuseVectors.push_back(generateNormalizedVectorData(settings.dimension));
        for (int i = 0; i < settings.numQueries; ++i) result->queryVectors.push_back(generateNormalizedVectorData(settings.dimension));

        updateLog(QStringLiteral("Inserting %1 rows in one transaction").arg(settings.numVectors));
        // The insert time also covers dropping and creating the table, not just the rows.
        const auto insertStart = Clock::now();
        auto inserted = pool->write([&](Connection& connection) {
            // A table left by an earlier run would clash with the rowids, which start at 0 again,
            // and may have another dimension.
            connection.execute("DROP TABLE IF EXISTS vec_items");
            connection.execute("CREATE VIRTUAL TABLE vec_items USING vec0(embedding float[" +
                               std::to_string(settings.dimension) + "])");
            auto statement = connection.cached("INSERT INTO vec_items(rowid, embedding) VALUES (?, ?)");
            for (int i = 0; i < settings.numVectors; ++i) {
                // Rows repeat the vectors in turn: rowid 1000 holds the same vector as rowid 0.
                // With 100,000 rows each vector is stored 100 times, so equal distances are normal
                // in the results.
                statement->bindAll(int64_t(i), result->reuseVectors[size_t(i % kReuseCount)]);
                statement->run();
                // SQLite refuses new bindings on a statement that has been stepped and not reset.
                statement->reset();
            }
        });
        if (!inserted) {
            updateLog(QStringLiteral("❌ Error during the run: ") + QString::fromStdString(inserted.error().description()));
            finishTesting(result);
            return;
        }
        result->insertSeconds = std::chrono::duration<double>(Clock::now() - insertStart).count();
        updateLog(QStringLiteral("⏱️ Insert time: %1 s").arg(result->insertSeconds, 0, 'f', 2));

        updateLog(QStringLiteral("Running %1 top-%2 searches").arg(settings.numQueries).arg(kNeighbours));
        const auto queryStart = Clock::now();
        auto queried = pool->read([&](Connection& connection) {
            // k is written out in the SQL and must be kept equal to kNeighbours, which only feeds
            // the log line.
            auto statement = connection.cached(
                "SELECT rowid, distance FROM vec_items WHERE embedding MATCH ? AND k = 10 ORDER BY distance");
            for (const QByteArray& query : result->queryVectors) {
                statement->bindAll(query);
                std::vector<int64_t> rows;
                while (statement->step()) rows.push_back(statement->row().int64At(0));
                result->queryRowIds.push_back(std::move(rows));
                statement->reset();
            }
        });
        if (!queried) {
            updateLog(QStringLiteral("❌ Error during the run: ") + QString::fromStdString(queried.error().description()));
            finishTesting(result);
            return;
        }
        const double total = std::chrono::duration<double>(Clock::now() - queryStart).count();
        // 100 queries in 0.5 s give 5 ms each; zero queries give 0 instead of a division by zero.
        result->averageQueryMilliseconds = settings.numQueries ? total / settings.numQueries * 1000.0 : 0;
        updateLog(QStringLiteral("⏱️ %1 queries in %2 s, %3 ms per query")
                      .arg(settings.numQueries)
                      .arg(total, 0, 'f', 2)
                      .arg(result->averageQueryMilliseconds, 0, 'f', 2));
        updateLog(QStringLiteral("🎉 Stress test finished"));
        result->succeeded = true;
        finishTesting(result);
    });
}

} // namespace vessa
