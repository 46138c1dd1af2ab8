#include "IndexerFixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

using namespace vessa;
using namespace vessa::test;

namespace {

class VectorControls : public IndexerFixture {
protected:
    // `files` waiting assets with loud, distinct files in one root.
    void addWaiting(int files, double seconds = 1) {
        const int64_t root = addRoot(QStringLiteral("Root"));
        for (int i = 0; i < files; ++i)
            addFile(QStringLiteral("Root"), root, QStringLiteral("f%1.wav").arg(i), seconds, 0.02f + 0.002f * float(i));
    }
    // Holds the run inside its first batch until letGo() (or 30 s).
    void holdFirstBatch() {
        released = letGo_.get_future().share();
        encoder.duringBatch = [this](int batch) {
            if (batch != 0) return;
            entered_.set_value();
            released.wait_for(std::chrono::seconds(30));
        };
    }
    bool waitForFirstBatch() {
        return entered_.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    }
    void letGo() { letGo_.set_value(); }
    // A run started as the add job does, held in its first batch and shown as running.
    void startHeldRun() {
        holdFirstBatch();
        hub->setIsIndexing(true);
        run = hub->startBackgroundVectorRun();
        ASSERT_TRUE(waitForFirstBatch());
        ASSERT_TRUE(waitUntil([&] { return progress().isVectorIndexingActive(); }));
    }
    void showPaused() {
        hub->setIsIndexing(true);
        progress().setCurrentTaskName(QStringLiteral("AI semantic indexing paused"));
        progress().setIsVectorIndexingPaused(true);
        progress().setTotalFileCount(7);
        progress().setIndexedFileCount(3);
    }
    void TearDown() override {
        if (run.isValid()) {
            EXPECT_TRUE(waitUntil([&] { return run.isFinished(); }));
        }
        IndexerFixture::TearDown();
    }

    QFuture<void> run;
    std::shared_future<void> released;

private:
    std::promise<void> entered_, letGo_;
};

} // namespace

TEST_F(VectorControls, PauseStopsTheRunAndKeepsTheLibraryBusy) {
    storedBatchSize = 1;
    addWaiting(12);
    startHeldRun();
    hub->pauseVectorIndexing();
    EXPECT_TRUE(progress().isVectorIndexingPaused()); // at once
    hub->pauseVectorIndexing();                       // a second press sends nothing
    letGo();
    ASSERT_TRUE(waitUntil([&] { return progress().currentTaskName() == u"AI semantic indexing paused"; }));
    ASSERT_TRUE(waitUntil([&] { return run.isFinished(); }));
    settle();
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(hub->isIndexing());
    EXPECT_TRUE(progress().isVectorIndexingPaused());
    EXPECT_FALSE(progress().isVectorIndexingActive());
    EXPECT_EQ(progress().estimatedAIIndexingMinutes(), std::nullopt);
    EXPECT_EQ(progress().currentTaskName(), u"AI semantic indexing paused");
    EXPECT_EQ(waiting(), 12); // nothing was flushed before the stop
}

TEST_F(VectorControls, PauseWithoutARunIsIgnored) {
    hub->pauseVectorIndexing();
    settle();
    EXPECT_EQ(stops, 0);
    EXPECT_FALSE(progress().isVectorIndexingPaused());
    EXPECT_FALSE(hub->isIndexing());
}

TEST_F(VectorControls, ContinueWithNothingWaitingClearsEverything) {
    showPaused();
    hub->resumeVectorIndexing();
    ASSERT_TRUE(waitUntil([&] { return !hub->isIndexing(); }));
    EXPECT_TRUE(progress().currentTaskName().isEmpty());
    EXPECT_EQ(progress().indexedFileCount(), 0);
    EXPECT_EQ(progress().totalFileCount(), 0);
    EXPECT_FALSE(progress().isVectorIndexingPaused());
    EXPECT_FALSE(progress().isVectorIndexingActive());
    EXPECT_EQ(starts, 0);
}

TEST_F(VectorControls, ContinueWithWaitingAssetsRunsThem) {
    addWaiting(120);
    showPaused();
    QList<bool> busy;
    QObject listener; // dies before the locals its slot fills, and takes the connection with it
    QObject::connect(hub.get(), &LibraryManager::isIndexingChanged, &listener, [&] { busy.push_back(hub->isIndexing()); });
    hub->resumeVectorIndexing();
    ASSERT_TRUE(waitUntil([&] { return starts == 1; }));
    EXPECT_FALSE(progress().isVectorIndexingPaused());
    EXPECT_TRUE(hub->isIndexing());
    ASSERT_TRUE(waitUntil([&] { return !hub->isIndexing(); }, 120000));
    EXPECT_EQ(waiting(), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioChunk"), 120);
    EXPECT_EQ(busy, QList<bool>{false}); // busy throughout, cleared once by the run's end
    EXPECT_TRUE(progress().currentTaskName().isEmpty());
}

TEST_F(VectorControls, ContinueWhilePausingWaitsForTheStop) {
    storedBatchSize = 1;
    addWaiting(10);
    startHeldRun();
    hub->pauseVectorIndexing();
    hub->resumeVectorIndexing(); // before the stopping run has ended
    QList<bool> busy;
    QObject listener; // dies before the locals its slot fills, and takes the connection with it
    QObject::connect(hub.get(), &LibraryManager::isIndexingChanged, &listener, [&] { busy.push_back(hub->isIndexing()); });
    letGo();
    ASSERT_TRUE(waitUntil([&] { return starts == 2; }));
    ASSERT_TRUE(waitUntil([&] { return waiting() == 0 && !hub->isIndexing(); }, 120000));
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(busy, QList<bool>{false}); // the stopped run's end did not clear it under the new run
    EXPECT_FALSE(progress().isVectorIndexingPaused());
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioChunk"), 10);
}

TEST_F(VectorControls, PendingCounts) {
    addWaiting(3);
    const QFuture<Result<int64_t>> exact = hub->pendingVectorCount();
    const QFuture<std::optional<int64_t>> optional = hub->pendingVectorCountIfReadable();
    ASSERT_TRUE(waitUntil([&] { return exact.isFinished() && optional.isFinished(); }));
    EXPECT_EQ(exact.result().value_or(-1), 3);
    EXPECT_EQ(optional.result(), std::optional<int64_t>(3));
}
