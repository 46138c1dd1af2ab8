// The list's database flows on the fixture library: similar-audio criteria, the three removals
// (with failure and Cancel), re-typing.
#include "Features/FileList/FileListActions.h"
#include "tests/Features/FileList/FileListFixture.h"

#include <QFile>

#include <limits>

using namespace vessa;
using namespace vessa::test;

namespace {
// Runs the list's actions against the fixture's database and compares the tables, the selection,
// the search criteria, the hub's signals, the alerts and the toasts afterwards. Each action
// returns a future that is awaited first. Success and failure differ in what stays: a finished
// removal clears the selection, a failed one keeps it and raises an alert. This helper builds a
// vector blob of 1024 equal floats, so a single NaN argument makes the entire vector unusable.
QByteArray embedding(float value) { return floatBlob(std::vector<float>(1024, value)); }
} // namespace

class FileListActionsTest : public FileListTest {
protected:
    // The order matters: the base fixture comes first, then the model, and the actions last,
    // because they are given plain pointers to the hub, the model and the selection.
    void SetUp() override {
        FileListTest::SetUp();
        makeModel();
        settle();
        answer({});
        actions = std::make_unique<FileListActions>([this]() -> ConnectionPool& { return manager->dbPool(); }, hub.get(),
                                                    model.get(), &selection);
        actions->setToastSink([this](const QString& m) { toasts.append(m); });
    }
    void TearDown() override {
        // Destroyed before the base fixture is torn down, while the objects it points to still
        // exist.
        actions.reset();
        FileListTest::TearDown();
    }
    // A file on disk in a root folder, and its asset linked to that folder.
    int64_t fileAsset(int64_t root, const QString& name) {
        // Removal from disk needs a real file at the asset's location, so the name must match the
        // one stored in the database. The content is a stub, as the tests look at the file's
        // existence and not at its sound.
        QFile file(pathOf("Lib") + u'/' + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("RIFF");
        file.close();
        return HubTest::addAsset(name, {root});
    }
    int64_t assets() { return count("SELECT COUNT(*) FROM audioAsset"); }

    std::unique_ptr<FileListActions> actions;
};

TEST_F(FileListActionsTest, SimilarAudioWritesTheCriteriaAndSearchesOnce) {
    const int64_t asset = HubTest::addAsset("rain.wav");
    addChunkVector(asset, embedding(0.25f));
    addChunkVector(asset, embedding(std::numeric_limits<float>::quiet_NaN())); // not a usable query
    addChunkVector(asset, embedding(0.5f));
    // Sets values the action must overwrite (text, sorting, direction) next to ones it must keep
    // (folder scope and formats).
    model->updateCriteria([](SearchCriteria& c) {
        c.text = QStringLiteral("storm");
        c.scope = SearchScope::folder(42);
        c.selectedFormats = {QStringLiteral("wav")};
        c.sortOption = SortOption::name;
        c.isAscending = true;
    });
    advance();
    // Counted after the search caused by the setup above, so the later difference belongs to the
    // action alone.
    const std::size_t before = firstPageCalls();
    QSignalSpy writes(model.get(), &SearchViewModel::criteriaChanged);
    ASSERT_TRUE(waitFor(actions->searchSimilarAudio(asset, QStringLiteral("rain"))));
    settle();
    // The action changes the criteria in six separate writes. They must collapse into a single
    // search once advance() runs.
    EXPECT_EQ(writes.count(), 6);
    const SearchCriteria& c = model->criteria();
    EXPECT_EQ(c.text, QString());
    ASSERT_TRUE(c.queryVectors);
    // Three vectors were stored and the NaN one is dropped, which leaves two.
    EXPECT_EQ(c.queryVectors->size(), 2u);
    ASSERT_TRUE(c.similarAudioSource);
    EXPECT_EQ(c.similarAudioSource->fileName, QStringLiteral("rain"));
    EXPECT_FALSE(c.similarAudioSource->startTime);
    // A similarity search ranks by match, best first, so the earlier ascending name order must not
    // survive.
    EXPECT_EQ(c.sortOption, SortOption::bestMatch);
    EXPECT_FALSE(c.isAscending);
    EXPECT_EQ(c.scope, SearchScope::folder(42));
    EXPECT_EQ(c.selectedFormats, QSet<QString>{QStringLiteral("wav")});
    advance();
    EXPECT_EQ(firstPageCalls(), before + 1) << "six writes, one search";

    // An asset without vectors still sets the query, as an empty list. Leaving it absent would
    // look like an ordinary search with no similarity part.
    const int64_t bare = HubTest::addAsset("bare.wav");
    ASSERT_TRUE(waitFor(actions->searchSimilarAudio(bare, QStringLiteral("bare"))));
    settle();
    ASSERT_TRUE(model->criteria().queryVectors) << "present, not absent";
    EXPECT_TRUE(model->criteria().queryVectors->empty());
}

TEST_F(FileListActionsTest, LibraryRemovalKeepsTheFiles) {
    const int64_t root = addRoot(pathOf("Lib"));
    const int64_t a = fileAsset(root, "a.wav"), b = fileAsset(root, "b.wav");
    selection.setIds({a, b});
    QSignalSpy db(hub.get(), &LibraryManager::databaseChangedTriggerChanged);
    QSignalSpy folders(hub.get(), &LibraryManager::folderTreeChangeRequested);
    ASSERT_TRUE(waitFor(actions->executeDelete({a, b}, DeleteActionType::localLibrary, std::nullopt)));
    EXPECT_EQ(assets(), 0);
    EXPECT_TRUE(QFile::exists(pathOf("Lib/a.wav")));
    EXPECT_TRUE(selection.ids().isEmpty());
    // Two assets go in one batch, so listeners are told once and not once per asset.
    EXPECT_EQ(db.count(), 1);
    EXPECT_EQ(folders.count(), 1);
    EXPECT_TRUE(presenter->alerts.empty());
}

TEST_F(FileListActionsTest, TrashRemovalMovesIntoTheDesktopTrash) {
    const QString xdg = pathOf("xdg");
    QDir().mkpath(xdg);
    const QByteArray oldXdg = qgetenv("XDG_DATA_HOME");
    // Set before the removal runs, so the trash folder is created inside the test's own directory
    // and not in the user's home.
    qputenv("XDG_DATA_HOME", xdg.toUtf8());
    // This test needs a file to be really moved, so it builds a second hub around the real trash
    // service. Locations are resolved through the same database as elsewhere.
    LibraryManagerSeams seams;
    seams.trash = std::make_shared<TrashService>();
    seams.resolveBookmark = [this](const QByteArray& b) { return resolveRegularURL(b, manager->dbPool()); };
    LibraryManager realTrashHub([this]() -> ConnectionPool& { return manager->dbPool(); }, std::move(seams));
    // Shares the model and selection with the fixture but removes through the second hub, so the
    // cleared selection can still be checked below.
    FileListActions trashing([this]() -> ConnectionPool& { return manager->dbPool(); }, &realTrashHub, model.get(), &selection);

    const int64_t root = addRoot(pathOf("Lib"));
    const int64_t a = fileAsset(root, "gone.wav");
    selection.setIds({a});
    ASSERT_TRUE(waitFor(trashing.executeDelete({a}, DeleteActionType::localLibraryAndDisk, std::nullopt)));
    // Restored once the removal has finished; doing it earlier could send the file to another
    // trash folder.
    qputenv("XDG_DATA_HOME", oldXdg);
    EXPECT_FALSE(QFile::exists(pathOf("Lib/gone.wav")));
    // The desktop trash keeps the file under Trash/files, here with its own name.
    EXPECT_TRUE(QFile::exists(xdg + "/Trash/files/gone.wav"));
    EXPECT_EQ(assets(), 0);
    EXPECT_TRUE(selection.ids().isEmpty());
}

TEST_F(FileListActionsTest, FailedTrashRemovalAlertsButStillPublishes) {
    const int64_t lost = HubTest::addAsset("nowhere.wav"); // in no folder: no location
    selection.setIds({lost});
    QSignalSpy db(hub.get(), &LibraryManager::databaseChangedTriggerChanged);
    ASSERT_TRUE(waitFor(actions->executeDelete({lost}, DeleteActionType::localLibraryAndDisk, std::nullopt)));
    ASSERT_EQ(presenter->alerts.size(), 1u);
    EXPECT_EQ(presenter->alerts[0].title, QStringLiteral("Failed to Remove File"));
    EXPECT_TRUE(presenter->alerts[0].message.startsWith(QStringLiteral("An unexpected error occurred: Cannot access")));
    // Listeners are told even though nothing was removed, so the list can refresh after a failure.
    EXPECT_EQ(db.count(), 1);
    EXPECT_EQ(selection.ids(), QSet<qint64>{lost}) << "the selection stays on failure";
    // The row stays too: an asset whose file couldn't be trashed must not vanish from the library.
    EXPECT_EQ(assets(), 1);
}

TEST_F(FileListActionsTest, CollectionRemovalDeletesDirectLinksAndCountsTheRest) {
    const Ids ids = buildSidebarLibrary();
    selection.setIds({ids.assetA, ids.assetB});
    ASSERT_TRUE(waitFor(actions->executeDelete({ids.assetA, ids.assetB}, DeleteActionType::collection, ids.favorites)));
    EXPECT_EQ(count("SELECT COUNT(*) FROM folderAsset WHERE folderId = " + std::to_string(ids.favorites)), 0);
    // The removal works on the links of the given folder and does not descend, so both links of
    // the inner collection remain.
    EXPECT_EQ(count("SELECT COUNT(*) FROM folderAsset WHERE folderId = " + std::to_string(ids.favoritesInner)), 2);
    EXPECT_EQ(assets(), 2) << "the assets stay in the library";
    EXPECT_TRUE(selection.ids().isEmpty());
    // Two assets were requested, but the toast speaks of one, since it counts what the removal
    // could not take out.
    EXPECT_EQ(toasts, QStringList{QStringLiteral("1 file belongs to a sub-collection and was not removed.")});

    // Without a current folder nothing happens.
    selection.setIds({ids.assetB});
    // The future finishes normally with no folder to remove from, and the selection is left as it
    // was.
    ASSERT_TRUE(waitFor(actions->executeDelete({ids.assetB}, DeleteActionType::collection, std::nullopt)));
    EXPECT_EQ(selection.ids(), QSet<qint64>{ids.assetB});
}

TEST_F(FileListActionsTest, RetypeIsOneStatementAndKeepsTheSelection) {
    const Ids ids = buildSidebarLibrary();
    selection.setIds({ids.assetA, ids.assetB});
    // The search trigger is an id; keeping the old one lets the test see that the action replaced
    // it.
    const QUuid trigger = model->criteria().searchTrigger;
    QSignalSpy db(hub.get(), &LibraryManager::databaseChangedTriggerChanged);
    ASSERT_TRUE(waitFor(actions->markAssetType({ids.assetA, ids.assetB}, AssetType::music)));
    // The music type is stored as the number 2, which this query relies on.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAsset WHERE assetType = 2"), 2);
    EXPECT_EQ(selection.ids(), (QSet<qint64>{ids.assetA, ids.assetB}));
    EXPECT_NE(model->criteria().searchTrigger, trigger);
    // One signal for two assets, as the change is made in one write.
    EXPECT_EQ(db.count(), 1);

    // A closed database fails the write: the alert, no signal.
    manager->dbPool().asyncWrite([](Connection& db) { db.execute("DROP TABLE audioAsset"); }).waitForFinished();
    // The table has just been dropped, so this write must fail. The future still finishes and the
    // error arrives as an alert.
    ASSERT_TRUE(waitFor(actions->markAssetType({ids.assetA}, AssetType::sfx)));
    ASSERT_EQ(presenter->alerts.size(), 1u);
    EXPECT_EQ(presenter->alerts[0].title, QStringLiteral("Error"));
    EXPECT_TRUE(presenter->alerts[0].message.startsWith(QStringLiteral("Failed to mark asset type: ")));
    // Still 1 from the first call: a failed change of type sends no signal, unlike a failed
    // removal from disk.
    EXPECT_EQ(db.count(), 1);
}

TEST(FileListAlertTexts, CountsTheTargets) {
    // A count of 1 must read "1 item", while 3 below reads "3 items".
    const DeleteAlertTexts library = deleteAlertTexts(DeleteActionType::localLibrary, 1);
    EXPECT_EQ(library.title, QStringLiteral("Remove from Library?"));
    EXPECT_EQ(library.confirmButton, QStringLiteral("Remove"));
    // Compares just the beginning, up to the blank line, so the explanation after it can change
    // without breaking the test.
    EXPECT_TRUE(library.message.startsWith(QStringLiteral("Are you sure you want to remove 1 item from the Vessa library?\n\n")));
    // The button names the deletion from disk, which sets it apart from the plain Remove of the
    // library action.
    EXPECT_EQ(deleteAlertTexts(DeleteActionType::localLibraryAndDisk, 3).confirmButton, QStringLiteral("Delete from Disk"));
    EXPECT_EQ(deleteAlertTexts(DeleteActionType::collection, 3).message,
              QStringLiteral("Are you sure you want to remove 3 items from this collection?"));
}
