/*
 * Tests rebuilding the file name search index, which is due when a row in
 * searchIndexMigrationState holds '1'. A rebuild counts the assets and goes through them in pages
 * of a thousand: it reads a page, records its id range in a checkpoint file, then writes the
 * full-text rows. When all pages are written it deletes the flag and the checkpoint and renews the
 * database trigger. The hook between reading and writing lets the tests inspect the checkpoint,
 * count pages or change rows at the critical moment. State objects and SQL queries supply the
 * results.
 */
#include <QSignalSpy>
#include <nlohmann/json.hpp>

#include "Extensions/StringTokenText.h"
#include "tests/Services/Library/HubFixture.h"

namespace vessa::test {
namespace {

class FilenameRebuild : public HubTest {
protected:
    // Replacing the row by its key lets a test change the flag's value without leaving a second
    // row behind.
    void setFlag(const QString& value) {
        write([&](Connection& db) {
            db.run("INSERT OR REPLACE INTO searchIndexMigrationState (key, value) VALUES ('filenameSearchRebuildRequired', ?)", value);
        });
    }
    std::optional<int64_t> rebuildCount() {
        const auto future = hub->filenameSearchRebuildCount();
        EXPECT_TRUE(waitFor(future));
        // result() blocks until the future is finished, so after a timeout the expectation above
        // is recorded first and this line goes on waiting.
        return future.result();
    }
    Result<void> rebuild() {
        const auto future = hub->rebuildFilenameSearchIndex();
        EXPECT_TRUE(waitFor(future));
        return future.result();
    }
    // Many assets in one write, with their full-text rows.
    void addAssets(int n) {
        write([&](Connection& db) {
            for (int i = 0; i < n; ++i) {
                AudioAsset a = asset(QStringLiteral("file %1.wav").arg(i));
                AssetTable::insert(db, a);
                // Must follow the insert, which gives the asset the id that its full-text rows are
                // stored under.
                LibraryManager::syncFTS(a, {}, db);
            }
        });
    }
    QString tokensOf(int64_t id) {
        const auto rows = read([&](Connection& db) { return db.column("SELECT tokens FROM fts_fileNameSearch WHERE rowid = ?", id); });
        // The placeholder keeps a missing row apart from a row whose text is empty.
        return rows.empty() ? QStringLiteral("<none>") : rows.front();
    }
    QString ftsColumn(const char* column, int64_t id) {
        const auto rows = read([&](Connection& db) {
            // A column name cannot be bound as a parameter, so it is joined into the statement and
            // has to be a literal from the test.
            return db.column(std::string("SELECT ") + column + " FROM fts_audioAsset WHERE rowid = ?", id);
        });
        return rows.empty() ? QStringLiteral("<none>") : rows.front();
    }
    int64_t tag(int64_t assetId, const QString& title) {
        return write([&](Connection& db) {
            db.run("INSERT INTO audioTag (title, color) VALUES (?, '#000000')", title);
            // Read before the next insert, which would replace it with the id of the link row.
            const int64_t tagId = db.lastInsertRowId();
            db.run("INSERT INTO audioAssetTag (audioAssetId, audioTagId) VALUES (?, ?)", assetId, tagId);
            return tagId;
        });
    }
};

TEST_F(FilenameRebuild, TheCountNeedsTheFlagAtOne) {
    EXPECT_EQ(rebuildCount(), std::nullopt);
    setFlag(QStringLiteral("1"));
    // Zero and no value mean different things: a rebuild is due for an empty library, as against
    // no rebuild being due.
    EXPECT_EQ(rebuildCount(), 0);
    addAssets(3);
    EXPECT_EQ(rebuildCount(), 3);
    // Another value than '1' counts as no flag, even though the row exists.
    setFlag(QStringLiteral("yes"));
    EXPECT_EQ(rebuildCount(), std::nullopt);
}

TEST_F(FilenameRebuild, AnEmptyLibraryClearsTheIndexAndTheFlag) {
    setFlag(QStringLiteral("1"));
    // The row belongs to no asset, so going through the assets would never reach it; the index has
    // to be cleared as a whole.
    write([](Connection& db) { db.run("INSERT INTO fts_fileNameSearch (rowid, tokens) VALUES (5, 'stray')"); });
    QSignalSpy trigger(hub.get(), &LibraryManager::databaseChangedTriggerChanged);
    ASSERT_TRUE(rebuild());
    EXPECT_EQ(count("SELECT COUNT(*) FROM fts_fileNameSearch"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM searchIndexMigrationState"), 0);
    EXPECT_FALSE(QFile::exists(hub->checkpointPath()));
    EXPECT_EQ(trigger.count(), 1);
    EXPECT_FALSE(hub->filenameSearchMigrationState()->isRunning());
    EXPECT_EQ(rebuildCount(), std::nullopt);
}

TEST_F(FilenameRebuild, PagesOfAThousandWithProgressAndCheckpoint) {
    // Two full pages and a last one with a single asset, which covers both the page limit and the
    // remainder.
    addAssets(2001);
    write([](Connection& db) {
        db.execute("DELETE FROM fts_fileNameSearch");
        // Spoils a row in the second full-text table too, to show that the rebuild renews it along
        // with the file name index.
        db.run("UPDATE fts_audioAsset SET fileName = 'stale' WHERE rowid = 1");
    });
    setFlag(QStringLiteral("1"));
    std::vector<qint64> processed;
    QObject listener; // dies before the locals its slot fills, and takes the connection with it
    QObject::connect(hub->filenameSearchMigrationState(), &FilenameSearchMigrationState::processedFileCountChanged, &listener,
                     [&] { processed.push_back(hub->filenameSearchMigrationState()->processedFileCount()); });
    std::vector<std::pair<qint64, qint64>> checkpoints;
    // Runs once for each page, after its range has been saved and before its rows are written. A
    // missing key would read as 0, which is in none of the expected ranges.
    hub->rebuildHookBetweenReadAndWrite = [&] {
        QFile file(hub->checkpointPath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const auto object = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
        checkpoints.push_back({object.value("firstAssetID", qint64(0)), object.value("lastAssetID", qint64(0))});
    };
    ASSERT_TRUE(rebuild());
    EXPECT_EQ(hub->filenameSearchMigrationState()->totalFileCount(), 2001);
    EXPECT_EQ(processed, (std::vector<qint64>{1000, 2000, 2001}));
    EXPECT_EQ(checkpoints, (std::vector<std::pair<qint64, qint64>>{{1, 1000}, {1001, 2000}, {2001, 2001}}));
    EXPECT_FALSE(QFile::exists(hub->checkpointPath()));
    EXPECT_EQ(count("SELECT COUNT(*) FROM fts_fileNameSearch"), 2001);
    // Asset 1 is "file 0.wav", because ids begin at 1 and the names at 0.
    EXPECT_EQ(tokensOf(1), formattedForFTS(QStringLiteral("file 0.wav"), true));
    EXPECT_EQ(ftsColumn("fileName", 1), formattedForFTS(QStringLiteral("file 0"), false));
}

TEST_F(FilenameRebuild, TokensTagsAndAssetsWithoutTextRows) {
    const int64_t a = addAsset(QStringLiteral("Big.Door_Slam 02.wav"));
    tag(a, QStringLiteral("Wood Door"));
    tag(a, QStringLiteral("loud"));
    write([&](Connection& db) {
        db.run("UPDATE audioAsset SET title = 'Slam' WHERE id = ?", a);
        // A tag without a title, linked to the same asset, must not make the rebuild fail.
        db.execute("INSERT INTO audioTag (title, color) VALUES (NULL, NULL)");
        db.run("INSERT INTO audioAssetTag (audioAssetId, audioTagId) VALUES (?, ?)", a, db.lastInsertRowId());
    });
    const int64_t bare = write([&](Connection& db) {
        AudioAsset b = asset(QStringLiteral("bare.wav"));
        AssetTable::insert(db, b); // no full-text rows at all
        return *b.id;
    });
    setFlag(QStringLiteral("1"));
    ASSERT_TRUE(rebuild());
    EXPECT_EQ(tokensOf(a), formattedForFTS(QStringLiteral("Big.Door_Slam 02"), false));
    EXPECT_EQ(ftsColumn("title", a), QStringLiteral("Slam"));
    // Three titles are joined with spaces and the NULL one counts as empty text, which is where
    // the space at the end comes from. An asset with a single tag has no such space, as the last
    // test expects.
    EXPECT_EQ(ftsColumn("tags", a),
              formattedForFTS(QStringLiteral("Wood Door"), false) + u' ' + formattedForFTS(QStringLiteral("loud"), false) + u' ');
    EXPECT_EQ(tokensOf(bare), formattedForFTS(QStringLiteral("bare"), false));
    // The rebuild adds the missing file name row but only updates fts_audioAsset, so an asset
    // without a row there still has none.
    EXPECT_EQ(count("SELECT COUNT(*) FROM fts_audioAsset WHERE rowid = " + std::to_string(bare)), 0);
}

TEST_F(FilenameRebuild, TwoCallsInOneTurnRunOnce) {
    addAssets(3);
    setFlag(QStringLiteral("1"));
    int pages = 0;
    hub->rebuildHookBetweenReadAndWrite = [&] { ++pages; };
    const auto first = hub->rebuildFilenameSearchIndex();
    // The running state is raised within the call itself, before the event loop turns; that is how
    // the second call can notice the first.
    EXPECT_TRUE(hub->filenameSearchMigrationState()->isRunning());
    const auto second = hub->rebuildFilenameSearchIndex();
    // The second call returns a finished, successful future at once and does no work of its own.
    EXPECT_TRUE(second.isFinished());
    EXPECT_TRUE(second.result());
    ASSERT_TRUE(waitFor(first));
    EXPECT_TRUE(first.result());
    // Three assets fit in one page, so a second run would have raised this to 2.
    EXPECT_EQ(pages, 1);
}

TEST_F(FilenameRebuild, AFailingFlagDeleteKeepsFlagAndCheckpoint) {
    addAssets(2);
    setFlag(QStringLiteral("1"));
    write([](Connection& db) {
        // RAISE(ABORT) makes the deletion of the flag fail, a step that comes after the pages have
        // been written.
        db.execute("CREATE TRIGGER keepFlag BEFORE DELETE ON searchIndexMigrationState BEGIN SELECT RAISE(ABORT, 'flag held'); END");
    });
    QSignalSpy trigger(hub.get(), &LibraryManager::databaseChangedTriggerChanged);
    const auto result = rebuild();
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().description().find("flag held"), std::string::npos);
    EXPECT_FALSE(hub->filenameSearchMigrationState()->isRunning());
    EXPECT_TRUE(QFile::exists(hub->checkpointPath()));
    // With the flag still set the rebuild remains due, so it can be asked for again.
    EXPECT_EQ(rebuildCount(), 2);
    EXPECT_EQ(trigger.count(), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM fts_fileNameSearch"), 2); // the pages written stay
}

TEST_F(FilenameRebuild, AFailingCountLowersIsRunning) {
    // Without the table the count at the start fails, before a page is read.
    write([](Connection& db) { db.execute("ALTER TABLE audioAsset RENAME TO gone"); });
    const auto result = rebuild();
    ASSERT_FALSE(result);
    // If the state stayed raised, later calls would return at once as if a rebuild were under way.
    EXPECT_FALSE(hub->filenameSearchMigrationState()->isRunning());
}

TEST_F(FilenameRebuild, RowsChangedBetweenReadAndWriteAreWrittenFromTheirCurrentValues) {
    const int64_t deleted = addAsset(QStringLiteral("deleted.wav"));
    const int64_t retitled = addAsset(QStringLiteral("retitled.wav"));
    const int64_t retagged = addAsset(QStringLiteral("retagged.wav"));
    const int64_t renamed = addAsset(QStringLiteral("old name.wav"));
    setFlag(QStringLiteral("1"));
    // All four assets fit in one page, so the hook runs once, when the text read for them is about
    // to go out of date. Writing that text unchanged would bring back the deleted asset and store
    // the old title, tags and name.
    hub->rebuildHookBetweenReadAndWrite = [&] {
        write([&](Connection& db) {
            LibraryManager::deleteFileWithVectors(deleted, db);
            db.run("UPDATE audioAsset SET title = 'Fresh Title' WHERE id = ?", retitled);
            db.run("UPDATE audioAsset SET fileName = 'new name.wav' WHERE id = ?", renamed);
        });
        // tag() opens a write of its own, so it is called after the block above and not inside it.
        tag(retagged, QStringLiteral("late tag"));
    };
    ASSERT_TRUE(rebuild());
    EXPECT_EQ(tokensOf(deleted), QStringLiteral("<none>"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM fts_audioAsset WHERE rowid = " + std::to_string(deleted)), 0);
    EXPECT_EQ(ftsColumn("title", retitled), formattedForFTS(QStringLiteral("Fresh Title"), false));
    EXPECT_EQ(ftsColumn("tags", retagged), formattedForFTS(QStringLiteral("late tag"), false));
    // The new name has to reach both full-text tables, hence the two checks.
    EXPECT_EQ(tokensOf(renamed), formattedForFTS(QStringLiteral("new name"), false));
    EXPECT_EQ(ftsColumn("fileName", renamed), formattedForFTS(QStringLiteral("new name"), false));
}

} // namespace
} // namespace vessa::test
