/*
 * Checks how assets and folders leave the library: deleting rows alone, moving files to the trash
 * and deleting their rows, and removing a whole folder tree. Every operation runs through the hub
 * as a future; the asset operations return a result, while a folder removal reports its failures
 * as alerts. The tests then count rows in the asset, folder, link, chunk vector and search tables,
 * because leftovers in one of them are the usual sign of a half-done removal. SQL triggers that
 * raise an abort bring about failures at a chosen row or step.
 */
#include "tests/Services/Library/HubFixture.h"

namespace vessa::test {
namespace {

class RemoveAssets : public HubTest {
protected:
    void SetUp() override {
        HubTest::SetUp();
        root = pathOf(QStringLiteral("Lib"));
        rootId = addRoot(root);
    }
    // Makes both sides of an asset: a file directly in the root's directory and a row linked to
    // the root. The four bytes of content are enough, as these tests move or delete the file
    // without decoding it. `chunks` is the number of chunk vectors the asset gets.
    int64_t fileAsset(const QString& name, int chunks = 0) {
        QFile file(root + "/" + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("RIFF");
        file.close();
        return addAsset(name, {rootId}, chunks);
    }
    Result<void> run(QFuture<Result<void>> future) {
        EXPECT_TRUE(waitFor(future));
        return future.result();
    }
    QString root;
    int64_t rootId = 0;
};

TEST_F(RemoveAssets, DeletingFromTheDatabaseKeepsTheFiles) {
    const int64_t a = fileAsset(QStringLiteral("a.wav"), 2);
    const int64_t b = fileAsset(QStringLiteral("b.wav"), 1);
    const int64_t keep = fileAsset(QStringLiteral("keep.wav"), 1);
    EXPECT_TRUE(run(hub->deleteFilesFromDatabase({})));
    // 12345 has no row and is passed over without an error. Of the 2 + 1 + 1 vectors, the one of
    // keep.wav remains.
    EXPECT_TRUE(run(hub->deleteFilesFromDatabase({a, b, 12345})));
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAsset"), 1);
    // With a single row left, `count` returns that row's id, which shows that the right asset
    // survived.
    EXPECT_EQ(count("SELECT id FROM audioAsset"), keep);
    EXPECT_EQ(count("SELECT COUNT(*) FROM vec_chunks"), 1);
    // A vector's rowid is the id of its chunk, so this finds vectors whose chunk is gone.
    EXPECT_EQ(count("SELECT COUNT(*) FROM vec_chunks WHERE rowid NOT IN (SELECT id FROM audioChunk)"), 0);
    EXPECT_TRUE(QFile::exists(root + "/a.wav"));
}

TEST_F(RemoveAssets, DeletingFromTheDatabaseIsAllOrNothing) {
    const int64_t a = fileAsset(QStringLiteral("a.wav"), 1);
    const int64_t b = fileAsset(QStringLiteral("b.wav"), 1);
    // Refuses the deletion of b.wav alone, so a.wav could be deleted on its own. Finding both rows
    // and both vectors afterwards shows that the whole call was undone.
    write([](Connection& db) {
        db.execute("CREATE TRIGGER refuse BEFORE DELETE ON audioAsset WHEN old.fileName = 'b.wav' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    });
    const auto result = run(hub->deleteFilesFromDatabase({a, b}));
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().description().find("refused"), std::string::npos);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAsset"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM vec_chunks"), 2);
}

TEST_F(RemoveAssets, TrashingMovesEachFileThenRemovesItsAsset) {
    const int64_t a = fileAsset(QStringLiteral("a.wav"), 2);
    const int64_t b = fileAsset(QStringLiteral("b.wav"));
    // An empty set succeeds and moves nothing, so the calls checked below all come from the second
    // run.
    EXPECT_TRUE(run(hub->moveFilesToTrashAndDeleteFromDatabase({})));
    EXPECT_TRUE(run(hub->moveFilesToTrashAndDeleteFromDatabase({b, a})));
    EXPECT_EQ(trash->calls, (QStringList{root + "/a.wav", root + "/b.wav"})); // ascending id
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAsset"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM vec_chunks"), 0);
    EXPECT_TRUE(QFile::exists(trash->trashDir + "/a.wav"));
}

TEST_F(RemoveAssets, ALockedSecondFileStopsTheTrashAfterTheFirst) {
    const int64_t a = fileAsset(QStringLiteral("first.wav"));
    const int64_t b = fileAsset(QStringLiteral("second.wav"));
    const int64_t c = fileAsset(QStringLiteral("third.wav"));
    trash->failOn = {QStringLiteral("second.wav")};
    const auto result = run(hub->moveFilesToTrashAndDeleteFromDatabase({a, b, c}));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is(VessaError::Kind::trashFailed));
    // The message first names the files already moved, then, after an empty line, gives the reason
    // for the stop.
    EXPECT_EQ(result.error().description(),
              "Some files were already moved to the Trash before the operation failed: first.wav\n\nThe file is locked.");
    // The first file's asset is gone although the call as a whole failed: what is already in the
    // trash must not stay in the library. The other two keep their rows and files.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAsset WHERE id = " + std::to_string(a)), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAsset"), 2);
    EXPECT_TRUE(QFile::exists(root + "/second.wav"));
    EXPECT_TRUE(QFile::exists(root + "/third.wav"));
    // One call for the first file and one for the locked second; the third file was not tried.
    EXPECT_EQ(trash->calls.size(), 2);
}

TEST_F(RemoveAssets, ADeleteAbortedAfterTrashingNamesTheFilesAlreadyInTheTrash) {
    const int64_t a = fileAsset(QStringLiteral("a.wav"));
    const int64_t b = fileAsset(QStringLiteral("b.wav"));
    // The trash itself works here; the failure comes later, when the row of b.wav is to be
    // deleted. That is why the message names both files.
    write([](Connection& db) {
        db.execute("CREATE TRIGGER refuse BEFORE DELETE ON audioAsset WHEN old.fileName = 'b.wav' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    });
    const auto result = run(hub->moveFilesToTrashAndDeleteFromDatabase({a, b}));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is(VessaError::Kind::trashFailed));
    // `rfind` with position 0 can match only at the start, so a result of 0 means that the text
    // begins with this prefix.
    EXPECT_EQ(result.error().description().rfind(
                  "Some files were already moved to the Trash before the operation failed: a.wav, b.wav\n\n", 0),
              0u);
    EXPECT_NE(result.error().description().find("refused"), std::string::npos);
    // b.wav is in the trash, its asset still in the library (its change rolled back).
    EXPECT_TRUE(QFile::exists(trash->trashDir + "/b.wav"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAsset WHERE id = " + std::to_string(b)), 1);
    // The file name search has its own table, so its row must have come back together with the
    // asset.
    EXPECT_EQ(count("SELECT COUNT(*) FROM fts_fileNameSearch WHERE rowid = " + std::to_string(b)), 1);
}

// a.wav could be located and has the lower id, yet it is not moved: all files must be located
// before the first one goes to the trash.
TEST_F(RemoveAssets, AnAssetThatCannotBeLocatedMovesNothing) {
    const int64_t a = fileAsset(QStringLiteral("a.wav"));
    const int64_t unlinked = addAsset(QStringLiteral("floating.wav"));
    const auto result = run(hub->moveFilesToTrashAndDeleteFromDatabase({a, unlinked}));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is(VessaError::Kind::filesUnreachable));
    EXPECT_EQ(result.error().description(),
              "Cannot access one or more source files. The folder may have been moved or its permissions changed.");
    EXPECT_TRUE(trash->calls.isEmpty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAsset"), 2);
}

TEST_F(RemoveAssets, AFileAlreadyGoneFailsWithCodeTwoThroughTheRealTrash) {
    LibraryManagerSeams seams;
    seams.trash = std::make_shared<TrashService>();
    // A second manager on the same database, with the real trash service in place of the recording
    // one. The file is removed first, so nothing reaches the user's trash.
    LibraryManager realTrash([this]() -> ConnectionPool& { return manager->dbPool(); }, std::move(seams));
    const int64_t a = fileAsset(QStringLiteral("gone.wav"));
    ASSERT_TRUE(QFile::remove(root + "/gone.wav"));
    const auto result = run(realTrash.moveFilesToTrashAndDeleteFromDatabase({a}));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is(VessaError::Kind::trashFailed));
    // No file was moved before the failure, so the reason stands alone without the list of files
    // already in the trash.
    EXPECT_EQ(result.error().description(), "The file \"gone.wav\" does not exist.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAsset"), 1);
}

class RemoveFolder : public HubTest {
protected:
    void SetUp() override {
        HubTest::SetUp();
        root = pathOf(QStringLiteral("Lib"));
        rootId = addRoot(root);
        // Takes a copy of the whole progress state at each signal, because the state is cleared by
        // the time the job ends. It is connected to two signals, so the same numbers can be
        // recorded more than once.
        const auto record = [this] {
            const auto* p = hub->progressState();
            steps.push_back({p->currentTaskName(), p->indexedFileCount(), p->totalFileCount()});
        };
        QObject::connect(hub->progressState(), &IndexingProgressState::currentTaskNameChanged, record);
        QObject::connect(hub->progressState(), &IndexingProgressState::indexedFileCountChanged, record);
    }
    // Runs a removal to its end and checks what must hold after every one, failed ones included:
    // no indexing, no task name, and both stop flags lowered again. The future carries no result,
    // so a test looks at `alerts` to learn of a failure.
    void remove(int64_t id) {
        const QFuture<void> job = hub->removeFolder(id);
        ASSERT_TRUE(waitFor(job));
        EXPECT_FALSE(hub->isIndexing());
        EXPECT_EQ(hub->progressState()->currentTaskName(), QString());
        EXPECT_FALSE(hub->suppressPendingVectorAutoStart);
        EXPECT_FALSE(hub->stopCurrentLibraryTaskRequested);
    }
    bool showed(const QString& task) const {
        return std::any_of(steps.begin(), steps.end(), [&](const Step& s) { return s.task == task; });
    }
    struct Step {
        QString task;
        int indexed, total;
    };
    std::vector<Step> steps;
    QString root;
    int64_t rootId = 0;
};

TEST_F(RemoveFolder, AnEmptyLocalFolderTakesOnlyItsRowsAndNeverShowsTheVectorStep) {
    const int64_t a = addFolder(QStringLiteral("A"), rootId);
    addFolder(QStringLiteral("B"), a);
    const int64_t keep = addAsset(QStringLiteral("keep.wav"), {rootId}, 1);
    bool flagsRaisedWhenStopping = false;
    // Runs at the moment the hub asks the vector work to stop. The flags have to be read here,
    // since they are lowered again when the job is done.
    stopResult = [&] {
        flagsRaisedWhenStopping = hub->suppressPendingVectorAutoStart && hub->stopCurrentLibraryTaskRequested;
        return finishedFuture();
    };
    const QUuid before = hub->databaseChangedTrigger();
    remove(a);
    EXPECT_TRUE(flagsRaisedWhenStopping);
    // A and its child B are gone; the root is the one folder left.
    EXPECT_EQ(count("SELECT COUNT(*) FROM folder"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAsset WHERE id = " + std::to_string(keep)), 1);
    EXPECT_TRUE(showed("Preparing to clean library..."));
    EXPECT_FALSE(showed("Erasing AI vector data..."));
    EXPECT_NE(hub->databaseChangedTrigger(), before);
    EXPECT_EQ(events, (std::vector<std::string>{"stop"})); // nothing pending: no restart
    EXPECT_TRUE(alerts.empty());
}

TEST_F(RemoveFolder, VectorsGoInBatchesOfAThousandWithProgress) {
    const int64_t folder = addFolder(QStringLiteral("Big"), rootId);
    const int64_t sub = addFolder(QStringLiteral("Sub"), folder);
    const int64_t collection = addFolder(QStringLiteral("C"), std::nullopt, FolderType::collection);
    const int64_t outside = addAsset(QStringLiteral("outside.wav"), {rootId}, 3);
    int64_t inCollection = 0;
    for (int i = 0; i < 25; ++i) {
        // Even numbers go to the subfolder and odd ones to the folder itself, so the removal has
        // to gather assets from the whole tree. 25 assets with 100 chunks each give the 2500
        // vectors expected below.
        const int64_t id = addAsset(QStringLiteral("a%1.wav").arg(i), {i % 2 ? folder : sub}, 100);
        if (i == 0) {
            inCollection = id;
            // The first asset also belongs to a collection outside the tree. That link does not
            // save it: the asset goes and the link with it.
            write([&](Connection& db) { db.run("INSERT INTO folderAsset (folderId, audioAssetId) VALUES (?, ?)", collection, id); });
        }
    }
    int folderSignals = 0;
    QObject listener; // dies before the locals its slot fills, and takes the connection with it
    QObject::connect(hub.get(), &LibraryManager::folderTreeChangeRequested, &listener, [&] { ++folderSignals; });
    remove(folder);
    std::vector<int> vectorProgress;
    for (const Step& s : steps)
        if (s.task == u"Erasing AI vector data...") {
            EXPECT_EQ(s.total, 2500);
            // Repeated snapshots of one count are folded together, leaving the steps: 0, then
            // 1000, 2000 and 2500, the last batch having 500.
            if (vectorProgress.empty() || vectorProgress.back() != s.indexed) vectorProgress.push_back(s.indexed);
        }
    EXPECT_EQ(vectorProgress, (std::vector<int>{0, 1000, 2000, 2500}));
    EXPECT_TRUE(showed("Cleaning file records..."));
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAsset"), 1);
    // The three vectors of outside.wav, which lies in the root but not in the removed folder.
    EXPECT_EQ(count("SELECT COUNT(*) FROM vec_chunks"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM fts_audioAsset"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM fts_fileNameSearch"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM folder WHERE id IN (" + std::to_string(folder) + "," + std::to_string(sub) + ")"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM folderAsset WHERE audioAssetId = " + std::to_string(inCollection)), 0);
    EXPECT_EQ(count("SELECT id FROM audioAsset"), outside);
    // One signal for the whole removal, not one for each folder or batch.
    EXPECT_EQ(folderSignals, 1);
}

TEST_F(RemoveFolder, ACollectionTakesOnlyItselfItsSubCollectionsAndTheirLinks) {
    const int64_t collection = addFolder(QStringLiteral("Faves"), std::nullopt, FolderType::collection);
    const int64_t subCollection = addFolder(QStringLiteral("More"), collection, FolderType::collection);
    // Both assets are linked to the root as well as to a collection. Of the four links, the two to
    // the root must remain, and the assets keep their vectors.
    const int64_t a = addAsset(QStringLiteral("a.wav"), {rootId, collection}, 1);
    const int64_t b = addAsset(QStringLiteral("b.wav"), {rootId, subCollection}, 1);
    remove(collection);
    EXPECT_TRUE(showed("Removing collection..."));
    EXPECT_FALSE(showed("Preparing to clean library..."));
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAsset"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM folderAsset WHERE folderId = " + std::to_string(rootId)), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM folderAsset"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM folder"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM vec_chunks"), 2);
    (void)a;
    (void)b;
}

TEST_F(RemoveFolder, AMissingFolderShowsNothingAndStillRestartsPendingVectors) {
    // An asset not yet vectorized counts as pending work, which is what makes the hub start the
    // vector run again after the stop.
    addAsset(QStringLiteral("pending.wav"), {rootId}, 0, /*vectorized*/ false);
    const QUuid before = hub->databaseChangedTrigger();
    remove(9999);
    EXPECT_TRUE(alerts.empty());
    // Nothing was changed, so the views are not told to reload.
    EXPECT_EQ(hub->databaseChangedTrigger(), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM folder"), 1);
    EXPECT_EQ(events, (std::vector<std::string>{"stop", "start"}));
}

TEST_F(RemoveFolder, AFailureAlertsKeepsTheFolderAndARetryWorks) {
    const int64_t folder = addFolder(QStringLiteral("F"), rootId);
    addAsset(QStringLiteral("x.wav"), {folder}, 2);
    // Refuses the deletion of folder rows, a step that comes after the vectors have been erased.
    // The failure therefore strikes a removal that is already partly done.
    write([](Connection& db) {
        db.execute("CREATE TRIGGER refuse BEFORE DELETE ON folder BEGIN SELECT RAISE(ABORT, 'folder is held'); END");
    });
    const QUuid before = hub->databaseChangedTrigger();
    remove(folder);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].first, QStringLiteral("Failed to Remove File"));
    EXPECT_TRUE(alerts[0].second.startsWith(QStringLiteral("An unexpected error occurred: ")));
    EXPECT_TRUE(alerts[0].second.contains(QStringLiteral("folder is held")));
    EXPECT_EQ(hub->databaseChangedTrigger(), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM folder WHERE id = " + std::to_string(folder)), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM vec_chunks"), 0); // committed batches stay
    write([](Connection& db) { db.execute("DROP TRIGGER refuse"); });
    // The second attempt has to cope with what the first one left: a folder still there, but its
    // vectors already gone. The alert count stays at 1 because this run succeeds.
    remove(folder);
    EXPECT_EQ(alerts.size(), 1u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM folder WHERE id = " + std::to_string(folder)), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAsset"), 0);
}

TEST_F(RemoveFolder, TheJobLastsUntilTheRestartedVectorRunEnds) {
    const int64_t folder = addFolder(QStringLiteral("F"), rootId);
    addAsset(QStringLiteral("pending.wav"), {rootId}, 0, false);
    // With this promise the test decides when the restarted vector run ends. It is shared because
    // the callback that hands out its future holds it as well.
    auto run = std::make_shared<QPromise<void>>();
    startResult = [run] {
        run->start();
        return run->future();
    };
    const QFuture<void> job = hub->removeFolder(folder);
    // The second event is the restart, so from here on the removal has nothing left to wait for
    // but the vector run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() == 2; }, 10000));
    EXPECT_EQ(events.back(), "start");
    QTest::qWait(50);
    EXPECT_FALSE(job.isFinished());
    bool nextStarted = false;
    // A job queued behind the removal shows whether the chain is still held. It may start only
    // after `run->finish()`, or it would overlap with the vector run.
    hub->jobChain().enqueue([&] {
        nextStarted = true;
        return finishedFuture();
    });
    QTest::qWait(50);
    EXPECT_FALSE(nextStarted);
    run->finish();
    EXPECT_TRUE(waitFor(job));
    EXPECT_TRUE(QTest::qWaitFor([&] { return nextStarted; }, 5000));
}

TEST_F(RemoveFolder, AnAssetLinkedIntoTheTreeDuringTheRemovalGoesWithItsVectors) {
    const int64_t folder = addFolder(QStringLiteral("F"), rootId);
    addAsset(QStringLiteral("a.wav"), {folder}, 2);
    // Starts without any folder, so it cannot be in the list of assets that the removal reads at
    // its beginning.
    const int64_t late = addAsset(QStringLiteral("late.wav"), {}, 3);
    // Stands for a drop that links a file into the folder after the asset list was read.
    write([&](Connection& db) {
        db.execute("CREATE TRIGGER lateLink AFTER DELETE ON audioAsset WHEN old.fileName = 'a.wav' BEGIN "
                   "INSERT INTO folderAsset (folderId, audioAssetId) VALUES (" + std::to_string(folder) + ", " +
                   std::to_string(late) + "); END");
    });
    remove(folder);
    EXPECT_TRUE(alerts.empty());
    // Both assets are gone, the late one included, so the removal must look again for linked
    // assets after it has worked through its first list.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAsset"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM vec_chunks"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM fts_fileNameSearch"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM vec_chunks WHERE rowid NOT IN (SELECT id FROM audioChunk)"), 0);
}

} // namespace
} // namespace vessa::test
