/*
 * Tests the state a LibraryManager shows to its observers: the change trigger, the indexing and
 * progress properties, the four filter lists, and the repair of a moved root folder. Tests write
 * rows straight into the database and then call syncOptions, which reads them back into the lists;
 * until that call the lists keep their earlier contents. QSignalSpy objects are created before the
 * action under test, so their counts cover that action and not the setup before it.
 */
#include <QSignalSpy>

#include "tests/Services/Library/HubFixture.h"

namespace vessa::test {
namespace {

// Adds a helper that inserts one asset row through the fixture's write. Each row starts from the
// same f.wav asset and differs in the four fields the filter lists are built from, and a bit depth
// of nullopt stands for a file without one.
class LibraryHub : public HubTest {
protected:
    void addAssetWith(const QString& format, int64_t sampleRate, int64_t channels, std::optional<int64_t> bitDepth) {
        write([&](Connection& db) {
            AudioAsset a = asset(QStringLiteral("f.wav"));
            a.format = format;
            a.sampleRate = sampleRate;
            a.channels = channels;
            a.bitDepth = bitDepth;
            AssetTable::insert(db, a);
        });
    }
};

TEST_F(LibraryHub, NeitherConstructingNorReadingStateAsksForThePool) {
    int poolRequests = 0;
    // The pool comes in as a callback, so the counter sees each request. It hands back the
    // fixture's real pool because syncOptions below has to succeed.
    LibraryManager lazy([&]() -> ConnectionPool& {
        ++poolRequests;
        return manager->dbPool();
    }, {});
    EXPECT_FALSE(lazy.isIndexing());
    EXPECT_FALSE(lazy.databaseChangedTrigger().isNull());
    EXPECT_TRUE(lazy.allFormats().isEmpty());
    EXPECT_TRUE(lazy.allBitDepth().isEmpty());
    EXPECT_EQ(lazy.progressState()->currentTaskName(), QString());
    EXPECT_FALSE(lazy.filenameSearchMigrationState()->isRunning());
    EXPECT_TRUE(lazy.previousTask().isFinished());
    EXPECT_FALSE(lazy.suppressPendingVectorAutoStart);
    EXPECT_FALSE(lazy.stopCurrentLibraryTaskRequested);
    EXPECT_EQ(poolRequests, 0);
    ASSERT_TRUE(lazy.syncOptions());
    // Exactly one request: the count goes from 0 to 1 on the first call that needs the database,
    // and one sync does not ask again for each list.
    EXPECT_EQ(poolRequests, 1);
}

TEST_F(LibraryHub, EachTriggerAssignmentIsANewIdentifierAndASignal) {
    QSignalSpy changed(hub.get(), &LibraryManager::databaseChangedTriggerChanged);
    QSignalSpy folders(hub.get(), &LibraryManager::folderTreeChangeRequested);
    const QUuid first = hub->databaseChangedTrigger();
    hub->renewDatabaseChangedTrigger();
    const QUuid second = hub->databaseChangedTrigger();
    hub->renewDatabaseChangedTrigger();
    EXPECT_NE(first, second);
    EXPECT_NE(second, hub->databaseChangedTrigger());
    // The first trigger value is read without a signal, so two renewals give two signals.
    EXPECT_EQ(changed.count(), 2);
    hub->notifyFolderTreeChanged();
    EXPECT_EQ(folders.count(), 1);
}

TEST_F(LibraryHub, StatePropertiesSignalOnlyOnAChange) {
    QSignalSpy indexing(hub.get(), &LibraryManager::isIndexingChanged);
    QSignalSpy task(hub->progressState(), &IndexingProgressState::currentTaskNameChanged);
    QSignalSpy minutes(hub->progressState(), &IndexingProgressState::estimatedAIIndexingMinutesChanged);
    hub->setIsIndexing(true);
    // The repeated value must stay silent; the count below is 1 after two calls.
    hub->setIsIndexing(true);
    hub->progressState()->setCurrentTaskName(QStringLiteral("Scanning"));
    hub->progressState()->setCurrentTaskName(QStringLiteral("Scanning"));
    hub->progressState()->setEstimatedAIIndexingMinutes(4);
    hub->progressState()->setIsVectorIndexingActive(true);
    hub->progressState()->setIsVectorIndexingPaused(true);
    EXPECT_EQ(indexing.count(), 1);
    EXPECT_EQ(task.count(), 1);
    EXPECT_EQ(hub->property("isIndexing").toBool(), true);
    EXPECT_EQ(hub->progressState()->property("estimatedAIIndexingMinutesValue").toInt(), 4);
    hub->resetVectorIndexingControls();
    EXPECT_EQ(hub->progressState()->estimatedAIIndexingMinutes(), std::nullopt);
    // The estimate is optional. Through the property system it reads as the integer 4 when set and
    // as an invalid QVariant when empty, not as 0.
    EXPECT_FALSE(hub->progressState()->property("estimatedAIIndexingMinutesValue").isValid());
    EXPECT_FALSE(hub->progressState()->isVectorIndexingActive());
    EXPECT_FALSE(hub->progressState()->isVectorIndexingPaused());
    // One signal for empty to 4 and one for the reset from 4 back to empty.
    EXPECT_EQ(minutes.count(), 2);
}

TEST_F(LibraryHub, AnEmptyLibraryHasFourEmptyLists) {
    ASSERT_TRUE(hub->syncOptions());
    EXPECT_TRUE(hub->allFormats().isEmpty());
    EXPECT_TRUE(hub->allSampleRates().isEmpty());
    EXPECT_TRUE(hub->allChannels().isEmpty());
    EXPECT_TRUE(hub->allBitDepth().isEmpty());
}

TEST_F(LibraryHub, FilterChoicesAreDistinctUpperCasedAndAscending) {
    addAssetWith(QStringLiteral("wav"), 48000, 2, 24);
    addAssetWith(QStringLiteral("WAV"), 44100, 1, 16);
    addAssetWith(QStringLiteral("Wav"), 96000, 6, std::nullopt);
    // An empty format and zeros count as unknown, so this row adds nothing to any of the four
    // lists.
    addAssetWith(QStringLiteral(""), 0, 0, 0);
    addAssetWith(QStringLiteral("flac"), 44100, 2, 24);
    // Values are dropped one by one, not by row: the depth of -1 is left out, while MP3, 22050 and
    // 2 still count.
    addAssetWith(QStringLiteral("mp3"), 22050, 2, -1);
    addAssetWith(QStringLiteral("éac"), 22050, 2, 8); // only ASCII letters are upper-cased, as UPPER()
    // The tag reader's names beside the extensions older versions stored: one entry a container.
    addAssetWith(QStringLiteral("WAVE"), 44100, 2, 16);
    addAssetWith(QStringLiteral("Ogg Vorbis"), 44100, 2, std::nullopt);
    addAssetWith(QStringLiteral("ogg"), 44100, 2, std::nullopt);
    QSignalSpy formats(hub.get(), &LibraryManager::allFormatsChanged);
    ASSERT_TRUE(hub->syncOptions());
    // The three spellings of wav and the WAVE row end up as one WAVE entry. The order goes by
    // character code, which puts éAC after the ASCII names.
    EXPECT_EQ(hub->allFormats(), (QStringList{"FLAC", "MP3", "OGG", "OGG VORBIS", "WAVE", "éAC"}));
    EXPECT_EQ(hub->allSampleRates(), (QList<qint64>{22050, 44100, 48000, 96000}));
    EXPECT_EQ(hub->allChannels(), (QList<qint64>{1, 2, 6}));
    EXPECT_EQ(hub->allBitDepth(), (QList<qint64>{8, 16, 24}));
    EXPECT_EQ(formats.count(), 1);
    // The same lists again are no change.
    ASSERT_TRUE(hub->syncOptions());
    EXPECT_EQ(formats.count(), 1);
}

TEST_F(LibraryHub, NoBitDepthsGiveAnEmptyList) {
    addAssetWith(QStringLiteral("wav"), 48000, 2, std::nullopt);
    ASSERT_TRUE(hub->syncOptions());
    EXPECT_EQ(hub->allFormats(), QStringList{"WAVE"});
    EXPECT_TRUE(hub->allBitDepth().isEmpty());
}

// Shows the order inside syncOptions: formats, sample rates and channels are read and published
// before bit depths, so a failure in the last query leaves the first three updated.
TEST_F(LibraryHub, AFailingQueryKeepsTheListsBeforeItAndFails) {
    addAssetWith(QStringLiteral("wav"), 48000, 2, 24);
    ASSERT_TRUE(hub->syncOptions());
    addAssetWith(QStringLiteral("aiff"), 44100, 1, 16);
    write([](Connection& db) {
        // SQLite refuses to drop a column that an index still uses, so the index has to go first.
        db.execute("DROP INDEX audioAsset_on_bitDepth");
        db.execute("ALTER TABLE audioAsset DROP COLUMN bitDepth");
    });
    const auto result = hub->syncOptions();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is(VessaError::Kind::database));
    EXPECT_EQ(hub->allFormats(), (QStringList{"AIFF", "WAVE"}));
    EXPECT_EQ(hub->allSampleRates(), (QList<qint64>{44100, 48000}));
    EXPECT_EQ(hub->allChannels(), (QList<qint64>{1, 2}));
    // The second asset's depth of 16 is missing because the query failed before it could replace
    // the list from the first sync.
    EXPECT_EQ(hub->allBitDepth(), QList<qint64>{24}); // the old list stays
}

TEST_F(LibraryHub, AStaleBookmarkRepairRenewsTheTriggerOnce) {
    const QString before = pathOf(QStringLiteral("Before"));
    const int64_t root = addRoot(before);
    hub->installFolderRepairHook();
    QSignalSpy trigger(hub.get(), &LibraryManager::databaseChangedTriggerChanged);
    const QString after = pathOf(QStringLiteral("After"));
    // Renaming moves the directory itself, so the stored path goes stale while the folder can
    // still be found under its new name.
    ASSERT_TRUE(QDir().rename(before, after));
    const auto url = read([&](Connection& db) { return hub->resolvePhysicalURL(root, db); });
    ASSERT_TRUE(url);
    EXPECT_EQ(url->rootURL, after);
    // The signal may arrive after resolvePhysicalURL has returned, so the event loop runs until it
    // does, for up to ten seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return trigger.count() == 1; }, 10000));
    // Leaves time for an unwanted second signal to arrive; without this wait the count of 1 would
    // prove little.
    QTest::qWait(200);
    EXPECT_EQ(trigger.count(), 1);
    // The repair reaches the stored row too: its name follows the directory from Before to After.
    EXPECT_EQ(read([&](Connection& db) { return db.column("SELECT name FROM folder WHERE id = ?", root); }),
              std::vector<QString>{"After"});
    // Fresh again: resolving changes nothing more.
    read([&](Connection& db) { return hub->resolvePhysicalURL(root, db); });
    QTest::qWait(200);
    EXPECT_EQ(trigger.count(), 1);
    setFolderRepairHook({});
}

} // namespace
} // namespace vessa::test
