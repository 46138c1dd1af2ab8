/*
 * Tests how the indexer turns one audio file into windows ready for embedding, and what it leaves
 * in the database. A test writes a sound file, inserts a waiting row through task(), calls
 * parseHeavyAudioFile() and reads the row back through stored(). A usable file yields chunks and a
 * tracker, a silent or undecodable one is marked done, and a missing file or a stopped run leaves
 * the row waiting. One test carries the windows on into processBatch().
 */
#include "IndexerFixture.h"
#include "Services/Helper/Notifications.h"
#include "Services/Library/AudioIndexer.h"
#include "Services/Preprocess/GlapAudioProcessor.h"
#include "tests/Services/Database/TestDatabase.h"
#include "tests/Services/Preprocess/AudioFixtures.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>

#include <cstdlib>
#include <filesystem>

using namespace vessa;
using namespace vessa::test;

namespace {

class IndexerParse : public LibraryTest {
protected:
    // A failed ASSERT in SetUp() makes GoogleTest skip the test body, so no test runs with a null
    // manager.
    void SetUp() override {
        manager = openLibrary(databasePath());
        ASSERT_TRUE(manager);
        preprocessor = std::make_unique<GlapAudioProcessor>(melFilterFile());
        indexer = std::make_unique<AudioIndexer>(encoder, gate, &manager->dbPool(), preprocessor.get(), &notifications);
    }

    // A waiting asset for the file, with a marker waveform so that "left as it was" shows.
    IndexTask task(const QString& fileName, double duration) {
        IndexTask t;
        t.fileName = fileName;
        t.url = pathOf(fileName);
        t.duration = duration;
        t.assetId = expectValue(manager->dbPool().write([&](Connection& db) {
            auto insert = db.cached(
                "INSERT INTO audioAsset (fileName, fileHash, format, duration, sampleRate, channels, bitrate, "
                "fileSize, dateAdded, waveformBlob) VALUES (?, 'h', 'WAV', ?, 16000, 1, 256000, 1000, "
                "'2025-03-07 14:05:09.250', X'00')");
            insert->bindAll(fileName, duration);
            insert->run();
            return qint64(db.lastInsertRowId());
        }));
        return t;
    }
    void writeWav(const QString& fileName, double seconds, Generator generator) {
        ASSERT_TRUE(writeSound(pathOf(fileName), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1,
                               std::size_t(seconds * 16000), generator));
    }
    struct Stored {
        // Stays -1 if the SELECT finds no row, so a missing asset can't be taken for a waiting one
        // (0) or a finished one (1).
        qint64 isVectorized = -1;
        QByteArray waveform;
    };
    Stored stored(qint64 id) {
        return expectValue(manager->dbPool().read([&](Connection& db) {
            auto select = db.cached("SELECT isVectorized, waveformBlob FROM audioAsset WHERE id = ?");
            select->bindAll(int64_t(id));
            Stored s;
            if (select->step()) {
                s.isVectorized = select->row().int64At(0);
                s.waveform = select->row().blobAt(1);
            }
            return s;
        }));
    }

    // Members are destroyed in reverse order: indexer goes first, while the pool, preprocessor,
    // encoder, gate and notifications it was built with still exist. Keep it declared last.
    std::unique_ptr<DatabaseManager> manager;
    std::unique_ptr<GlapAudioProcessor> preprocessor;
    FakeAudioEmbedder encoder;
    IndexingRunGate gate;
    Notifications notifications;
    std::unique_ptr<AudioIndexer> indexer;
};

} // namespace

// A file shorter than one window still gives a window, and its end is the real duration, 4 s, not
// the 10 s a full window spans.
TEST_F(IndexerParse, ShortFileGivesOneWindowEndingAtItsDuration) {
    writeWav("short.wav", 4, noise(16000));
    const IndexTask t = task("short.wav", 4);
    std::optional<ParsedResult> parsed = indexer->parseHeavyAudioFile(t);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->chunks.size(), 1u);
    EXPECT_EQ(parsed->chunks[0].startTime, 0);
    EXPECT_EQ(parsed->chunks[0].endTime, 4);
    EXPECT_EQ(parsed->chunks[0].tempFileId, parsed->tempFileId);
    EXPECT_EQ(parsed->chunks[0].melSpectrogram.size(), std::size_t(MelBatch::melBands) * parsed->chunks[0].frames);
    EXPECT_EQ(parsed->tracker->expectedChunks, 1);
    EXPECT_EQ(parsed->tracker->waveform.size(), 400);
    EXPECT_EQ(stored(t.assetId).isVectorized, 0); // nothing is written for a usable file
}

// Full windows span 10 s and start every 5 s, so 20 s would give 0-10, 5-15 and 10-20. The silence
// fills the middle one. The rest are numbered 0 and 1 without a gap, so a window's position must
// come from startTime, not from chunkIndex.
TEST_F(IndexerParse, SilentMiddleWindowIsLeftOut) {
    writeWav("gap.wav", 20, noise(16000, 0.25f, 5, 15));
    std::optional<ParsedResult> parsed = indexer->parseHeavyAudioFile(task("gap.wav", 20));
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->chunks.size(), 2u);
    EXPECT_EQ(parsed->chunks[0].chunkIndex, 0);
    EXPECT_EQ(parsed->chunks[1].chunkIndex, 1);
    EXPECT_EQ(parsed->chunks[0].startTime, 0);
    EXPECT_EQ(parsed->chunks[1].startTime, 10);
    EXPECT_EQ(parsed->chunks[1].endTime, 20);
    EXPECT_EQ(parsed->tracker->startTimes, (std::vector<double>{0, 10}));
}

TEST_F(IndexerParse, SilentFileIsMarkedDoneWithItsWaveformAndAnnounced) {
    QSignalSpy spy(&notifications, &Notifications::audioAssetsUpdated);
    writeWav("silent.wav", 3, [](std::size_t, int) { return 0.0f; });
    const IndexTask t = task("silent.wav", 3);
    EXPECT_FALSE(indexer->parseHeavyAudioFile(t));
    const Stored s = stored(t.assetId);
    EXPECT_EQ(s.isVectorized, 1);
    EXPECT_EQ(s.waveform.size(), 400);
    // Events are processed before counting, so an announcement that is queued rather than emitted
    // at once still reaches the spy.
    QCoreApplication::processEvents();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<QList<qint64>>(), QList<qint64>{t.assetId});
}

// A file that can't be decoded is marked done like a silent one, but there is no waveform to
// store: the row keeps its one-byte marker and no signal is sent.
TEST_F(IndexerParse, GarbageFileIsMarkedDoneQuietlyWithItsWaveformUntouched) {
    QSignalSpy spy(&notifications, &Notifications::audioAssetsUpdated);
    QFile garbage(pathOf("garbage.wav"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(5000, 'x'));
    garbage.close();
    const IndexTask t = task("garbage.wav", 3);
    EXPECT_FALSE(indexer->parseHeavyAudioFile(t));
    const Stored s = stored(t.assetId);
    EXPECT_EQ(s.isVectorized, 1);
    EXPECT_EQ(s.waveform, QByteArray(1, '\0'));
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count(), 0);
}

// Only the row is created, no file. Unlike damaged content, absence isn't final, so isVectorized
// stays 0 and a later run can pick the asset up.
TEST_F(IndexerParse, VanishedFileStaysWaiting) {
    const IndexTask t = task("gone.wav", 3);
    EXPECT_FALSE(indexer->parseHeavyAudioFile(t));
    EXPECT_EQ(stored(t.assetId).isVectorized, 0);
}

TEST_F(IndexerParse, StopWritesNothing) {
    writeWav("silent.wav", 3, [](std::size_t, int) { return 0.0f; });
    const IndexTask t = task("silent.wav", 3);
    // The gate is claimed first so that there is a current run to stop. Without the stop this
    // silent file would be marked done, which makes an ignored request visible.
    ASSERT_TRUE(gate.claim());
    QFuture<bool> stop = gate.requestCurrentRunStop();
    EXPECT_FALSE(indexer->parseHeavyAudioFile(t));
    const Stored s = stored(t.assetId);
    EXPECT_EQ(s.isVectorized, 0);
    EXPECT_EQ(s.waveform, QByteArray(1, '\0'));
    gate.end();
}

TEST_F(IndexerParse, NoPreprocessorTakesTheFailurePath) {
    writeWav("short.wav", 4, noise(16000));
    AudioIndexer without(encoder, gate, &manager->dbPool(), nullptr, &notifications);
    const IndexTask t = task("short.wav", 4);
    EXPECT_FALSE(without.parseHeavyAudioFile(t));
    EXPECT_EQ(stored(t.assetId).isVectorized, 1);
}

TEST_F(IndexerParse, ParsedWindowsFeedABatch) {
    writeWav("gap.wav", 20, noise(16000, 0.25f, 5, 15));
    std::optional<ParsedResult> parsed = indexer->parseHeavyAudioFile(task("gap.wav", 20));
    ASSERT_TRUE(parsed);
    // processBatch() is given the trackers keyed by tempFileId. The two windows are padded to 16
    // rows, yet only 2 count as done, and the tracker becomes ready with both vectors collected.
    TrackerMap trackers{{parsed->tempFileId, parsed->tracker}};
    std::vector<std::shared_ptr<TempFileTracker>> ready;
    Result<int> done = indexer->processBatch(parsed->chunks, 16, trackers, ready);
    ASSERT_TRUE(done) << done.error().description();
    EXPECT_EQ(*done, 2);
    EXPECT_EQ(encoder.batchRows(), std::vector<int>{16});
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0], parsed->tracker);
    EXPECT_EQ(ready[0]->collectedVectors.size(), 2u);
}

// The run's up-front estimate must agree with what the front end really cuts from loud files.
TEST_F(IndexerParse, EstimateMatchesTheWindowsOfLoudFiles) {
    // Noise runs through the whole file, so no window is lost to silence. At 20 s both sides give
    // 3 windows; 20.6 s has a tail long enough for a fourth.
    for (double seconds : {3.0, 10.6, 20.0, 20.6, 31.0}) {
        const QString name = QStringLiteral("loud-%1.wav").arg(seconds);
        writeWav(name, seconds, noise(16000));
        std::optional<ParsedResult> parsed = indexer->parseHeavyAudioFile(task(name, seconds));
        ASSERT_TRUE(parsed) << seconds;
        EXPECT_EQ(qint64(parsed->chunks.size()), AudioIndexer::estimatedWindows(seconds)) << seconds;
    }
}

TEST_F(IndexerParse, StopAfterDecodingWritesNothing) {
    QSignalSpy spy(&notifications, &Notifications::audioAssetsUpdated);
    // Silent, so that without the stop it would be marked done and announced.
    writeWav("silent.wav", 3, [](std::size_t, int) { return 0.0f; });
    const IndexTask t = task("silent.wav", 3);
    ASSERT_TRUE(gate.claim());
    QFuture<bool> stop;
    int decoded = 0;
    // The hook fires after decoding, so a stop check made only at the start would miss this
    // request. The count of 1 proves that the file got that far.
    indexer->afterDecode = [&](const IndexTask&) {
        ++decoded;
        stop = gate.requestCurrentRunStop();
    };
    EXPECT_FALSE(indexer->parseHeavyAudioFile(t));
    EXPECT_EQ(decoded, 1);
    const Stored s = stored(t.assetId);
    EXPECT_EQ(s.isVectorized, 0);
    EXPECT_EQ(s.waveform, QByteArray(1, '\0'));
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count(), 0);
    gate.end();
}
