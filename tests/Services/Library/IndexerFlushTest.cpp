/*
 * Checks how finished files are written to the library: flushToDatabase takes ready trackers,
 * clusters each file's window vectors, and stores one chunk and one vector per cluster, along with
 * the waveform and the vectorized mark. It reads the asset rows first and writes later, so the
 * tests also change rows in between. A flush is all or nothing on a database error, while a file
 * that cannot be stored is skipped by itself. One notification, delivered through the GUI event
 * loop, names the stored assets.
 */
#include "IndexerFixture.h"

#include "DataModels/AudioChunk.h"
#include "Services/Library/AudioIndexer.h"
#include "Services/Metadata/UCSManager.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace vessa;

namespace {

using namespace vessa::test;

// Builds trackers by hand in the state they have after their last window, so no audio is decoded
// or embedded here.
class IndexerFlush : public IndexerFixture {
protected:
    // A ready file: window i starts at startTimes[i] and has vectors[i].
    std::shared_ptr<TempFileTracker> ready(int64_t assetId, double duration, std::vector<double> startTimes,
                                           std::vector<std::vector<float>> vectors) {
        auto tracker = std::make_shared<TempFileTracker>();
        tracker->task.assetId = assetId;
        tracker->task.duration = duration;
        tracker->task.fileName = QStringLiteral("file-%1.wav").arg(assetId);
        // The hash must be the one stored in the row now, because the flush skips a file whose row
        // has a different hash by the time of writing.
        tracker->task.fileHash = read([&](Connection& db) {
            auto select = db.cached("SELECT fileHash FROM audioAsset WHERE id = ?");
            select->bindAll(assetId);
            return select->step() ? select->row().textAt(0).toUtf8() : QByteArray();
        });
        tracker->expectedChunks = int(vectors.size());
        tracker->startTimes = std::move(startTimes);
        // Keyed by window index, so a test can erase one entry to make a window's vector missing.
        for (std::size_t i = 0; i < vectors.size(); ++i) tracker->collectedVectors[int(i)] = std::move(vectors[i]);
        // A recognizable waveform, looked up again in the stored row.
        tracker->waveform = QByteArray(400, '\x7f');
        return tracker;
    }
    // Hides the base's asset(), which only builds a record; this one inserts a waiting row, linked
    // to no folder, and returns its id.
    int64_t asset(const QString& name, double duration = 20) { return addWaitingAsset(name, {}, duration); }
    struct StoredChunk {
        int64_t id;
        std::string segments;
        QByteArray vector;
    };
    std::vector<StoredChunk> chunks(int64_t assetId) {
        return read([&](Connection& db) {
            std::vector<StoredChunk> out;
            // The left join keeps a chunk that has no vector in the list, with an empty blob, so a
            // missing vector shows up as a mismatch instead of a missing row.
            auto select = db.cached(
                "SELECT c.id, c.segments, v.embedding FROM audioChunk c LEFT JOIN vec_chunks v ON v.rowid = c.id "
                "WHERE c.audioAssetId = ? ORDER BY c.id");
            select->bindAll(assetId);
            while (select->step())
                out.push_back({select->row().int64At(0), select->row().textAt(1).toStdString(), select->row().blobAt(2)});
            return out;
        });
    }
    // Copies the floats as they lie in memory, 4 bytes each, to compare with the stored blob byte
    // by byte.
    static QByteArray bytesOf(const std::vector<float>& v) {
        return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size() * sizeof(float)));
    }
};

} // namespace

TEST_F(IndexerFlush, SegmentsMergeWhenTheyOverlapOrTouch) {
    using Segments = std::vector<std::pair<double, double>>;
    struct Case {
        Segments in;
        std::string stored;
    };
    // In the sixth case 0-10 grows to 15 and then to 20, while 30 lies past that end and opens a
    // new segment. The second and third cases show the limit: a start at 8 joins a segment ending
    // at 10, a start at 12 does not.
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

TEST_F(IndexerFlush, OneClusterGivesOneChunkAndItsVector) {
    const int64_t id = asset("a.wav");
    const std::vector<float> v = axis(3);
    // Identical vectors fall into one cluster, and its windows 0-10, 5-15 and 10-20 merge into the
    // single segment 0-20.
    ASSERT_TRUE(indexer->flushToDatabase({ready(id, 20, {0, 5, 10}, {v, v, v})}, {}));
    const auto stored = chunks(id);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].segments, "[[0,20]]");
    ASSERT_EQ(stored[0].vector.size(), 4096);
    EXPECT_EQ(stored[0].vector, bytesOf(v)); // the centre, little-endian floats, under the chunk's id
    EXPECT_TRUE(isVectorized(id));
    EXPECT_EQ(read([&](Connection& db) { return AssetTable::fetchOne(db, id); })->waveformBlob, QByteArray(400, '\x7f'));
}

TEST_F(IndexerFlush, TwoClustersGiveAscendingChunksWithOneVectorEach) {
    const int64_t id = asset("b.wav");
    // The two axes are at right angles, so the windows form separate clusters. Their segments
    // touch at 10 but stay apart, since merging happens within a cluster.
    ASSERT_TRUE(indexer->flushToDatabase({ready(id, 20, {0, 10}, {axis(1), axis(2)})}, {}));
    const auto stored = chunks(id);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_LT(stored[0].id, stored[1].id);
    EXPECT_EQ(stored[0].segments, "[[0,10]]");
    EXPECT_EQ(stored[1].segments, "[[10,20]]");
    EXPECT_EQ(stored[0].vector, bytesOf(axis(1)));
    EXPECT_EQ(stored[1].vector, bytesOf(axis(2)));
    EXPECT_EQ(count("SELECT COUNT(*) FROM vec_chunks"), 2);
}

TEST_F(IndexerFlush, NotificationFollowsTheReadyList) {
    QSignalSpy spy(&notifications, &Notifications::audioAssetsUpdated);
    const int64_t first = asset("1.wav"), second = asset("2.wav"), third = asset("3.wav");
    // The ids ascend from first to third, so passing the third file first tells the list's order
    // from an order by id.
    ASSERT_TRUE(indexer->flushToDatabase({ready(third, 20, {0}, {axis(1)}), ready(first, 20, {0}, {axis(1)}),
                                          ready(second, 20, {0}, {axis(1)})},
                                         {}));
    // The notification is queued for the GUI thread, so the spy sees it only after events have
    // run.
    settle();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<QList<qint64>>(), (QList<qint64>{third, first, second}));
}

TEST_F(IndexerFlush, ACancelledFlushWritesAndPostsNothing) {
    QSignalSpy spy(&notifications, &Notifications::audioAssetsUpdated);
    const int64_t a = asset("a.wav"), b = asset("b.wav");
    // Cancelled before it begins, and during the preparation of its second file.
    for (int stopAt : {1, 2}) {
        int checks = 0;
        // Answers true from the stopAt-th question on: with 2, the first check passes and the
        // second one stops the flush.
        const auto stop = [&] { return ++checks >= stopAt; };
        // Cancelling is reported as success, so the caller cannot tell from the result that
        // nothing was stored. Both assets are still waiting afterwards, which lets the second
        // round use them again.
        ASSERT_TRUE(indexer->flushToDatabase({ready(a, 20, {0}, {axis(1)}), ready(b, 20, {0}, {axis(2)})}, stop));
        EXPECT_GE(checks, stopAt);
    }
    settle();
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(waiting(), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioChunk"), 0);
}

TEST_F(IndexerFlush, EditsBetweenReadAndWriteSurviveAndGoneOrRefreshedFilesAreSkipped) {
    QSignalSpy spy(&notifications, &Notifications::audioAssetsUpdated);
    // Two seconds long, so the classifier calls each a sound effect.
    const int64_t edited = asset("edited.wav", 2), deleted = asset("deleted.wav", 2),
                  refreshed = asset("refreshed.wav", 2), plain = asset("plain.wav", 2);
    // Runs after the flush has read its rows and before it writes them, where an edit from
    // elsewhere could be lost if the flush wrote whole rows back.
    indexer->betweenFlushReadAndWrite = [&] {
        write([&](Connection& db) {
            db.run("UPDATE audioAsset SET isFavorite = 1, title = 'Edited', ucsCatID = 'DOORWood', assetType = 2 "
                   "WHERE id = ?", edited);
            LibraryManager::deleteFileWithVectors(deleted, db);
            // The vectors were computed from the content with the old hash, so storing them would
            // mark the new content as indexed with the wrong data.
            db.run("UPDATE audioAsset SET fileHash = 'new-content' WHERE id = ?", refreshed);
        });
    };
    ASSERT_TRUE(indexer->flushToDatabase({ready(edited, 2, {0}, {axis(1)}), ready(deleted, 2, {0}, {axis(2)}),
                                          ready(refreshed, 2, {0}, {axis(3)}), ready(plain, 2, {0}, {axis(4)})},
                                         {}));
    const auto row = read([&](Connection& db) { return AssetTable::fetchOne(db, edited); });
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->isVectorized);
    EXPECT_TRUE(row->isFavorite);
    EXPECT_EQ(row->title, QStringLiteral("Edited"));
    EXPECT_EQ(row->ucsCatID, QStringLiteral("DOORWood"));
    EXPECT_EQ(row->assetType, AssetType::music); // classified as sfx from the read row (2 s), but set meanwhile
    EXPECT_EQ(chunksOf(edited), 1);
    EXPECT_EQ(chunksOf(deleted), 0);
    // Still marked as waiting, so the new content is not taken for indexed.
    EXPECT_FALSE(isVectorized(refreshed));
    EXPECT_EQ(chunksOf(refreshed), 0);
    EXPECT_TRUE(isVectorized(plain));
    EXPECT_EQ(read([&](Connection& db) { return AssetTable::fetchOne(db, plain); })->assetType, AssetType::sfx);
    settle();
    ASSERT_EQ(spy.count(), 1);
    // The deleted and the refreshed file are left out, and the remaining two keep the order of the
    // ready list.
    EXPECT_EQ(spy.at(0).at(0).value<QList<qint64>>(), (QList<qint64>{edited, plain}));
}

TEST_F(IndexerFlush, AFailedWriteRollsTheWholeFlushBack) {
    QSignalSpy spy(&notifications, &Notifications::audioAssetsUpdated);
    const int64_t a = asset("a.wav"), b = asset("b.wav");
    // The second chunk's id is taken in vec_chunks already, so its vector insert fails.
    write([&](Connection& db) {
        // In the fresh tables the first file's chunk gets id 1 and the second one's id 2, so the
        // collision comes after the first file has already been written.
        db.run("INSERT INTO vec_chunks (rowid, embedding) VALUES (2, ?)", bytesOf(axis(9)));
    });
    const Result<void> flushed =
        indexer->flushToDatabase({ready(a, 20, {0}, {axis(1)}), ready(b, 20, {0}, {axis(2)})}, {});
    ASSERT_FALSE(flushed);
    EXPECT_EQ(flushed.error().kind(), VessaError::Kind::database);
    EXPECT_EQ(waiting(), 2);
    // The first file's chunk is gone too, because both files share one transaction.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioChunk"), 0);
    // The one vector left is the row planted above.
    EXPECT_EQ(count("SELECT COUNT(*) FROM vec_chunks"), 1);
    settle();
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(IndexerFlush, FilesWithoutACompleteVectorStayWaiting) {
    const int64_t id = asset("short.wav");
    auto tracker = ready(id, 20, {0, 10}, {axis(1), std::vector<float>(12, 0.5f)}); // one vector too short
    // Window 0 now has no vector and window 1 has 12 values instead of Embeddings::kDimension, so
    // no usable window remains. The flush itself still succeeds.
    tracker->collectedVectors.erase(0);
    ASSERT_TRUE(indexer->flushToDatabase({tracker}, {}));
    EXPECT_FALSE(isVectorized(id));
    EXPECT_EQ(chunksOf(id), 0);
}

TEST_F(IndexerFlush, EmptyUcsFieldsAreFilledFromAUcsFileName) {
    UCSManager::Locations locations = UCSManager::defaultLocations(); // the real catalogue
    // Leaves the catalogue itself in place and takes away only the model directories.
    locations.modelDirectories = {};
    const UCSManager catalogue(locations, [](const QString&, const QString&) {});
    AudioIndexerServices services;
    services.ucs = &catalogue;
    services.textEmbedder = &prompts;
    // A second indexer, because the fixture's own has no catalogue. It gets no preprocessor, as a
    // flush does not decode audio.
    AudioIndexer withCatalogue(encoder, gate, &manager->dbPool(), nullptr, &notifications, services);
    // Between the underscores the name holds the CatID with its user category, the effect name
    // Creak, the creator JD, the source MYLIB and the user data "take".
    const int64_t id = asset("DOORWood-Front_Creak_JD_MYLIB_take.wav");
    // Set before the flush, so Creak from the file name must not replace it.
    write([&](Connection& db) { db.run("UPDATE audioAsset SET ucsFxName = 'Mine' WHERE id = ?", id); });
    ASSERT_TRUE(withCatalogue.flushToDatabase({ready(id, 20, {0}, {axis(1)})}, {}));
    const auto row = read([&](Connection& db) { return AssetTable::fetchOne(db, id); });
    ASSERT_TRUE(row);
    EXPECT_EQ(row->ucsCatID, QStringLiteral("DOORWood"));
    EXPECT_EQ(row->ucsFxName, QStringLiteral("Mine")); // filled only where empty
    EXPECT_EQ(row->ucsCreatorID, QStringLiteral("JD"));
    EXPECT_EQ(row->ucsUserData, QStringLiteral("take"));
    EXPECT_EQ(row->assetType, AssetType::sfx); // a CatID makes it a sound effect
    // The filled fields are searchable by text at once.
    EXPECT_EQ(count("SELECT COUNT(*) FROM fts_audioAsset WHERE fts_audioAsset MATCH 'ucsCreatorID:JD' AND rowid = " +
                    std::to_string(id)),
              1);
}
