// The drop logic: intents by height, the shared hover state and its settling guard, and folder
// move plans carried out through the hub's real moveFolder on a migrated library.
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include "Extensions/DragPayloads.h"
#include "Features/Sidebar/FolderViewModel.h"
#include "Features/Sidebar/SidebarDropController.h"
#include "tests/support/SidebarLibraryFixture.h"

namespace vessa::test {
namespace {

TEST(SidebarDropIntent, FollowsTheRowQuartersForFoldersAndIsInsideForAssetsAndFiles) {
    struct Case {
        double y;
        DropIntent folder;
    };
    for (const Case c : {Case{0, DropIntent::insertAbove}, Case{5, DropIntent::insertAbove},
                         Case{6, DropIntent::insertInside}, Case{18, DropIntent::insertInside},
                         Case{19, DropIntent::insertBelow}, Case{24, DropIntent::insertBelow}}) {
        EXPECT_EQ(SidebarDropController::intentFor(c.y, 24, false), c.folder) << c.y;
        EXPECT_EQ(SidebarDropController::intentFor(c.y, 24, true), DropIntent::insertInside) << c.y;
    }
}

TEST(SidebarDropHover, SharedStateFollowsThePointerAndASecondDropSettles) {
    SidebarDropController controller;
    QMimeData folder;
    const std::int64_t id = 7;
    folder.setData(folderIdMimeType(), encodeDropID(VessaFolderDropID{id}));
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/a.wav")});

    EXPECT_TRUE(controller.dropUpdated(1, 2, 24, folder));
    EXPECT_EQ(controller.dropState(), (FolderDropState{1, DropIntent::insertAbove}));
    EXPECT_TRUE(controller.dropUpdated(2, 2, 24, files));
    EXPECT_EQ(controller.dropState(), (FolderDropState{2, DropIntent::insertInside}));
    controller.dropExited(1);
    EXPECT_TRUE(controller.dropState()) << "leaving another row keeps the state";
    controller.dropExited(2);
    EXPECT_FALSE(controller.dropState());

    EXPECT_FALSE(controller.beginDrop()) << "no state: the drop is refused";
    controller.dropUpdated(3, 12, 24, folder);
    EXPECT_EQ(controller.beginDrop(), (FolderDropState{3, DropIntent::insertInside}));
    EXPECT_FALSE(controller.dropState());
    // Within half a second hovering proposes nothing, so a second drop finds no state.
    EXPECT_FALSE(controller.dropUpdated(3, 12, 24, folder));
    EXPECT_FALSE(controller.beginDrop());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !controller.isSettlingDrop(); }, 2000));
    EXPECT_TRUE(controller.dropUpdated(3, 12, 24, folder));
}

class SidebarDropPlanTest : public SidebarLibraryTest {
protected:
    void SetUp() override {
        SidebarLibraryTest::SetUp();
        ids = buildSidebarLibrary();
        model = std::make_unique<FolderViewModel>(*hub);
        settle();
    }
    void settle() {
        QTest::qWait(0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isReloading(); }, 10000));
    }
    FlatSidebarFolderItem row(int64_t id) {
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
    auto plan(int64_t dragged, int64_t target, DropIntent intent, bool onCollectionRow) {
        return SidebarDropController::planFolderMove(dragged, row(target), intent, onCollectionRow, *model);
    }

    Ids ids;
    std::unique_ptr<FolderViewModel> model;
};

TEST_F(SidebarDropPlanTest, ReordersSiblingsWhereTheIndicatorShowed) {
    std::map<QString, int64_t> id;
    for (const char* name : {"A", "B", "C", "D"}) {
        id[name] = addFolder(name, ids.scratch, FolderType::collection);
        setSortOrder(id[name], static_cast<int64_t>(id.size() - 1));
    }
    struct Case {
        const char* dragged;
        const char* target;
        DropIntent intent;
        std::vector<QString> order;
    };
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
        model->renewFolderChangedTrigger();
        settle();
        const auto p = plan(id[c.dragged], id[c.target], c.intent, true);
        ASSERT_TRUE(p) << p.error().toStdString();
        EXPECT_FALSE(p->movesOnDisk);
        EXPECT_EQ(p->newParentId, ids.scratch);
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
        if (!p) {
            EXPECT_FALSE(p.error().isEmpty());
        }
    }
}

} // namespace
} // namespace vessa::test
