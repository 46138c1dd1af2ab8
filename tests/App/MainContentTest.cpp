// The main content view with its real panes on a private home: how a sidebar selection becomes
// criteria, which panes show for the focused result, the insertion list, and the appearance.
#include "App/ContentView.h"
#include "App/SoundModelNotice.h"
#include "DesignSystem/FractionSplitter.h"
#include "Extensions/Settings.h"
#include "Features/FileList/FileListView.h"
#include "Features/FileList/ResultsTableModel.h"
#include "Features/FileList/ResultsTableView.h"
#include "Features/FileList/RowSelection.h"
#include "Features/Inspector/InspectorView.h"
#include "Features/SearchBar/SearchHeaderView.h"
#include "Features/SearchBar/UniversalMenuView.h"
#include "Features/SearchBar/VessaTextField.h"
#include "Features/Sidebar/SidebarView.h"
#include "Services/Preprocess/AppModelFiles.h"
#include "Features/NavigationBar/NavigationBarView.h"
#include "Features/Tags/AllTagsView.h"
#include "Features/Waveform/WaveformView.h"
#include "Services/DAWInsertionContext/DAWInsertionContext.h"
#include "tests/App/ContentTestSupport.h"

#include <QStackedWidget>
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QToolButton>

#include <limits>

using namespace vessa;
using namespace vessa::test;

namespace {

auto* const home = ::testing::AddGlobalTestEnvironment(new PrivateHomeEnvironment);

class MainContent : public ::testing::Test {
protected:
    void SetUp() override {
        presenter = std::make_shared<RecordingPresenter>();
        setAlertPresenter(presenter);
    }
    void TearDown() override {
        view.reset();
        setAlertPresenter(nullptr);
    }

    // Results in the engine's order; the launch checks find nothing unless a test says otherwise.
    void make(std::vector<int64_t> ids = {5, 3, 9, 1}) {
        std::vector<SearchResultFile> rows;
        for (int64_t id : ids) rows.push_back(resultRow(id));
        pages = std::make_shared<ScriptedPages>(rows);
        ContentViewDependencies deps;
        deps.search.pages = pages;
        deps.insertion = &insertion;
        deps.checks.consumeRestoreNotice = [this] { return std::exchange(restoreNotice, std::nullopt); };
        deps.checks.countPendingVectors = [] { return readyFuture(Result<int64_t>(0)); };
        deps.checks.filenameSearchRebuildCount = [] { return readyFuture(std::optional<int64_t>()); };
        deps.startAPIServer = [this](int port) { apiStarts.push_back(port); };
        deps.isSoundModelInstalled = [this] { return modelInstalled; };
        view = std::make_unique<ContentView>(std::move(deps));
        view->resize(1200, 800);
    }
    void showAndLoad() {
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->searchViewModel().results().empty(); }, 30000));
    }
    SearchCriteria criteria() const { return view->searchViewModel().criteria(); }
    QStringList insertedNames() const {
        QStringList names;
        for (const QUrl& url : insertion.selectedFileURLs()) names << url.fileName();
        return names;
    }

    std::shared_ptr<RecordingPresenter> presenter;
    std::shared_ptr<ScriptedPages> pages;
    DAWInsertionContext insertion;
    std::optional<QDateTime> restoreNotice;
    std::vector<int> apiStarts;
    bool modelInstalled = true;
    std::unique_ptr<ContentView> view;
};

} // namespace

TEST_F(MainContent, RecentlyAddedThenMusicKeepsTheDateSort) {
    make();
    EXPECT_EQ(view->navigation().value(), SidebarNavigation::all());
    view->navigation().set(SidebarNavigation::smartGroup(SmartGroup::recents));
    EXPECT_EQ(criteria().scope, SearchScope::smartGroup(SmartGroup::recents));
    EXPECT_EQ(criteria().sortOption, SortOption::dateAdded);
    EXPECT_FALSE(criteria().isAscending);

    view->navigation().set(SidebarNavigation::smartGroup(SmartGroup::music));
    EXPECT_EQ(criteria().scope, SearchScope::smartGroup(SmartGroup::music));
    EXPECT_EQ(criteria().sortOption, SortOption::dateAdded);
    EXPECT_FALSE(criteria().isAscending);
}

TEST_F(MainContent, ASelectionLeavesTextAndFiltersAlone) {
    make();
    view->searchViewModel().updateCriteria([](SearchCriteria& c) {
        c.text = QStringLiteral("rain");
        c.selectedFormats = {QStringLiteral("WAV")};
        c.sortOption = SortOption::name;
        c.isAscending = true;
    });
    view->navigation().set(SidebarNavigation::smartGroup(SmartGroup::sfx));
    view->navigation().set(SidebarNavigation::all());
    EXPECT_EQ(criteria().scope, SearchScope::all());
    EXPECT_EQ(criteria().text, QStringLiteral("rain"));
    EXPECT_EQ(criteria().selectedFormats, QSet<QString>{QStringLiteral("WAV")});
    EXPECT_EQ(criteria().sortOption, SortOption::name);
    EXPECT_TRUE(criteria().isAscending);
}

TEST_F(MainContent, AFolderTurnsLocalSearchOnUnlessItsScopeWasJustRestored) {
    make();
    view->searchViewModel().updateCriteria([](SearchCriteria& c) { c.isLocalSearch = false; });
    view->navigation().set(SidebarNavigation::folder(7));
    EXPECT_EQ(criteria().scope, SearchScope::folder(7));
    EXPECT_TRUE(criteria().isLocalSearch);

    // A history entry for folder 9 with local search off: the header puts its criteria in place,
    // then asks for the scope.
    view->searchViewModel().updateCriteria([](SearchCriteria& c) {
        c.scope = SearchScope::folder(9);
        c.isLocalSearch = false;
    });
    view->restoreScope(SearchScope::folder(9));
    EXPECT_EQ(view->navigation().value(), SidebarNavigation::folder(9));
    EXPECT_FALSE(criteria().isLocalSearch);
}

TEST_F(MainContent, TagPageKeepsTheCriteriaAndATagPickGivesScopeAll) {
    make();
    view->navigation().set(SidebarNavigation::smartGroup(SmartGroup::sfx));
    view->navigation().set(SidebarNavigation::tagManagement());
    EXPECT_EQ(view->page(), ContentView::Page::tags);
    EXPECT_EQ(view->contentStack()->currentWidget(), view->tagsPage());
    EXPECT_EQ(criteria().scope, SearchScope::smartGroup(SmartGroup::sfx));

    AudioTag tag{int64_t(4), QStringLiteral("Rain"), QStringLiteral("#3366CC")};
    view->tagsPage()->clickCard(TagWithCount{tag, 2});
    EXPECT_FALSE(view->navigation().value().has_value());
    EXPECT_EQ(criteria().scope, SearchScope::all());
    EXPECT_TRUE(criteria().selectedTags.contains(tag));
    EXPECT_EQ(view->page(), ContentView::Page::browsing);
}

TEST_F(MainContent, RestoringFromTheUcsPageReturnsToBrowsing) {
    make();
    view->navigation().set(SidebarNavigation::ucsManagement());
    EXPECT_EQ(view->page(), ContentView::Page::ucs);
    view->restoreScope(SearchScope::all());
    EXPECT_EQ(view->navigation().value(), SidebarNavigation::all());
    EXPECT_EQ(view->page(), ContentView::Page::browsing);
}

TEST_F(MainContent, AFirstPageReadyDuringTheBuildIsInTheListBeforeTheFirstFrame) {
    // The scripted source answers at once: the page is in before the view is shown.
    make();
    EXPECT_EQ(pages->calls(), 1);
    ASSERT_EQ(view->searchViewModel().results().size(), 4u);
    EXPECT_EQ(view->fileList()->model()->rowCount(), 4);
    EXPECT_FALSE(view->searchViewModel().isSearching());
    showAndLoad();
    // Turns of the event loop: the queued first browse must not search again.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(pages->calls(), 1);
    EXPECT_EQ(view->fileList()->model()->rowCount(), 4);
}

TEST_F(MainContent, InspectorAndPreviewShowOnlyForAFocusedResult) {
    make();
    showAndLoad();
    EXPECT_FALSE(view->isInspectorVisible());
    EXPECT_FALSE(view->isPreviewVisible());
    // A start builds neither pane: each split holds its first pane alone, at the whole length.
    EXPECT_EQ(view->listSplit()->count(), 1);
    EXPECT_EQ(view->previewSplit()->count(), 1);
    EXPECT_EQ(view->listSplit()->widget(0)->width(), view->listSplit()->width());
    EXPECT_EQ(view->previewSplit()->widget(0)->height(), view->previewSplit()->height());

    view->selection().setIds({3}, int64_t(3));
    ASSERT_TRUE(view->selectedFile());
    EXPECT_EQ(view->selectedFile()->id, 3);
    EXPECT_TRUE(view->isInspectorVisible());
    EXPECT_TRUE(view->isPreviewVisible());
    EXPECT_TRUE(view->inspector()->isVisible());
    EXPECT_TRUE(view->preview()->isVisible());
    EXPECT_EQ(view->preview()->file()->id, 3);
    // Both come in at the default shares of their splits.
    QCoreApplication::processEvents();
    const int listLength = view->listSplit()->availableLength();
    EXPECT_NEAR(view->inspector()->width(), listLength * (1 - SettingsKeys::layoutListColumnFraction.defaultValue), 2);
    const int rowLength = view->previewSplit()->availableLength();
    EXPECT_NEAR(view->preview()->height(), rowLength * (1 - SettingsKeys::layoutListRowFraction.defaultValue), 2);

    // The bar's toggle hides and shows only the inspector.
    QToolButton* toggle = view->navigationBar()->inspectorToggle();
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Hide Inspector"));
    toggle->click();
    EXPECT_FALSE(view->showInspector());
    EXPECT_FALSE(view->isInspectorVisible());
    EXPECT_TRUE(view->isPreviewVisible());
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Show Inspector"));
    toggle->click();
    EXPECT_TRUE(view->isInspectorVisible());

    view->selection().clear();
    EXPECT_FALSE(view->selectedFile());
    EXPECT_FALSE(view->isInspectorVisible());
    EXPECT_FALSE(view->isPreviewVisible());

    // With the wish off, a selection shows the preview alone.
    toggle->click();
    view->selection().setIds({9}, int64_t(9));
    EXPECT_FALSE(view->isInspectorVisible());
    EXPECT_TRUE(view->isPreviewVisible());
}

TEST_F(MainContent, FocusGoesToAnAddedRowAndMovesWhenItLeaves) {
    make();
    showAndLoad();
    view->selection().setIds({3}, int64_t(3));
    // Shift-adding three rows: the clicked one of them is focused.
    view->selection().setIds({3, 9, 1, 5}, int64_t(1));
    EXPECT_EQ(view->selectedFile()->id, 1);
    // Without a click among them, the smallest added id.
    view->selection().setIds({3, 9, 1, 5});
    view->selection().setIds({9, 5});
    EXPECT_EQ(view->selectedFile()->id, 5);
    // A focused id that is not loaded gives no focused result: both panes hide.
    view->selection().setIds({77});
    EXPECT_FALSE(view->selectedFile());
    EXPECT_FALSE(view->isPreviewVisible());
}

TEST_F(MainContent, TheInsertionListFollowsResultOrder) {
    make({5, 3, 9, 1});
    showAndLoad();
    view->selection().setIds({1, 9, 5, 77});
    EXPECT_EQ(insertedNames(), (QStringList{"file-5.wav", "file-9.wav", "file-1.wav"}));
    view->selection().setIds({3});
    EXPECT_EQ(insertedNames(), QStringList{"file-3.wav"});
    view->selection().clear();
    EXPECT_TRUE(insertedNames().isEmpty());
}

// The selection's id table against ids a plain hash would never trip on: the extremes (one of them
// the table's empty mark), zero and negatives, ids that share a home slot, a repeated row, and
// selections both smaller and far larger than the loaded rows.
TEST(MainContentSelection, SelectedResultsMatchASetLookupInResultOrder) {
    constexpr qint64 lowest = std::numeric_limits<qint64>::min(), highest = std::numeric_limits<qint64>::max();
    std::vector<qint64> many;
    for (qint64 i = 0; i < 3000; ++i) many.push_back(i * 1024); // multiples of a power of two
    struct Case {
        std::vector<qint64> rows;
        std::vector<qint64> selected;
    };
    const std::vector<Case> cases = {
        {{5, 3, 9, 1}, {1, 9, 5, 77}},
        {{lowest, 0, -1, highest, 42}, {highest, lowest, -1}},
        {{lowest, 7}, {7}},
        {{0, 0, 8, 0}, {0}},
        {many, {1024, 0, 2048 * 1000, 4096 * 999, 5}},
        {{1, 2, 3}, many},
        {{}, {1, 2}},
    };
    for (const Case& c : cases) {
        std::vector<SearchResultFile> rows;
        for (qint64 id : c.rows) {
            SearchResultFile row;
            row.id = id;
            rows.push_back(row);
        }
        const QSet<qint64> ids(c.selected.begin(), c.selected.end());
        std::vector<qint64> expected, got;
        for (const SearchResultFile& row : rows)
            if (ids.contains(row.id)) expected.push_back(row.id);
        for (const SearchResultFile* row : ContentView::selectedResults(rows, ids)) {
            EXPECT_GE(row, rows.data());
            EXPECT_LT(row, rows.data() + rows.size()) << "points into the given results";
            got.push_back(row->id);
        }
        EXPECT_EQ(got, expected) << "case with " << c.rows.size() << " rows and " << c.selected.size() << " ids";
    }
}

TEST_F(MainContent, TheApiServerStartsOnlyWhenTheViewShowsAndItIsOn) {
    Settings::shared().setValue(QStringLiteral("isAPIServerEnabled"), true);
    Settings::shared().setValue(QStringLiteral("apiServerPort"), qint64(45123));
    make();
    EXPECT_TRUE(apiStarts.empty()) << "created but not shown";
    showAndLoad();
    EXPECT_EQ(apiStarts, std::vector<int>{45123});

    Settings::shared().setValue(QStringLiteral("isAPIServerEnabled"), false);
    view->hide();
    view->show();
    EXPECT_EQ(apiStarts.size(), 1u);
}

TEST_F(MainContent, TheRestoreNoticeComesFirstAndOnce) {
    restoreNotice = QDateTime(QDate(2026, 3, 7), QTime(14, 5));
    make();
    showAndLoad();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->launchChecks().isIdle() && !presenter->seen.empty(); }, 30000));
    ASSERT_EQ(presenter->titles(), QStringList{"Database Restored"});
    EXPECT_TRUE(presenter->seen[0].message.startsWith(
        QStringLiteral("Your library has been restored from the backup created on ")));
    view->hide();
    view->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(presenter->seen.size(), 1u);
}

TEST_F(MainContent, SplitsUseTheStoredFractionsWithinTheirBounds) {
    Settings::shared().setValue(QStringLiteral("Layout.sidebarFraction"), 0.95);
    Settings::shared().setValue(QStringLiteral("Layout.listColumnFraction"), QStringLiteral("wide"));
    Settings::shared().setValue(QStringLiteral("Layout.listRowFraction"), 0.5);
    make();
    EXPECT_DOUBLE_EQ(view->sidebarSplit()->fraction(), 0.4);
    EXPECT_DOUBLE_EQ(view->listSplit()->fraction(), 0.75);
    EXPECT_DOUBLE_EQ(view->previewSplit()->fraction(), 0.5);
    showAndLoad();
    view->selection().setIds({3}, int64_t(3));
    // Growing the window a little keeps the sidebar's width and the inspector's (a larger step
    // would take the inspector below its least share).
    QCoreApplication::processEvents();
    const int sidebar = view->sidebar()->width();
    const int inspector = view->inspector()->width();
    view->resize(1300, 800);
    QCoreApplication::processEvents();
    EXPECT_NEAR(view->sidebar()->width(), sidebar, 2);
    EXPECT_NEAR(view->inspector()->width(), inspector, 2);
    EXPECT_LT(view->sidebarSplit()->fraction(), 0.4);
    // Stored from drags and the final geometry only, not from each resize on the way.
    EXPECT_DOUBLE_EQ(*Settings::shared().doubleValue(QStringLiteral("Layout.sidebarFraction")), 0.95);
}

namespace vessa::test {

TEST_F(MainContent, WithoutTheSoundModelOneDismissibleNoticeNamesItsFolder) {
    modelInstalled = false;
    make();
    showAndLoad();
    SoundModelNotice* notice = view->soundModelNotice();
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->isVisible());
    // The very text of the launch prompt and the indexing row, naming the folder.
    EXPECT_EQ(notice->message()->text(), soundModelNotInstalledMessage());
    EXPECT_TRUE(notice->message()->text().contains(soundModelFolder()));
    // One notice in the window, above the list.
    EXPECT_EQ(view->findChildren<SoundModelNotice*>().size(), 1);
    EXPECT_LT(notice->mapTo(view.get(), QPoint()).y(), view->fileList()->mapTo(view.get(), QPoint()).y());

    QTest::mouseClick(notice->dismissButton(), Qt::LeftButton);
    EXPECT_FALSE(notice->isVisible());
    EXPECT_TRUE(notice->isDismissed());
    // Dismissed stays dismissed when the window comes back to the front.
    notice->refresh();
    EXPECT_FALSE(notice->isVisible());
}

TEST_F(MainContent, WithTheSoundModelThereIsNoNoticeAndInstallingItRemovesOne) {
    make();
    showAndLoad();
    EXPECT_FALSE(view->soundModelNotice()->isVisible());
    view.reset();

    modelInstalled = false;
    make();
    showAndLoad();
    ASSERT_TRUE(view->soundModelNotice()->isVisible());
    modelInstalled = true; // files put in place while the app runs
    view->soundModelNotice()->refresh();
    EXPECT_FALSE(view->soundModelNotice()->isVisible());
}

} // namespace vessa::test

namespace vessa::test {

namespace {
// The pane of `panes` that holds the focus now; -1 for none.
qsizetype focusedPane(const QList<QWidget*>& panes) {
    QWidget* focused = QApplication::focusWidget();
    for (qsizetype i = 0; i < panes.size(); ++i)
        if (focused && (panes[i] == focused || panes[i]->isAncestorOf(focused))) return i;
    return -1;
}
void press(int key, Qt::KeyboardModifiers modifiers = {}) {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_TRUE(focused);
    QTest::keyClick(focused, Qt::Key(key), modifiers);
    QCoreApplication::processEvents();
}
} // namespace

TEST_F(MainContent, TabMovesFromPaneToPaneAndTheListKeepsItsArrows) {
    make();
    showAndLoad();
    view->selection().setIds({3}, int64_t(3));
    ASSERT_TRUE(view->isInspectorVisible());
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    const QList<QWidget*> panes = view->tabPanes();
    ASSERT_GE(panes.size(), 4);
    EXPECT_EQ(panes[0], view->sidebar());
    EXPECT_EQ(panes[1], view->searchHeader());
    EXPECT_EQ(panes[2], view->fileList());
    EXPECT_EQ(panes[3], view->inspector());

    view->sidebar()->list()->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return focusedPane(panes) == 0; }, 5000));
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), view->searchHeader()->field());
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), view->fileList()->table());
    // In the list the arrows move between rows and Tab does not walk its cells: it leaves.
    ResultsTableView* table = view->fileList()->table();
    // A click on the second row (id 3 of 5, 3, 9, 1), as a user starts; the focus stays in the list.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(1, 2)).center());
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), table);
    const int start = table->currentIndex().row();
    ASSERT_GE(start, 0);
    const bool last = start == table->model()->rowCount() - 1;
    press(last ? Qt::Key_Up : Qt::Key_Down);
    const int moved = table->currentIndex().row();
    EXPECT_EQ(moved, last ? start - 1 : start + 1) << "an arrow moves to the neighbouring row";
    const QSet<qint64> selected = view->selection().ids();
    EXPECT_EQ(selected.size(), 1);
    press(Qt::Key_Tab);
    EXPECT_EQ(focusedPane(panes), 3) << "into the inspector";
    EXPECT_EQ(table->currentIndex().row(), moved) << "Tab moved no row";
    EXPECT_EQ(view->selection().ids(), selected);
    // The inspector's fields take Tab in turn; past the last one the next pane comes.
    int presses = 0;
    while (focusedPane(panes) == 3 && presses < 80) {
        press(Qt::Key_Tab);
        ++presses;
    }
    EXPECT_GT(presses, 1) << "the inspector's fields are walked";
    EXPECT_EQ(focusedPane(panes), panes.size() > 4 ? 4 : 0);
    // Shift+Tab goes back a pane; from the list it is the search field.
    table->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->hasFocus(); }, 5000));
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), view->searchHeader()->field());
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focusedPane(panes), 0);
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focusedPane(panes), panes.size() - 1) << "round to the last pane";
}

} // namespace vessa::test
