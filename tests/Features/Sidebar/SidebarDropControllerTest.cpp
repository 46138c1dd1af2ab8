// The drop logic: intents by height, the shared hover state and its settling guard, and folder
// move plans carried out through the hub's real moveFolder on a migrated library.
#include <sys/stat.h>

#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include "Extensions/DragPayloads.h"
#include "Features/Sidebar/FolderViewModel.h"
#include "Features/Sidebar/SidebarDropController.h"
#include "tests/support/SidebarLibraryFixture.h"

namespace vessa::test {
namespace {

// For a folder, a 24 high row splits into a top quarter below 6, a middle from 6 to 18 and a
// bottom quarter above 18. Both limits belong to the middle: 5 is above, 6 and 18 are inside, 19
// is below.
TEST(SidebarDropIntent, FollowsTheRowQuartersForFoldersAndIsInsideForAssetsAndFiles) {
    struct Case {
        double y;
        DropIntent folder;
    };
    for (const Case c : {Case{0, DropIntent::insertAbove}, Case{5, DropIntent::insertAbove},
                         Case{6, DropIntent::insertInside}, Case{18, DropIntent::insertInside},
                         Case{19, DropIntent::insertBelow}, Case{24, DropIntent::insertBelow}}) {
        EXPECT_EQ(SidebarDropController::intentFor(c.y, 24, false), c.folder) << c.y;
        // With the last argument true the height plays no part, since assets and files have no
        // place between rows and can only go into one.
        EXPECT_EQ(SidebarDropController::intentFor(c.y, 24, true), DropIntent::insertInside) << c.y;
    }
}

// Joins a real hub, model and controller, and replaces the controller's handlers with lists. A
// test can then see which way a drop went without a dialog opening or an import starting.
class SidebarDropPlanTest : public SidebarLibraryTest {
protected:
    void SetUp() override {
        SidebarLibraryTest::SetUp();
        // The library has to be filled before the model is made, so that the model's first reload
        // already finds these folders.
        ids = buildSidebarLibrary();
        model = std::make_unique<FolderViewModel>(*hub);
        SidebarDropHandlers handlers;
        handlers.externalDrop = [this](const QList<QUrl>& urls, std::int64_t target) { externalDrops.push_back({urls, target}); };
        handlers.localDrop = [this](const QList<qint64>& assets, std::int64_t target) { localDrops.push_back({assets, target}); };
        handlers.alert = [this](const QString& title, const QString& message) { dropAlerts.push_back({title, message}); };
        drops = std::make_unique<SidebarDropController>(*hub, *model, std::move(handlers));
        settle();
    }
    // Must follow each change a test makes behind the model's back, because rows and plans are
    // taken from the model's trees. The zero wait lets a queued reload start before its end is
    // awaited.
    void settle() {
        QTest::qWait(0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isReloading(); }, 10000));
    }
    // Builds the row from the raw trees and not from the listed rows, so a folder inside a closed
    // parent can be a target too. The level is set to 0 whatever the depth. An unknown id fails
    // the test and gives an empty row.
    FlatSidebarFolderItem row(int64_t id) {
        // The lambda receives itself as its first argument, because a lambda held in an auto
        // variable cannot name itself in its own body.
        auto find = [&](auto&& self, const std::vector<SidebarFolderItem>& nodes) -> std::optional<FlatSidebarFolderItem> {
            for (const auto& n : nodes) {
                if (n.id == id)
                    return FlatSidebarFolderItem{n.id, n.parentId, n.name, n.icon, n.type, n.isFavorite, 0,
                                                 n.sortOrder, n.isUnavailable, bool(n.children), n.count};
                if (n.children)
                    if (auto hit = self(self, *n.children)) return hit;
            }
            return std::nullopt;
        };
        if (auto hit = find(find, model->rawCollectionFolders())) return *hit;
        if (auto hit = find(find, model->rawLocalFolders())) return *hit;
        ADD_FAILURE() << "no row " << id;
        return {};
    }
    // Only works out where the folder would go; nothing is written or moved. The target must be in
    // the trees, while the dragged id may be unknown, which one of the refusal cases uses.
    auto plan(int64_t dragged, int64_t target, DropIntent intent, bool onCollectionRow) {
        return SidebarDropController::planFolderMove(dragged, row(target), intent, onCollectionRow, *model);
    }

    // Hovers the row's middle, drops, and waits for a folder move the drop started.
    bool drop(int64_t target, const QMimeData& data, bool onCollectionRow, double y = 12) {
        // For a short time after a drop the controller ignores hovering. A second call would then
        // find no hover state and be refused, so the earlier drop has to settle first.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !drops->isSettlingDrop(); }, 5000));
        // The hover decides the intent that the drop then uses. The default y of 12 in a row 24
        // high means inside; a caller passing 22 gets below.
        drops->dropUpdated(target, y, 24, data);
        // True means that the drop was taken, not that the move worked. A move that fails later
        // still returns true and shows itself through an alert.
        const bool taken = drops->performDrop(row(target), onCollectionRow, data);
        EXPECT_TRUE(waitFor(drops->lastFolderMove()));
        settle();
        return taken;
    }
    // Encodes the id as the drag source would, so the controller's own decoding is part of what
    // these tests run.
    static std::unique_ptr<QMimeData> folderPayload(int64_t id) {
        auto data = std::make_unique<QMimeData>();
        data->setData(folderIdMimeType(), encodeDropID(VessaFolderDropID{id}));
        return data;
    }
    // Reads the stored row, not the model, and gives an empty value for a root. The folder must
    // exist, since the fetched row is used without a test.
    std::optional<int64_t> parentOf(int64_t id) {
        return read([&](Connection& db) { return FolderTable::fetchOne(db, id)->parentId; });
    }

    Ids ids;
    std::unique_ptr<FolderViewModel> model;
    // Declared after the model and therefore destroyed before it, because the controller was given
    // a reference to the model.
    std::unique_ptr<SidebarDropController> drops;
    std::vector<std::pair<QList<QUrl>, std::int64_t>> externalDrops;
    std::vector<std::pair<QList<qint64>, std::int64_t>> localDrops;
    std::vector<std::pair<QString, QString>> dropAlerts;
};

// Walks one controller through its states: hover, leave, hover again, drop, settle. Each step
// relies on the state the one before left behind, so the order cannot be changed.
TEST_F(SidebarDropPlanTest, HoverStateFollowsThePointerAndASecondDropSettles) {
    SidebarDropController& controller = *drops;
    QMimeData folder;
    const std::int64_t id = 7;
    folder.setData(folderIdMimeType(), encodeDropID(VessaFolderDropID{id}));
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/a.wav")});

    EXPECT_TRUE(controller.dropUpdated(1, 2, 24, folder));
    EXPECT_EQ(controller.dropState(), (FolderDropState{1, DropIntent::insertAbove}));
    // The height is the same 2 that meant above for the folder. With files it means inside, so the
    // payload changes the intent as well as the row.
    EXPECT_TRUE(controller.dropUpdated(2, 2, 24, files));
    EXPECT_EQ(controller.dropState(), (FolderDropState{2, DropIntent::insertInside}));
    // The pointer may enter the new row before the old one reports its exit. Such a late exit
    // names row 1 while the state belongs to row 2, so it must not clear it.
    controller.dropExited(1);
    EXPECT_TRUE(controller.dropState()) << "leaving another row keeps the state";
    controller.dropExited(2);
    EXPECT_FALSE(controller.dropState());

    EXPECT_FALSE(controller.beginDrop()) << "no state: the drop is refused";
    controller.dropUpdated(3, 12, 24, folder);
    // beginDrop hands out the hover state and clears it in one step, so the same hover cannot
    // serve two drops.
    EXPECT_EQ(controller.beginDrop(), (FolderDropState{3, DropIntent::insertInside}));
    EXPECT_FALSE(controller.dropState());
    // Within half a second hovering proposes nothing, so a second drop finds no state.
    EXPECT_FALSE(controller.dropUpdated(3, 12, 24, folder));
    EXPECT_FALSE(controller.beginDrop());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !controller.isSettlingDrop(); }, 2000));
    EXPECT_TRUE(controller.dropUpdated(3, 12, 24, folder));
}


TEST_F(SidebarDropPlanTest, ReordersSiblingsWhereTheIndicatorShowed) {
    std::map<QString, int64_t> id;
    for (const char* name : {"A", "B", "C", "D"}) {
        id[name] = addFolder(name, ids.scratch, FolderType::collection);
        // The name is already in the map when its size is read, so A gets 0, B 1, C 2 and D 3.
        setSortOrder(id[name], static_cast<int64_t>(id.size() - 1));
    }
    struct Case {
        const char* dragged;
        const char* target;
        DropIntent intent;
        std::vector<QString> order;
    };
    // Covers a move down, a move up and a drop below the next sibling. Moving down is the delicate
    // one: once A is taken out, D slides from place 2 counting after B and C, not 3, and A still
    // has to land right before it.
    const std::vector<Case> cases = {
        {"A", "D", DropIntent::insertAbove, {"B", "C", "A", "D"}},
        {"D", "B", DropIntent::insertAbove, {"A", "D", "B", "C"}},
        {"A", "B", DropIntent::insertBelow, {"B", "A", "C", "D"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.dragged) + " onto " + c.target);
        // Back to A, B, C, D.
        write([&](Connection& db) {
            int order = 0;
            for (const char* name : {"A", "B", "C", "D"}) db.run("UPDATE folder SET sortOrder = ? WHERE id = ?", order++, id[name]);
        });
        // The order was written straight to the database, and the plan reads the model. Without
        // this reload it would be worked out from the result of the previous case.
        model->renewFolderChangedTrigger();
        settle();
        const auto p = plan(id[c.dragged], id[c.target], c.intent, true);
        ASSERT_TRUE(p) << p.error().toStdString();
        // Collections have no directory of their own, so moving them changes rows only.
        EXPECT_FALSE(p->movesOnDisk);
        EXPECT_EQ(p->newParentId, ids.scratch);
        // Carries the plan out through the hub, so the test covers the position the plan names
        // together with how the hub applies it.
        ASSERT_TRUE(waitFor(hub->moveFolder(p->draggedId, p->newParentId, p->position)));
        settle();
        std::vector<QString> order;
        for (const auto& root : model->rawCollectionFolders())
            if (root.id == ids.scratch && root.children)
                for (const auto& child : *root.children) order.push_back(child.name);
        EXPECT_EQ(order, c.order);
    }
}

TEST_F(SidebarDropPlanTest, LocalPlansMoveOnDiskOnlyForANewParent) {
    const int64_t other = addFolder(QStringLiteral("Other"), ids.drums);
    model->renewFolderChangedTrigger();
    settle();
    struct Case {
        const char* label;
        int64_t dragged, target;
        DropIntent intent;
        std::optional<int64_t> parent;
        bool disk;
    };
    // The disk flag follows the parent. Kicks below Snares stays under Drums, so nothing moves on
    // disk; Kicks inside Other changes parent, so its directory must follow. Gone above Drums
    // remains a root with an empty parent, but inside Snares it gains one.
    const std::vector<Case> cases = {
        {"sibling reorder", ids.kicks, ids.snares, DropIntent::insertBelow, ids.drums, false},
        {"inside its own parent", ids.snares, ids.drums, DropIntent::insertInside, ids.drums, false},
        {"into another folder", ids.kicks, other, DropIntent::insertInside, other, true},
        {"to another root", ids.kicks, ids.gone, DropIntent::insertInside, ids.gone, true},
        {"roots reorder", ids.gone, ids.drums, DropIntent::insertAbove, std::nullopt, false},
        {"root into a folder", ids.gone, ids.snares, DropIntent::insertInside, ids.snares, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto p = plan(c.dragged, c.target, c.intent, false);
        ASSERT_TRUE(p) << p.error().toStdString();
        EXPECT_EQ(p->newParentId, c.parent);
        EXPECT_EQ(p->movesOnDisk, c.disk);
    }
    // Inside its own parent it becomes the first child.
    EXPECT_EQ(plan(ids.snares, ids.drums, DropIntent::insertInside, false)->position, 0);
}

TEST_F(SidebarDropPlanTest, RefusesDropsThatWouldBreakTheForest) {
    struct Case {
        const char* label;
        int64_t dragged, target;
        DropIntent intent;
        bool onCollectionRow;
    };
    // Two refusals are less plain than the rest. Beside Inner means into Inner's parent, which is
    // Favorites itself, so Favorites would become its own parent. Kicks beside the root Gone would
    // have no parent and turn into a root.
    const std::vector<Case> cases = {
        {"own row", ids.drums, ids.drums, DropIntent::insertInside, false},
        {"beside itself", ids.kicks, ids.kicks, DropIntent::insertBelow, false},
        {"into a descendant", ids.drums, ids.kicks, DropIntent::insertInside, false},
        {"beside a descendant", ids.favorites, ids.favoritesInner, DropIntent::insertAbove, true},
        {"local folder on a collection row", ids.kicks, ids.scratch, DropIntent::insertInside, true},
        {"collection on a local row", ids.scratch, ids.drums, DropIntent::insertInside, false},
        {"sub-folder beside a root", ids.kicks, ids.gone, DropIntent::insertBelow, false},
        {"unknown row", 99999, ids.drums, DropIntent::insertInside, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto p = plan(c.dragged, c.target, c.intent, c.onCollectionRow);
        EXPECT_FALSE(p);
        // An error can be read only from a failed plan, so a plan that succeeded by mistake is
        // reported above without being asked for one.
        if (!p) {
            EXPECT_FALSE(p.error().isEmpty());
        }
    }
}

TEST_F(SidebarDropPlanTest, AssetDropsAddTheDecodableIdsAndFilesGoOnlyToLocalRows) {
    const int64_t third = addAsset(QStringLiteral("c.wav"));
    // One drag of three assets, one of them malformed, plus one id no row has.
    QMimeData assets;
    // Broken entries are left out one by one: the entry with "x" cannot be decoded and 987654 has
    // no row, yet the two good ids still go through.
    assets.setData(assetIdMimeType(), QByteArray("[{\"id\":") + QByteArray::number(ids.assetA) + "},{\"id\":\"x\"},{\"id\":" +
                                          QByteArray::number(third) + "},{\"id\":987654}]");
    // The drag offers file URLs beside the asset ids. The ids take precedence: on the local row
    // below the drop arrives as assets and not as an external file drop.
    assets.setUrls({QUrl::fromLocalFile("/tmp/a.wav")});
    ASSERT_TRUE(drop(ids.scratch, assets, true));
    // Two links come from four entries, and the id without a row raises no alert.
    EXPECT_EQ(count("SELECT COUNT(*) FROM folderAsset WHERE folderId = " + std::to_string(ids.scratch)), 2);
    EXPECT_TRUE(alerts.empty());

    // On a local row the same assets open the local-drop dialog instead of linking.
    ASSERT_TRUE(drop(ids.kicks, assets, false));
    ASSERT_EQ(localDrops.size(), 1u);
    EXPECT_EQ(localDrops[0].first, (QList<qint64>{ids.assetA, third}));
    EXPECT_EQ(localDrops[0].second, ids.kicks);
    EXPECT_EQ(count("SELECT COUNT(*) FROM folderAsset WHERE folderId = " + std::to_string(ids.kicks)), 0);

    QMimeData files;
    // The web address in the middle is dropped, and the two local files keep their order.
    files.setUrls({QUrl::fromLocalFile("/tmp/x.wav"), QUrl("http://example.com/y.wav"), QUrl::fromLocalFile("/tmp/z.wav")});
    EXPECT_FALSE(SidebarDropController::accepts(files, true));
    EXPECT_FALSE(drop(ids.scratch, files, true)) << "a collection row takes no files";
    EXPECT_TRUE(externalDrops.empty());
    ASSERT_TRUE(drop(ids.drums, files, false));
    ASSERT_EQ(externalDrops.size(), 1u);
    EXPECT_EQ(externalDrops[0].first, (QList<QUrl>{QUrl::fromLocalFile("/tmp/x.wav"), QUrl::fromLocalFile("/tmp/z.wav")}));
    EXPECT_EQ(externalDrops[0].second, ids.drums);

    // Junk of any kind does nothing.
    QMimeData junk;
    // One byte above the limit, so this payload is too large to be decoded whatever it contains.
    junk.setData(assetIdMimeType(), QByteArray(kMaxDropPayloadBytes + 1, '['));
    // The drop is still taken, because the row accepts it by its type; the content comes to
    // nothing only afterwards, and the two links from before remain.
    ASSERT_TRUE(drop(ids.scratch, junk, true));
    EXPECT_EQ(count("SELECT COUNT(*) FROM folderAsset WHERE folderId = " + std::to_string(ids.scratch)), 2);
}

TEST_F(SidebarDropPlanTest, AFolderDropOnItsOwnRowOrWithoutHoverDoesNothing) {
    const auto own = folderPayload(ids.kicks);
    // The drop is taken but has no effect: a folder cannot go inside itself, and its parent stays
    // as it was.
    ASSERT_TRUE(drop(ids.kicks, *own, false));
    EXPECT_EQ(parentOf(ids.kicks), ids.drums);
    // No hover state (a second drop within the settling time finds none): refused.
    const auto other = folderPayload(ids.snares);
    // Calls performDrop directly, because the drop helper would hover first and so create the very
    // state that must be absent here.
    EXPECT_FALSE(drops->performDrop(row(ids.kicks), false, *other));
    EXPECT_EQ(parentOf(ids.snares), ids.drums);
}

// Real directories below two available roots; Gone stays unavailable.
class SidebarDiskMoveTest : public SidebarDropPlanTest {
protected:
    void SetUp() override {
        SidebarDropPlanTest::SetUp();
        // Gives the Kicks row a real directory with one file, so the tests can follow the contents
        // and not just the folder's name.
        QDir().mkpath(pathOf("Drums/Kicks"));
        QFile file(pathOf("Drums/Kicks/k.wav"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("kick");
        file.close();
        // The new root is known to the database at once but to the model only after the reload
        // below, and a drop needs its row from the model.
        other = addRoot(pathOf("Other"));
        model->renewFolderChangedTrigger();
        settle();
    }
    int64_t other = 0;
};

TEST_F(SidebarDiskMoveTest, MovesTheDirectoryFirstThenTheRow) {
    const auto kicks = folderPayload(ids.kicks);
    // Kicks goes from Drums to Other, a new parent, so both the directory and the row have to
    // change.
    ASSERT_TRUE(drop(other, *kicks, false));
    EXPECT_TRUE(dropAlerts.empty());
    EXPECT_EQ(parentOf(ids.kicks), other);
    EXPECT_TRUE(QFile::exists(pathOf("Other/Kicks/k.wav")));
    EXPECT_FALSE(QFileInfo::exists(pathOf("Drums/Kicks")));
    // Row and disk must agree after the move: the path worked out for the folder has to lead to an
    // existing directory.
    auto resolved = model->resolveFolderURL(ids.kicks);
    ASSERT_TRUE(waitFor(resolved));
    ASSERT_TRUE(resolved.result());
    EXPECT_TRUE(QFileInfo(resolved.result()->url).isDir()) << resolved.result()->url.toStdString();
    EXPECT_TRUE(model->expandedIds().contains(other)) << "the new parent opens";
}

TEST_F(SidebarDiskMoveTest, AnExistingDestinationIsRefusedEmptyOrNot) {
    // The empty case needs its own check, because a POSIX rename silently replaces an empty
    // directory, while one with files in it makes the rename fail by itself.
    for (const bool empty : {true, false}) {
        SCOPED_TRACE(empty ? "empty" : "not empty");
        dropAlerts.clear();
        // Clears what the previous round left, so each round begins with a destination in a known
        // state.
        QDir(pathOf("Other/Kicks")).removeRecursively();
        QDir().mkpath(pathOf("Other/Kicks"));
        // Opening the file for writing creates it, and the temporary object closes it again at the
        // end of the statement.
        if (!empty) QFile(pathOf("Other/Kicks/mine.wav")).open(QIODevice::WriteOnly);
        const auto kicks = folderPayload(ids.kicks);
        ASSERT_TRUE(drop(other, *kicks, false));
        ASSERT_EQ(dropAlerts.size(), 1u);
        EXPECT_EQ(dropAlerts[0].first, "Failed to Move Folder");
        EXPECT_TRUE(dropAlerts[0].second.startsWith("An unexpected error occurred: ")) << dropAlerts[0].second.toStdString();
        EXPECT_EQ(parentOf(ids.kicks), ids.drums);
        EXPECT_TRUE(QFile::exists(pathOf("Drums/Kicks/k.wav")));
        // The destination must be as it was before the drop: still empty in the first round, still
        // holding the user's file in the second.
        EXPECT_EQ(QDir(pathOf("Other/Kicks")).isEmpty(), empty);
    }
}

TEST_F(SidebarDiskMoveTest, ADatabaseFailureMovesTheDirectoryBack) {
    write([&](Connection& db) {
        // Lets the database refuse any update that sets the parent of Kicks. The directory is
        // moved before the row, so the failure strikes when the files already lie under Other and
        // have to go back to Drums.
        db.execute("CREATE TRIGGER refuseMove BEFORE UPDATE OF parentId ON folder WHEN NEW.id = " + std::to_string(ids.kicks) +
                   " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    });
    const auto kicks = folderPayload(ids.kicks);
    ASSERT_TRUE(drop(other, *kicks, false));
    EXPECT_EQ(parentOf(ids.kicks), ids.drums);
    EXPECT_TRUE(QFile::exists(pathOf("Drums/Kicks/k.wav")));
    EXPECT_FALSE(QFileInfo::exists(pathOf("Other/Kicks")));
    // This list holds what the hub reports, while dropAlerts holds what the controller's own
    // handler reports.
    ASSERT_FALSE(alerts.empty()) << "the hub's own alert stays";
    EXPECT_EQ(alerts.back().first, "Failed to Move Folder");
}

TEST_F(SidebarDiskMoveTest, RefusesWhileIndexingRunsAndWhenTheRowNameIsNotTheDirectory) {
    hub->setIsIndexing(true);
    const auto kicks = folderPayload(ids.kicks);
    // The drop is taken although indexing blocks the move; the refusal comes as an alert, and the
    // directory stays where it is.
    ASSERT_TRUE(drop(other, *kicks, false));
    ASSERT_EQ(dropAlerts.size(), 1u);
    EXPECT_TRUE(dropAlerts[0].second.contains("indexing is running"));
    EXPECT_TRUE(QFile::exists(pathOf("Drums/Kicks/k.wav")));
    // A reorder touches no file and stays allowed.
    ASSERT_TRUE(drop(ids.snares, *kicks, false, 22));
    EXPECT_EQ(parentOf(ids.kicks), ids.drums);
    EXPECT_EQ(dropAlerts.size(), 1u);

    hub->progressState()->setIsVectorIndexingPaused(true);
    // Renames the row only. The directory is still called Kicks, so the path built from the row's
    // name no longer leads to it.
    write([&](Connection& db) { db.run("UPDATE folder SET name = 'Renamed' WHERE id = ?", ids.kicks); });
    model->renewFolderChangedTrigger();
    settle();
    ASSERT_TRUE(drop(other, *kicks, false));
    ASSERT_EQ(dropAlerts.size(), 2u) << "the name mismatch ends the move before the disk";
    EXPECT_EQ(dropAlerts[1].first, "Failed to Move Folder");
    EXPECT_EQ(parentOf(ids.kicks), ids.drums);
    EXPECT_TRUE(QFile::exists(pathOf("Drums/Kicks/k.wav")));
}

// A rename cannot cross file systems, so the contents have to be copied over and the source
// removed afterwards.
TEST_F(SidebarDiskMoveTest, MovesAcrossFileSystems) {
    QTemporaryDir shm(QStringLiteral("/dev/shm/vessa-sidebar-XXXXXX"));
    struct stat a {}, b {};
    // The device numbers tell whether the two places really lie on different file systems. If they
    // are equal, a plain rename would do and the test would show nothing, so it is skipped.
    if (!shm.isValid() || ::stat(QFile::encodeName(shm.path()).constData(), &a) != 0 ||
        ::stat(QFile::encodeName(pathOf("Other")).constData(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system here";
    const int64_t shmRoot = addRoot(shm.filePath("Loops"));
    const int64_t beats = addFolder(QStringLiteral("Beats"), shmRoot);
    // The file lies one level further down, so a copy of the top level alone would not pass.
    QDir().mkpath(shm.filePath("Loops/Beats/inner"));
    QFile file(shm.filePath("Loops/Beats/inner/b.wav"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("beat");
    file.close();
    model->renewFolderChangedTrigger();
    settle();
    const auto payload = folderPayload(beats);
    ASSERT_TRUE(drop(other, *payload, false));
    EXPECT_TRUE(dropAlerts.empty());
    EXPECT_EQ(parentOf(beats), other);
    EXPECT_TRUE(QFile::exists(pathOf("Other/Beats/inner/b.wav")));
    // The source must be gone once the copy is complete; otherwise the folder would exist in both
    // places.
    EXPECT_FALSE(QFileInfo::exists(shm.filePath("Loops/Beats")));
}

} // namespace
} // namespace vessa::test
