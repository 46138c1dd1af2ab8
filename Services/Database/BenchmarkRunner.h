// The vector store stress test: fills `vec_items` (vec0) of the benchmark's own database with
// random unit vectors in one transaction, runs top-10 queries against it and writes the timings
// into `log`. A developer tool without a view; bench/vec_store runs it and prints the log.
#pragma once

#include <memory>
#include <vector>

#include <QByteArray>
#include <QObject>
#include <QString>

namespace vessa {

class ConnectionPool;

struct BenchmarkSettings {
    int dimension = 1024;
    int numVectors = 100'000; // a million would be 4 GB in one transaction
    int numQueries = 100;
};

// What a finished run measured, and the vectors it used (for a baseline over the same data).
struct BenchmarkResult {
    bool succeeded = false;
    double insertSeconds = 0;
    double averageQueryMilliseconds = 0;
    std::vector<QByteArray> reuseVectors; // vector i of the table is reuseVectors[i % 1000]
    std::vector<QByteArray> queryVectors;
    std::vector<std::vector<int64_t>> queryRowIds; // the top-10 rowids of each query, nearest first
};

class BenchmarkRunner : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString log READ log NOTIFY logChanged)
    Q_PROPERTY(bool isTesting READ isTesting NOTIFY isTestingChanged)
public:
    static constexpr int kReuseCount = 1000;
    static constexpr int kNeighbours = 10;

    BenchmarkRunner(ConnectionPool* pool, BenchmarkSettings settings = {}, QObject* parent = nullptr);

    const QString& log() const { return log_; }
    bool isTesting() const { return isTesting_; }
    const BenchmarkSettings& settings() const { return settings_; }
    // The last finished run.
    const BenchmarkResult& result() const { return *result_; }

    // Starts a run on a worker and returns at once; nothing while a run is in progress.
    void runBenchmark();

    // One random unit vector of `dimension` native-order floats (empty for 0).
    static QByteArray generateNormalizedVectorData(int dimension);

signals:
    void logChanged();
    void isTestingChanged(bool value);
    void finished();

private:
    void updateLog(const QString& message);
    void finishTesting(std::shared_ptr<BenchmarkResult> result);

    ConnectionPool* pool_;
    BenchmarkSettings settings_;
    QString log_;
    bool isTesting_ = false;
    std::shared_ptr<BenchmarkResult> result_ = std::make_shared<BenchmarkResult>();
};

} // namespace vessa
