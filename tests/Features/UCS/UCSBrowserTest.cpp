// The UCS browser on real widgets (offscreen) over a small written catalogue: expansion while
// searching, picks in the sheet and on the page, Return with a stale or no selection, single
// clicks, the Chinese display, and one keystroke over the app's own catalogue.
#include "tests/Features/Tags/TagStoreFixture.h"
#include "tests/Services/Metadata/UcsFixture.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>

#include "DataModels/SidebarNavigation.h"
#include "Extensions/Settings.h"
#include "Features/SearchBar/SearchHistoryManager.h"
#include "Features/SearchBar/SearchViewModel.h"
#include "Features/UCS/AllUCSView.h"
#include "Features/UCS/UCSBrowserView.h"
#include "Services/Helper/Notifications.h"

namespace vessa::test {
namespace {

// Shortcuts need an active window with the focus inside the browser.
void focusIn(QWidget* target) {
    // The order counts: the window is shown and made active before the focus is asked for, and
    // processEvents lets the pending activation and focus events arrive before the caller sends
    // keys.
    target->window()->show();
    QApplication::setActiveWindow(target->window());
    target->setFocus();
    QApplication::processEvents();
}

// As a window system delivers it: press, release, double click, release.
void doubleClickAt(QWidget* viewport, const QPoint& point) {
    // This first press and release reach the view as an ordinary single click, so whatever a click
    // does has already happened when the double click arrives.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, point);
    // QTest::mouseClick does not send this event type, so it is built by hand with the local and
    // the global position. sendEvent delivers it at once and does not take ownership, which is why
    // it can live on the stack.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, point, viewport->mapToGlobal(point), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(viewport, &dbl);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, point);
}

// Fixture for a browser without a page around it. The members are destroyed in reverse order, so
// the view model goes before the manager it was built on; views are locals of the test bodies and
// are gone before either.
class UCSBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A view settles its display language from the default locale when it is built, and that
        // locale is shared by the whole process. It is therefore set before any view exists and
        // put back in TearDown.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ucs = folder.manager();
        viewModel = std::make_unique<UCSViewModel>(*ucs);
    }
    void TearDown() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    bool isOpen(UCSBrowserView& view, const QString& id) {
        // The index is looked up anew on each call because the list is rebuilt while typing, and
        // an index kept from before a keystroke would be stale.
        return view.tree()->isExpanded(view.model()->indexOfId(id));
    }
    // The cell of a row in a column, in the tree's viewport.
    QPoint cellCenter(UCSBrowserView& view, const QString& id, int column) {
        const QModelIndex index = view.model()->indexOfId(id).siblingAtColumn(column);
        // Scrolling comes before visualRect, since a row outside the visible part would give a
        // point that no click can reach. QTreeView also expands closed parents in scrollTo, so
        // asking for a sub-category's cell can open its category.
        view.tree()->scrollTo(index);
        return view.tree()->visualRect(index).center();
    }
    // The default is the CatID column because a click in the name column, 0, also toggles a
    // category. With the default a category is selected and its open state stays as it was.
    void select(UCSBrowserView& view, const QString& id, int column = UCSBrowserModel::catIDColumn) {
        QTest::mouseClick(view.tree()->viewport(), Qt::LeftButton, {}, cellCenter(view, id, column));
    }
    void doubleClick(UCSBrowserView& view, const QString& id, int column) {
        doubleClickAt(view.tree()->viewport(), cellCenter(view, id, column));
    }
    std::unique_ptr<UCSBrowserView> makeView(bool sheet, std::vector<UCSBrowserNode>* picks) {
        // The callback keeps the bare pointer, so the vector must outlive the view. Tests declare
        // picks before the view for that reason.
        auto view = std::make_unique<UCSBrowserView>(
            sheet, [picks](const UCSBrowserNode& node) { picks->push_back(node); }, nullptr, viewModel.get());
        view->resize(1000, 600);
        focusIn(view->searchField());
        return view;
    }

    vessa::testing::CatalogueFolder folder;
    std::unique_ptr<UCSManager> ucs;
    std::unique_ptr<UCSViewModel> viewModel;
};
using UCSBrowser = UCSBrowserTest;

TEST_F(UCSBrowser, CategoriesStartClosedOpenWhileTypingAndStayOpenWhenCleared) {
    std::vector<UCSBrowserNode> picks;
    auto view = makeView(false, &picks);
    ASSERT_EQ(view->model()->rowCount(), 5);
    for (const UCSBrowserNode& node : view->model()->nodes()) EXPECT_FALSE(isOpen(*view, node.id)) << node.id.toStdString();
    EXPECT_FALSE(view->clearButton()->isVisible());

    // Typed key by key on purpose: the filter runs for "g", "gl", "gla" and "glas", which gives
    // four rebuilds on top of the first. The later check on CAT_DOORS relies on the "g" step, as
    // the final text leaves only CAT_RAIN.
    QTest::keyClicks(view->searchField(), QStringLiteral("glas"));
    EXPECT_TRUE(view->clearButton()->isVisible());
    ASSERT_EQ(view->model()->rowCount(), 1);
    EXPECT_TRUE(isOpen(*view, QStringLiteral("CAT_RAIN")));
    EXPECT_EQ(view->rebuildCount(), 5); // the first list and one per keystroke

    view->clearButton()->click();
    EXPECT_EQ(view->searchText(), QString());
    EXPECT_EQ(view->model()->rowCount(), 5);
    // "g" already matched the doors (hinge, glide): what opened while typing stays open.
    EXPECT_TRUE(isOpen(*view, QStringLiteral("CAT_RAIN")));
    EXPECT_TRUE(isOpen(*view, QStringLiteral("CAT_DOORS")));
    EXPECT_FALSE(isOpen(*view, QStringLiteral("CAT_BEEPS")));

    view->setSearchText(QStringLiteral("nothing matches this"));
    EXPECT_EQ(view->model()->rowCount(), 0);
    EXPECT_TRUE(picks.empty());
}

TEST_F(UCSBrowser, InTheSheetACategoryTogglesAndASubCategoryIsPickedOnceAndCloses) {
    std::vector<UCSBrowserNode> picks;
    UCSBrowserSheet sheet([&](const UCSBrowserNode& node) { picks.push_back(node); }, nullptr, viewModel.get());
    EXPECT_GE(sheet.minimumWidth(), 800);
    EXPECT_GE(sheet.minimumHeight(), 500);
    EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
    sheet.resize(1000, 600);
    UCSBrowserView& view = *sheet.browser();
    focusIn(view.searchField());

    // Selecting through the CatID column leaves the category closed, so the next Return is what
    // opens it. The second Return comes from the search field and closes it again, which shows
    // that the selection survives the change of focus.
    select(view, QStringLiteral("CAT_DOORS"));
    QTest::keyClick(view.tree(), Qt::Key_Return);
    EXPECT_TRUE(isOpen(view, QStringLiteral("CAT_DOORS")));
    QTest::keyClick(view.searchField(), Qt::Key_Return); // Return from the field picks too
    EXPECT_FALSE(isOpen(view, QStringLiteral("CAT_DOORS")));
    EXPECT_TRUE(picks.empty());
    EXPECT_TRUE(sheet.isVisible());

    // A single click in the name column opens it; a double click on a sub-category picks it.
    QTest::mouseClick(view.tree()->viewport(), Qt::LeftButton, {}, cellCenter(view, QStringLiteral("CAT_DOORS"), 0));
    // The sub-category's row has to be on show before it can be double-clicked, so the test stops
    // here if the category did not open.
    ASSERT_TRUE(isOpen(view, QStringLiteral("CAT_DOORS")));
    doubleClick(view, QStringLiteral("DOORWood"), UCSBrowserModel::catIDColumn);
    // The double click is preceded by a full single click and followed by a release, yet exactly
    // one pick may be reported.
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_EQ(picks[0].id, QStringLiteral("DOORWood"));
    EXPECT_FALSE(sheet.isVisible());
    // The dialog's result is Rejected even after a pick. Only the callback tells that something
    // was chosen, so a caller must not read it from the result.
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
}

TEST_F(UCSBrowser, CancelAndEscapeCloseTheSheetWithoutAPick) {
    std::vector<UCSBrowserNode> picks;
    // Each way out gets a new sheet, because the first pass leaves its sheet closed.
    for (bool escape : {false, true}) {
        UCSBrowserSheet sheet([&](const UCSBrowserNode& node) { picks.push_back(node); }, nullptr, viewModel.get());
        UCSBrowserView& view = *sheet.browser();
        focusIn(view.searchField());
        ASSERT_TRUE(view.cancelButton());
        // A push button in a QDialog is auto-default unless that is switched off. Return in the
        // search field could then press Cancel instead of acting on the selected row.
        EXPECT_FALSE(view.cancelButton()->autoDefault());
        EXPECT_FALSE(view.cancelButton()->isDefault());
        // A sub-category is selected first so that there is something to pick. Without a selection
        // the empty picks at the end would prove nothing about Cancel or Escape.
        view.setSearchText(QStringLiteral("wood"));
        select(view, QStringLiteral("DOORWood"));
        if (escape) QTest::keyClick(view.searchField(), Qt::Key_Escape);
        else view.cancelButton()->click();
        EXPECT_FALSE(sheet.isVisible()) << escape;
    }
    EXPECT_TRUE(picks.empty());
}

// Fixture for the browser inside its page, where a pick goes to the search model's criteria
// instead of a test callback. It adds the page on top of the tag store fixture, which is set up
// first and torn down last.
class UCSBrowserPageTest : public TagStoreTest {
protected:
    void SetUp() override {
        TagStoreTest::SetUp();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ucs = folder.manager();
        viewModel = std::make_unique<UCSViewModel>(*ucs);
        model = &makeSearchModel();
        page = std::make_unique<AllUCSView>(*model, navigation, nullptr, viewModel.get());
        page->resize(1000, 600);
        focusIn(page->browser()->searchField());
    }
    void TearDown() override {
        // The page was built on the search model and the navigation binding, so it is destroyed
        // before the base fixture takes down what it set up.
        page.reset();
        TagStoreTest::TearDown();
    }
    UCSBrowserView& browser() { return *page->browser(); }
    QPoint cell(const QString& id, int column) {
        const QModelIndex index = browser().model()->indexOfId(id).siblingAtColumn(column);
        browser().tree()->scrollTo(index);
        return browser().tree()->visualRect(index).center();
    }

    vessa::testing::CatalogueFolder folder;
    std::unique_ptr<UCSManager> ucs;
    std::unique_ptr<UCSViewModel> viewModel;
    // The binding starts on the UCS page, so a pick that clears it to nullopt can be told from one
    // that leaves it alone.
    SidebarNavigationBinding navigation{SidebarNavigation::ucsManagement()};
    SearchViewModel* model = nullptr;
    std::unique_ptr<AllUCSView> page;
};
using UCSBrowserPage = UCSBrowserPageTest;

TEST_F(UCSBrowserPage, PicksBecomeTokensOfBothKindsOnceAndClearTheNavigation) {
    // On the page a category can be picked as well, unlike in the sheet, where activating it only
    // opens or closes it.
    doubleClickAt(browser().tree()->viewport(), cell(QStringLiteral("CAT_DOORS"), 2));
    // A category's token fills three of the seven fields: its name, the short code DOOR and the
    // Chinese name. The sub-category's token below has DOORWood in the place of DOOR and fills all
    // seven.
    const UCSToken category{QStringLiteral("DOORS"), std::nullopt, QStringLiteral("DOOR"), std::nullopt,
                            QStringLiteral("门"), std::nullopt, std::nullopt};
    EXPECT_EQ(model->criteria().selectedUCS, QSet<UCSToken>{category});
    EXPECT_EQ(navigation.value(), std::nullopt);

    // The first pick cleared the navigation. It is set again so that the next check for nullopt
    // depends on the second pick.
    navigation.set(SidebarNavigation::ucsManagement());
    browser().setSearchText(QStringLiteral("wood"));
    doubleClickAt(browser().tree()->viewport(), cell(QStringLiteral("DOORWood"), 3));
    const UCSToken wood{QStringLiteral("DOORS"), QStringLiteral("WOOD"), QStringLiteral("DOORWood"),
                        QStringLiteral("creak, hinge"), QStringLiteral("门"), QStringLiteral("木门"),
                        QStringLiteral("木头门")};
    EXPECT_EQ(model->criteria().selectedUCS, (QSet<UCSToken>{category, wood}));
    EXPECT_EQ(navigation.value(), std::nullopt);

    // The same token again: the set stays, the navigation is still cleared.
    navigation.set(SidebarNavigation::ucsManagement());
    browser().pick(QStringLiteral("DOORWood"));
    EXPECT_EQ(model->criteria().selectedUCS.size(), 2);
    EXPECT_EQ(navigation.value(), std::nullopt);
}

TEST_F(UCSBrowserPage, ReturnWithoutASelectionOrWithOneFilteredAwayDoesNothing) {
    // Nothing is selected yet, so Return has no row to act on and must not fall back to the first
    // one in the list.
    QTest::keyClick(browser().searchField(), Qt::Key_Return);
    EXPECT_TRUE(model->criteria().selectedUCS.isEmpty());
    browser().setSearchText(QStringLiteral("wood"));
    QTest::mouseClick(browser().tree()->viewport(), Qt::LeftButton, {}, cell(QStringLiteral("DOORWood"), 1));
    ASSERT_EQ(browser().selectedItemID(), QStringLiteral("DOORWood"));
    // "rain" takes DOORWood out of the list while it is the selected row. Return must not pick a
    // row the user can no longer see, and the navigation must stay where it was.
    browser().setSearchText(QStringLiteral("rain"));
    QTest::keyClick(browser().searchField(), Qt::Key_Return);
    EXPECT_TRUE(model->criteria().selectedUCS.isEmpty());
    EXPECT_EQ(navigation.value(), SidebarNavigation::ucsManagement());
    // Back in the list, the same selection is picked by Return.
    browser().setSearchText(QStringLiteral("wood"));
    QTest::keyClick(browser().searchField(), Qt::Key_Return);
    EXPECT_EQ(model->criteria().selectedUCS.size(), 1);
}

TEST_F(UCSBrowserPage, ASingleClickOutsideTheNameColumnOnlySelects) {
    for (int column : {1, 2, 3, 4}) {
        QTest::mouseClick(browser().tree()->viewport(), Qt::LeftButton, {}, cell(QStringLiteral("CAT_RAIN"), column));
        EXPECT_EQ(browser().selectedItemID(), QStringLiteral("CAT_RAIN"));
        EXPECT_FALSE(browser().tree()->isExpanded(browser().model()->indexOfId(QStringLiteral("CAT_RAIN")))) << column;
    }
    QTest::mouseClick(browser().tree()->viewport(), Qt::LeftButton, {}, cell(QStringLiteral("CAT_RAIN"), 0));
    EXPECT_TRUE(browser().tree()->isExpanded(browser().model()->indexOfId(QStringLiteral("CAT_RAIN"))));
    EXPECT_TRUE(model->criteria().selectedUCS.isEmpty());
}

TEST_F(UCSBrowser, TheChineseDisplayBracketsNamesAlwaysAndSynonymsOnlyWhenPresent) {
    using vessa::testing::row;
    // The two rows cover the gaps: neither has a Chinese category name, and METAL has no Chinese
    // synonyms while WOOD has both kinds of synonyms.
    folder.setCatalogue({row("DOORS", "WOOD", "DOORWood", "DOOR", "", "木门", "creak", "木头门"),
                         row("DOORS", "METAL", "DOORMetl", "DOOR", "", "金属门", "steel")});
    // The fixture's manager was made before this catalogue was written, so the test makes its own
    // manager and view model.
    auto catalogue = folder.manager();
    UCSViewModel chineseModel(*catalogue);
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    std::vector<UCSBrowserNode> picks;
    UCSBrowserView view(false, [&](const UCSBrowserNode& n) { picks.push_back(n); }, nullptr, &chineseModel);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_TRUE(view.isChinese()); // fixed when the view was built
    const auto text = [&](const QString& id, int column) {
        return view.model()->data(view.model()->indexOfId(id).siblingAtColumn(column)).toString();
    };
    // An empty Chinese name still gets its brackets, hence "DOORS()". Synonyms behave differently:
    // "creak" with a Chinese text becomes "creak(木头门)", but "steel" without one stays bare.
    EXPECT_EQ(text(QStringLiteral("CAT_DOORS"), 0), QStringLiteral("DOORS()"));
    EXPECT_EQ(text(QStringLiteral("DOORWood"), 0), QStringLiteral("WOOD(木门)"));
    EXPECT_EQ(text(QStringLiteral("DOORWood"), 4), QStringLiteral("creak(木头门)"));
    EXPECT_EQ(text(QStringLiteral("DOORMetl"), 4), QStringLiteral("steel"));
    EXPECT_EQ(text(QStringLiteral("CAT_DOORS"), 1), QString()); // a category has no CatID cell

    // The second view shares the view model of the Chinese one and still shows "WOOD" alone, so
    // the language belongs to the view and not to the model behind it.
    UCSBrowserView english(false, {}, nullptr, &chineseModel);
    EXPECT_FALSE(english.isChinese());
    EXPECT_EQ(english.model()->data(english.model()->indexOfId(QStringLiteral("DOORWood"))).toString(), QStringLiteral("WOOD"));
}

TEST(UCSBrowserCatalogue, AKeystrokeOverTheAppsCatalogueOpensEveryMatchingCategory) {
    auto ucs = vessa::testing::realCatalogue();
    UCSViewModel viewModel(*ucs);
    UCSBrowserView view(false, {}, nullptr, &viewModel);
    // This number is the count of top-level categories in the app's catalogue and has to be
    // changed together with that data.
    ASSERT_EQ(view.model()->rowCount(), 82);
    view.setSearchText(QStringLiteral("rain"));
    // Guards the loop below, which would pass without checking anything if the list were empty.
    ASSERT_GT(view.model()->rowCount(), 0);
    for (const UCSBrowserNode& node : view.model()->nodes()) {
        EXPECT_TRUE(view.expandedCategories().contains(node.id)) << node.id.toStdString();
        // Has to be fatal, because the next line dereferences children. The list must also hold at
        // least one child, so a category does not stay in the results with nothing under it.
        ASSERT_TRUE(node.children);
        EXPECT_FALSE(node.children->empty());
    }
    EXPECT_TRUE(view.model()->indexOfId(QStringLiteral("RAIN")).isValid());
}

} // namespace
} // namespace vessa::test
