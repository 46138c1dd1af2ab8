// The pane on a migrated library: its rows, selection through the navigation binding, section
// flags in the settings store, the status rows, the filter field, and drags sent to the list.
#include <QDragMoveEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "DataModels/SidebarNavigation.h"
#include "Extensions/DragPayloads.h"
#include "Extensions/Settings.h"
#include "Extensions/SettingsKeys.h"
#include "Features/Sidebar/FolderViewModel.h"
#include "Features/Sidebar/IndexingProgressView.h"
#include "Features/Sidebar/SidebarDropController.h"
#include "Features/Sidebar/SidebarItemDelegate.h"
#include "Features/Sidebar/SidebarMotion.h"
#include "Features/Sidebar/SidebarView.h"
#include "Services/Library/LibraryState.h"
#include "tests/support/SidebarLibraryFixture.h"

namespace vessa::test {
namespace {

// Puts the whole pane on the library that SidebarLibraryTest provides. SetUp leaves the view
// unbuilt so that a test can fill the library first and then call makeView(), which shows the pane
// and waits for its rows. A test that changes the library afterwards calls reload() before it
// looks at rows again.
class SidebarViewTest : public SidebarLibraryTest {
protected:
    void SetUp() override {
        // The base comes first: the model below is built on the hub, and the settings path comes
        // from the fixture too.
        SidebarLibraryTest::SetUp();
        settings = std::make_unique<Settings>(pathOf("settings.json"));
        model = std::make_unique<FolderViewModel>(*hub);
        navigation = std::make_unique<SidebarNavigationBinding>(SidebarNavigation::all());
    }
    void TearDown() override {
        // The view goes before the base takes the library down, since it was built on the hub and
        // follows its state.
        view.reset();
        SidebarLibraryTest::TearDown();
    }
    void makeView() {
        view = std::make_unique<SidebarView>(*navigation, *hub, *model, *settings);
        // Tall enough to leave free space under the rows, which the test that clicks below the
        // last row needs.
        view->resize(260, 900);
        // Row rectangles, and so all simulated clicks, need a list that has been laid out, which
        // showing the pane brings about.
        view->show();
        reload();
    }
    // Waits until the model is idle. The assertion leaves only this helper: after a timeout the
    // test is marked as failed, but its remaining lines still run.
    void settle() {
        // One turn of the event loop lets a reload that is still queued begin; without it the wait
        // below could see an idle model too early.
        QTest::qWait(0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isReloading(); }, 10000));
        QApplication::processEvents();
    }
    void reload() {
        model->renewFolderChangedTrigger();
        settle();
    }
    // Keeps the order of the rows, so comparing the result checks their order as well as their
    // presence.
    std::vector<QString> smartTitles() const {
        std::vector<QString> out;
        for (const auto& row : view->model().rows())
            if (row.kind == SidebarModel::Kind::smart) out.push_back(row.title);
        return out;
    }
    // The first row from the top with this title wins. An unknown title records a failure and
    // returns -1 without ending the test. The number holds only until rows are added, removed or
    // moved, so look it up again after a reload or an expansion.
    int rowOf(const QString& title) const {
        const auto& rows = view->model().rows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].title == title) return int(i);
        ADD_FAILURE() << "no row " << title.toStdString();
        return -1;
    }
    // The rectangle is in viewport coordinates, which is why clicks and drags are sent to the
    // viewport and not to the list itself.
    QRect rectOf(int row) const { return view->list()->visualRect(view->model().index(row)); }
    void clickAt(const QPoint& point) {
        QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, Qt::NoModifier, point);
        QApplication::processEvents();
    }
    // Collapsing a section takes its rows out of the model, so the absence of a kind is how the
    // tests recognise a closed section.
    bool hasRow(SidebarModel::Kind kind) const {
        for (const auto& row : view->model().rows())
            if (row.kind == kind) return true;
        return false;
    }

    std::unique_ptr<Settings> settings;
    std::unique_ptr<FolderViewModel> model;
    std::unique_ptr<SidebarNavigationBinding> navigation;
    // Declared last because it is built on the four objects above: members are destroyed in
    // reverse order.
    std::unique_ptr<SidebarView> view;
};

TEST_F(SidebarViewTest, SevenSmartRowsAtZeroAndTheConditionalOnesInOrder) {
    makeView();
    const std::vector<QString> seven = {"All", "SFX", "Music", "Recently Added", "Favorites", "Tags", "UCS Categories"};
    EXPECT_EQ(smartTitles(), seven);
    addAsset("unknown.wav", AssetType::unknown);
    reload();
    auto expected = seven;
    // An asset of unknown type has no tags either; it is not SFX, so no UCS row.
    expected.insert(expected.end(), {"Unknown Type", "Untagged"});
    EXPECT_EQ(smartTitles(), expected);
    addAsset("hit.wav", AssetType::sfx);
    reload();
    // The new asset is untagged as well, but that row is already there, so the list grows by one
    // title only.
    expected.push_back("Unassigned UCS");
    EXPECT_EQ(smartTitles(), expected);
    // Counts are shown, zero included; Tags and UCS Categories have none.
    EXPECT_EQ(view->model().rowAt(rowOf("Music")).count, 0);
    EXPECT_FALSE(view->model().rowAt(rowOf("Tags")).count);
}

TEST_F(SidebarViewTest, ClicksWriteTheNavigationAndEmptySpaceKeepsIt) {
    const auto ids = buildSidebarLibrary();
    makeView();
    clickAt(rectOf(rowOf("Tags")).center());
    EXPECT_EQ(navigation->value(), SidebarNavigation::tagManagement());
    clickAt(rectOf(rowOf("SFX")).center());
    EXPECT_EQ(navigation->value(), SidebarNavigation::smartGroup(SmartGroup::sfx));
    clickAt(rectOf(rowOf("Scratch")).center());
    EXPECT_EQ(navigation->value(), SidebarNavigation::folder(ids.scratch));
    // Empty space below the rows, and the inert part of a header, select nothing.
    const int last = view->model().rowCount() - 1;
    // A point 40 pixels under the last row lies on no row; the fixture's height keeps it inside
    // the viewport.
    clickAt(QPoint(100, rectOf(last).bottom() + 40));
    const QRect header = rectOf(rowOf("Collections"));
    // Only the title toggles the section: SectionFlagsPersistAcrossStores clicks 20 pixels from
    // the left edge of the same header and closes it.
    clickAt(QPoint(header.right() - 60, header.center().y()));
    EXPECT_TRUE(hasRow(SidebarModel::Kind::collection)) << "the space after the title is no button";
    EXPECT_EQ(navigation->value(), SidebarNavigation::folder(ids.scratch));
    // The highlight is checked on both sides, since the row selected before has to give it up.
    EXPECT_TRUE(view->isRowSelected(view->model().rowAt(rowOf("Scratch"))));
    EXPECT_FALSE(view->isRowSelected(view->model().rowAt(rowOf("SFX"))));
    // Another pane's write moves the highlight.
    navigation->set(SidebarNavigation::all());
    EXPECT_TRUE(view->isRowSelected(view->model().rowAt(rowOf("All"))));
}

TEST_F(SidebarViewTest, SectionFlagsPersistAcrossStores) {
    buildSidebarLibrary();
    makeView();
    ASSERT_TRUE(hasRow(SidebarModel::Kind::collection));
    const QRect header = rectOf(rowOf("Collections"));
    // The title is the toggle, and the flag reaches the store during the click, as the next checks
    // read it without waiting.
    clickAt(QPoint(header.left() + 20, header.center().y()));
    EXPECT_FALSE(hasRow(SidebarModel::Kind::collection));
    EXPECT_EQ(settings->boolValue(SettingsKeys::sidebarIsCollectionsExpanded.name), false);

    // The view is dropped before the store it was built on is replaced.
    view.reset();
    // The new store is constructed while the old one still exists; the assignment destroys the old
    // one only afterwards. The flag must therefore be in the file already and cannot wait for the
    // old store's destructor.
    settings = std::make_unique<Settings>(pathOf("settings.json"));
    makeView();
    EXPECT_FALSE(hasRow(SidebarModel::Kind::collection)) << "read again from a new store";
    // Each section has its own flag, so closing the collections leaves the local folders open.
    EXPECT_TRUE(hasRow(SidebarModel::Kind::local));

    // A value of another kind reads as the default, open.
    ASSERT_TRUE(settings->setValue(SettingsKeys::sidebarIsCollectionsExpanded.name, QStringLiteral("no")));
    EXPECT_TRUE(hasRow(SidebarModel::Kind::collection));
}

TEST_F(SidebarViewTest, StarredEmptyStateClearButtonAndStatusRows) {
    buildSidebarLibrary();
    makeView();
    EXPECT_FALSE(hasRow(SidebarModel::Kind::starredEmpty));
    const QRect header = rectOf(rowOf("Local Folders"));
    // The star is a target of its own within the header: it switches the model to starred folders
    // and leaves the section open. No local folder is starred yet, so the placeholder row takes
    // their place.
    clickAt(SidebarItemDelegate::headerStarRect(header, true).center());
    EXPECT_TRUE(model->showStarredOnly());
    EXPECT_TRUE(hasRow(SidebarModel::Kind::starredEmpty));
    EXPECT_FALSE(hasRow(SidebarModel::Kind::local));
    // The rectangle from before the star click is used again, which holds as long as that click
    // leaves the rows above this header alone.
    clickAt(QPoint(header.left() + 20, header.center().y()));
    EXPECT_FALSE(hasRow(SidebarModel::Kind::starredEmpty)) << "a collapsed section shows its header only";

    auto* filter = view->filterView();
    EXPECT_FALSE(filter->clearButton()->isVisibleTo(filter));
    QTest::keyClicks(filter->field(), "k");
    EXPECT_TRUE(filter->clearButton()->isVisibleTo(filter));
    // Typing reaches the model at once; there is no delay to wait for.
    EXPECT_EQ(model->folderNameFilter(), "k");
    filter->clearButton()->click();
    EXPECT_TRUE(filter->field()->text().isEmpty());
    EXPECT_TRUE(model->folderNameFilter().isEmpty());
    EXPECT_FALSE(filter->clearButton()->isVisibleTo(filter));

    // The rows slide out before they hide; the state asked for holds at once.
    auto gone = [&](QWidget* row) { return QTest::qWaitFor([&] { return !row->isVisibleTo(view.get()); }, 10000); };
    view->setBackupFlags(true, false);
    EXPECT_FALSE(view->backupSlot()->isPresent()) << "a backup by hand shows no row";
    EXPECT_EQ(view->backupRow(), nullptr) << "a row never present is not built";
    // The row needs both flags. With (true, false) it stays away, (true, true) brings it in and
    // (false, true) sends it out again.
    view->setBackupFlags(true, true);
    EXPECT_TRUE(view->backupSlot()->isPresent());
    EXPECT_TRUE(view->backupRow()->isVisibleTo(view.get()));
    view->setBackupFlags(false, true);
    EXPECT_FALSE(view->backupSlot()->isPresent());
    // Once built, the row is kept after it has slid out, so its pointer may still be used here,
    // unlike before its first appearance.
    EXPECT_TRUE(gone(view->backupRow()));

    EXPECT_EQ(view->indexingRow(), nullptr) << "a row never present is not built";
    hub->setIsIndexing(true);
    EXPECT_TRUE(view->indexingSlot()->isPresent());
    EXPECT_TRUE(view->indexingRow()->isVisibleTo(view.get()));
    // Paused is set before indexing ends, so one of the two reasons for the row holds throughout.
    // In the opposite order there would be a moment with neither.
    hub->progressState()->setIsVectorIndexingPaused(true);
    hub->setIsIndexing(false);
    EXPECT_TRUE(view->indexingSlot()->isPresent()) << "a paused run keeps its row";
    hub->progressState()->setIsVectorIndexingPaused(false);
    EXPECT_FALSE(view->indexingSlot()->isPresent());
    EXPECT_TRUE(gone(view->indexingRow()));

    // Files held back by a missing model keep the row, which says why, until a run clears it.
    hub->progressState()->setVectorIndexingBlocker(QStringLiteral("The sound model is not installed."));
    EXPECT_TRUE(view->indexingSlot()->isPresent());
    EXPECT_TRUE(view->indexingRow()->isVisibleTo(view.get()));
    // Neither indexing nor paused is set by now, so the reason was all that held the row, and
    // clearing it is enough to end its presence.
    hub->progressState()->setVectorIndexingBlocker(QString());
    EXPECT_FALSE(view->indexingSlot()->isPresent());

    // The model's preparation has a row of its own while its task runs, above the indexing row.
    IndexingProgressState preparation;
    // Connecting builds nothing by itself; the row comes once the state has a task name.
    view->connectPreparationState(preparation);
    EXPECT_EQ(view->preparationRow(), nullptr);
    // The counts are set before the row exists, so it has to read the current state when it is
    // built and not only follow later changes: hence \"64 / 752\" below.
    preparation.setTotalFileCount(752);
    preparation.setIndexedFileCount(64);
    preparation.setCurrentTaskName(QStringLiteral("Preparing"));
    ASSERT_NE(view->preparationRow(), nullptr);
    EXPECT_TRUE(view->preparationRow()->isVisibleTo(view.get()));
    EXPECT_EQ(view->preparationRow()->countLabel()->text(), QStringLiteral("64 / 752"));
    EXPECT_FALSE(view->preparationRow()->pauseButton()->isVisibleTo(view.get())) << "nothing to pause";
    hub->setIsIndexing(true);
    QApplication::processEvents();
    // The row's parent is its slot, and the two slots are compared. Equal positions are allowed
    // because a slot that has only begun to slide may not have any height yet.
    EXPECT_LE(view->preparationRow()->parentWidget()->y(), view->indexingSlot()->y());
    hub->setIsIndexing(false);
    // An empty task name ends the preparation row, whatever the counts still say.
    preparation.setCurrentTaskName(QString());
    EXPECT_TRUE(gone(view->preparationRow()));
}

TEST_F(SidebarViewTest, StatusRowsSlideUpFromTheBottomAndEndWhereTheyWereLastSent) {
    makeView();
    SidebarStatusSlot* slot = view->backupSlot();
    // The ten seconds are a ceiling: the wait returns as soon as the slide is over.
    auto settled = [&] { return QTest::qWaitFor([&] { return !slot->isMoving(); }, 10000); };
    view->setBackupFlags(true, true);
    ASSERT_TRUE(settled());
    // Lets the layout take up the final height before the geometry is read.
    QApplication::processEvents();
    EXPECT_GT(slot->height(), 0);
    EXPECT_EQ(slot->height(), slot->row()->height()) << "fully in";
    // QRect::bottom() is the last pixel inside, so in a slot 40 pixels high the row ends at 39.
    EXPECT_EQ(slot->row()->geometry().bottom(), slot->height() - 1) << "anchored at the bottom edge";
    // Sent away and back before the slide ends: the last word holds.
    view->setBackupFlags(false, true);
    // No event is handled between the two calls, so the slide out cannot have finished when the
    // row is called back.
    view->setBackupFlags(true, true);
    ASSERT_TRUE(settled());
    EXPECT_TRUE(slot->row()->isVisibleTo(view.get()));
    view->setBackupFlags(false, true);
    ASSERT_TRUE(settled());
    // The slot itself is hidden at the end, not only its row, so the layout gives it no room.
    EXPECT_FALSE(slot->isVisibleTo(view.get()));
}

TEST_F(SidebarViewTest, StatusSlotsComeWithTheirFirstRowAndKeepTheirOrderUnderTheFilter) {
    makeView();
    EXPECT_TRUE(view->findChildren<SidebarStatusSlot*>().isEmpty()) << "no slot before a row is present";
    // The indexing row first, then the backup row: the backup row still sits above it, both under
    // the filter field, the last at the pane's bottom edge.
    hub->setIsIndexing(true);
    view->setBackupFlags(true, true);
    auto settled = [&](SidebarStatusSlot* slot) { return QTest::qWaitFor([&] { return !slot->isMoving(); }, 10000); };
    ASSERT_TRUE(settled(view->indexingSlot()));
    ASSERT_TRUE(settled(view->backupSlot()));
    QApplication::processEvents();
    // Exactly two: the preparation row was not asked for, so it has no slot either.
    EXPECT_EQ(view->findChildren<SidebarStatusSlot*>().size(), 2);
    const QRect filter = view->filterView()->geometry();
    const QRect backup = view->backupSlot()->geometry();
    const QRect indexing = view->indexingSlot()->geometry();
    EXPECT_GT(backup.height(), 0);
    EXPECT_GT(indexing.height(), 0);
    EXPECT_GT(backup.top(), filter.bottom());
    // Rectangles are relative to the parent, and bottom() is inclusive, so one more than it is the
    // next free pixel: the slots touch without a gap.
    EXPECT_EQ(indexing.top(), backup.bottom() + 1);
    EXPECT_EQ(indexing.bottom(), view->height() - 1);
}

TEST_F(SidebarViewTest, ExpansionAndReordersMoveTheRowsFromTheirOldPlaces) {
    const auto ids = buildSidebarLibrary();
    makeView();
    SidebarRowMotion& motion = view->motion();
    // Read before the expansion; it is the old place that the first frame is compared with below.
    const int goneBefore = rectOf(view->model().rowOfFolder(ids.gone)).top();
    std::vector<SidebarRowMotion::Frame> first;
    // The first frame, read when the motion starts, shows where each row comes from.
    QObject::connect(&motion, &SidebarRowMotion::started, view.get(), [&] {
        // Runs on every start, so after the reload further down it holds the frames of that second
        // motion. The rows are already in their new order when the signal comes, so the indices
        // are the new ones.
        first.clear();
        for (int row = 0; row < view->model().rowCount(); ++row) first.push_back(motion.frame(row));
    });
    // Raises the delegate's signal directly, without a mouse click. The motion has to start within
    // this call, because the next line does not wait.
    emit view->delegate().disclosureClicked(ids.drums);
    ASSERT_TRUE(motion.isRunning());
    const int kicks = view->model().rowOfFolder(ids.kicks);
    const int gone = view->model().rowOfFolder(ids.gone);
    ASSERT_EQ(first.size(), std::size_t(view->model().rowCount()));
    EXPECT_EQ(first[std::size_t(kicks)].opacity, 0) << "a new row fades in";
    // The list has the final places already, and dy leads back to the old one. A row that moves
    // from 200 to 248 starts with dy -48, is drawn at 200, and dy then runs to 0.
    EXPECT_EQ(first[std::size_t(gone)].dy, goneBefore - rectOf(gone).top()) << "a row below starts where it was";
    // Rows above the opened folder keep their place, so they get no offset.
    EXPECT_EQ(first[std::size_t(rowOf("All"))].dy, 0);
    // The turn goes from 0 for closed to 1 for open, as the check after the motion confirms.
    EXPECT_DOUBLE_EQ(motion.folderTurn(ids.drums, true), 0) << "the triangle starts pointing right";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !motion.isRunning(); }, 10000));
    EXPECT_EQ(motion.frame(gone).dy, 0);
    EXPECT_EQ(motion.frame(kicks).opacity, 1);
    EXPECT_DOUBLE_EQ(motion.folderTurn(ids.drums, true), 1);

    // A reload that swaps two collections moves them; one that changes no row does not move.
    QSignalSpy starts(&motion, &SidebarRowMotion::started);
    // The lower sort order moves this collection past another, so at least these two rows change
    // places.
    setSortOrder(ids.scratch, -1);
    reload();
    EXPECT_EQ(starts.count(), 1);
    EXPECT_NE(first[std::size_t(view->model().rowOfFolder(ids.scratch))].dy, 0);
    reload();
    EXPECT_EQ(starts.count(), 1);
    // Filtering is immediate.
    model->setFolderNameFilter(QStringLiteral("kick"));
    // rowOfFolder() is negative for a folder without a row. Waiting until the filter has removed
    // one makes sure that the unchanged count below is read after the rows changed, not before.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->model().rowOfFolder(ids.snares) < 0; }, 10000));
    EXPECT_EQ(starts.count(), 1);
}

TEST_F(SidebarViewTest, ADragNearAnEdgeScrollsTheListUntilItLeaves) {
    // Enough rows to exceed the reduced height of 400; without an overflow the scroll bar could
    // not move.
    for (int i = 0; i < 60; ++i) addFolder(QStringLiteral("Collection %1").arg(i), std::nullopt, FolderType::collection);
    makeView();
    view->resize(260, 400);
    QApplication::processEvents();
    QListView* list = view->list();
    QMimeData assets;
    // No asset is added for this id; it is only carried along, as this test never drops.
    assets.setData(assetIdMimeType(), encodeAssetDropIDs(std::vector<std::int64_t>{1}));
    // One event class serves for both entering and moving, told apart by the type passed in.
    auto drag = [&](QEvent::Type type, int y) {
        QDragMoveEvent move(QPoint(100, y), Qt::CopyAction | Qt::MoveAction, &assets, Qt::LeftButton, Qt::NoModifier, type);
        QApplication::sendEvent(list->viewport(), &move);
    };
    drag(QEvent::DragEnter, list->viewport()->height() / 2);
    drag(QEvent::DragMove, list->viewport()->height() / 2);
    EXPECT_FALSE(view->isAutoScrolling()) << "the middle does not scroll";
    drag(QEvent::DragMove, list->viewport()->height() - 2);
    EXPECT_TRUE(view->isAutoScrolling());
    // No further move event is sent, so the scrolling has to go on by itself while the pointer
    // rests near the edge.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->verticalScrollBar()->value() > 0; }, 10000));
    // The hover follows the rows that moved under the still pointer.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QModelIndex now = list->indexAt(QPoint(100, list->viewport()->height() - 2));
        const auto& state = view->drops().dropState();
        return state && now.isValid() && state->targetId == view->model().rowAt(now.row()).item.id;
    }, 10000));
    // Leaving must both stop the scrolling and clear the target; otherwise the list would run on
    // with no drag above it.
    QDragLeaveEvent leave;
    QApplication::sendEvent(list->viewport(), &leave);
    EXPECT_FALSE(view->isAutoScrolling());
    EXPECT_FALSE(view->drops().dropState());
}

TEST_F(SidebarViewTest, RowGeometryDisclosureClicksColoursAndCounts) {
    // The indent is not even: 14 pixels from level 0 to 1, then 8 from 1 to 2.
    EXPECT_EQ(SidebarItemDelegate::iconX(0), 12);
    EXPECT_EQ(SidebarItemDelegate::iconX(1), 26);
    EXPECT_EQ(SidebarItemDelegate::iconX(2), 34);
    // The triangle's area ends where the icon starts: 16 + 18 = 34, the icon position of level 2.
    EXPECT_EQ(SidebarItemDelegate::disclosureRect(QRect(0, 0, 200, 24), 2), QRect(16, 0, 18, 24));

    const auto ids = buildSidebarLibrary();
    makeView();
    const int drums = view->model().rowOfFolder(ids.drums);
    ASSERT_GE(drums, 0);
    // The point stays valid through the clicks below, because opening a folder adds rows under it
    // and leaves its own row in place.
    const QPoint triangle = SidebarItemDelegate::disclosureRect(rectOf(drums), 0).center();
    clickAt(triangle);
    EXPECT_TRUE(model->expandedIds().contains(ids.drums));
    EXPECT_EQ(navigation->value(), SidebarNavigation::all()) << "the triangle does not select";
    ASSERT_GE(view->model().rowOfFolder(ids.kicks), 0);
    EXPECT_EQ(view->model().rowAt(view->model().rowOfFolder(ids.kicks)).item.level, 1);
    clickAt(triangle);
    EXPECT_FALSE(model->expandedIds().contains(ids.drums));
    // A double click arrives as press, release, press, double-click, release: two toggles.
    clickAt(triangle);
    // The folder is closed before the click above, which opens it; this press, double-click and
    // release then have to close it again.
    QTest::mousePress(view->list()->viewport(), Qt::LeftButton, Qt::NoModifier, triangle);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(triangle), view->list()->viewport()->mapToGlobal(QPointF(triangle)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->list()->viewport(), &dbl);
    QTest::mouseRelease(view->list()->viewport(), Qt::LeftButton, Qt::NoModifier, triangle);
    EXPECT_FALSE(model->expandedIds().contains(ids.drums)) << "a double click is two clicks";

    const QPalette palette;
    FlatSidebarFolderItem item;
    const QColor gold = QColor::fromRgbF(0.85f, 0.64f, 0.03f, 1.0f);
    struct Case {
        bool unavailable, favorite, selected;
        QColor color;
    };
    QColor dim = palette.color(QPalette::WindowText);
    dim.setAlphaF(0.9f);
    // The cases fix the precedence: unavailable beats favourite, and favourite looks the same
    // selected or not. Only a plain folder depends on selection, with the full text colour when
    // selected and 0.9 opacity otherwise.
    for (const Case c : {Case{true, true, false, QColor(255, 59, 48)}, Case{false, true, true, gold},
                         Case{false, true, false, gold}, Case{false, false, true, palette.color(QPalette::WindowText)},
                         Case{false, false, false, dim}}) {
        item.isUnavailable = c.unavailable;
        item.isFavorite = c.favorite;
        EXPECT_EQ(SidebarItemDelegate::nameColor(item, c.selected, palette), c.color)
            << c.unavailable << c.favorite << c.selected;
    }
    const QLocale previous;
    // German would group the digits as 12.345, so this default shows that counts are written
    // without separators. The default is process-wide and is put back for the tests that follow.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(SidebarItemDelegate::countText(12345), "12345");
    QLocale::setDefault(previous);
}

TEST_F(SidebarViewTest, DragsOverTheListProposeOrRefuseAndDropsArePerformed) {
    const auto ids = buildSidebarLibrary();
    makeView();
    QListView* list = view->list();
    // Sends one drag step to a row, y pixels below its top edge, and returns whether it was
    // accepted. The height within the row matters: near the edge a folder is inserted as a
    // neighbour, further down the row itself is the target.
    auto send = [&](QEvent::Type type, int row, int y, const QMimeData& data) {
        const QRect r = rectOf(row);
        const QPoint point(r.center().x(), r.top() + y);
        if (type == QEvent::Drop) {
            QDropEvent drop(point, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(list->viewport(), &drop);
            return drop.isAccepted();
        }
        QDragMoveEvent move(point, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier, type);
        QApplication::sendEvent(list->viewport(), &move);
        return move.isAccepted();
    };
    const int scratch = view->model().rowOfFolder(ids.scratch);
    const int favorites = view->model().rowOfFolder(ids.favorites);

    QMimeData own;
    own.setData(folderIdMimeType(), encodeDropID(VessaFolderDropID{ids.favorites}));
    // Entering is accepted even over the dragged folder's own row; whether a place is allowed is
    // decided anew with each move.
    ASSERT_TRUE(send(QEvent::DragEnter, favorites, 12, own));
    EXPECT_FALSE(send(QEvent::DragMove, favorites, 12, own)) << "onto itself: forbidden";
    EXPECT_FALSE(view->drops().dropState());
    // Two pixels from the top edge means above this row, so the state names an insertion and no
    // row is hovered.
    EXPECT_TRUE(send(QEvent::DragMove, scratch, 2, own));
    EXPECT_EQ(view->drops().dropState(), (FolderDropState{ids.scratch, DropIntent::insertAbove}));
    EXPECT_FALSE(view->hoveredFolderId()) << "a line, not the selected look";

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/a.wav")});
    EXPECT_FALSE(send(QEvent::DragMove, scratch, 12, files)) << "collections take no files";
    QMimeData assets;
    assets.setData(assetIdMimeType(), encodeAssetDropIDs(std::vector<std::int64_t>{ids.assetA, ids.assetB}));
    EXPECT_TRUE(send(QEvent::DragMove, scratch, 2, assets));
    EXPECT_EQ(view->hoveredFolderId(), ids.scratch) << "assets always go inside";
    // While assets hover over it a row looks selected, although the navigation still points
    // elsewhere.
    EXPECT_TRUE(view->isRowSelected(view->model().rowAt(scratch)));
    EXPECT_TRUE(send(QEvent::Drop, scratch, 2, assets));
    EXPECT_FALSE(view->hoveredFolderId());
    // The drop is accepted before its rows are written, so the database is polled until both
    // assets are in the collection.
    EXPECT_TRUE(QTest::qWaitFor([&] { return count("SELECT COUNT(*) FROM folderAsset WHERE folderId = " +
                                                   std::to_string(ids.scratch)) == 2; }, 10000));

    // Files on a local row open the external-drop dialog.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view->drops().isSettlingDrop(); }, 5000));
    settle();
    const int drums = view->model().rowOfFolder(ids.drums);
    // A new drag starts with its enter event.
    ASSERT_TRUE(send(QEvent::DragEnter, drums, 12, files));
    ASSERT_TRUE(send(QEvent::DragMove, drums, 12, files));
    ASSERT_TRUE(send(QEvent::Drop, drums, 12, files));
    // The dialog opens within the drop event itself, so nothing is waited for; the checks below
    // need it to be there.
    ASSERT_TRUE(view->dialogs().currentDialog());
    EXPECT_EQ(view->dialogs().droppedExternalURLs, QList<QUrl>{QUrl::fromLocalFile("/tmp/a.wav")});
    EXPECT_EQ(view->dialogs().dropTargetFolderId, ids.drums);
}

TEST_F(SidebarViewTest, MenusFollowTheRowKind) {
    const auto ids = buildSidebarLibrary();
    makeView();
    // Rows without actions give an empty list, so front() may be used only on kinds known to have
    // entries.
    EXPECT_TRUE(view->menuItems(rowOf("Tags")).empty());
    EXPECT_TRUE(view->menuItems(rowOf("UCS Categories")).empty());
    EXPECT_TRUE(view->menuItems(rowOf("Collections")).empty());
    EXPECT_EQ(view->menuItems(rowOf("All")).front().text, "Auto-Infer UCS (AI)");
    EXPECT_EQ(view->menuItems(view->model().rowOfFolder(ids.scratch)).front().text, "New Collection");
    const auto gone = view->menuItems(view->model().rowOfFolder(ids.gone));
    EXPECT_EQ(gone.at(1).text, "Relocate Folder...") << "Gone's directory was removed";
    // Star Folder runs the model's star write; the row repaints in place, the list is not reset.
    const int resets = view->model().resetCount();
    // Runs the entry's action directly, without opening a menu.
    view->menuItems(view->model().rowOfFolder(ids.drums)).front().action();
    // Written, then shown after the reload it asks for (the model's rows carry the star).
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return view->model().rowAt(view->model().rowOfFolder(ids.drums)).item.isFavorite; }, 10000));
    // Lets the reload end first; a reset that came late would otherwise be missed by the last
    // check.
    settle();
    EXPECT_EQ(count("SELECT isFavorite FROM folder WHERE id = " + std::to_string(ids.drums)), 1);
    EXPECT_EQ(view->model().resetCount(), resets);
}

} // namespace
} // namespace vessa::test
