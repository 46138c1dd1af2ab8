// The drop-down list on real widgets: rows, the empty text, the divider rule, hover and click,
// the history rows' chips and scope chips, and the Chinese names.
#include "Features/SearchBar/UniversalMenuView.h"
#include "Features/Sidebar/FolderTreeSource.h"
#include "tests/Features/SearchBar/CompletionFixtures.h"

#include <QEnterEvent>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace vessa::test {
namespace {

struct FixedFolders : FolderTreeSource {
    // The overrides return references to these vectors, so a test can edit the trees in place and
    // then emit foldersChanged.
    std::vector<SidebarFolderItem> local, collections;
    const std::vector<SidebarFolderItem>& rawLocalFolders() const override { return local; }
    const std::vector<SidebarFolderItem>& rawCollectionFolders() const override { return collections; }
};

// Root (1) > Mid (2) > Leaf (3); a collection Kits (10) > Drums (11).
SidebarFolderItem folderItem(std::int64_t id, const QString& name,
                             std::optional<std::vector<SidebarFolderItem>> children = std::nullopt) {
    // Without children the optional stays empty, which marks a leaf; this differs from a present
    // but empty list.
    SidebarFolderItem item;
    item.id = id;
    item.name = name;
    item.children = std::move(children);
    return item;
}

// The trees are built from the innermost folder outwards, because each parent holds its children
// by value and would miss later changes to the originals.
std::unique_ptr<FixedFolders> folderTrees() {
    auto folders = std::make_unique<FixedFolders>();
    const SidebarFolderItem leaf = folderItem(3, QStringLiteral("Leaf"));
    const SidebarFolderItem mid = folderItem(2, QStringLiteral("Mid"), std::vector<SidebarFolderItem>{leaf});
    folders->local = {folderItem(1, QStringLiteral("Root"), std::vector<SidebarFolderItem>{mid})};
    folders->collections = {folderItem(10, QStringLiteral("Kits"),
                                       std::vector<SidebarFolderItem>{folderItem(11, QStringLiteral("Drums"))})};
    return folders;
}

// Sends the enter event directly, so the tests do not depend on where the real pointer is.
// Delivery is synchronous and the handlers have run on return.
void hover(QWidget* widget) {
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(widget, &enter);
}

// Starts at entry 1 of kSearchTargets and leaves out entry 0, so commands(2) holds entries 1 and
// 2. The table must have more than n entries.
std::vector<CompletionItem> commands(int n) {
    std::vector<CompletionItem> rows;
    for (int i = 1; i <= n; ++i) rows.push_back(CompletionItem::command(kSearchTargets[i].target));
    return rows;
}

TEST(UniversalMenu, NoRowsShowNoResultsFound) {
    UniversalMenuView menu;
    menu.setItems({});
    // Fatal on failure, because the next line dereferences the label.
    ASSERT_NE(menu.emptyLabel(), nullptr);
    EXPECT_EQ(menu.emptyLabel()->text(), QStringLiteral("No Results Found"));
    EXPECT_TRUE(menu.rows().isEmpty());
    EXPECT_EQ(menu.width(), 480);
    // Going from empty to filled must take the label away again, not just add rows under it.
    menu.setItems(commands(2));
    EXPECT_EQ(menu.emptyLabel(), nullptr);
    EXPECT_EQ(menu.rows().size(), 2);
}

TEST(UniversalMenu, ADividerStandsOnlyAboveAClearRowWithRowsAboveIt) {
    UniversalMenuView menu;
    // The clear row stands alone here, so there is nothing to divide it from.
    menu.setItems({CompletionItem::clearHistory()});
    EXPECT_TRUE(menu.findChildren<QFrame*>(QStringLiteral("menuDivider")).isEmpty());
    EXPECT_EQ(menu.rows()[0]->mainText(), QStringLiteral("Clear Search History"));
    menu.setItems({CompletionItem::history(historyEntry(SearchCriteria{})), CompletionItem::clearHistory()});
    // A widget released with deleteLater remains a child until its DeferredDelete event runs, and
    // findChildren would still count it. Delivering those events first leaves only the current
    // divider to be found.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(menu.findChildren<QFrame*>(QStringLiteral("menuDivider")).size(), 1);
}

TEST(UniversalMenu, HoverMovesTheHighlightAndAClickSelectsThatRow) {
    UniversalMenuView menu;
    // No row has index -1, so the value 3 below can only come from the callback.
    int hovered = -1;
    std::vector<CompletionItem> selected;
    menu.setOnHover([&](int i) { hovered = i; });
    menu.setOnSelect([&](const CompletionItem& item) { selected.push_back(item); });
    const auto rows = commands(5);
    menu.setItems(rows);
    menu.show();
    // Taken after the first fill, so the checks below count only the rebuilds that follow.
    const int rebuilds = menu.rebuildCount();
    EXPECT_TRUE(menu.rows()[0]->isHighlighted());
    hover(menu.rows()[3]);
    EXPECT_EQ(hovered, 3);
    EXPECT_TRUE(menu.rows()[3]->isHighlighted());
    EXPECT_FALSE(menu.rows()[0]->isHighlighted());
    EXPECT_EQ(menu.rows()[3]->cursor().shape(), Qt::PointingHandCursor);
    // The highlight was moved to row 3 before this click on row 1, so the selected item shows that
    // the clicked row decides and not the highlighted one.
    QTest::mouseClick(menu.rows()[1], Qt::LeftButton, {}, menu.rows()[1]->rect().center());
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0], rows[1]);
    // Equal rows and highlight moves do not rebuild.
    menu.setItems(rows);
    menu.setSelectedIndex(4);
    EXPECT_EQ(menu.rebuildCount(), rebuilds);
    // One row fewer is a real change of content and costs exactly one rebuild.
    menu.setItems(commands(4));
    EXPECT_EQ(menu.rebuildCount(), rebuilds + 1);
}

TEST(UniversalMenu, RowTexts) {
    UniversalMenuView menu;
    const UCSToken sub = makeToken(QStringLiteral("DOORS"), QStringLiteral("Wood"), QStringLiteral("DOORWood"));
    // Only the category gets a Chinese name, so the two halves of the bracket can be told apart.
    UCSToken subZh = sub;
    subZh.categoryZh = QStringLiteral("门");
    // A token without a subcategory stands for the whole category; its trailing text is the word
    // "Category" in place of the token's id.
    const UCSToken category = makeToken(QStringLiteral("DOORS"), std::nullopt, QStringLiteral("DOOR"));
    menu.setItems({CompletionItem::command(SearchTarget::fileName), CompletionItem::tag(makeTag(2, QStringLiteral("Loud"))),
                   CompletionItem::ucs(sub), CompletionItem::ucs(subZh), CompletionItem::ucs(category)});
    auto rows = menu.rows();
    EXPECT_EQ(rows[0]->mainText(), QStringLiteral("/filename"));
    EXPECT_EQ(rows[0]->trailingText(), QStringLiteral("File Name"));
    EXPECT_EQ(rows[1]->mainText(), QStringLiteral("Loud"));
    EXPECT_EQ(rows[2]->mainText(), QStringLiteral("DOORS / Wood"));
    EXPECT_EQ(rows[2]->trailingText(), QStringLiteral("DOORWood"));
    EXPECT_EQ(rows[4]->mainText(), QStringLiteral("DOORS"));
    EXPECT_EQ(rows[4]->trailingText(), QStringLiteral("Category"));
    menu.setIsChinese(true);
    // The list is fetched again after the language switch, so no row pointer from before it is
    // used.
    rows = menu.rows();
    // Missing Chinese names leave their places empty but keep the bracket and the slash; a
    // category alone gives "()".
    EXPECT_EQ(rows[2]->mainText(), QStringLiteral("DOORS / Wood ( / )"));
    EXPECT_EQ(rows[3]->mainText(), QStringLiteral("DOORS / Wood (门 / )"));
    EXPECT_EQ(rows[4]->mainText(), QStringLiteral("DOORS ()"));
}

TEST(UniversalMenu, HistoryRowsSummariseTheCriteriaInChips) {
    SearchCriteria c;
    c.target = SearchTarget::sfx;
    // Given as apple, Zebra, Mango and expected as Mango, Zebra, apple: the order is
    // case-sensitive, with capitals before small letters.
    c.selectedTags = {makeTag(1, QStringLiteral("apple")), makeTag(2, QStringLiteral("Zebra")), makeTag(3, QStringLiteral("Mango"))};
    // Both tokens share one chip, sorted and joined with a comma. WIND has a subcategory and shows
    // its id WINDGust, while DOORS has none and shows the category name.
    c.selectedUCS = {makeToken(QStringLiteral("WIND"), QStringLiteral("Gust"), QStringLiteral("WINDGust")),
                     makeToken(QStringLiteral("DOORS"), std::nullopt, QStringLiteral("DOOR"))};
    // Times are seconds shown as minutes, seconds and hundredths: 65.5 becomes 01:05.50 and 70.0
    // becomes 01:10.00.
    c.similarAudioSource = SimilarAudioSource{QStringLiteral("kick_01"), 65.5, 70.0};
    // The chip drops the tab and the spaces around the word.
    c.text = QStringLiteral("\t rain ");
    c.searchTokenConnection = SearchTokenConnection::andConnection;
    UniversalMenuView menu;
    menu.setItems({CompletionItem::history(historyEntry(c)), CompletionItem::history(historyEntry(SearchCriteria{}))});
    EXPECT_EQ(menu.rows()[0]->chipTexts(),
              (QStringList{"SFX", "Mango", "Zebra", "apple", "DOORS, WINDGust", "kick_01 01:05.50-01:10.00", "rain", "AND"}));
    EXPECT_TRUE(menu.rows()[1]->chipTexts().isEmpty()); // an empty summary: the clock alone
    EXPECT_EQ(menu.rows()[1]->trailingText(), QString());
}

TEST(UniversalMenu, ScopeChips) {
    auto folders = folderTrees();
    struct Case {
        SearchScope scope;
        bool local;
        // nullopt means that no scope chip is shown at all.
        std::optional<QString> name;
    };
    // The local flag matters for folders only: Recently Added keeps its name without local search,
    // while folder 3 loses it. An id found in neither tree falls back to the plain word "Folder".
    const Case cases[] = {
        {SearchScope::all(), true, std::nullopt},
        {SearchScope::smartGroup(SmartGroup::recents), false, QStringLiteral("Recently Added")},
        {SearchScope::smartGroup(SmartGroup::unassignedUCS), true, QStringLiteral("Unassigned UCS")},
        {SearchScope::folder(3), true, QStringLiteral("Root/Mid/Leaf")},
        {SearchScope::folder(11), true, QStringLiteral("Kits/Drums")},
        {SearchScope::folder(99), true, QStringLiteral("Folder")}, // removed since
        {SearchScope::folder(3), false, std::nullopt},             // saved without local search
    };
    for (const Case& c : cases) {
        SearchCriteria criteria;
        criteria.scope = c.scope;
        criteria.isLocalSearch = c.local;
        EXPECT_EQ(UniversalMenuView::scopeRestrictingName(criteria, folders.get()), c.name);
        UniversalMenuView menu;
        menu.setFolderSource(folders.get());
        menu.setItems({CompletionItem::history(historyEntry(criteria))});
        // The row must agree with the static function; a missing name shows as empty trailing
        // text.
        EXPECT_EQ(menu.rows()[0]->trailingText(), c.name.value_or(QString()));
    }
    // A folder renamed in the sidebar renames the open chip.
    SearchCriteria inLeaf;
    inLeaf.scope = SearchScope::folder(3);
    UniversalMenuView menu;
    menu.setFolderSource(folders.get());
    menu.setItems({CompletionItem::history(historyEntry(inLeaf))});
    (*(*folders->local[0].children)[0].children)[0].name = QStringLiteral("Renamed");
    // The tree was edited in place, so this signal is what tells the menu to work out the path
    // again; setItems is not called a second time.
    emit folders->foldersChanged();
    EXPECT_EQ(menu.rows()[0]->trailingText(), QStringLiteral("Root/Mid/Renamed"));
    // The given prefix goes in front of the path, which ends at the folder asked for and leaves
    // out its children.
    EXPECT_EQ(UniversalMenuView::folderPath(folders->local, 2, QStringLiteral("Top")), QStringLiteral("Top/Root/Mid"));
    // Folder 11 exists, but in the collections tree; the search covers only the tree it is given.
    EXPECT_EQ(UniversalMenuView::folderPath(folders->local, 11, QString()), std::nullopt);
}

} // namespace
} // namespace vessa::test
