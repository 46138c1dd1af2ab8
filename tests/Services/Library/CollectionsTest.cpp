/*
 * Exercises making collections and linking assets to them through the hub, then reads the
 * resulting rows back with plain SQL. Creation returns a future that the tests wait for, whereas
 * addAssetsToCollection is called without waiting and its links are checked straight after the
 * call. Its alerts and trigger renewals come on a later turn of the event loop, so the tests first
 * look at the unchanged state and then wait. Failures are forced inside the database with failOn,
 * which lets the tests check that a failed call leaves no partial rows.
 */
#include "tests/Services/Library/LibraryOpsFixture.h"

namespace vessa::test {
namespace {

class Collections : public LibraryOpsTest {
protected:
    int64_t create(const QString& name, std::optional<int64_t> parent) {
        EXPECT_TRUE(waitFor(hub->createNewCollection(name, parent)));
        // The new id is taken as the highest one in the table, which holds as long as ids grow
        // with each insert and no other folder is inserted in between.
        return ids("SELECT MAX(id) FROM folder").front();
    }
    std::vector<int64_t> members(int64_t collection) {
        return ids("SELECT audioAssetId FROM folderAsset WHERE folderId = " + std::to_string(collection) +
                   " ORDER BY audioAssetId");
    }
};

TEST_F(Collections, SortOrderCountsCollectionsOfTheSameParentOnly) {
    // Top-level local folders share the NULL parent but not the count.
    for (int i = 0; i < 3; ++i)
        write([&](Connection& db) {
            Folder local;
            local.name = QStringLiteral("Local") + QString::number(i);
            // Sort orders 40 to 42 make wrong rules visible: counting all rows with a NULL parent
            // would give the sixth collection 8, and taking the highest value plus one would not
            // give 5 either.
            local.sortOrder = 40 + i;
            FolderTable::insert(db, local);
        });
    std::vector<int64_t> top;
    for (int i = 0; i < 5; ++i) top.push_back(create(QStringLiteral("  C%1 ").arg(i), std::nullopt));
    const int64_t fifth = create(QStringLiteral("Fifth"), std::nullopt);
    const int64_t child = create(QStringLiteral("Child"), top[0]);
    EXPECT_EQ(count("SELECT sortOrder FROM folder WHERE id = " + std::to_string(fifth)), 5);
    // The child is the first under its parent, so it starts at 0 although six top-level
    // collections exist by then.
    EXPECT_EQ(count("SELECT sortOrder FROM folder WHERE id = " + std::to_string(child)), 0);
    // Stored as given, untrimmed, as a collection without bookmark or identity.
    EXPECT_EQ(text("SELECT name FROM folder WHERE id = " + std::to_string(top[1])), QStringLiteral("  C1 "));
    // Seven is the five C collections plus Fifth and Child; the three local folders do not match
    // the type.
    EXPECT_EQ(count("SELECT COUNT(*) FROM folder WHERE type = 1 AND bookmarkData IS NULL AND fileSystemId IS NULL AND "
                    "icon IS NULL AND isFavorite = 0"),
              7);
    EXPECT_EQ(count("SELECT parentId FROM folder WHERE id = " + std::to_string(child)), top[0]);
    // One renewal for each of the seven creations; the local folders were written directly and add
    // none.
    EXPECT_TRUE(triggersRenewed(7));
    EXPECT_TRUE(alerts.empty());
}

TEST_F(Collections, ACreateThatFailsWritesNothingAndAlerts) {
    failOn("INSERT ON folder");
    // The future finishes on failure too, so the outcome has to be read from the alerts and the
    // table.
    ASSERT_TRUE(waitFor(hub->createNewCollection(QStringLiteral("X"), std::nullopt)));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].first, QStringLiteral("Failed to Create Collection"));
    EXPECT_TRUE(alerts[0].second.startsWith(QStringLiteral("An unexpected error occurred: "))) << alerts[0].second.toStdString();
    EXPECT_EQ(count("SELECT COUNT(*) FROM folder"), 0);
    EXPECT_TRUE(triggersRenewed(0));
}

TEST_F(Collections, OnlyMissingLinksAreAddedAndEveryCallSucceeds) {
    const int64_t root = addRoot(pathOf(QStringLiteral("Lib")));
    const int64_t a = addAsset(QStringLiteral("a.wav"), {root});
    const int64_t b = addAsset(QStringLiteral("b.wav"), {root});
    const int64_t c = addAsset(QStringLiteral("c.wav"), {root});
    const int64_t collection = create(QStringLiteral("Favourites"), std::nullopt);
    const int before = databaseTriggers;
    hub->addAssetsToCollection({a}, collection);
    // This list repeats a, which is already linked, and names b twice, so duplicates are tested
    // both against the table and within one call. The next two calls have nothing to add.
    hub->addAssetsToCollection({a, b, c, b}, collection);
    hub->addAssetsToCollection({a, b, c}, collection);
    hub->addAssetsToCollection({}, collection);
    EXPECT_EQ(members(collection), (std::vector<int64_t>{a, b, c}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM folderAsset WHERE folderId = " + std::to_string(collection)), 3);
    // Sound on every call, the triggers deferred to a later turn.
    EXPECT_EQ(sounds->played.size(), 4u);
    EXPECT_TRUE(sounds->played.front().endsWith(QStringLiteral("Sounds/system/Volume Mount.wav")));
    // No turn of the event loop has run since the calls, so the count must still be the old one.
    // Afterwards it rises by 4, including the call without new links and the one with an empty
    // list.
    EXPECT_EQ(databaseTriggers, before);
    EXPECT_TRUE(triggersRenewed(before + 4));
    EXPECT_TRUE(alerts.empty());
}

TEST_F(Collections, AFailingLinkLeavesNoLinkOfTheCall) {
    const int64_t collection = create(QStringLiteral("Set"), std::nullopt);
    const int64_t a = addAsset(QStringLiteral("a.wav"));
    const int64_t b = addAsset(QStringLiteral("b.wav"));
    const int64_t c = addAsset(QStringLiteral("c.wav"));
    // The failing asset is last in the list, so links already written for a and b would show up
    // below if the call were not undone as a whole.
    failOn("INSERT ON folderAsset", "NEW.audioAssetId = " + std::to_string(c));
    const int before = databaseTriggers;
    hub->addAssetsToCollection({a, b, c}, collection);
    EXPECT_TRUE(members(collection).empty());
    EXPECT_TRUE(alerts.empty()); // shown on a later turn
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.empty(); }, 5000));
    EXPECT_EQ(alerts[0].first, QStringLiteral("Failed to Add to Collection"));
    EXPECT_TRUE(sounds->played.isEmpty());
    EXPECT_TRUE(triggersRenewed(before));
    // An unknown asset id is refused by the foreign key, all or nothing as well.
    stopFailing();
    // Cleared so that the wait below can end only on a new alert, not on the one from the first
    // half.
    alerts.clear();
    hub->addAssetsToCollection({a, 999999}, collection);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.empty(); }, 5000));
    EXPECT_TRUE(members(collection).empty());
}

TEST_F(Collections, OnlyACollectionTakesLinks) {
    const int64_t root = addRoot(pathOf(QStringLiteral("Lib")));
    const int64_t other = addFolder(QStringLiteral("Other"), root);
    const int64_t a = addAsset(QStringLiteral("a.wav"), {root});
    // One target is an ordinary folder and the other an id without a row; both must end in the
    // same alert.
    for (const int64_t target : {other, int64_t(424242)}) {
        alerts.clear();
        hub->addAssetsToCollection({a}, target);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.empty(); }, 5000)) << target;
        EXPECT_EQ(alerts[0].first, QStringLiteral("Failed to Add to Collection"));
    }
    // The single link left is the one to the root that addAsset was given.
    EXPECT_EQ(count("SELECT COUNT(*) FROM folderAsset WHERE audioAssetId = " + std::to_string(a)), 1);
    EXPECT_TRUE(sounds->played.isEmpty());
}

} // namespace
} // namespace vessa::test
