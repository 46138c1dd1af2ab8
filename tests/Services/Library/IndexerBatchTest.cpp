/*
 * Checks a single embedding step without a database: processBatch sends a batch of mel windows
 * through the fake encoder and hands each vector to the tracker of the file it came from. Chunks
 * and trackers are tied together by the file's QUuid, and a tracker that has all its expected
 * vectors moves from the map to the ready list. A successful call empties the batch, a failed one
 * leaves batch and trackers untouched, and a requested stop empties the batch without calling the
 * encoder. The result counts real windows, not padding.
 */
#include "FakeAudioEmbedder.h"
#include "Services/Library/AudioIndexer.h"

#include <gtest/gtest.h>

using namespace vessa;
using vessa::test::FakeAudioEmbedder;

namespace {

constexpr int kFrames = 11; // the batch step does not care about the window's length

// Windows are 10 seconds long and start 5 seconds apart, so index 2 covers 10 to 20. The whole
// spectrogram holds one level, which makes windows of equal level identical input.
MemoryChunk chunk(const QUuid& file, int index, float level) {
    MemoryChunk c;
    c.tempFileId = file;
    c.chunkIndex = index;
    c.startTime = index * 5.0;
    c.endTime = c.startTime + 10;
    c.frames = kFrames;
    c.melSpectrogram.assign(std::size_t(MelBatch::melBands) * kFrames, level);
    return c;
}

// `expected` is the number of vectors the file needs before it counts as ready.
std::shared_ptr<TempFileTracker> tracker(qint64 assetId, int expected) {
    auto t = std::make_shared<TempFileTracker>();
    t->task.assetId = assetId;
    t->expectedChunks = expected;
    return t;
}

// The indexer is built from the encoder and the gate, so both are declared before it.
struct IndexerBatch : ::testing::Test {
    FakeAudioEmbedder encoder;
    IndexingRunGate gate;
    AudioIndexer indexer{encoder, gate};
    TrackerMap trackers;
    std::vector<std::shared_ptr<TempFileTracker>> ready;
};

} // namespace

TEST_F(IndexerBatch, PadsToBatchSizeAndReturnsTheRealWindows) {
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    trackers.insert(a, tracker(1, 3));
    trackers.insert(b, tracker(2, 2));
    // Windows 0 and 2 of the first file share level 1 and window 1 has level 2, which the vector
    // comparisons at the end rely on.
    std::vector<MemoryChunk> batch{chunk(a, 0, 1), chunk(a, 1, 2), chunk(a, 2, 1), chunk(b, 0, 5), chunk(b, 1, 5)};

    Result<int> done = indexer.processBatch(batch, 16, trackers, ready);
    ASSERT_TRUE(done) << done.error().description();
    EXPECT_EQ(*done, 5);
    // One encoder call of 16 rows: 5 real windows and 11 rows of padding, though the result above
    // is 5.
    EXPECT_EQ(encoder.batchRows(), std::vector<int>{16});
    EXPECT_TRUE(batch.empty());
    EXPECT_TRUE(trackers.isEmpty());
    ASSERT_EQ(ready.size(), 2u);
    EXPECT_EQ(ready[0]->task.assetId, 1); // ready in the order their last window was embedded
    EXPECT_EQ(ready[1]->task.assetId, 2);
    ASSERT_EQ(ready[0]->collectedVectors.size(), 3u);
    // Equal windows get equal vectors, different ones do not, and each has the model's width.
    EXPECT_EQ(ready[0]->collectedVectors[0], ready[0]->collectedVectors[2]);
    EXPECT_NE(ready[0]->collectedVectors[0], ready[0]->collectedVectors[1]);
    EXPECT_EQ(ready[0]->collectedVectors[0].size(), Embeddings::kDimension);
}

// Three windows at batch size 2: the first call leaves the tracker in the map with 2 of 3 vectors,
// the second brings the last one and is padded from 1 row to 2.
TEST_F(IndexerBatch, AFileSpanningBatchesIsReadyAfterItsLastWindow) {
    const QUuid a = QUuid::createUuid();
    trackers.insert(a, tracker(1, 3));
    std::vector<MemoryChunk> batch{chunk(a, 0, 1), chunk(a, 1, 2)};
    ASSERT_EQ(indexer.processBatch(batch, 2, trackers, ready).value_or(-1), 2);
    EXPECT_TRUE(ready.empty());
    EXPECT_EQ(trackers.value(a)->collectedVectors.size(), 2u);
    // The first call emptied the batch, so it is filled again here.
    batch = {chunk(a, 2, 3)};
    ASSERT_EQ(indexer.processBatch(batch, 2, trackers, ready).value_or(-1), 1);
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(encoder.batchRows(), (std::vector<int>{2, 2}));
}

TEST_F(IndexerBatch, VectorsOfADroppedTrackerAreDiscarded) {
    const QUuid kept = QUuid::createUuid(), dropped = QUuid::createUuid();
    trackers.insert(kept, tracker(1, 1));
    std::vector<MemoryChunk> batch{chunk(dropped, 0, 1), chunk(kept, 0, 2)};
    // The window without a tracker is still embedded and counted, hence 2, but its vector goes
    // nowhere.
    ASSERT_EQ(indexer.processBatch(batch, 4, trackers, ready).value_or(-1), 2);
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0]->task.assetId, 1);
}

TEST_F(IndexerBatch, FailuresLeaveBatchAndTrackersAsTheyWere) {
    struct Case {
        FakeAudioEmbedder::Mode mode;
        VessaError::Kind kind;
    };
    // An exception thrown by the encoder must come back as a generic error instead of leaving
    // processBatch.
    const Case cases[] = {{FakeAudioEmbedder::Mode::shortOutput, VessaError::Kind::embeddingShapeInvalid},
                          {FakeAudioEmbedder::Mode::throws, VessaError::Kind::generic}};
    for (const Case& c : cases) {
        encoder.mode = c.mode;
        const QUuid a = QUuid::createUuid();
        // The failed call before left its tracker in the map, so each case starts from an empty
        // one.
        trackers.clear();
        trackers.insert(a, tracker(1, 2));
        // A full batch, so the short output really lacks a real window's vector.
        std::vector<MemoryChunk> batch{chunk(a, 0, 1), chunk(a, 1, 2)};
        Result<int> done = indexer.processBatch(batch, 2, trackers, ready);
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().kind(), c.kind);
        if (c.kind == VessaError::Kind::embeddingShapeInvalid) {
            EXPECT_EQ(done.error().description(), "Audio embedding output shape is invalid.");
        }
        EXPECT_EQ(batch.size(), 2u);
        EXPECT_TRUE(trackers.value(a)->collectedVectors.empty());
        EXPECT_TRUE(ready.empty());
    }
}

TEST_F(IndexerBatch, AStopDropsTheBatchWithoutEmbedding) {
    const QUuid a = QUuid::createUuid();
    trackers.insert(a, tracker(1, 1));
    // The stop is aimed at the current run, so a run has to hold the gate before it is requested.
    ASSERT_TRUE(gate.claim());
    QFuture<bool> stop = gate.requestCurrentRunStop();
    std::vector<MemoryChunk> batch{chunk(a, 0, 1)};
    // A stop is a success with 0 windows; value_or(-1) keeps an error from passing as that 0.
    EXPECT_EQ(indexer.processBatch(batch, 16, trackers, ready).value_or(-1), 0);
    EXPECT_TRUE(batch.empty());
    EXPECT_TRUE(encoder.batchRows().empty());
    EXPECT_TRUE(ready.empty());
    gate.end();
}

TEST_F(IndexerBatch, EmptyBatchIsNoCall) {
    std::vector<MemoryChunk> batch;
    EXPECT_EQ(indexer.processBatch(batch, 16, trackers, ready).value_or(-1), 0);
    EXPECT_TRUE(encoder.batchRows().empty());
}

TEST_F(IndexerBatch, MixedWindowLengthsAreRefused) {
    const QUuid a = QUuid::createUuid();
    trackers.insert(a, tracker(1, 2));
    MemoryChunk odd = chunk(a, 1, 1);
    odd.frames = kFrames + 1;
    // Resized to match its 12 frames, so this chunk is valid by itself and only the mixture with
    // an 11-frame window is wrong. The refusal comes before the encoder is called.
    odd.melSpectrogram.resize(std::size_t(MelBatch::melBands) * odd.frames);
    std::vector<MemoryChunk> batch{chunk(a, 0, 1), odd};
    EXPECT_FALSE(indexer.processBatch(batch, 4, trackers, ready));
    EXPECT_TRUE(encoder.batchRows().empty());
}
