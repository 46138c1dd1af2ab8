// The row menu's tree from plain values.
#include "Features/FileList/RowContextMenu.h"

#include <QMenu>
#include <gtest/gtest.h>

using namespace vessa;

namespace {
// The tree as text: one line per entry, submenus indented, "-" for dividers, "(off)" disabled.
void dump(const QMenu* menu, QStringList& out, const QString& indent = {}) {
    for (QAction* action : menu->actions()) {
        // Checked first, since a separator has no text and would otherwise show up as a blank
        // line.
        if (action->isSeparator()) {
            out.append(indent + u'-');
            continue;
        }
        out.append(indent + action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)")));
        // A submenu's lines follow directly below the entry that opens it, two spaces deeper, so
        // one flat list can express the nesting.
        if (action->menu()) dump(action->menu(), out, indent + QStringLiteral("  "));
    }
}
// The callbacks may be left out because the tree is only read here and nothing is triggered. The
// built menu belongs to the caller.
QStringList tree(const RowMenuInput& input, const RowMenuActions& actions = {}) {
    std::unique_ptr<QMenu> menu(RowContextMenu::build(input, actions));
    QStringList out;
    dump(menu.get(), out);
    return out;
}
// Searches depth first and returns the first match, testing an entry's own text before going into
// its submenu. With a repeated title the one higher up in the menu wins.
QAction* find(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->text() == text) return action;
        if (action->menu())
            if (QAction* inner = find(action->menu(), text)) return inner;
    }
    return nullptr;
}
// Children are optional here, so a test can pass no list or an empty one; both must give a plain
// entry without a submenu.
SidebarFolderItem node(int64_t id, const QString& name, std::optional<std::vector<SidebarFolderItem>> children = {}) {
    SidebarFolderItem item;
    item.id = id;
    item.name = name;
    item.type = FolderType::collection;
    item.children = std::move(children);
    return item;
}
} // namespace

TEST(FileListMenu, PlainTreeOutsideASelection) {
    RowMenuInput input;
    // The clicked row 4 is not in the selection, so the menu is about that row alone and its
    // titles carry no count, though two rows are selected.
    input.clickedId = 4;
    input.selection = {1, 2};
    EXPECT_EQ(tree(input), (QStringList{"Search Similar Audio", "-", "Show in File Manager", "Open In...",
                                        "  Add External Editor...", "-", "Add to Collection", "  No Collections (off)",
                                        "-", "Mark As SFX", "Mark As Music", "-", "Remove", "Delete from Disk"}));
}

TEST(FileListMenu, CountedTitlesCollectionEntryEditorsAndNesting) {
    RowMenuInput input;
    input.clickedId = 2;
    input.selection = {1, 2, 3, 99};
    // Four ids are selected but 99 is reported as not loaded, so the titles for removal and
    // deletion speak of 3.
    input.isLoaded = [](int64_t id) { return id != 99; };
    Folder collection;
    collection.id = 7;
    collection.type = FolderType::collection;
    // Being inside a collection is what adds the "Remove 3 items from collection" entry in front
    // of the general one.
    input.currentFolder = collection;
    // The icon bytes cannot be read as an image; the editor must still be listed by its name.
    input.editors = {{QStringLiteral("Audacity"), QByteArray("not a png")}};
    // "Kits" has children and gets a submenu with an "Add to" entry; "Empty" and "Loose" show the
    // two kinds of leaf.
    input.collections = {node(10, "Kits", std::vector<SidebarFolderItem>{node(11, "Drums"), node(12, "Empty", std::vector<SidebarFolderItem>{})}),
                         node(20, "Loose")};
    EXPECT_EQ(tree(input),
              (QStringList{"Search Similar Audio", "-", "Show in File Manager", "Open In...", "  Audacity", "  -",
                           "  Add External Editor...", "-", "Add to Collection", "  Kits", "    Add to \"Kits\"", "    -",
                           "    Drums", "    Empty", "  Loose", "-", "Mark As SFX", "Mark As Music", "-",
                           "Remove 3 items from collection", "Remove 3 items", "Delete 3 Files from Disk"}));

    QList<qint64> addedTargets;
    int64_t addedTo = 0;
    QSet<qint64> removed;
    DeleteActionType removalType{};
    QList<qint64> marked;
    AssetType markedType{};
    RowMenuActions actions;
    actions.addToCollection = [&](const QList<qint64>& t, int64_t id) { addedTargets = t, addedTo = id; };
    actions.requestRemoval = [&](const QSet<qint64>& t, DeleteActionType type) { removed = t, removalType = type; };
    actions.markAs = [&](const QList<qint64>& t, AssetType type) { marked = t, markedType = type; };
    // The callbacks write to the locals above through references, so those must outlive the menu;
    // being declared first, they do.
    std::unique_ptr<QMenu> menu(RowContextMenu::build(input, actions));
    find(menu.get(), "Add to \"Kits\"")->trigger();
    EXPECT_EQ(addedTo, 10);
    // Compared as sets, because the order of the targets is not part of what is promised here.
    EXPECT_EQ(QSet<qint64>(addedTargets.begin(), addedTargets.end()), (QSet<qint64>{1, 2, 3, 99})) << "adding takes the whole selection, unloaded ids included";
    find(menu.get(), "Drums")->trigger();
    // A nested leaf uses the same callback as "Add to" and differs just in the id it passes.
    EXPECT_EQ(addedTo, 11);
    find(menu.get(), "Delete 3 Files from Disk")->trigger();
    // Deletion gets the three loaded ids, matching the number in the title, while adding and
    // marking work on all four.
    EXPECT_EQ(removed, (QSet<qint64>{1, 2, 3})) << "never an id the user cannot see";
    EXPECT_EQ(removalType, DeleteActionType::localLibraryAndDisk);
    find(menu.get(), "Mark As Music")->trigger();
    EXPECT_EQ(markedType, AssetType::music);
    EXPECT_EQ(marked.size(), 4);
}

TEST(FileListMenu, OnlySelectedRowGivesPlainTitles) {
    RowMenuInput input;
    input.clickedId = 2;
    // A selection made up of the clicked row alone counts as one item, so the titles stay in their
    // uncounted form.
    input.selection = {2};
    Folder local;
    local.id = 3;
    local.type = FolderType::local;
    // A current folder is set, so the missing collection entry depends on the folder's type and
    // not on having no folder.
    input.currentFolder = local;
    const QStringList entries = tree(input);
    EXPECT_TRUE(entries.contains("Remove"));
    EXPECT_TRUE(entries.contains("Delete from Disk"));
    EXPECT_FALSE(entries.contains("Remove from collection")) << "a local folder has no collection entry";
}
