#include "Services/Library/AudioIndexer.h"
#include "Services/Preprocess/AudioLoader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vessa;

TEST(IndexerRun, BatchSizeClamp) {
    struct Case {
        std::optional<qint64> stored;
        int expected;
    };
    const Case cases[] = {{0, 16},  {std::nullopt, 16}, {1, 1},   {100, 64},
                          {-5, 1},  {64, 64},           {std::numeric_limits<qint64>::max(), 64},
                          {std::numeric_limits<qint64>::min(), 1}};
    for (const Case& c : cases)
        EXPECT_EQ(AudioIndexer::batchSizeFrom(c.stored), c.expected) << (c.stored ? *c.stored : -999);
}

TEST(IndexerRun, EstimatedWindows) {
    struct Case {
        double duration;
        qint64 expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {{3, 1},  {10.5, 1}, {10.6, 2}, {20, 3},   {20.6, 4},  {60, 11},
                          {0, 1},  {-1, 1},   {nan, 1},  {std::numeric_limits<double>::infinity(), 1}};
    for (const Case& c : cases)
        EXPECT_EQ(AudioIndexer::estimatedWindows(c.duration), c.expected) << c.duration;
}

TEST(IndexerRun, AbsurdDurationGivesAFiniteEstimate) {
    const qint64 huge = AudioIndexer::estimatedWindows(1e30);
    EXPECT_GT(huge, 1);
    // Bounded by what the loader can decode.
    EXPECT_LE(huge, qint64(AudioLoader::heavyOutputCeiling / 80000 + 2));
}

TEST(IndexerRun, RemainingMinutes) {
    EXPECT_EQ(AudioIndexer::estimatedRemainingMinutes(250, 1000, 60), 3);
    EXPECT_EQ(AudioIndexer::estimatedRemainingMinutes(999, 1000, 1), 1); // never below a minute
    EXPECT_EQ(AudioIndexer::estimatedRemainingMinutes(0, 1000, 60), std::nullopt);
    EXPECT_EQ(AudioIndexer::estimatedRemainingMinutes(1000, 1000, 60), std::nullopt);
    EXPECT_EQ(AudioIndexer::estimatedRemainingMinutes(1200, 1000, 60), std::nullopt);
    // A clock that went backwards counts as 0.1 s elapsed: 10 per 0.1 s, 990 left ≈ 10 s.
    EXPECT_EQ(AudioIndexer::estimatedRemainingMinutes(10, 1000, -5), 1);
    EXPECT_EQ(AudioIndexer::estimatedRemainingMinutes(10, 1000, std::nan("")), 1);
}
