/*
 * Checks moving, renaming and relocating library folders through the hub, both on database rows
 * and on real directories. A test sets up its rows, calls the asynchronous hub operation, waits
 * for it, and then reads back sibling order, rows, disk contents, collected alerts and trigger
 * renewals. Alerts and the renewal count build up over the calls of one test, so the expected
 * numbers are running totals unless alerts are cleared in between. Where a test makes folder
 * updates fail, that step comes after the setup, because the setup itself may update the folder
 * table.
 */
#include "tests/Services/Library/LibraryOpsFixture.h"

namespace vessa::test {
namespace {

class FolderMoveRename : public LibraryOpsTest {
protected:
    // Inserts the row and then sets sortOrder in a second write, so a test states each position
    // outright instead of relying on what addFolder assigns. The number is not checked: callers
    // pass orders that run from 0 without gaps among siblings, which the expected shifts rest on.
    int64_t folderAt(const QString& name, std::optional<int64_t> parent, int order, FolderType type = FolderType::local) {
        const int64_t id = addFolder(name, parent, type);
        write([&](Connection& db) { db.run("UPDATE folder SET sortOrder = ? WHERE id = ?", int64_t(order), id); });
        return id;
    }
    // "name order" of every child of the parent, by order then name.
    QStringList orders(std::optional<int64_t> parent) {
        return read([&](Connection& db) {
            QStringList out;
            // IS instead of = lets an absent parent match the top level, since in SQL a comparison
            // with = NULL is true for no row. Sorting by name second keeps the list stable if two
            // siblings share an order, and the printed number then shows the duplicate.
            auto statement = db.cached("SELECT name, sortOrder FROM folder WHERE parentId IS ? ORDER BY sortOrder, name");
            statement->bindAll(parent);
            while (statement->step()) out.push_back(statement->row().textAt(0) + u' ' + QString::number(statement->row().int64At(1)));
            return out;
        });
    }
    bool move(int64_t id, std::optional<int64_t> parent, int index) {
        // EXPECT is used here because the ASSERT macros need a function that returns void.
        // Finishing and succeeding are separate: waitFor covers the first, the future's value the
        // second.
        const QFuture<bool> moved = hub->moveFolder(id, parent, index);
        EXPECT_TRUE(waitFor(moved));
        return moved.result();
    }
    Folder row(int64_t id) {
        // Dereferences the fetched row unchecked, so the id must belong to an existing folder.
        return read([&](Connection& db) { return *FolderTable::fetchOne(db, id); });
    }
    // A failed ASSERT leaves only this helper; the calling test carries on with its next line.
    void rename(int64_t id, const QString& name) { ASSERT_TRUE(waitFor(hub->renameFolder(id, name))); }
};

TEST_F(FolderMoveRename, MovesAmongSiblingsKeepTheOrderGapless) {
    struct Case {
        const char* moved;
        int index;
        QStringList expected;
    };
    // The index is the place in the finished list, counted with the moved folder taken out. For A
    // to 2: B C D remain, inserting at 2 gives B C A D, so B and C drop by one and D keeps 3.
    const std::vector<Case> cases = {
        {"A", 2, {"B 0", "C 1", "A 2", "D 3"}},
        {"D", 1, {"A 0", "D 1", "B 2", "C 3"}},
        {"C", 0, {"C 0", "A 1", "B 2", "D 3"}},
        {"B", 3, {"A 0", "C 1", "D 2", "B 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moved);
        // A new parent per case keeps the cases apart. These parents share a name and an order at
        // the top level, but only the children of the current one are compared.
        const int64_t parent = folderAt(QStringLiteral("P"), std::nullopt, 0, FolderType::collection);
        std::map<QString, int64_t> byName;
        int order = 0;
        for (const char* name : {"A", "B", "C", "D"}) byName[name] = folderAt(name, parent, order++, FolderType::collection);
        EXPECT_TRUE(move(byName[c.moved], parent, c.index));
        EXPECT_EQ(orders(parent), c.expected);
    }
}

TEST_F(FolderMoveRename, AMoveAcrossParentsClosesOneGapAndOpensTheOther) {
    const int64_t p1 = folderAt(QStringLiteral("P1"), std::nullopt, 0, FolderType::collection);
    const int64_t p2 = folderAt(QStringLiteral("P2"), std::nullopt, 1, FolderType::collection);
    folderAt(QStringLiteral("A"), p1, 0, FolderType::collection);
    const int64_t b = folderAt(QStringLiteral("B"), p1, 1, FolderType::collection);
    folderAt(QStringLiteral("C"), p1, 2, FolderType::collection);
    folderAt(QStringLiteral("X"), p2, 0, FolderType::collection);
    folderAt(QStringLiteral("Y"), p2, 1, FolderType::collection);
    EXPECT_TRUE(move(b, p2, 0));
    // C drops from 2 to 1 to fill the place B left, while in P2 X and Y step up from 0 and 1 to
    // make room at 0.
    EXPECT_EQ(orders(p1), (QStringList{"A 0", "C 1"}));
    EXPECT_EQ(orders(p2), (QStringList{"B 0", "X 1", "Y 2"}));
    // To the top level, where local roots and collections are one sibling group.
    EXPECT_TRUE(move(b, std::nullopt, 1));
    // P2 goes from 1 to 2 to let B in, and X and Y fall back to 0 and 1 once B has left them.
    EXPECT_EQ(orders(std::nullopt), (QStringList{"P1 0", "B 1", "P2 2"}));
    EXPECT_EQ(orders(p2), (QStringList{"X 0", "Y 1"}));
    EXPECT_TRUE(triggersRenewed(2));
}

TEST_F(FolderMoveRename, ATopLevelCollectionShiftsLocalRoots) {
    folderAt(QStringLiteral("LocalA"), std::nullopt, 0);
    folderAt(QStringLiteral("LocalB"), std::nullopt, 1);
    const int64_t c = folderAt(QStringLiteral("Coll"), std::nullopt, 2, FolderType::collection);
    // The collection goes from 2 to 0 and both local roots step up by one, so a position counts
    // across folder types.
    EXPECT_TRUE(move(c, std::nullopt, 0));
    EXPECT_EQ(orders(std::nullopt), (QStringList{"Coll 0", "LocalA 1", "LocalB 2"}));
}

TEST_F(FolderMoveRename, TheSamePlaceWritesNothingButRenewsTheTriggers) {
    const int64_t a = folderAt(QStringLiteral("A"), std::nullopt, 0, FolderType::collection);
    const int64_t b = folderAt(QStringLiteral("B"), std::nullopt, 1, FolderType::collection);
    // From here on an update of a folder row fails, so the two moves that still return true prove
    // that they wrote nothing. Set after folderAt, which needs such updates itself.
    failOn("UPDATE ON folder");
    EXPECT_TRUE(move(a, std::nullopt, 0));
    EXPECT_TRUE(move(987654, std::nullopt, 3)); // no such row: nothing to do
    EXPECT_TRUE(alerts.empty());
    // Each of the two moves without a write counts as one renewal. The failed move further down
    // adds none, so the total is still 2 at the end.
    EXPECT_TRUE(triggersRenewed(2));
    // A failing write rolls every shift back and tells the caller.
    EXPECT_FALSE(move(b, std::nullopt, 0));
    EXPECT_EQ(orders(std::nullopt), (QStringList{"A 0", "B 1"}));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].first, QStringLiteral("Failed to Move Folder"));
    EXPECT_TRUE(triggersRenewed(2));
}

TEST_F(FolderMoveRename, AFolderNeverMovesBelowItself) {
    const int64_t top = folderAt(QStringLiteral("Top"), std::nullopt, 0, FolderType::collection);
    const int64_t mid = folderAt(QStringLiteral("Mid"), top, 0, FolderType::collection);
    const int64_t low = folderAt(QStringLiteral("Low"), mid, 0, FolderType::collection);
    // Tries the folder itself, its child and its grandchild as the target; comparing with the
    // direct parent alone would let the last one through and create a cycle.
    for (const int64_t under : {top, mid, low}) {
        alerts.clear();
        EXPECT_FALSE(move(top, under, 0)) << under;
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].first, QStringLiteral("Failed to Move Folder"));
    }
    EXPECT_FALSE(row(top).parentId.has_value());
    EXPECT_EQ(row(mid).parentId, top);
    EXPECT_TRUE(move(low, top, 0)); // up the tree is fine
    // Low takes order 0 under Top, which pushes Mid from 0 to 1.
    EXPECT_EQ(orders(top), (QStringList{"Low 0", "Mid 1"}));
}

TEST_F(FolderMoveRename, NamesAreTrimmedAndBlankOrUnchangedNamesDoNothing) {
    const int64_t c = folderAt(QStringLiteral("Old"), std::nullopt, 0, FolderType::collection);
    rename(c, QStringLiteral("  \n New Name\t\n"));
    EXPECT_EQ(row(c).name, QStringLiteral("New Name"));
    EXPECT_TRUE(triggersRenewed(1));
    // Nothing is left of this name after trimming, and the next one trims to the name already
    // stored, so the renewal count stays at 1.
    rename(c, QStringLiteral(" \n\t "));
    rename(c, QStringLiteral("New Name "));
    EXPECT_TRUE(triggersRenewed(1));
    // A collection has no directory: its name stays free text.
    rename(c, QStringLiteral(".hidden/odd"));
    EXPECT_EQ(row(c).name, QStringLiteral(".hidden/odd"));
    EXPECT_TRUE(alerts.empty());
}

TEST_F(FolderMoveRename, ARootGetsAFreshBookmarkAndASubfolderWithoutOneKeepsNone) {
    const int64_t root = addRoot(pathOf(QStringLiteral("Library")));
    QDir().mkpath(pathOf(QStringLiteral("Library/Kicks")));
    makeFile(pathOf(QStringLiteral("Library/Kicks/k.wav")), "kick");
    const int64_t kicks = addFolder(QStringLiteral("Kicks"), root);
    rename(kicks, QStringLiteral("Kick Drums"));
    EXPECT_EQ(contentOf(pathOf(QStringLiteral("Library/Kick Drums/k.wav"))), "kick");
    EXPECT_FALSE(QFileInfo::exists(pathOf(QStringLiteral("Library/Kicks"))));
    EXPECT_FALSE(row(kicks).bookmarkData.has_value());
    // Read before the root is renamed, as the row holds a different bookmark afterwards.
    const QByteArray oldBookmark = *row(root).bookmarkData;
    rename(root, QStringLiteral("Sounds"));
    const Folder renamed = row(root);
    EXPECT_EQ(renamed.name, QStringLiteral("Sounds"));
    ASSERT_TRUE(renamed.bookmarkData);
    EXPECT_NE(*renamed.bookmarkData, oldBookmark);
    // Comparing bytes only shows that the bookmark changed; resolving it shows that it leads to
    // the renamed directory.
    EXPECT_EQ(vessa::resolveBookmark(*renamed.bookmarkData)->path, pathOf(QStringLiteral("Sounds")));
    EXPECT_EQ(contentOf(pathOf(QStringLiteral("Sounds/Kick Drums/k.wav"))), "kick");
    EXPECT_TRUE(triggersRenewed(2));
    EXPECT_TRUE(alerts.empty());
}

TEST_F(FolderMoveRename, UnsafeNamesAreRefusedBeforeTheDiskIsTouched) {
    const int64_t root = addRoot(pathOf(QStringLiteral("Library")));
    QDir().mkpath(pathOf(QStringLiteral("Library/Pads")));
    QDir().mkpath(pathOf(QStringLiteral("Library/Taken")));
    const int64_t pads = addFolder(QStringLiteral("Pads"), root);
    // The last three cases are about length and clashes: 256 times x is 256 bytes, 128 times
    // U+00E9 is also 256 bytes in UTF-8 though only 128 characters, and Taken exists as a
    // directory without a folder row, so only a look at the disk can find it.
    for (const QString& name : {QStringLiteral("."), QStringLiteral(".."), QStringLiteral(".Pads"), QStringLiteral("a/b"),
                                QStringLiteral("tab\tinside"), QString(256, u'x'), QString(128, QChar(0x00E9)),
                                QStringLiteral("Taken")}) {
        SCOPED_TRACE(name.toStdString());
        alerts.clear();
        rename(pads, name);
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].first, QStringLiteral("Failed to Rename Collection or Folder"));
        EXPECT_EQ(row(pads).name, QStringLiteral("Pads"));
        EXPECT_TRUE(QFileInfo(pathOf(QStringLiteral("Library/Pads"))).isDir());
    }
    // Still empty, so Pads was not moved into the existing directory either.
    EXPECT_TRUE(QDir(pathOf(QStringLiteral("Library/Taken"))).isEmpty());
    // 255 bytes is still a name.
    rename(pads, QString(255, u'y'));
    EXPECT_TRUE(QFileInfo(pathOf(QStringLiteral("Library/") + QString(255, u'y'))).isDir());
    // The eight refused names renew nothing; the single renewal belongs to the 255-byte name.
    EXPECT_TRUE(triggersRenewed(1));
}

TEST_F(FolderMoveRename, AFailedRowUpdatePutsTheDirectoryBack) {
    const int64_t root = addRoot(pathOf(QStringLiteral("Library")));
    QDir().mkpath(pathOf(QStringLiteral("Library/Hits")));
    const int64_t hits = addFolder(QStringLiteral("Hits"), root);
    // Makes the row update fail while the directory itself can still be renamed, which is the case
    // where disk and database could drift apart.
    failOn("UPDATE ON folder");
    rename(hits, QStringLiteral("Impacts"));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].first, QStringLiteral("Failed to Rename Collection or Folder"));
    EXPECT_TRUE(QFileInfo(pathOf(QStringLiteral("Library/Hits"))).isDir());
    EXPECT_FALSE(QFileInfo::exists(pathOf(QStringLiteral("Library/Impacts"))));
    EXPECT_EQ(row(hits).name, QStringLiteral("Hits"));
    // Unlike a move that has nothing to write, a failed rename renews no triggers.
    EXPECT_TRUE(triggersRenewed(0));
}

TEST_F(FolderMoveRename, RelocatingARootTakesTheNewPlaceAndOtherRowsStayAsTheyAre) {
    const int64_t root = addRoot(pathOf(QStringLiteral("Old")));
    // Gives the root a value to lose; otherwise the later check for an empty fileSystemId would
    // pass without any clearing.
    write([&](Connection& db) { db.run("UPDATE folder SET fileSystemId = '1_2' WHERE id = ?", root); });
    const int64_t sub = addFolder(QStringLiteral("Sub"), root);
    const int64_t collection = folderAt(QStringLiteral("Coll"), std::nullopt, 1, FolderType::collection);
    QDir().mkpath(pathOf(QStringLiteral("Moved/New Place")));
    const Folder subBefore = row(sub), collectionBefore = row(collection);
    // Neither row is a local root: one has a parent, the other is a collection. The call still
    // finishes, but the row must stay equal in every compared field.
    for (const int64_t id : {sub, collection})
        ASSERT_TRUE(waitFor(hub->relocateRootFolder(id, pathOf(QStringLiteral("Moved/New Place")))));
    EXPECT_EQ(row(sub), subBefore);
    EXPECT_EQ(row(collection), collectionBefore);
    // The trailing slash must not end up in the result: the name is the last path component, New
    // Place, and the bookmark resolves to the path without the slash.
    ASSERT_TRUE(waitFor(hub->relocateRootFolder(root, pathOf(QStringLiteral("Moved/New Place/")))));
    const Folder moved = row(root);
    EXPECT_EQ(moved.name, QStringLiteral("New Place"));
    EXPECT_FALSE(moved.fileSystemId.has_value());
    EXPECT_EQ(vessa::resolveBookmark(*moved.bookmarkData)->path, pathOf(QStringLiteral("Moved/New Place")));
    // The two calls that changed no row count here as well, together with the one that did.
    EXPECT_TRUE(triggersRenewed(3));
    // A place that does not exist cannot be bookmarked.
    ASSERT_TRUE(waitFor(hub->relocateRootFolder(root, pathOf(QStringLiteral("Nowhere")))));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].first, QStringLiteral("Failed to Relocate Folder"));
    // The whole row is compared, so a failed relocation may not leave a new name beside the old
    // bookmark.
    EXPECT_EQ(row(root), moved);
}

} // namespace
} // namespace vessa::test
