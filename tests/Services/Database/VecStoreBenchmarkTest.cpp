// The vector store stress test on a small table: the log, the state and the neighbours found.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <QSignalSpy>

#include "BackupTestSupport.h"
#include "Services/Database/BenchmarkDatabaseManager.h"
#include "Services/Database/BenchmarkRunner.h"

namespace vessa::test {
namespace {

// Exercises a vector search benchmark end to end: its generated vectors must have unit length, the
// rows its queries return must be the true nearest ones, and its log and busy state must follow
// the run. The runner starts its work and returns, so the main test waits for the finished signal
// before reading the result. It then repeats the queries as a plain scan over the vectors carried
// in that result and compares distances.
std::vector<float> floats(const QByteArray& bytes) {
    std::vector<float> values(size_t(bytes.size()) / sizeof(float));
    std::memcpy(values.data(), bytes.constData(), values.size() * sizeof(float));
    return values;
}

TEST(VecStoreBenchmark, VectorsAreUnitLength) {
    EXPECT_TRUE(BenchmarkRunner::generateNormalizedVectorData(0).isEmpty());
    for (const int dimension : {1, 3, 1024}) {
        const QByteArray bytes = BenchmarkRunner::generateNormalizedVectorData(dimension);
        ASSERT_EQ(bytes.size(), dimension * 4);
        double sum = 0;
        for (const float v : floats(bytes)) {
            EXPECT_LE(std::abs(v), 1.0f);
            sum += double(v) * v;
        }
        EXPECT_NEAR(sum, 1.0, 1e-5);
    }
}

TEST(VecStoreBenchmark, RunFindsTheTrueNeighboursAndLogs) {
    QTemporaryDir dir;
    auto database = BenchmarkDatabaseManager::open(dir.filePath(QStringLiteral("bench.sqlite")));
    ASSERT_TRUE(database) << database.error().description();
    // 1200 rows are more than the 1000 reusable vectors, so rows 1000 to 1199 repeat vectors 0 to
    // 199 and the search meets exact ties.
    BenchmarkSettings settings{8, 1200, 4};
    BenchmarkRunner runner(&(*database)->dbPool(), settings);
    // Connected before the run starts, so the signal cannot slip by unrecorded.
    QSignalSpy finished(&runner, &BenchmarkRunner::finished);
    runner.runBenchmark();
    EXPECT_TRUE(runner.isTesting());
    runner.runBenchmark(); // ignored while running
    ASSERT_TRUE(finished.wait(60'000));
    // Two calls but one signal: the second call neither started nor queued another run.
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(runner.isTesting());
    const BenchmarkResult& result = runner.result();
    ASSERT_TRUE(result.succeeded) << runner.log().toStdString();
    EXPECT_TRUE(runner.log().startsWith(QStringLiteral("🚀")));
    EXPECT_TRUE(runner.log().contains(QStringLiteral("Inserting 1200 rows")));
    EXPECT_TRUE(runner.log().contains(QStringLiteral("4 queries in")));
    EXPECT_TRUE(runner.log().endsWith(QStringLiteral("🎉 Stress test finished")));

    // Brute force over the same rows: row i holds reuse vector i % 1000.
    ASSERT_EQ(result.queryRowIds.size(), 4u);
    for (size_t q = 0; q < result.queryVectors.size(); ++q) {
        const auto query = floats(result.queryVectors[q]);
        std::vector<std::pair<float, int64_t>> distances;
        for (int64_t row = 0; row < settings.numVectors; ++row) {
            const auto v = floats(result.reuseVectors[size_t(row % BenchmarkRunner::kReuseCount)]);
            float d = 0;
            // Squared distance ranks rows as the true distance would, so no root is taken.
            for (size_t k = 0; k < v.size(); ++k) d += (v[k] - query[k]) * (v[k] - query[k]);
            distances.emplace_back(d, row);
        }
        std::sort(distances.begin(), distances.end());
        // Must stop the test on failure, since the loop below indexes ten ids.
        ASSERT_EQ(result.queryRowIds[q].size(), 10u);
        // Ties (a reused vector appears twice) make the order among equals free: compare distances.
        const auto distanceOf = [&](int64_t row) {
            // Expects an id from 0 to numVectors - 1, because the search result is dereferenced
            // directly.
            return std::find_if(distances.begin(), distances.end(), [&](auto& p) { return p.second == row; })->first;
        };
        for (size_t k = 0; k < 10; ++k) EXPECT_NEAR(distanceOf(result.queryRowIds[q][k]), distances[k].first, 1e-5);
    }

    // A second run replaces the table.
    runner.runBenchmark();
    // wait() needs a new emission; the one recorded from the first run does not satisfy it.
    ASSERT_TRUE(finished.wait(60'000));
    EXPECT_TRUE(runner.result().succeeded) << runner.log().toStdString();
}

TEST(VecStoreBenchmark, WithoutAPoolNothingRuns) {
    BenchmarkRunner runner(nullptr);
    runner.runBenchmark();
    EXPECT_FALSE(runner.isTesting());
    EXPECT_TRUE(runner.log().isEmpty());
}

} // namespace
} // namespace vessa::test
