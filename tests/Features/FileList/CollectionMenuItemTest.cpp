// The folder-node menu entry: leaves, nested submenus with their "Add to" entry, and the ids
// each entry hands back.
#include "Features/Sidebar/CollectionMenuItemView.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

using namespace vessa;

namespace {

// Leaves the child list unset when no children are given, so the difference between "no list" and
// "an empty list" survives. A test that wants the second must assign the empty vector itself, as
// the "Empty" node below does.
SidebarFolderItem node(std::int64_t id, const QString& name, std::vector<SidebarFolderItem> children = {}) {
    SidebarFolderItem item;
    item.id = id;
    item.name = name;
    if (!children.empty()) item.children = std::move(children);
    return item;
}

// Separators have no text of their own, so they become "---"; that way the expected lists pin down
// where a divider stands and not just which entries exist.
QStringList texts(const QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("---") : a->text());
    return out;
}

// Looks at the direct entries of this menu and does not descend, so an entry of a submenu has to
// be looked up on that submenu. Gives null when nothing matches.
QAction* entry(const QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

} // namespace

TEST(CollectionMenuItem, LeavesAndNestedNodesCallBackWithTheirIds) {
    QMenu menu;
    std::vector<std::int64_t> chosen;
    // Ids are appended in the order of the calls, so the final comparison checks both which id
    // came back and when.
    const auto record = [&](std::int64_t id) { chosen.push_back(id); };
    // A leaf; a node with an empty child list counts as a leaf too.
    SidebarFolderItem empty = node(3, QStringLiteral("Empty"));
    empty.children = std::vector<SidebarFolderItem>{};
    for (const SidebarFolderItem& root :
         {node(1, QStringLiteral("Leaf")), empty,
          node(10, QStringLiteral("Drums"), {node(11, QStringLiteral("Kicks")),
                                             node(12, QStringLiteral("Snares"), {node(13, QStringLiteral("Rim"))})})})
        CollectionMenuItemView::addTo(&menu, root, record);

    EXPECT_EQ(texts(&menu), (QStringList{"Leaf", "Empty", "Drums"}));
    EXPECT_FALSE(entry(&menu, "Leaf")->menu());
    QMenu* drums = entry(&menu, "Drums")->menu();
    // A fatal check, because the next lines dereference the submenu.
    ASSERT_TRUE(drums);
    EXPECT_EQ(texts(drums), (QStringList{"Add to \"Drums\"", "---", "Kicks", "Snares"}));
    QMenu* snares = entry(drums, "Snares")->menu();
    ASSERT_TRUE(snares);
    EXPECT_EQ(texts(snares), (QStringList{"Add to \"Snares\"", "---", "Rim"}));

    entry(&menu, "Leaf")->trigger();
    entry(&menu, "Empty")->trigger();
    // A node with children opens a submenu, so its own id 10 is handed back by the "Add to" entry
    // inside.
    entry(drums, "Add to \"Drums\"")->trigger();
    entry(drums, "Kicks")->trigger();
    entry(snares, "Rim")->trigger();
    // Id 12 is missing because nothing of "Snares" itself was triggered, just its child 13.
    EXPECT_EQ(chosen, (std::vector<std::int64_t>{1, 3, 10, 11, 13}));
}
