// The file list on real widgets: model signals, sorting through the criteria, the stored layout,
// paging, the current folder, the layers, mouse rules on the table, chips, Space and the
// developer lines.
#include "App/VessaApp.h"
#include "DesignSystem/AppColor.h"
#include "DesignSystem/PlayPauseSpaceKeyInterceptor.h"
#include "Features/FileList/ColumnLayout.h"
#include "Features/FileList/MainInfoCell.h"
#include "Features/Sidebar/FolderTreeSource.h"
#include "tests/support/CheckedLook.h"
#include "tests/Features/FileList/FileListFixture.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QVariantAnimation>

#include <algorithm>

using namespace vessa;
using namespace vessa::test;

namespace {
// Makes rows with consecutive ids and matching names: rowsOf(5, 4) has the ids 5 to 8, so id 7 is
// at row 2. Tests rely on this to turn ids into row numbers.
std::vector<SearchResultFile> rowsOf(int first, int count, const QString& folder = {}) {
    std::vector<SearchResultFile> rows;
    for (int i = 0; i < count; ++i) rows.push_back(listRow(first + i, QStringLiteral("row %1.wav").arg(first + i), folder));
    return rows;
}
} // namespace

// Adds ways to drive a search by hand. startSearch() only asks for one, so a test can look at the
// view while the search is still running; research() also answers it.
class FileListViewTest : public FileListTest {
protected:
    void SetUp() override {
        FileListTest::SetUp();
        // The source is set on the class and shared by its instances, so it is put in place before
        // a test builds a view.
        PlayPauseSpaceKeyInterceptor::setShortcutTextSource([] { return QString(); });
    }
    SearchPage pageOfRows(std::vector<SearchResultFile> rows) {
        SearchPage page;
        page.rows = std::move(rows);
        return page;
    }
    // A new first-page search: a text search with a new trigger (an unchanged browse is not
    // searched again by the model).
    void startSearch() {
        model->updateCriteria([](SearchCriteria& c) {
            c.text = QStringLiteral("row");
            c.searchTrigger = QUuid::createUuid();
        });
    }
    void research(std::vector<SearchResultFile> rows, bool scored = false) {
        startSearch();
        answer(std::move(rows), scored);
    }
};

// The same ids must give dataChanged, rows added at the end must give rowsInserted, and other ids
// must give a reset. A reset makes Qt's selection model forget its rows, so the view has to
// restore them from the owner's ids.
TEST_F(FileListViewTest, ModelTurnsChangesIntoTheSmallestSignal) {
    makeView(rowsOf(1, 3));
    ResultsTableModel* m = view->model();
    ASSERT_EQ(m->rowCount(), 3);
    QSignalSpy reset(m, &QAbstractItemModel::modelReset);
    QSignalSpy changed(m, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(m, &QAbstractItemModel::rowsInserted);

    selection.setIds({2});
    research(rowsOf(1, 3));
    EXPECT_EQ(reset.count(), 0) << "same ids: no reset";
    EXPECT_GE(changed.count(), 1);

    // The ids are now 2 to 4, which is neither the same list nor a longer one. Selected id 2 moves
    // from row 1 to row 0.
    research(rowsOf(2, 3));
    EXPECT_EQ(reset.count(), 1);
    const auto selected = view->table()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1) << "the selected id is put back after a reset";
    EXPECT_EQ(selected[0].row(), 0);

    research(rowsOf(100, 50));
    model->loadMoreIfNeeded();
    settle();
    // The next page starts after the 50 loaded rows.
    ASSERT_EQ(pages->calls.back().offset, 50);
    pages->complete(pages->calls.size() - 1, pageOfRows(rowsOf(150, 10)));
    settle();
    ASSERT_EQ(inserted.count(), 1);
    // The arguments of rowsInserted are the parent, the first row and the last row, so 10 rows
    // after 50 are reported as 50 to 59.
    EXPECT_EQ(inserted[0][1].toInt(), 50);
    EXPECT_EQ(inserted[0][2].toInt(), 59);
    EXPECT_EQ(m->rowCount(), 60);

    // Rows into an empty list are inserted, not reset, and the selected id still shows selected.
    research({});
    ASSERT_EQ(m->rowCount(), 0);
    // The spies have counted the steps above, so they are emptied before this case.
    reset.clear();
    inserted.clear();
    // Id 7 is selected while no row is loaded. When ids 5 to 8 arrive, it has to show at row 2
    // without a reset.
    selection.setIds({7});
    research(rowsOf(5, 4));
    EXPECT_EQ(reset.count(), 0);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(inserted[0][2].toInt(), 3);
    EXPECT_EQ(m->rowOf(8), 3);
    const auto refilled = view->table()->selectionModel()->selectedRows();
    ASSERT_EQ(refilled.size(), 1);
    EXPECT_EQ(refilled[0].row(), 2);
}

TEST_F(FileListViewTest, TheOwnersSelectionOutlivesTheTableAndNewResults) {
    // Id 2 will be loaded and 99 will not. The table can show only loaded rows, so its own
    // selection must never be written back over the owner's set.
    selection.setIds({2, 99});
    makeView(rowsOf(1, 3));
    EXPECT_EQ(selection.ids(), (QSet<qint64>{2, 99})) << "creating the table keeps the owner's set";
    auto selected = view->table()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1) << "the loaded selected row is drawn selected";
    EXPECT_EQ(selected[0].row(), 1);

    research(rowsOf(50, 3));
    EXPECT_EQ(selection.ids(), (QSet<qint64>{2, 99})) << "ids no longer loaded stay in the set";
    EXPECT_TRUE(view->table()->selectionModel()->selectedRows().isEmpty());
    // Id 2 is drawn selected again because it never left the owner's set.
    research(rowsOf(1, 3));
    EXPECT_EQ(view->table()->selectionModel()->selectedRows().size(), 1);
}

// A click on another column sorts by it ascending, and a click on the marked column reverses the
// direction. File Path has no sort option of its own, so a click there keeps the option but still
// searches again.
TEST_F(FileListViewTest, HeaderClicksSortThroughTheCriteria) {
    makeView(rowsOf(1, 3), /*scored=*/true);
    ResultsTableView* table = view->table();
    ASSERT_TRUE(table->isColumnShown(FileListColumn::score));
    model->updateCriteria([](SearchCriteria& c) { c.sortOption = SortOption::name, c.isAscending = true; });
    answer(rowsOf(1, 3), true);
    EXPECT_EQ(table->sortMark(), FileListColumn::fileName);

    const std::size_t before = firstPageCalls();
    // The header's signal is emitted directly, so the test does not depend on where the section
    // lies on screen.
    emit table->horizontalHeader()->sectionClicked(int(FileListColumn::score));
    // The handler writes the criteria several times. Only after advance() can the test count how
    // many searches came out of them.
    advance();
    EXPECT_EQ(model->criteria().sortOption, SortOption::bestMatch);
    EXPECT_TRUE(model->criteria().isAscending) << "another column asks for ascending";
    EXPECT_EQ(firstPageCalls(), before + 1) << "three writes, one first-page search";
    EXPECT_EQ(table->sortMark(), FileListColumn::score);
    completeLast(rowsOf(1, 3), true);

    emit table->horizontalHeader()->sectionClicked(int(FileListColumn::score));
    advance();
    EXPECT_FALSE(model->criteria().isAscending) << "the marked column reverses";
    EXPECT_EQ(firstPageCalls(), before + 2);
    completeLast(rowsOf(1, 3), true);

    emit table->horizontalHeader()->sectionClicked(int(FileListColumn::filePath));
    advance();
    EXPECT_EQ(model->criteria().sortOption, SortOption::bestMatch) << "File Path keeps the option";
    EXPECT_EQ(firstPageCalls(), before + 3);
    // The sort option is still bestMatch, but an unscored answer takes the Score column away, so
    // no column is left to carry the mark.
    completeLast(rowsOf(1, 3), /*scored=*/false);
    EXPECT_FALSE(table->isColumnShown(FileListColumn::score));
    EXPECT_EQ(table->sortMark(), std::nullopt) << "no mark while Score is absent";
}

TEST_F(FileListViewTest, SearchTriggerMovesTheFocusToTheTable) {
    makeView(rowsOf(1, 3));
    QLineEdit field(view.get());
    field.show();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    // The focus has to be on another widget first, otherwise the final check would pass without
    // any move.
    field.setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field.hasFocus(); }));
    // Only the trigger changes here. That alone must move the focus, with no need for the search
    // to be answered.
    model->updateCriteria([](SearchCriteria& c) { c.searchTrigger = QUuid::createUuid(); });
    EXPECT_TRUE(view->table()->hasFocus());
}

TEST_F(FileListViewTest, TheStoredColumnsAndTheHeaderAreInPlaceWhenTheListShows) {
    ColumnLayout stored = ColumnLayout::defaults();
    stored.widths[std::size_t(FileListColumn::fileName)] = 420;
    stored.hidden[std::size_t(FileListColumn::genre)] = true;
    // Rotating the part that ends just after Album brings Album to the front and shifts the
    // columns before it by one, keeping their order.
    std::rotate(stored.order.begin(), std::find(stored.order.begin(), stored.order.end(), FileListColumn::album),
                std::find(stored.order.begin(), stored.order.end(), FileListColumn::album) + 1);
    // Stored before the view is made, because the layout must be in place from the start and not
    // be applied by a later change.
    ASSERT_TRUE(settings->setValue(SettingsKeys::fileTableCustomization.name, stored.encode()));
    makeView(rowsOf(1, 30));
    ResultsTableView* table = view->table();
    QHeaderView* header = table->horizontalHeader();
    EXPECT_EQ(table->columnLayout(), stored);
    EXPECT_EQ(header->visualIndex(int(FileListColumn::album)), 0);

    // The header sits above the rows at the height a plain table gives it.
    QTableView plain;
    // A plain table on the same model and of the same size gives the header height to compare
    // with, so no pixel value has to be fixed for a style or font.
    plain.setModel(table->model());
    plain.resize(table->size());
    plain.show();
    settle();
    ASSERT_TRUE(header->isVisible());
    EXPECT_GT(header->height(), 0);
    EXPECT_EQ(header->height(), plain.horizontalHeader()->height());
    // QRect::bottom() is the last row inside the rectangle, so one more is the first row of the
    // viewport: no gap and no overlap.
    EXPECT_EQ(header->geometry().bottom() + 1, table->viewport()->geometry().top());
    EXPECT_EQ(header->width(), table->viewport()->width());
    // The scroll range is the length of all rows less the visible height, in pixels. A wrong
    // viewport height would leave the last rows out of reach or add empty space after them.
    EXPECT_EQ(table->verticalScrollBar()->maximum(),
              std::max(0, table->verticalHeader()->length() - table->viewport()->height()));
}

TEST_F(FileListViewTest, LayoutSurvivesASettingsReloadAndGarbageGivesTheDefault) {
    makeView(rowsOf(1, 3));
    ResultsTableView* table = view->table();
    std::unique_ptr<QMenu> menu(table->makeColumnMenu(nullptr));
    for (QAction* a : menu->actions())
        if (a->text() == QStringLiteral("Genre")) a->toggle();
    QHeaderView* header = table->horizontalHeader();
    // moveSection() takes visual positions, so the column's logical index is translated first.
    header->moveSection(header->visualIndex(int(FileListColumn::album)), 0);
    // The width is raised from 20 to the minimum of 250 at once, and the stored value is checked
    // again after the reload.
    header->resizeSection(int(FileListColumn::fileName), 20); // below the minimum
    EXPECT_EQ(header->sectionSize(int(FileListColumn::fileName)), 250);
    // The view goes before the settings are replaced, so no view is left that was built with the
    // old object.
    view.reset();

    // A new Settings object reads the file again, so the checks below see what was written to disk
    // and not what was still in memory.
    settings = std::make_unique<Settings>(pathOf(QStringLiteral("settings.json")));
    view = std::make_unique<FileListView>(model.get(), &selection, dependencies());
    const ColumnLayout restored = view->table()->columnLayout();
    EXPECT_TRUE(restored.isHidden(FileListColumn::genre));
    EXPECT_EQ(restored.order.front(), FileListColumn::album);
    EXPECT_EQ(restored.width(FileListColumn::fileName), 250);
    EXPECT_FALSE(restored.isHidden(FileListColumn::score)) << "Score's absence is never stored as hidden";
    view.reset();

    // Bytes that do not decode must give the complete default layout, not a mix of defaults and
    // leftovers.
    ASSERT_TRUE(settings->setValue(SettingsKeys::fileTableCustomization.name, QByteArray("\x01garbage{")));
    view = std::make_unique<FileListView>(model.get(), &selection, dependencies());
    EXPECT_EQ(view->table()->columnLayout(), ColumnLayout::defaults());
}

// A page is asked for when the last row comes into view, not again while it stays there. The row
// counts as shown even when the File Name column is hidden.
TEST_F(FileListViewTest, PagingAsksOncePerLastRowAppearanceWhateverColumnsShow) {
    makeView(rowsOf(1, 50), false, {1200, 4000}); // every row in view
    QSignalSpy shown(view->table(), &ResultsTableView::lastRowShown);
    // Calls that are not for a first page are the paging calls.
    auto pageCalls = [&] { return pages->calls.size() - firstPageCalls(); };
    ASSERT_EQ(pageCalls(), 1u) << "the last row was in view when the table appeared";
    view->resize(1200, 3900);
    settle();
    EXPECT_EQ(pageCalls(), 1u) << "still the same appearance";
    // The answer doubles the list to 100 rows. The new last row lies below the window, so it must
    // not ask for another page yet.
    pages->complete(pages->calls.size() - 1, pageOfRows(rowsOf(51, 50)));
    settle();
    EXPECT_EQ(pageCalls(), 1u) << "the new last row is out of view";

    // File Name hidden: scrolling to the end still asks.
    std::unique_ptr<QMenu> menu(view->table()->makeColumnMenu(nullptr));
    for (QAction* a : menu->actions())
        if (a->text() == QStringLiteral("File Name")) a->toggle();
    view->resize(1200, 400);
    settle();
    view->table()->scrollToBottom();
    settle();
    EXPECT_EQ(pageCalls(), 2u);
    // One pixel up leaves the last row partly visible, so this is still the same appearance.
    view->table()->verticalScrollBar()->setValue(view->table()->verticalScrollBar()->value() - 1);
    settle();
    EXPECT_EQ(pageCalls(), 2u) << "the same row, still in view";
}

TEST_F(FileListViewTest, CurrentFolderRaceEndsOnTheNewerScope) {
    const Ids ids = buildSidebarLibrary();
    makeView(rowsOf(1, 3));
    // Both scopes are set before any lookup is waited for, so two folder lookups can be under way
    // at once. The answer for the older scope must not replace the newer one, whichever comes
    // last.
    model->updateCriteria([&](SearchCriteria& c) { c.scope = SearchScope::folder(ids.kicks); });
    model->updateCriteria([&](SearchCriteria& c) { c.scope = SearchScope::folder(ids.favorites); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->currentFolder().has_value(); }, 30000));
    // A folder is set by now, but a late answer could still arrive. Settling gives it the chance
    // before the id is compared.
    settle();
    EXPECT_EQ(view->currentFolder()->id, ids.favorites);
    // A smart group is not a folder, so the old one has to go without waiting for a lookup.
    model->updateCriteria([](SearchCriteria& c) { c.scope = SearchScope::smartGroup(SmartGroup::music); });
    EXPECT_FALSE(view->currentFolder()) << "cleared at once";
}

TEST_F(FileListViewTest, LayerStates) {
    // An empty list shows the empty state only when no search is running, a search over a filled
    // list dims it, and loading a further page shows its own indicator without dimming.
    makeView({});
    EXPECT_TRUE(view->emptyState()->isVisible());
    EXPECT_FALSE(view->searchingIndicator()->isVisible());
    startSearch();
    advance(); // the search runs, unanswered
    EXPECT_FALSE(view->emptyState()->isVisible()) << "only the indicator while searching";
    EXPECT_TRUE(view->searchingIndicator()->isVisible());
    pages->complete(pages->calls.size() - 1, pageOfRows(rowsOf(1, 50)));
    settle();
    EXPECT_FALSE(view->isTableDimmed());

    startSearch();
    // The search has to be running and unanswered here, as its answer takes the dimming away.
    advance();
    EXPECT_TRUE(view->isTableDimmed()) << "a new search over a filled table dims it";
    pages->complete(pages->calls.size() - 1, pageOfRows(rowsOf(1, 50)));
    settle();
    // Paging keeps the loaded rows valid, so the table stays undimmed and only the paging
    // indicator appears.
    model->loadMoreIfNeeded();
    settle();
    ASSERT_TRUE(model->isPaginating());
    EXPECT_FALSE(view->isTableDimmed());
    EXPECT_TRUE(view->pagingIndicator()->isVisible());
    EXPECT_FALSE(view->searchingIndicator()->isVisible());
}

TEST_F(FileListViewTest, DimmingCoversTheTableAndLetsClicksThrough) {
    makeView(rowsOf(1, 50));
    startSearch();
    advance();
    ASSERT_TRUE(view->isTableDimmed());
    auto* veil = view->findChild<QWidget*>(QStringLiteral("tableVeil"));
    ASSERT_TRUE(veil);
    EXPECT_TRUE(veil->isVisible());
    // The geometries can be compared directly only while the veil and the table have the same
    // parent.
    EXPECT_EQ(veil->geometry(), view->table()->geometry());
    view->resize(900, 500);
    settle();
    EXPECT_EQ(veil->geometry(), view->table()->geometry()) << "it follows a resize";
    // The rows stay clickable under it.
    const QRect cell = view->table()->visualRect(view->table()->model()->index(2, int(FileListColumn::duration)));
    // The cell's rectangle is in viewport coordinates, while childAt() takes a point in the view's
    // own.
    const QPoint at = view->table()->viewport()->mapTo(view.get(), cell.center());
    // childAt() passes over widgets that are transparent for mouse events, so it finds what a
    // click would reach. That can be the table or a widget inside it, such as its viewport.
    QWidget* hit = view->childAt(at);
    ASSERT_TRUE(hit);
    EXPECT_TRUE(hit == view->table() || view->table()->isAncestorOf(hit));
}

TEST_F(FileListViewTest, MouseOnTheTable) {
    auto rows = rowsOf(1, 4, pathOf("lib"));
    // The fourth row has no URL, so there is nothing to reveal for it.
    rows[3].absoluteURL.reset();
    makeView(rows);
    // The column has to be shown for its cells to have a rectangle to click in.
    view->table()->setColumnHidden(int(FileListColumn::filePath), false);
    click(0);
    click(2, FileListColumn::duration, Qt::ShiftModifier);
    EXPECT_EQ(selection.ids(), (QSet<qint64>{1, 2, 3}));
    EXPECT_EQ(view->table()->selectionModel()->selectedRows().size(), 3);

    // A right click opens the menu and keeps the selection.
    ResultsTableView* table = view->table();
    const QRect other = table->visualRect(table->model()->index(3, int(FileListColumn::format)));
    QTest::mousePress(table->viewport(), Qt::RightButton, {}, other.center());
    QTest::mouseRelease(table->viewport(), Qt::RightButton, {}, other.center());
    // The simulated mouse press and release do not bring a context menu event with them, so it is
    // sent separately. Row 3 is outside the selection, and opening its menu must not select it.
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, other.center(), table->viewport()->mapToGlobal(other.center()));
    QApplication::sendEvent(table->viewport(), &menuEvent);
    settle();
    EXPECT_EQ(shownMenus.size(), 1);
    EXPECT_EQ(selection.ids(), (QSet<qint64>{1, 2, 3}));

    // Double click in File Path: the row alone selected and revealed; in another column no reveal.
    const QRect path = table->visualRect(table->model()->index(1, int(FileListColumn::filePath)));
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, path.center());
    settle();
    EXPECT_EQ(revealed, QStringList{pathOf("lib") + "/row 2.wav"});
    // The double click begins with a plain click, and a plain click inside a multi-selection
    // changes nothing.
    EXPECT_EQ(selection.ids(), (QSet<qint64>{1, 2, 3})) << "a member of the selection keeps it";
    const QRect noUrl = table->visualRect(table->model()->index(3, int(FileListColumn::filePath)));
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, noUrl.center());
    settle();
    EXPECT_EQ(revealed.size(), 1) << "no URL: only selected";
    // Id 4 was not selected, so here the same plain click replaces the selection.
    EXPECT_EQ(selection.ids(), QSet<qint64>{4});

    // The star toggles the favourite and does not select.
    const QRect name = table->visualRect(table->model()->index(0, int(FileListColumn::fileName)));
    // The star's rectangle is worked out from the cell's rectangle by the cell itself, so the test
    // clicks where the star is drawn.
    const QPoint star = MainInfoCell::starRect(name).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, star);
    settle();
    // Row 0 has id 1. The selection staying at 4 shows that the star took the click before the
    // selection rules could.
    EXPECT_EQ(selection.ids(), QSet<qint64>{4});
    EXPECT_TRUE(model->results()[0].isFavorite);
}

TEST_F(FileListViewTest, TwelveChipsGrowTheRowAndAWidthChangeRelaysIt) {
    auto rows = rowsOf(1, 2);
    // Only the first row gets tags, so the second one shows the default height for comparison.
    for (int t = 0; t < 12; ++t) rows[0].tags.push_back(AudioTag{t + 1, QStringLiteral("tag%1").arg(t), QStringLiteral("#FF0000")});
    makeView(rows);
    ResultsTableView* table = view->table();
    const int wide = table->rowHeight(0);
    EXPECT_GT(wide, MainInfoCell::kDefaultRowHeight) << "rows loaded before the table get their heights";
    EXPECT_EQ(table->rowHeight(1), MainInfoCell::kDefaultRowHeight);
    // A narrower column fits fewer chips on a line, so the chips wrap onto more lines and the row
    // has to be measured again.
    table->horizontalHeader()->resizeSection(int(FileListColumn::fileName), 260);
    settle();
    EXPECT_GT(table->rowHeight(0), wide) << "narrower: more chip lines";
    EXPECT_GT(table->rowHeight(0), MainInfoCell::kDefaultRowHeight);
    const auto& g = table->fileNameCell()->geometry(model->results()[0], 260);
    // All twelve chips are laid out; those that do not fit on a line wrap and are not left out.
    EXPECT_EQ(g.chipLayout.chips.size(), 12u);
}

// A star that is not a favourite shows only while its File Name cell is hovered, and fades both
// ways. Fades belong to rows by id, so one row can fade out while the next fades in.
TEST_F(FileListViewTest, HollowStarFadesInAndOutWithTheFileNameCellHover) {
    auto rows = rowsOf(1, 3);
    rows[2].isFavorite = true;
    makeView(rows);
    ResultsTableView* table = view->table();
    MainInfoCell* cell = table->fileNameCell();
    const auto& r = model->results();
    // The move is sent straight to the viewport, so the test neither needs nor disturbs the real
    // pointer.
    auto moveTo = [&](int row, FileListColumn column) {
        const QPoint at = table->visualRect(table->model()->index(row, int(column))).center();
        QMouseEvent move(QEvent::MouseMove, at, table->viewport()->mapToGlobal(at), Qt::NoButton, {}, {});
        QApplication::sendEvent(table->viewport(), &move);
    };
    EXPECT_EQ(cell->starOpacity(r[0]), 0.0);
    EXPECT_EQ(cell->starOpacity(r[2]), 1.0) << "a favourite's star always shows";

    moveTo(0, FileListColumn::duration);
    EXPECT_EQ(cell->hoveredRow(), std::nullopt) << "only the File Name cell counts";
    moveTo(0, FileListColumn::fileName);
    // This is the row's id, not its position: row 0 holds id 1. The same id is the key for
    // starFade().
    EXPECT_EQ(cell->hoveredRow(), 1);
    QVariantAnimation* in = cell->starFade(1);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->duration(), MainInfoCell::kStarFadeMs);
    EXPECT_EQ(in->easingCurve().type(), QEasingCurve::InOutQuad);
    EXPECT_EQ(cell->starOpacity(r[0]), 0.0) << "the fade starts from hidden";
    // The animation is set to its middle by hand instead of waiting. InOutQuad is symmetric, so
    // half the time gives exactly half the opacity.
    in->setCurrentTime(MainInfoCell::kStarFadeMs / 2);
    EXPECT_NEAR(cell->starOpacity(r[0]), 0.5, 1e-6);

    // Moving on half-way: the first star fades out from where it was, the next one fades in.
    moveTo(1, FileListColumn::fileName);
    QVariantAnimation* out = cell->starFade(1);
    ASSERT_NE(out, nullptr);
    // The fade out starts at the 0.5 reached so far. Starting from 1 would make the star flash
    // when the pointer passes quickly.
    EXPECT_NEAR(out->startValue().toReal(), 0.5, 1e-6);
    EXPECT_EQ(out->endValue().toReal(), 0.0);
    ASSERT_NE(cell->starFade(2), nullptr);
    EXPECT_EQ(cell->starFade(2)->endValue().toReal(), 1.0);
    moveTo(2, FileListColumn::fileName);
    EXPECT_EQ(cell->starOpacity(r[2]), 1.0) << "hovering a favourite leaves its star as it is";

    QEvent leave(QEvent::Leave);
    // The leave event goes to the table itself, not to the viewport that received the moves.
    QApplication::sendEvent(table, &leave);
    EXPECT_EQ(cell->hoveredRow(), std::nullopt);
    // A finished fade is no longer returned, so three nulls mean that all stars are at rest.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !cell->starFade(1) && !cell->starFade(2) && !cell->starFade(3); }, 30000));
    EXPECT_EQ(cell->starOpacity(r[0]), 0.0);
    EXPECT_EQ(cell->starOpacity(r[1]), 0.0);
}

TEST_F(FileListViewTest, SpaceTogglesOnlyWithFocusAndASelection) {
    makeView(rowsOf(1, 3));
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    ResultsTableView* table = view->table();
    table->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->hasFocus(); }));
    QTest::keyClick(table, Qt::Key_Space);
    EXPECT_EQ(playbackToggles, 0) << "nothing selected: swallowed, nothing played";
    // The table takes the key even when there is nothing to play, so it does not travel on to
    // another handler.
    EXPECT_TRUE(table->spaceKey()->shouldConsume(QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ")));
    click(1);
    QTest::keyClick(table, Qt::Key_Space);
    EXPECT_EQ(playbackToggles, 1);
    // In a Qt item view Space normally selects or toggles the current item. Here the selection
    // must stay as the click left it.
    EXPECT_EQ(selection.ids(), QSet<qint64>{2}) << "Space is not the table's selection key";

    QLineEdit field(view.get());
    field.show();
    field.setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field.hasFocus(); }));
    // With the focus in a text field, Space is an ordinary character and must reach the field.
    QTest::keyClick(&field, Qt::Key_Space);
    EXPECT_EQ(playbackToggles, 1);
    EXPECT_EQ(field.text(), QStringLiteral(" "));
}

// Shift+Down twice from row 1 extends the selection to ids 2, 3 and 4. The anchor stays at the
// clicked id 2, so a later shift-click still measures from there.
TEST_F(FileListViewTest, KeyboardNavigationWritesTheSelectionNotTheAnchor) {
    makeView(rowsOf(1, 5));
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    click(1);
    QTest::keyClick(view->table(), Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(view->table(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(selection.ids(), (QSet<qint64>{2, 3, 4}));
    EXPECT_EQ(view->table()->selectionAnchor(), 2);
}

TEST_F(FileListViewTest, DeveloperLines) {
    makeView(rowsOf(1, 3));
    // The setting is switched on before the selection and the sort change, as the lines are
    // expected from those two steps.
    ASSERT_TRUE(settings->setValue(SettingsKeys::debugTableDragHitTest.name, true));
    // Captures the output from here on, so it has to exist before the lines are written.
    CoutCapture out;
    selection.setIds({12, 3, 8, 40, 5});
    view->sortByHeader(FileListColumn::duration);
    const std::string text = out.text();
    EXPECT_NE(text.find("[SelDebug] count=5 first=[3, 5, 8]"), std::string::npos) << text;
    EXPECT_NE(text.find("[TableSortOrder] sortOption=duration isAscending=true results=3"), std::string::npos) << text;
}

TEST_F(FileListViewTest, CancelledRemovalChangesNothing) {
    const Ids ids = buildSidebarLibrary();
    makeView(rowsOf(1, 3));
    selection.setIds({ids.assetA});
    // The answer is the index of the button the presenter pretends was pressed; index 1 has the
    // reject role, checked below.
    presenter->answer = 1; // Cancel
    ASSERT_TRUE(waitFor(view->confirmRemoval({ids.assetA}, DeleteActionType::localLibrary)));
    ASSERT_EQ(presenter->confirmations.size(), 1u);
    EXPECT_EQ(presenter->confirmations[0].title, QStringLiteral("Remove from Library?"));
    EXPECT_EQ(presenter->confirmations[0].buttons[1].role, AlertButtonRole::reject);
    // Both assets are still in the database, so cancelling stopped the removal before anything was
    // deleted.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAsset"), 2);
    EXPECT_EQ(selection.ids(), QSet<qint64>{ids.assetA});
    presenter->answer = 0;
    ASSERT_TRUE(waitFor(view->confirmRemoval({ids.assetA}, DeleteActionType::localLibrary)));
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAsset"), 1);
    // The removed id leaves the selection too, unlike an id that is merely no longer loaded.
    EXPECT_TRUE(selection.ids().isEmpty());
}

namespace {
// A colour with alpha laid over an opaque background.
QColor over(const QColor& ink, const QColor& back) {
    // Ordinary blending: white at alpha 0.5 over black gives 0.5 grey. The ink is blended first
    // because the colour that is really seen decides the contrast, not the ink at full strength.
    const double a = ink.alphaF();
    return QColor::fromRgbF(float(ink.redF() * a + back.redF() * (1 - a)), float(ink.greenF() * a + back.greenF() * (1 - a)),
                            float(ink.blueF() * a + back.blueF() * (1 - a)));
}
} // namespace

TEST_F(FileListViewTest, TheEmptyStateAndTheColumnTextsReadOnTheDarkTheme) {
    // The palette belongs to the whole application, so it is saved here and put back at the end
    // for the tests that follow.
    const QPalette saved = QApplication::palette();
    QApplication::setPalette(VessaApp::darkPalette());
    const QPalette dark = QApplication::palette();
    const QColor backgrounds[] = {dark.color(QPalette::Base), dark.color(QPalette::AlternateBase), dark.color(QPalette::Window)};
    // The empty state's title and subtitle.
    makeView({});
    ASSERT_TRUE(view->emptyState()->isVisible());
    int texts = 0;
    for (QLabel* label : view->emptyState()->findChildren<QLabel*>()) {
        if (label->text().isEmpty()) continue;
        ++texts;
        const QColor ink = label->palette().color(label->foregroundRole());
        for (const QColor& back : backgrounds)
            EXPECT_GE(AppColor::contrastRatio(over(ink, back), back), AppColor::kBodyTextContrast) << label->text().toStdString();
    }
    // Counts the labels really checked, so the loop cannot pass by finding none.
    EXPECT_EQ(texts, 2);
    // The column texts, on both stripes of the rows (the score's blue is the accent, not text).
    startSearch();
    advance();
    pages->complete(pages->calls.size() - 1, pageOfRows(rowsOf(1, 2)));
    settle();
    ASSERT_EQ(view->model()->rowCount(), 2);
    for (int column = 0; column < kFileListColumnCount; ++column) {
        // The score uses the accent colour and is checked against both themes in the next test.
        if (FileListColumn(column) == FileListColumn::score) continue;
        const QColor ink = view->model()->index(0, column).data(Qt::ForegroundRole).value<QColor>();
        // A column without a foreground colour of its own has nothing to measure here.
        if (!ink.isValid()) continue;
        for (const QColor& back : backgrounds)
            EXPECT_GE(AppColor::contrastRatio(over(ink, back), back), AppColor::kBodyTextContrast)
                << "column " << column << ": " << ink.name(QColor::HexArgb).toStdString();
    }
    QApplication::setPalette(saved);
}

TEST_F(FileListViewTest, TheScoreAndTheSearchingLabelReadOnBothThemes) {
    const QPalette saved = QApplication::palette();
    std::vector<SearchResultFile> rows = rowsOf(1, 2);
    // The cell needs a score, so that its accent colour is used when the model is asked for it
    // below.
    rows[0].bestScore = 87.5f;
    makeView(rows, true);
    startSearch();
    advance(); // left running, so the busy label stays
    ASSERT_TRUE(view->searchingIndicator()->isVisible());
    QLabel* label = view->searchingIndicator()->findChild<QLabel*>();
    ASSERT_TRUE(label);
    // Both themes applied to the open view, as a change in the settings does.
    for (const auto& [name, theme] : {std::pair{"light", VessaApp::lightPalette()}, std::pair{"dark", VessaApp::darkPalette()}}) {
        SCOPED_TRACE(name);
        // The palette changes while the view is open, so a colour kept from the time it was built
        // would fail here.
        QApplication::setPalette(theme);
        settle();
        const QPalette p = QApplication::palette();
        // The busy label: secondary text on the panel the list paints below it.
        const QColor ink = label->palette().color(label->foregroundRole());
        // Compared as text with the alpha included, so a failure prints both colours in a readable
        // form.
        EXPECT_EQ(ink.name(QColor::HexArgb).toStdString(), AppColor::secondaryText(p).name(QColor::HexArgb).toStdString());
        EXPECT_GE(AppColor::contrastRatio(ink, AppColor::busyPanel(label->palette())), AppColor::kBodyTextContrast)
            << ink.name().toStdString();
        // The score's accent on both stripes of the rows.
        const QColor score = view->model()->index(0, int(FileListColumn::score)).data(Qt::ForegroundRole).value<QColor>();
        EXPECT_EQ(score.name(QColor::HexArgb).toStdString(), AppColor::accentText(p).name(QColor::HexArgb).toStdString());
        for (const auto role : {QPalette::Base, QPalette::AlternateBase})
            EXPECT_GE(AppColor::contrastRatio(score, p.color(role)), AppColor::kBodyTextContrast) << score.name().toStdString();
    }
    QApplication::setPalette(saved);
}

namespace vessa::test {

namespace {
// A folder source held in memory. A test edits the vectors directly, which notifies nobody, so it
// has to emit foldersChanged() itself.
struct EditableFolders : FolderTreeSource {
    std::vector<SidebarFolderItem> local, collections;
    const std::vector<SidebarFolderItem>& rawLocalFolders() const override { return local; }
    const std::vector<SidebarFolderItem>& rawCollectionFolders() const override { return collections; }
};

// The name must be the object name of a label inside the empty state, as the result is used
// without a check.
QString emptyText(FileListView& view, const char* name) {
    return view.emptyState()->findChild<QLabel*>(QString::fromLatin1(name))->text();
}
} // namespace

TEST_F(FileListViewTest, ABrandNewLibrarySaysItHasNoFilesYet) {
    EditableFolders folders;
    // The view is built by hand instead of through makeView(), because the folder source has to be
    // among its dependencies from the start.
    makeModel();
    settle();
    answer({});
    FileListViewDependencies deps = dependencies();
    deps.collections = &folders;
    view = std::make_unique<FileListView>(model.get(), &selection, std::move(deps));
    view->resize(1200, 700);
    view->show();
    settle();
    ASSERT_TRUE(view->emptyState()->isVisible());
    // No folders and no rows together make the library count as empty. No rows alone only mean
    // that the search found nothing.
    EXPECT_TRUE(view->isLibraryEmpty());
    EXPECT_EQ(emptyText(*view, "emptyTitle"), "No Files Yet");
    EXPECT_EQ(emptyText(*view, "emptyText"), "Add a folder of sounds from the sidebar to start your library.");

    // Once a folder is there, an empty list is a search that found nothing.
    SidebarFolderItem root;
    root.name = QStringLiteral("Field Recordings");
    folders.local.push_back(root);
    // The state is checked right after the signal, without settling, so the view has to update its
    // texts directly in response.
    emit folders.foldersChanged();
    EXPECT_FALSE(view->isLibraryEmpty());
    EXPECT_EQ(emptyText(*view, "emptyTitle"), "No Results Found");
    EXPECT_EQ(emptyText(*view, "emptyText"), "Try entering a different sound description.");
}

} // namespace vessa::test

namespace vessa::test {

namespace {
// The rows of an arrow's ink (where the two pictures differ): wider at the top is a downward arrow.
int arrowDirection(const QImage& with, const QImage& other) {
    // Gathers the pixels in which the two pictures differ. Both must have the same size, and
    // should differ only in the arrow, as any other change would widen the box.
    QRect box;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x)
            if (with.pixel(x, y) != other.pixel(x, y)) box |= QRect(x, y, 1, 1);
    // Pictures that are equal, or differ in fewer than three rows, give no direction.
    if (box.height() < 3) return 0;
    // The background is sampled just beside the box, on its left or, if the box touches the left
    // edge, on its right. Ink is then judged by its distance in lightness, which works for light
    // on dark as well as dark on light.
    const QColor ground = with.pixelColor(box.left() > 0 ? box.left() - 1 : box.right() + 1, box.center().y());
    const auto inkWidth = [&](int y) {
        int n = 0;
        for (int x = box.left(); x <= box.right(); ++x)
            if (std::abs(with.pixelColor(x, y).lightness() - ground.lightness()) > 40) ++n;
        return n;
    };
    // Measures one row in from the top and one row in from the bottom. A downward arrow is wide
    // above and narrow below.
    const int top = inkWidth(box.top() + 1), bottom = inkWidth(box.bottom() - 1);
    return top > bottom ? -1 : top < bottom ? 1 : 0; // -1 down, 1 up
}
} // namespace

TEST_F(FileListViewTest, TheSortArrowPointsDownForADescendingColumn) {
    makeView(rowsOf(1, 3));
    QHeaderView* header = view->table()->horizontalHeader();
    for (const Theme& theme : {Theme{"dark", VessaApp::darkPalette()}, Theme{"light", VessaApp::lightPalette()}}) {
        QApplication::setPalette(theme.palette);
        settle();
        // The mark is set on the table directly, so no search runs and only the arrow changes
        // between the two pictures.
        view->table()->setSortMark(FileListColumn::duration, false);
        settle();
        const QImage descending = header->grab().toImage();
        view->table()->setSortMark(FileListColumn::duration, true);
        settle();
        const QImage ascending = header->grab().toImage();
        // The first picture is the one whose ink is measured, and the second only shows where to
        // look. Swapping them must therefore turn the result around.
        EXPECT_EQ(arrowDirection(descending, ascending), -1) << theme.name << ": descending";
        EXPECT_EQ(arrowDirection(ascending, descending), 1) << theme.name << ": ascending";
    }
    // Leaves the light palette set for the whole application, whichever one was active before.
    QApplication::setPalette(VessaApp::lightPalette());
}

} // namespace vessa::test
