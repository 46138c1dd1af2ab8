/*
 * Drives whole indexing runs against a test database and a fake encoder, and checks what is
 * stored, announced and released. A run claims the gate, reads waiting assets page by page,
 * decodes them, embeds their windows in batches and flushes finished files. Hooks such as
 * onPageRead, afterDecode and duringBatch let a test step in at those points, on the thread that
 * does the work. The helpers for batch size, window count and remaining time are checked
 * separately on sample values.
 */
#include "IndexerFixture.h"

#include "Services/Library/AudioIndexer.h"
#include "Services/Preprocess/AppModelFiles.h"
#include "Services/Preprocess/AudioLoader.h"

#include <QFile>
#include <QSignalSpy>
#include <QThread>
#include "Extensions/Settings.h"
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>

using namespace vessa;
using namespace vessa::test;

namespace {

class IndexerRun : public IndexerFixture {
protected:
    // Runs on a worker (as the app does) while the GUI thread keeps delivering what it queues.
    Result<void> runInBackground() {
        // The run's changes to the hub and the progress state are queued to this thread, so it has
        // to process events while it waits; blocking on the future instead would leave them
        // undelivered. settle() then delivers what the run queued last.
        QFuture<Result<void>> run = QtConcurrent::run([this] { return indexer->processPendingVectors(); });
        EXPECT_TRUE(waitUntil([&] { return run.isFinished(); })) << "the run did not end";
        settle();
        // result() blocks until the future finishes, so after a timeout a default result is
        // returned; the failed expectation above has already recorded the problem.
        return run.isFinished() ? run.result() : Result<void>();
    }
};

} // namespace

// Absent and 0 both give the default of 16; other values are clamped to the range 1 to 64, so -5
// becomes 1 and 100 becomes 64. The clamp has to happen in 64 bits: narrowed to int first, the
// largest qint64 would typically become -1 and give 1 instead of 64.
TEST_F(IndexerRun, BatchSizeClamp) {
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

// The first window covers 10 s and each further one starts 5 s later: 60 s gives 1 + 50 / 5 = 11.
// A short tail is ignored, so 10.5 s stays at 1 while 10.6 s gives 2. Zero, negative, NaN and
// infinite durations count as one window.
TEST_F(IndexerRun, EstimatedWindows) {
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

// 1e30 s would give a window count far beyond qint64, where the conversion from double is
// undefined, so the estimate has to be capped first. 80000 samples are the 5 s step at 16000 Hz.
TEST_F(IndexerRun, AbsurdDurationGivesAFiniteEstimate) {
    const qint64 huge = AudioIndexer::estimatedWindows(1e30);
    EXPECT_GT(huge, 1);
    // Bounded by what the loader can decode.
    EXPECT_LE(huge, qint64(AudioLoader::heavyOutputCeiling / 80000 + 2));
}

TEST_F(IndexerRun, RemainingMinutes) {
    // 250 of 1000 in 60 s leaves 750 at 250 a minute, hence 3 minutes. There is no estimate with
    // nothing done, since no rate is known yet, nor once the done count reaches or passes the
    // total.
    EXPECT_EQ(AudioIndexer::estimatedRemainingMinutes(250, 1000, 60), 3);
    EXPECT_EQ(AudioIndexer::estimatedRemainingMinutes(999, 1000, 1), 1); // never below a minute
    EXPECT_EQ(AudioIndexer::estimatedRemainingMinutes(0, 1000, 60), std::nullopt);
    EXPECT_EQ(AudioIndexer::estimatedRemainingMinutes(1000, 1000, 60), std::nullopt);
    EXPECT_EQ(AudioIndexer::estimatedRemainingMinutes(1200, 1000, 60), std::nullopt);
    // A clock that went backwards counts as 0.1 s elapsed: 10 per 0.1 s, 990 left ≈ 10 s.
    EXPECT_EQ(AudioIndexer::estimatedRemainingMinutes(10, 1000, -5), 1);
    EXPECT_EQ(AudioIndexer::estimatedRemainingMinutes(10, 1000, std::nan("")), 1);
}

TEST_F(IndexerRun, StoredBatchSizeOfAnyKind) {
    Settings settings(pathOf(QStringLiteral("settings.json")));
    // The text "12" isn't taken as a number and gives the default 16, not 12. The value 1 << 40
    // doesn't fit a 32-bit int and must still clamp to 64.
    const QVariant values[] = {QVariant(), QVariant(qint64(0)), QVariant(qint64(-5)), QVariant(qint64(1) << 40),
                               QVariant(QStringLiteral("12"))};
    const int expected[] = {16, 16, 1, 64, 16};
    for (std::size_t i = 0; i < std::size(values); ++i) {
        ASSERT_TRUE(settings.setValue(SettingsKeys::audioIndexerBatchSize.name, values[i]));
        EXPECT_EQ(AudioIndexer::batchSizeFrom(settings.intValue(SettingsKeys::audioIndexerBatchSize.name)), expected[i]) << i;
    }
}

TEST_F(IndexerRun, EmbedsWaitingFilesEndToEndInBatchesOfTheStoredSize) {
    storedBatchSize = 100; // clamped to 64
    const int64_t root = addRoot(QStringLiteral("Root"));
    QDir().mkpath(pathOf(QStringLiteral("Root/Sub")));
    const int64_t sub = addFolder(QStringLiteral("Sub"), root, FolderType::local);
    const int64_t a = addFile(QStringLiteral("Root"), root, QStringLiteral("a.wav"), 4, 0.25f);
    const int64_t b = addFile(QStringLiteral("Root/Sub"), sub, QStringLiteral("b.wav"), 20, 0.05f);
    QSignalSpy updated(&notifications, &Notifications::audioAssetsUpdated);
    QSignalSpy databaseChanged(hub.get(), &LibraryManager::databaseChangedTriggerChanged);
    QSignalSpy folderChanged(hub.get(), &LibraryManager::folderTreeChangeRequested);
    // Set here as the starter of a run would set it, so that finding it false afterwards proves
    // the run reset it.
    hub->setIsIndexing(true);

    ASSERT_TRUE(runInBackground());
    EXPECT_EQ(waiting(), 0);
    EXPECT_EQ(chunksOf(a), 1);
    EXPECT_GE(chunksOf(b), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM vec_chunks"), count("SELECT COUNT(*) FROM audioChunk"));
    EXPECT_EQ(encoder.batchRows(), std::vector<int>{64}); // one group, one padded batch of 1 + 3 windows
    EXPECT_GE(encoder.releases(), 1);
    EXPECT_EQ(updated.count(), 1);
    EXPECT_EQ(databaseChanged.count(), 1);
    EXPECT_EQ(folderChanged.count(), 1);
    EXPECT_FALSE(hub->isIndexing());
    EXPECT_TRUE(progress().currentTaskName().isEmpty());
    EXPECT_FALSE(progress().isVectorIndexingActive());
    EXPECT_EQ(progress().totalFileCount(), 2);
    EXPECT_EQ(progress().estimatedAIIndexingMinutes(), std::nullopt);
}

// With no waiting row the run returns before it turns on the active flag, so the flag's signal
// isn't emitted even briefly, and the model isn't released either.
TEST_F(IndexerRun, NothingWaitingTouchesNothing) {
    QSignalSpy databaseChanged(hub.get(), &LibraryManager::databaseChangedTriggerChanged);
    QSignalSpy active(&progress(), &IndexingProgressState::isVectorIndexingActiveChanged);
    ASSERT_TRUE(runInBackground());
    EXPECT_EQ(databaseChanged.count(), 0);
    EXPECT_EQ(active.count(), 0);
    EXPECT_EQ(encoder.releases(), 0);
}

TEST_F(IndexerRun, PagesOfFiveHundredUntilAnEmptyOne) {
    const int64_t root = addRoot(QStringLiteral("Root"));
    // Files that are gone: each is tried once and stays waiting, so every page is full.
    write([&](Connection& db) {
        for (int i = 0; i < 1000; ++i) {
            AudioAsset a = minimalAsset(QStringLiteral("gone-%1.wav").arg(i));
            AssetTable::insert(db, a);
            db.run("INSERT INTO folderAsset (folderId, audioAssetId) VALUES (?, ?)", root, *a.id);
        }
    });
    std::vector<int> pages;
    // Paging has to move past rows already tried: these stay waiting, so starting again at the
    // first waiting row would return the same 500 forever. The total is announced once, as 1000,
    // not raised page by page.
    indexer->onPageRead = [&](int rows) { pages.push_back(rows); };
    QList<int> totals;
    QObject::connect(&progress(), &IndexingProgressState::totalFileCountChanged,
                     [&] { totals.push_back(progress().totalFileCount()); });
    ASSERT_TRUE(runInBackground());
    EXPECT_EQ(pages, (std::vector<int>{500, 500, 0}));
    EXPECT_EQ(totals, QList<int>{1000});
    EXPECT_EQ(waiting(), 1000);
}

TEST_F(IndexerRun, ModelNotInstalledTouchesNothing) {
    encoder.installed = false;
    const int64_t root = addRoot(QStringLiteral("Root"));
    const int64_t a = addFile(QStringLiteral("Root"), root, QStringLiteral("a.wav"));
    // An asset with no folder link is marked done in a normal run. That it stays waiting here
    // shows that the model check comes before that step.
    const int64_t linkless = addWaitingAsset(QStringLiteral("nowhere.wav"), {});
    QSignalSpy active(&progress(), &IndexingProgressState::isVectorIndexingActiveChanged);
    hub->setIsIndexing(true); // as the add job or continuing does before they start a run
    progress().setCurrentTaskName(QStringLiteral("Writing to database..."));

    const Result<void> run = runInBackground();
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().kind(), VessaError::Kind::modelNotInstalled);
    EXPECT_EQ(run.error().description(), "The sound model is not installed");
    EXPECT_FALSE(isVectorized(a));
    EXPECT_FALSE(isVectorized(linkless));
    EXPECT_TRUE(encoder.batchRows().empty());
    EXPECT_EQ(active.count(), 0);
    EXPECT_FALSE(hub->isIndexing());
    EXPECT_TRUE(progress().currentTaskName().isEmpty());
    EXPECT_FALSE(gate.isRunning());
    // The row stays to say why, naming the folder the files go into.
    EXPECT_EQ(progress().vectorIndexingBlocker(), soundModelNotInstalledMessage());
    EXPECT_TRUE(progress().vectorIndexingBlocker().contains(soundModelFolder()));

    // With the model there, the next run clears the reason as it starts.
    encoder.installed = true;
    ASSERT_TRUE(runInBackground());
    EXPECT_TRUE(progress().vectorIndexingBlocker().isEmpty());
}

TEST_F(IndexerRun, ChangesQueuedForTheHubGoWithIt) {
    encoder.installed = false; // the run ends at once and queues its reset of the hub's state
    const int64_t root = addRoot(QStringLiteral("Root"));
    addFile(QStringLiteral("Root"), root, QStringLiteral("a.wav"));
    hub->setIsIndexing(true);

    // The queued change is one of the hub's own events: dropping those drops it.
    ASSERT_FALSE(indexer->processPendingVectors());
    QCoreApplication::removePostedEvents(hub.get());
    settle();
    EXPECT_TRUE(hub->isIndexing());

    // So a hub destroyed with a change queued takes the change along; delivered afterwards, it
    // would write into the freed hub (the address sanitizer reports it).
    ASSERT_FALSE(indexer->processPendingVectors());
    // Destroying a QObject removes the events posted to it, which is why these changes must be
    // queued on the hub itself and not on a receiver that outlives it.
    hub.reset();
    settle();
}

TEST_F(IndexerRun, DestroyingTheHubMidRunStopsTheRunAndWaitsForIt) {
    storedBatchSize = 1;
    const int64_t root = addRoot(QStringLiteral("Root"));
    for (int i = 0; i < 8; ++i)
        addFile(QStringLiteral("Root"), root, QStringLiteral("f%1.wav").arg(i), 4, 0.05f + 0.03f * float(i));
    LibraryManager* raw = hub.get();
    std::atomic<bool> held{false}, destroying{false}, hubGone{false}, sawClosing{false};
    std::atomic<int> decodes{0}, stepsAfterHubGone{0};
    // The destroyed signal is emitted by QObject's own destructor, after the body of
    // LibraryManager's has returned, so hubGone turns true only once the hub can no longer wait
    // for its run.
    QObject::connect(raw, &QObject::destroyed, [&hubGone] { hubGone = true; });
    const auto step = [&] {
        if (hubGone) ++stepsAfterHubGone;
    };
    indexer->onPageRead = [&](int) { step(); };
    encoder.duringBatch = [&](int) { step(); };
    // The first decode holds the run until the hub's destructor has begun.
    indexer->afterDecode = [&, raw](const IndexTask&) {
        step();
        if (decodes++ != 0) return;
        held = true;
        // closing() is called through a raw pointer, so hubGone is tested first and short-circuits
        // the call. sawClosing becomes true only if the destructor was seen to begin while the hub
        // still existed.
        if (waitOnWorker([&] { return destroying.load(); }))
            sawClosing = waitOnWorker([&] { return hubGone || raw->closing(); }) && !hubGone;
    };

    std::atomic<bool> runReturned{false};
    indexer->afterBackgroundRun = [&] { runReturned = true; };

    const QFuture<void> run = indexer->startInBackground();
    ASSERT_TRUE(waitUntil([&] { return held.load(); }));
    // Must precede the reset: the destructor waits for the run, and the run waits for this flag,
    // so in the other order both would be stuck until the worker's wait gives up.
    destroying = true;
    hub.reset();
    EXPECT_TRUE(sawClosing) << "the hub went while its run was still inside a parse";
    EXPECT_TRUE(runReturned) << "the destructor returned before the run ended";
    // The pool marks the future finished a moment after the run's code returns, once the task
    // has let go of its function: that mark is waited for, not expected at once.
    ASSERT_TRUE(waitUntil([&] { return run.isFinished(); }));
    settle();
    EXPECT_EQ(stepsAfterHubGone, 0);
    // The run stopped at the hub's going instead of finishing the group: while the first file was
    // held, fewer than the eight a flush needs were ready, so nothing was stored.
    EXPECT_EQ(waiting(), 8);
    EXPECT_FALSE(gate.isRunning());
}

// An asset without a folder link, or linked only to a collection, has no path on disk, so it is
// marked done without chunks; left waiting, it would turn up in run after run. One link to a local
// folder is enough to locate a file, as both.wav shows.
TEST_F(IndexerRun, AssetsThatCanNeverBeLocatedAreMarkedDone) {
    const int64_t root = addRoot(QStringLiteral("Root"));
    const int64_t collection = addFolder(QStringLiteral("Favourites"), std::nullopt, FolderType::collection);
    const int64_t linkless = addWaitingAsset(QStringLiteral("nowhere.wav"), {});
    const int64_t collected = addWaitingAsset(QStringLiteral("collected.wav"), {collection});
    const int64_t both = addFile(QStringLiteral("Root"), root, QStringLiteral("both.wav"));
    write([&](Connection& db) { db.run("INSERT INTO folderAsset (folderId, audioAssetId) VALUES (?, ?)", collection, both); });

    ASSERT_TRUE(runInBackground());
    EXPECT_TRUE(isVectorized(linkless));
    EXPECT_TRUE(isVectorized(collected));
    EXPECT_EQ(chunksOf(collected), 0);
    EXPECT_TRUE(isVectorized(both));
    EXPECT_EQ(chunksOf(both), 1);
    EXPECT_EQ(waiting(), 0);
}

// An unmounted root or an absent file may come back, so these rows must not be marked done. The
// second run, with the root mounted and the file written, embeds both.
TEST_F(IndexerRun, UnmountedRootAndVanishedFileWaitForALaterRun) {
    const int64_t away = addRoot(QStringLiteral("Away"));
    const int64_t home = addRoot(QStringLiteral("Home"));
    const int64_t onAway = addFile(QStringLiteral("Away"), away, QStringLiteral("away.wav"));
    const int64_t vanished = addWaitingAsset(QStringLiteral("later.wav"), {home});
    setUnmounted(QStringLiteral("Away"), true);

    ASSERT_TRUE(runInBackground());
    EXPECT_FALSE(isVectorized(onAway));
    EXPECT_FALSE(isVectorized(vanished));
    EXPECT_TRUE(encoder.batchRows().empty());

    setUnmounted(QStringLiteral("Away"), false);
    writeNoise(QStringLiteral("Home"), QStringLiteral("later.wav"), 4);
    ASSERT_TRUE(runInBackground());
    EXPECT_TRUE(isVectorized(onAway));
    EXPECT_TRUE(isVectorized(vanished));
    EXPECT_EQ(chunksOf(onAway), 1);
    EXPECT_EQ(chunksOf(vanished), 1);
}

TEST_F(IndexerRun, EachAssetIsTriedOncePerRun) {
    const int64_t root = addRoot(QStringLiteral("Root"));
    const int64_t refreshed = addFile(QStringLiteral("Root"), root, QStringLiteral("refreshed.wav"));
    // An external edit lands while the file is parsed: the flush skips it, and it must not come
    // back on the next page of the same run.
    std::atomic<int> decodes{0};
    indexer->afterDecode = [&](const IndexTask&) {
        ++decodes;
        (void)manager->dbPool().write([&](Connection& db) {
            db.run("UPDATE audioAsset SET fileHash = 'edited' WHERE id = ?", refreshed);
        });
    };
    ASSERT_TRUE(runInBackground());
    // The row still counts as waiting after the skipped flush, so a single decode shows that the
    // run keeps track of what it has tried.
    EXPECT_EQ(decodes, 1);
    EXPECT_FALSE(isVectorized(refreshed));
    EXPECT_EQ(chunksOf(refreshed), 0);
}

TEST_F(IndexerRun, AnAssetLinkedTwiceIsEmbeddedOnce) {
    const int64_t root = addRoot(QStringLiteral("Root"));
    QDir().mkpath(pathOf(QStringLiteral("Root/Copy")));
    const int64_t copy = addFolder(QStringLiteral("Copy"), root, FolderType::local);
    writeNoise(QStringLiteral("Root/Copy"), QStringLiteral("twice.wav"), 4);
    const int64_t twice = addFile(QStringLiteral("Root"), root, QStringLiteral("twice.wav"));
    // One asset row now has two folder links; it must be neither decoded nor stored once per link.
    write([&](Connection& db) { db.run("INSERT INTO folderAsset (folderId, audioAssetId) VALUES (?, ?)", copy, twice); });
    std::atomic<int> decodes{0};
    indexer->afterDecode = [&](const IndexTask&) { ++decodes; };
    ASSERT_TRUE(runInBackground());
    EXPECT_EQ(decodes, 1);
    EXPECT_EQ(chunksOf(twice), 1);
}

TEST_F(IndexerRun, AnImportDuringTheFinishIsEmbedded) {
    const int64_t root = addRoot(QStringLiteral("Root"));
    addFile(QStringLiteral("Root"), root, QStringLiteral("first.wav"));
    std::optional<int64_t> imported;
    indexer->onPageRead = [&](int rows) {
        // Acts only on the first empty page. Once imported is set, the hook stays quiet during the
        // extra round the run has to make for the new file.
        if (rows != 0 || imported) return;
        // The run's last page came back empty: an import lands now and starts a run, which the
        // gate skips because this one still holds it.
        imported = addFile(QStringLiteral("Root"), root, QStringLiteral("imported.wav"));
        // The skipped start reports success, yet it must not be lost: nothing else here starts a
        // run for the imported file, so the run that holds the gate has to look again before it
        // ends.
        EXPECT_TRUE(indexer->processPendingVectors());
    };
    ASSERT_TRUE(runInBackground());
    ASSERT_TRUE(imported);
    EXPECT_TRUE(isVectorized(*imported));
    EXPECT_EQ(waiting(), 0);
    EXPECT_FALSE(gate.isRunning());
}

TEST_F(IndexerRun, ADuplicateStartIsSkipped) {
    const int64_t root = addRoot(QStringLiteral("Root"));
    const int64_t a = addFile(QStringLiteral("Root"), root, QStringLiteral("a.wav"));
    ASSERT_TRUE(gate.claim()); // another run holds the gate
    testing::internal::CaptureStdout();
    const Result<void> skipped = indexer->processPendingVectors();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(skipped);
    EXPECT_NE(printed.find("ℹ️"), std::string::npos) << printed;
    EXPECT_FALSE(isVectorized(a));
    gate.end();
}

TEST_F(IndexerRun, AStartAfterTerminationNeverRuns) {
    const int64_t root = addRoot(QStringLiteral("Root"));
    const int64_t a = addFile(QStringLiteral("Root"), root, QStringLiteral("a.wav"));
    ASSERT_TRUE(gate.claim());
    // The future finishes when the current holder ends its claim, not when termination is
    // requested. A start made after that returns success without embedding anything.
    QFuture<void> quit = indexer->prepareForTermination();
    EXPECT_FALSE(quit.isFinished());
    gate.end(); // the running run ends
    EXPECT_TRUE(quit.isFinished());
    ASSERT_TRUE(runInBackground());
    EXPECT_FALSE(isVectorized(a));
    EXPECT_TRUE(encoder.batchRows().empty());
}

TEST_F(IndexerRun, AStopMidGroupLeavesUnflushedFilesWaiting) {
    storedBatchSize = 1;
    const int64_t root = addRoot(QStringLiteral("Root"));
    for (int i = 0; i < 6; ++i)
        addFile(QStringLiteral("Root"), root, QStringLiteral("f%1.wav").arg(i), 4, 0.05f + 0.04f * float(i));
    QFuture<void> stop;
    encoder.duringBatch = [&](int batch) {
        // Requested from inside the third batch, as batches count from 0. The hook runs on the
        // run's own thread, so waiting for the stop here would block the very run it waits for.
        if (batch == 2) stop = indexer->stopCurrentRun();
    };
    hub->setIsIndexing(true);
    ASSERT_TRUE(runInBackground());
    // The stop also releases the model and may finish a little after the run, so the release count
    // below is read only once its future is done.
    ASSERT_TRUE(waitUntil([&] { return stop.isFinished(); }));
    EXPECT_EQ(waiting(), 6); // fewer than eight were ready: nothing was flushed
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioChunk"), 0);
    EXPECT_LE(encoder.batchRows().size(), 4u); // the batch in progress completed, no new ones
    EXPECT_EQ(encoder.releases(), 2);          // by the run's end and by the stop
    EXPECT_FALSE(hub->isIndexing());
    EXPECT_FALSE(gate.isRunning());
}

TEST_F(IndexerRun, ConcurrentStopsResumeTogetherAfterTheRun) {
    storedBatchSize = 1;
    const int64_t root = addRoot(QStringLiteral("Root"));
    addFile(QStringLiteral("Root"), root, QStringLiteral("a.wav"));
    std::promise<void> entered, letGo;
    std::shared_future<void> released = letGo.get_future().share();
    encoder.duringBatch = [&](int batch) {
        // A promise can be set only once; a second set_value() would throw, so later batches
        // return at once.
        if (batch != 0) return;
        entered.set_value();
        released.wait_for(std::chrono::seconds(30));
    };
    QFuture<Result<void>> run = QtConcurrent::run([this] { return indexer->processPendingVectors(); });
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    QFuture<void> first = indexer->stopCurrentRun();
    QFuture<void> second = indexer->stopCurrentRun();
    // Waits until the gate has seen a stop; otherwise the futures might be unfinished merely
    // because the requests hadn't taken hold. The pause that follows gives a wrongly early finish
    // time to show.
    ASSERT_TRUE(waitUntil([&] { return gate.stopRequested(); }));
    QTest::qWait(50);
    EXPECT_FALSE(first.isFinished());
    EXPECT_FALSE(second.isFinished());
    letGo.set_value();
    ASSERT_TRUE(waitUntil([&] { return first.isFinished() && second.isFinished() && run.isFinished(); }));
    EXPECT_TRUE(run.result());
    EXPECT_FALSE(gate.isRunning());
}

TEST_F(IndexerRun, AReleaseDuringABatchKeepsItsWeights) {
    storedBatchSize = 1;
    const int64_t root = addRoot(QStringLiteral("Root"));
    const int64_t a = addFile(QStringLiteral("Root"), root, QStringLiteral("a.wav"), 4, 0.05f);
    const int64_t b = addFile(QStringLiteral("Root"), root, QStringLiteral("b.wav"), 4, 0.3f);
    // A late release (a stopped run's, after a new run claimed the gate) lands mid-batch.
    encoder.duringBatch = [&](int batch) {
        // Batch 0 goes on with the weights it holds, and the release shows only in the following
        // batch, hence two loads for two files of one window each.
        if (batch == 0) encoder.releaseAudioModel();
    };
    ASSERT_TRUE(runInBackground());
    EXPECT_TRUE(isVectorized(a));
    EXPECT_TRUE(isVectorized(b));
    EXPECT_EQ(chunksOf(a) + chunksOf(b), 2);
    EXPECT_EQ(encoder.loads(), 2); // the next batch loaded the weights anew
}

TEST_F(IndexerRun, EncoderFailuresEndTheRunWithNothingPartialStored) {
    struct Case {
        FakeAudioEmbedder::Mode mode;
        VessaError::Kind kind;
    };
    const Case cases[] = {{FakeAudioEmbedder::Mode::throws, VessaError::Kind::generic},
                          {FakeAudioEmbedder::Mode::shortOutput, VessaError::Kind::embeddingShapeInvalid}};
    storedBatchSize = 1; // a full batch, so a short output really lacks a vector
    const int64_t root = addRoot(QStringLiteral("Root"));
    for (int i = 0; i < 3; ++i) addFile(QStringLiteral("Root"), root, QStringLiteral("f%1.wav").arg(i));
    // The second case reuses the same three files, which works because the first failure left them
    // waiting. The gate must also be free again after a failure, or the next run would be skipped
    // as a duplicate.
    for (const Case& c : cases) {
        encoder.mode = c.mode;
        hub->setIsIndexing(true);
        const int releases = encoder.releases();
        const Result<void> run = runInBackground();
        ASSERT_FALSE(run);
        EXPECT_EQ(run.error().kind(), c.kind);
        EXPECT_EQ(waiting(), 3);
        EXPECT_EQ(count("SELECT COUNT(*) FROM audioChunk"), 0);
        EXPECT_EQ(encoder.releases(), releases + 1);
        EXPECT_FALSE(hub->isIndexing());
        EXPECT_FALSE(gate.isRunning());
    }
}

TEST_F(IndexerRun, BadFilesNeverEndTheRun) {
    const int64_t root = addRoot(QStringLiteral("Root"));
    const auto bytes = [&](const QString& name, const QByteArray& content) {
        QFile file(pathOf(QStringLiteral("Root/") + name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return addWaitingAsset(name, {root}, 3);
    };
    const int64_t empty = bytes(QStringLiteral("empty.wav"), QByteArray());
    const int64_t garbage = bytes(QStringLiteral("garbage.wav"), QByteArray(5000, 'x'));
    writeNoise(QStringLiteral("Root"), QStringLiteral("truncated.wav"), 4);
    // The header still promises 4 s, about 128000 bytes of samples, while only 1000 bytes remain.
    QFile::resize(pathOf(QStringLiteral("Root/truncated.wav")), 1000);
    const int64_t truncated = addWaitingAsset(QStringLiteral("truncated.wav"), {root}, 4);
    ASSERT_TRUE(writeSound(pathOf(QStringLiteral("Root/silent.wav")), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1, 16000,
                           [](std::size_t, int) { return 0.0f; }));
    const int64_t silent = addWaitingAsset(QStringLiteral("silent.wav"), {root}, 1);
    // Float samples are needed because 16-bit PCM can't hold NaN. The duration of -1 in the row
    // adds an invalid length to the invalid content.
    ASSERT_TRUE(writeSound(pathOf(QStringLiteral("Root/nan.wav")), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 16000, 1, 32000,
                           [](std::size_t, int) { return std::numeric_limits<float>::quiet_NaN(); }));
    const int64_t nan = addWaitingAsset(QStringLiteral("nan.wav"), {root}, -1);
    const int64_t good = addFile(QStringLiteral("Root"), root, QStringLiteral("good.wav"));

    ASSERT_TRUE(runInBackground());
    // Bad files are marked done just like the good one, so they don't come back in later runs; the
    // chunk counts below tell them apart.
    for (int64_t id : {empty, garbage, silent, nan, good}) EXPECT_TRUE(isVectorized(id)) << id;
    EXPECT_TRUE(isVectorized(truncated)); // decoded as far as it goes, or marked done as damaged
    EXPECT_EQ(chunksOf(good), 1);
    EXPECT_EQ(chunksOf(silent), 0);
    EXPECT_EQ(chunksOf(nan), 0);
}

TEST_F(IndexerRun, ABackgroundRunGivesItsPoolThreadItsPriorityBack) {
    // The run lowers its thread's priority; a pool thread that kept it would run every later task
    // (a search page among them) at the lowest priority.
    const int64_t root = addRoot(QStringLiteral("Root"));
    addFile(QStringLiteral("Root"), root, QStringLiteral("only.wav"), 4, 0.1f);
    std::atomic<int> during{-1}, after{-1};
    // The priority is read on the pool thread, here during the run and below after it. QThread
    // priorities are never negative, so -1 means a hook didn't fire.
    indexer->onPageRead = [&](int) { during = int(QThread::currentThread()->priority()); };
    indexer->afterBackgroundRun = [&] { after = int(QThread::currentThread()->priority()); };
    const QFuture<void> run = indexer->startInBackground();
    ASSERT_TRUE(waitUntil([&] { return run.isFinished(); }));
    settle();
    EXPECT_EQ(during, int(QThread::LowPriority));
    EXPECT_NE(after, int(QThread::LowPriority));
    EXPECT_NE(after, -1) << "the run never reached its end";
}
