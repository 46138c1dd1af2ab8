// Dragging rows out: which rows, the items and their payload, the image, the bookmark repair
// and the press threshold.
#include "Extensions/DragPayloads.h"
#include "Features/FileList/RowDrag.h"
#include "tests/Features/FileList/FileListFixture.h"

#include <QDrag>

#include <cmath>
#include <limits>

using namespace vessa;
using namespace vessa::test;

TEST(FileListDrag, RowsFollowTheSelectionInResultOrder) {
    const std::vector<SearchResultFile> rows = {listRow(5, "a.wav"), listRow(2, "b.wav"), listRow(9, "c.wav")};
    auto ids = [](const std::vector<const SearchResultFile*>& picked) {
        std::vector<int64_t> out;
        for (auto* r : picked) out.push_back(r->id);
        return out;
    };
    // The set is given as 9, 5, 2 but the rows come back as 5, 2, 9, the order in which they are
    // listed.
    EXPECT_EQ(ids(RowDrag::rowsForDrag(rows, {9, 5, 2}, rows[1])), (std::vector<int64_t>{5, 2, 9}));
    // When the drag starts on an unselected row, that row goes alone and the selection is ignored.
    EXPECT_EQ(ids(RowDrag::rowsForDrag(rows, {9, 5}, rows[1])), (std::vector<int64_t>{2})) << "start not selected";
    // Id 77 is selected but has no row here, so it is left out without disturbing the rest.
    EXPECT_EQ(ids(RowDrag::rowsForDrag(rows, {9, 5, 77}, rows[2])), (std::vector<int64_t>{5, 9})) << "unloaded ids";
}

TEST(FileListDrag, ItemsCarryUrlsAndOneIdArray) {
    // The names hold characters that mean something in a URL: an unescaped "#" would start a
    // fragment and "%" an escape. The newline matters because a URL list puts one URL on a line.
    std::vector<SearchResultFile> rows = {listRow(5, "a b#%.wav", "/tmp/x"), listRow(2, "no url.wav"),
                                          listRow(9, "Ünï\ncode.wav", "/tmp/x")};
    rows[0].waveformBlob = floatBlob({0.5f, 1.0f});
    // These pointers refer into the vector, so rows must not grow or be reassigned while they are
    // in use.
    std::vector<const SearchResultFile*> picked = {&rows[0], &rows[1], &rows[2]};
    const QList<FileDragItem> items = RowDrag::dragItems(picked, {});
    ASSERT_EQ(items.size(), 2) << "the row without URL is skipped";
    EXPECT_FALSE(items[0].previewImage.isNull());
    EXPECT_TRUE(items[1].previewImage.isNull()) << "no blob: the file's icon";
    // No QDrag takes over this payload, so the test has to own and free it.
    std::unique_ptr<QMimeData> mime(RowDrag::mimeData(items));
    ASSERT_EQ(mime->urls().size(), 2);
    // Converting back to a local path undoes the escaping, so equality here shows that the full
    // path survived the round trip.
    EXPECT_EQ(mime->urls()[0].toLocalFile(), QStringLiteral("/tmp/x/a b#%.wav"));
    EXPECT_EQ(mime->urls()[1].toLocalFile(), QStringLiteral("/tmp/x/Ünï\ncode.wav"));
    // Id 2 is absent as well: the ids describe the same rows as the URLs, so the two lists stay in
    // step.
    EXPECT_EQ(decodeAssetDropIDs(mime->data(assetIdMimeType())), (std::vector<int64_t>{5, 9}));
    EXPECT_TRUE(mime->data(assetIdMimeType()).startsWith('[')) << "an array, even for one item";

    std::unique_ptr<QMimeData> single(RowDrag::mimeData(items.mid(0, 1)));
    EXPECT_EQ(single->data(assetIdMimeType()), QByteArray(R"([{"id":5}])"));
}

TEST(FileListDrag, ImageBars) {
    // Six bytes are one whole float and two left over; the incomplete tail is ignored and one bar
    // results.
    const auto six = RowDrag::imageBars(QByteArray(floatBlob({0.5f}) + QByteArray("\1\2", 2)));
    ASSERT_EQ(six.size(), 1u);
    EXPECT_DOUBLE_EQ(six[0].x1(), 2.0);
    // Bars grow both ways from the middle line at 18. The half height is the value times 14.4, so
    // 0.5 gives 7.2.
    EXPECT_NEAR(six[0].y1(), 18.0 - 7.2, 1e-9);

    std::vector<float> hundred(100, 1.0f);
    // NaN, infinity and zero are put in on purpose: all three must come out as a bar of the
    // minimum value 0.05, as checked below.
    hundred[1] = std::numeric_limits<float>::quiet_NaN();
    hundred[2] = std::numeric_limits<float>::infinity();
    hundred[3] = 0.0f;
    const auto bars = RowDrag::imageBars(floatBlob(hundred));
    ASSERT_EQ(bars.size(), 100u);
    EXPECT_DOUBLE_EQ(bars[0].x1(), 2.0);
    // A hundred bars share a width of 86 starting at 2, so the step is 0.86 and the last one
    // stands at 2 + 99 * 0.86 = 87.14.
    EXPECT_NEAR(bars[1].x1(), 2.86, 1e-9);
    EXPECT_NEAR(bars[99].x1(), 87.14, 1e-9);
    // A full value reaches from 18 - 14.4 = 3.6 to 18 + 14.4 = 32.4.
    EXPECT_NEAR(bars[0].y1(), 3.6, 1e-9);
    EXPECT_NEAR(bars[0].y2(), 32.4, 1e-9);
    // The minimum of 0.05 gives a length of 1.44, so silent or unusable samples still leave a
    // visible stroke.
    for (int i : {1, 2, 3}) EXPECT_NEAR(bars[std::size_t(i)].length(), 2 * 0.05 * 14.4, 1e-9) << i;

    // Fewer than four bytes hold no float, so there are no bars and the image is null instead of
    // blank.
    for (const QByteArray& blob : {QByteArray(), QByteArray("\1\2\3", 3)}) EXPECT_TRUE(RowDrag::dragImage(blob).isNull());
    const QImage image = RowDrag::dragImage(floatBlob(hundred));
    ASSERT_EQ(image.size(), QSize(90, 36));
    // This point lies on the first bar, at x = 2 and on the middle line, so it must carry the
    // bar's colour. The tolerance on the opacity leaves room for antialiasing.
    const QColor mid = image.pixelColor(2, 18);
    EXPECT_EQ(mid.red(), 0);
    EXPECT_GT(mid.green(), 200);
    EXPECT_NEAR(mid.alphaF(), 0.8, 0.05);
}

// A suite of its own name, because GoogleTest does not allow TEST and TEST_F in the same suite and
// FileListDrag above uses plain TEST.
class FileListDragLibrary : public FileListTest {};

TEST_F(FileListDragLibrary, StaleRootIsResolvedAndRepairedOnce) {
    const QString before = pathOf(QStringLiteral("Library"));
    const int64_t root = addRoot(before);
    // The bookmark has to be read before the folder is renamed; it is the stale value that the
    // rows carry later and that the repair must replace.
    const QByteArray old = read([&](Connection& db) { return *FolderTable::fetchOne(db, root)->bookmarkData; });
    const QString after = pathOf(QStringLiteral("Library Moved"));
    ASSERT_TRUE(QDir().rename(before, after));

    std::vector<SearchResultFile> rows = {listRow(1, "a.wav", after), listRow(2, "b.wav", after)};
    // The rows name the new location but hold the old bookmark, and both share it, so one
    // resolution should serve the two of them.
    for (auto& row : rows) row.bookmarkData = old;
    makeView(rows);
    selection.setIds({1, 2});
    // The spy and the repair hook must be in place before the items are built, since building them
    // is what sets off the repair.
    QSignalSpy changed(hub.get(), &LibraryManager::databaseChangedTriggerChanged);
    hub->installFolderRepairHook();
    // The drag starts on the first row, which is part of the selection, so both selected rows are
    // turned into items.
    const QList<FileDragItem> items = view->dragItems(model->results()[0]);
    EXPECT_EQ(items.size(), 2);
    EXPECT_EQ(resolutions, 1) << "one root, one resolution";
    // The repair is not expected to be finished when dragItems returns. The wait keeps the event
    // loop running until the change is announced, and the folder is read again only after that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() > 0; }, 30000));
    const Folder repaired = read([&](Connection& db) { return *FolderTable::fetchOne(db, root); });
    EXPECT_NE(repaired.bookmarkData, old);
    // The stored name follows the directory's new name, not just the bookmark.
    EXPECT_EQ(repaired.name, QStringLiteral("Library Moved"));
}

TEST_F(FileListDragLibrary, PressThresholdAndDraggedRows) {
    std::vector<SearchResultFile> rows;
    for (int i = 1; i <= 3; ++i) rows.push_back(listRow(i, QStringLiteral("r%1.wav").arg(i), pathOf("x")));
    makeView(rows);
    std::vector<std::vector<int64_t>> dragged;
    // Stands in for running the drag, which would otherwise wait for a real drop. It notes the ids
    // in the payload, so one entry in dragged means one drag that was started.
    view->table()->dragSource()->dragExecutor = [&](QDrag* drag) {
        dragged.push_back(decodeAssetDropIDs(drag->mimeData()->data(assetIdMimeType())));
        return Qt::CopyAction;
    };
    ResultsTableView* table = view->table();
    auto press = [&](int row, Qt::KeyboardModifiers mods = {}) {
        // Aims at the middle of the format cell, so the few pixels of movement below stay on the
        // same row.
        const QPoint at = table->visualRect(table->model()->index(row, int(FileListColumn::format))).center();
        QTest::mousePress(table->viewport(), Qt::LeftButton, mods, at);
        return at;
    };
    auto moveBy = [&](QPoint from, int dx) {
        // Positions as QTest gives its presses: the widget's own as the scene position.
        const QPointF local = from + QPoint(dx, 0);
        // A move has no button that caused it, so the held left button is given in the second
        // button argument. Without it the table would see a move with nothing pressed.
        QMouseEvent move(QEvent::MouseMove, local, table->viewport()->mapToGlobal(local), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(table->viewport(), &move);
    };

    QPoint at = press(0);
    moveBy(at, 3);
    QTest::mouseRelease(table->viewport(), Qt::LeftButton, {}, at + QPoint(3, 0));
    EXPECT_TRUE(dragged.empty()) << "3 px starts nothing";
    // A press and release below the threshold remain an ordinary click, which selects the row with
    // id 1 and gives the following Shift-click its starting point.
    EXPECT_EQ(selection.ids(), QSet<qint64>{1});

    click(2, FileListColumn::format, Qt::ShiftModifier); // rows 1-3
    // The row at index 1 is already selected. A plain press on it must not reduce the selection at
    // once, or the drag would carry id 2 alone instead of all three.
    at = press(1);
    // One pixel more than before: 3 starts nothing, 4 starts the drag, which fixes the threshold
    // between them.
    moveBy(at, 4);
    settle();
    QTest::mouseRelease(table->viewport(), Qt::LeftButton, {}, at + QPoint(4, 0));
    ASSERT_EQ(dragged.size(), 1u);
    EXPECT_EQ(dragged[0], (std::vector<int64_t>{1, 2, 3}));

    // Ctrl-press a selected row (it leaves) and drag it: that row alone; the others stay.
    at = press(1, Qt::ControlModifier);
    moveBy(at, 6);
    settle();
    QTest::mouseRelease(table->viewport(), Qt::LeftButton, {}, at + QPoint(6, 0));
    ASSERT_EQ(dragged.size(), 2u);
    EXPECT_EQ(dragged[1], (std::vector<int64_t>{2}));
    // Neither drag changed the selection: the first left all three rows selected, and after the
    // Ctrl-press took id 2 out, the second did not bring it back.
    EXPECT_EQ(selection.ids(), (QSet<qint64>{1, 3}));
}
