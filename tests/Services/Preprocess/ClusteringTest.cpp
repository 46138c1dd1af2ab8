// Window clustering: the worked examples, the exact float threshold, and equality with a plain
// quality-threshold pass over the whole similarity matrix.
#include "Services/Preprocess/SemanticClusterer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace vessa;

namespace {

using Segments = std::vector<std::pair<double, double>>;

std::vector<float> axis(std::size_t i) {
    std::vector<float> v(1024, 0.0f);
    v[i] = 1.0f;
    return v;
}

std::vector<SemanticCluster> run(const std::vector<std::vector<float>>& v, const std::vector<double>& starts,
                                 double duration) {
    auto result = SemanticClusterer::qualityThresholdClustering(v, starts, duration, 10.0);
    EXPECT_TRUE(result) << (result ? "" : result.error().description());
    return result ? *result : std::vector<SemanticCluster>{};
}

// The plain method, as a reference: every pass scans remaining × remaining entries of S.
std::vector<std::vector<std::size_t>> plainClusters(const std::vector<std::vector<float>>& v) {
    const std::size_t n = v.size();
    std::vector<float> s(n * n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            double dot = 0;
            for (std::size_t d = 0; d < 1024; ++d) dot += double(v[i][d]) * v[j][d];
            s[i * n + j] = float(dot);
        }
    std::vector<bool> remaining(n, true);
    std::vector<std::vector<std::size_t>> out;
    while (true) {
        std::vector<std::size_t> best;
        for (std::size_t i = 0; i < n; ++i) {
            if (!remaining[i]) continue;
            std::vector<std::size_t> candidate;
            for (std::size_t j = 0; j < n; ++j)
                if (remaining[j] && s[i * n + j] >= 0.995003f) candidate.push_back(j);
            if (candidate.size() > best.size()) best = candidate;
        }
        if (best.empty()) break;
        for (const auto m : best) remaining[m] = false;
        out.push_back(best);
    }
    return out;
}

} // namespace

TEST(Clustering, TheWorkedExamples) {
    // One window in a 4 s sound: one cluster, normalised again, one segment [0, 4].
    auto tilted = axis(0);
    tilted[0] = 0.6f;
    tilted[1] = 0.8f;
    auto one = run({tilted}, {0.0}, 4.0);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_FLOAT_EQ(one[0].centerVector[0], 0.6f);
    EXPECT_FLOAT_EQ(one[0].centerVector[1], 0.8f);
    EXPECT_EQ(one[0].timeSegments, (Segments{{0, 4}}));

    // Five identical windows in a 30 s sound: one cluster, one segment [0, 30].
    const auto five = run(std::vector<std::vector<float>>(5, axis(3)), {0, 5, 10, 15, 20}, 30.0);
    ASSERT_EQ(five.size(), 1u);
    EXPECT_EQ(five[0].timeSegments, (Segments{{0, 30}}));

    // A, B, A: the A cluster first with two segments, then B.
    const auto aba = run({axis(0), axis(1), axis(0)}, {0, 5, 10}, 20.0);
    ASSERT_EQ(aba.size(), 2u);
    EXPECT_EQ(aba[0].timeSegments, (Segments{{0, 10}, {10, 20}}));
    EXPECT_EQ(aba[0].centerVector, axis(0));
    EXPECT_EQ(aba[1].timeSegments, (Segments{{5, 15}}));

    // The end-aligned tail window follows the one before it by index.
    const auto tail = run({axis(0), axis(1), axis(2), axis(2)}, {0, 5, 10, 12.3}, 22.3);
    ASSERT_EQ(tail.size(), 3u);
    EXPECT_EQ(tail[0].timeSegments, (Segments{{10, 22.3}}));

    // Equally large candidates: the lowest index goes first.
    const auto ties = run({axis(1), axis(0), axis(1), axis(0)}, {0, 5, 10, 15}, 25.0);
    ASSERT_EQ(ties.size(), 2u);
    EXPECT_EQ(ties[0].centerVector, axis(1));
    EXPECT_TRUE(run({}, {}, 10.0).empty());
}

TEST(Clustering, TheThresholdIsComparedInFloat) {
    // b · a is exactly b[0], since every other product is with zero.
    for (const auto& [similarity, joins] : std::vector<std::pair<float, bool>>{{0.995002985f, true}, {0.9950029f, false}}) {
        auto b = axis(0);
        b[0] = similarity;
        b[1] = std::sqrt(1.0f - similarity * similarity);
        const auto clusters = run({axis(0), b}, {0, 5}, 15.0);
        EXPECT_EQ(clusters.size(), joins ? 1u : 2u) << similarity;
    }
}

TEST(Clustering, NaNWindowsJoinNoClusterAndBadInputIsATypedError) {
    auto nan = axis(0);
    nan[5] = NAN;
    const auto clusters = run({axis(0), nan, axis(0)}, {0, 5, 10}, 20.0);
    ASSERT_EQ(clusters.size(), 1u);
    EXPECT_EQ(clusters[0].timeSegments, (Segments{{0, 10}, {10, 20}}));

    const auto counts = SemanticClusterer::qualityThresholdClustering({axis(0)}, {0, 5}, 10.0, 10.0);
    ASSERT_FALSE(counts);
    EXPECT_EQ(counts.error().kind(), VessaError::Kind::invalidArgument);
    const auto width = SemanticClusterer::qualityThresholdClustering({std::vector<float>(512, 0.1f)}, {0}, 10.0, 10.0);
    ASSERT_FALSE(width);
    Embeddings narrow(2, 512);
    EXPECT_FALSE(SemanticClusterer::qualityThresholdClustering(narrow, {0, 5}, 10.0, 10.0));
}

TEST(Clustering, EqualsThePlainCubicPassOnRandomNearDuplicateGroups) {
    std::mt19937 rng(11);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    for (int trial = 0; trial < 4; ++trial) {
        // Group centres, and members that are small perturbations of them: some pairs of members
        // pass the threshold and some do not, so the groups split in non-trivial ways.
        // The last trial spans many tiles of the similarity product in each direction.
        const std::size_t groups = 6 + trial, n = trial == 3 ? 1100 : 300 + std::size_t(trial) * 150;
        std::vector<std::vector<float>> centres(groups, std::vector<float>(1024));
        for (auto& c : centres)
            for (float& x : c) x = normal(rng);
        std::vector<std::vector<float>> v(n, std::vector<float>(1024));
        std::vector<double> starts(n);
        for (std::size_t i = 0; i < n; ++i) {
            const auto& c = centres[rng() % groups];
            const float noise = (rng() % 3 == 0) ? 0.12f : 0.04f;
            double norm = 0;
            for (std::size_t d = 0; d < 1024; ++d) norm += double(v[i][d] = c[d] + noise * normal(rng)) * v[i][d];
            for (float& x : v[i]) x = float(x / std::sqrt(norm));
            starts[i] = 5.0 * double(i);
        }
        const auto expected = plainClusters(v);
        const auto actual = run(v, starts, 5.0 * double(n) + 5.0);
        ASSERT_EQ(actual.size(), expected.size()) << trial;
        std::size_t members = 0;
        for (std::size_t k = 0; k < expected.size(); ++k) {
            std::vector<const float*> rows;
            for (const auto m : expected[k]) rows.push_back(v[m].data());
            EXPECT_EQ(actual[k].centerVector, SemanticClusterer::calculateMeanVector(rows, 1024)) << trial << "/" << k;
            members += expected[k].size();
        }
        EXPECT_EQ(members, n);
        EXPECT_GT(expected.size(), groups); // the noisy members made the test discriminating
    }
}
