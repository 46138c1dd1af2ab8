#include "DataModels/AudioChunk.h"
#include "Services/Library/AudioIndexer.h"

#include <gtest/gtest.h>

using namespace vessa;

TEST(IndexerFlush, SegmentsMergeWhenTheyOverlapOrTouch) {
    using Segments = std::vector<std::pair<double, double>>;
    struct Case {
        Segments in;
        std::string stored;
    };
    const Case cases[] = {
        {{{0, 10}, {10, 20}}, "[[0,20]]"},
        {{{0, 10}, {8, 15}}, "[[0,15]]"},
        {{{0, 10}, {12, 22}}, "[[0,10],[12,22]]"},
        {{{12, 22}, {0, 10}}, "[[0,10],[12,22]]"},          // sorted by start first
        {{{0, 20}, {5, 10}}, "[[0,20]]"},                   // a contained segment never shortens
        {{{0, 10}, {5, 15}, {10, 20}, {30, 40}}, "[[0,20],[30,40]]"},
        {{}, "[]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(encodeSegments(AudioIndexer::mergedSegments(c.in)), c.stored) << c.stored;
}
