// The split maths as tables, and the splitter widget on a real settings file: a resize keeps the
// named side's length, a drag is held within the bounds and stored when it ends, hiding keeps the
// stored fraction, and bad stored values fall back to the default.
#include "DesignSystem/FractionSplitter.h"
#include "DesignSystem/SplitFraction.h"
#include "Extensions/Settings.h"

#include <QApplication>
#include <QResizeEvent>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vessa;

namespace {

// The two numbers are the least shares of the first and of the second side, so the upper bound of
// the fraction is 1 minus the second number: 1 - 0.6 = 0.4.
constexpr SplitBounds kSidebar{0.1, 0.6};  // 0.1 … 0.4
constexpr SplitBounds kListColumn{0.4, 0.2}; // 0.4 … 0.8
constexpr SplitBounds kListRow{0.2, 0.1};  // 0.2 … 0.9
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

} // namespace

namespace {

// Gives each test its own temporary settings file, so no stored fraction carries over to the next
// test. Inside a test this class name hides the split maths of the same name, which is why the
// calls spell out vessa::SplitFraction.
class SplitFraction : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("settings.json")));
    }

    // Builds and shows a splitter with two empty panes. The starting fraction comes from the
    // settings, so a test that needs a stored value writes it before this call. EXPECT is used
    // because ASSERT works only in functions that return void.
    std::unique_ptr<FractionSplitter> make(Qt::Orientation orientation, FractionSplitterConfig config, QSize size) {
        auto splitter = std::make_unique<FractionSplitter>(orientation, config, *settings);
        splitter->setPanes(new QWidget, new QWidget);
        splitter->resize(size);
        splitter->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(splitter.get()));
        return splitter;
    }

    // Declared before settings, so it is destroyed after them and the directory is still there
    // while they go.
    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;
};

const QString kKey = QStringLiteral("Layout.test");

} // namespace

TEST_F(SplitFraction, ResizeKeepsTheNamedSideLength) {
    struct Case {
        double fraction, oldLength, newLength;
        SplitSide kept;
        SplitBounds bounds;
        double expected;
    };
    // A kept first side gives fraction × old / new, a kept second side 1 - (1 - fraction) × old /
    // new, and the result is then clamped. Growing to 3000 gives 200 / 3000 = 0.067, raised to
    // 0.1. The inspector at 400 gives 1 - 250 / 400 = 0.375, raised to 0.4. The preview at 100
    // gives 1 - 150 / 100 = -0.5, raised to 0.2.
    const Case cases[] = {
        // The sidebar keeps 200 px of 1000 when the window grows to 1250 or shrinks to 800.
        {0.2, 1000, 1250, SplitSide::first, kSidebar, 0.16},
        {0.2, 1000, 800, SplitSide::first, kSidebar, 0.25},
        // The inspector keeps 250 px of 1000 (list column 0.75) at 1250 and at 800.
        {0.75, 1000, 1250, SplitSide::second, kListColumn, 0.8},
        {0.75, 1000, 800, SplitSide::second, kListColumn, 0.6875},
        // The preview keeps 150 px of 600 at 900.
        {0.75, 600, 900, SplitSide::second, kListRow, (900.0 - 150.0) / 900.0},
        // Past the bounds the fraction is clamped: a tiny window cannot squeeze the sidebar to 0.
        {0.2, 1000, 3000, SplitSide::first, kSidebar, 0.1},
        {0.2, 1000, 300, SplitSide::first, kSidebar, 0.4},
        {0.75, 1000, 400, SplitSide::second, kListColumn, 0.4},
        {0.75, 600, 100, SplitSide::second, kListRow, 0.2},
        // The first layout (no old length) leaves it alone.
        {0.3, 0, 1000, SplitSide::first, kSidebar, 0.3},
        {0.3, 1000, 0, SplitSide::first, kSidebar, 0.3},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(vessa::SplitFraction::resized(c.fraction, c.oldLength, c.newLength, c.kept, c.bounds), c.expected, 1e-9)
            << c.fraction << " " << c.oldLength << "→" << c.newLength;
    }
}

TEST_F(SplitFraction, DragIsHeldWithinTheBounds) {
    struct Case {
        double position, available;
        SplitBounds bounds;
        double expected;
    };
    // The fraction is position / available, clamped: 900 / 1000 = 0.9 becomes 0.4 for the sidebar,
    // and 600 / 600 = 1 becomes 0.9 for the list row. With no length to divide by, or a position
    // that is not a number, the lower bound is the answer.
    const Case cases[] = {
        {250, 1000, kSidebar, 0.25}, {10, 1000, kSidebar, 0.1},     {900, 1000, kSidebar, 0.4},
        {-50, 1000, kSidebar, 0.1},  {100, 1000, kListColumn, 0.4}, {990, 1000, kListColumn, 0.8},
        {0, 600, kListRow, 0.2},     {600, 600, kListRow, 0.9},     {300, 0, kListRow, 0.2},
        {kNaN, 600, kListRow, 0.2},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(vessa::SplitFraction::dragged(c.position, c.available, c.bounds), c.expected, 1e-9) << c.position;
}

TEST_F(SplitFraction, StoredValuesOutsideTheirRangeGiveTheDefault) {
    struct Case {
        std::optional<double> stored;
        double expected;
    };
    // Two different rules meet here. A value that is missing, not finite or outside 0 to 1 is
    // dropped for the default 0.2. A value within 0 to 1, both ends included, is kept but clamped
    // to the bounds, so 0.05 gives 0.1 and 0.95 gives 0.4.
    const Case cases[] = {
        {std::nullopt, 0.2}, {kNaN, 0.2}, {kInf, 0.2}, {-kInf, 0.2}, {-0.5, 0.2}, {1.5, 0.2},
        {0.3, 0.3},          {0.05, 0.1}, {0.95, 0.4}, {0.0, 0.1},   {1.0, 0.4},
    };
    // A missing value is printed as -1 in the failure message.
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(vessa::SplitFraction::fromStored(c.stored, 0.2, kSidebar), c.expected)
            << (c.stored ? *c.stored : -1.0);
}

TEST_F(SplitFraction, HiddenSecondPaneGivesAllTheLengthToTheFirst) {
    EXPECT_EQ(vessa::SplitFraction::lengths(0.75, 1000, false), std::make_pair(750, 250));
    EXPECT_EQ(vessa::SplitFraction::lengths(0.75, 1000, true), std::make_pair(1000, 0));
    // 0.333 × 101 is 33.6, so one side has to be rounded. The other takes what is left, and no
    // pixel is lost or counted twice.
    EXPECT_EQ(vessa::SplitFraction::lengths(0.333, 101, false).first + vessa::SplitFraction::lengths(0.333, 101, false).second, 101);
    // A splitter smaller than its handle can leave a negative length, which must not reach the
    // panes.
    EXPECT_EQ(vessa::SplitFraction::lengths(0.5, -4, false), std::make_pair(0, 0));
}


TEST_F(SplitFraction, ResizeKeepsTheInspectorWidthAndTheFinalFractionIsStored) {
    // The handle takes 10 px, so 1010 leaves 1000 to share: 750 for the list and 250 for the
    // inspector. At 1260 there are 1250, and (1250 - 250) / 1250 = 0.8, which just touches the
    // upper bound.
    auto split = make(Qt::Horizontal, {{kKey, 0.75}, kListColumn, SplitSide::second}, QSize(1010, 400));
    // A resize keeps a side's length only once the splitter is anchored. Without that, the checks
    // below would fail for another reason.
    ASSERT_TRUE(split->isAnchored());
    const int inspector = split->widget(1)->width();
    EXPECT_NEAR(inspector, 250, 1);
    split->resize(1260, 400);
    QCoreApplication::processEvents();
    EXPECT_NEAR(split->widget(1)->width(), inspector, 1);
    EXPECT_NEAR(split->fraction(), 0.8, 1e-9);
    EXPECT_FALSE(settings->doubleValue(kKey).has_value()) << "a resize alone stores nothing";
    // Writes the present fraction, here the 0.8 that the resize arrived at.
    split->store();
    EXPECT_NEAR(*settings->doubleValue(kKey), 0.8, 1e-9);
}

TEST_F(SplitFraction, AResizeRoundTripPastABoundGivesThePanesTheirLengthsBack) {
    // Growing takes the list column to its bound (the inspector grows with it); shrinking back
    // must not keep the grown inspector. Both kept sides, both orientations.
    struct Case {
        Qt::Orientation orientation;
        SplitSide kept;
        SplitBounds bounds;
        double fraction;
        int grown, shrunk;
    };
    // Each case passes one bound growing and the other shrinking. First case: at 3000 px the
    // inspector's 250 would put the fraction at 0.917, so it is held at 0.8 and the inspector
    // becomes 600. Second case: the sidebar's 200 px become 300 at 3000 and 160 at 400. Third
    // case: the lower pane's 250 px become 400 at 4000 and 240 at 300. Back at 1000 all must
    // return to their first lengths.
    const Case cases[] = {
        {Qt::Horizontal, SplitSide::second, kListColumn, 0.75, 3010, 1010},
        {Qt::Horizontal, SplitSide::first, kSidebar, 0.2, 3010, 410},
        {Qt::Vertical, SplitSide::second, kListRow, 0.75, 4010, 310},
    };
    for (const Case& c : cases) {
        (void)settings->remove(kKey);
        // The square start leaves 1000 px to share in either orientation.
        auto split = make(c.orientation, {{kKey, c.fraction}, c.bounds, c.kept}, QSize(1010, 1010));
        const auto lengthOf = [&](int pane) {
            QWidget* w = split->widget(pane);
            return c.orientation == Qt::Horizontal ? w->width() : w->height();
        };
        const int first = lengthOf(0), second = lengthOf(1);
        for (int length : {c.grown, c.shrunk, 1010}) {
            split->resize(c.orientation == Qt::Horizontal ? QSize(length, 300) : QSize(300, length));
            QCoreApplication::processEvents();
        }
        // Exact on purpose: a kept length worked out again from the clamped panes would drift, and
        // a tolerance could hide a drift of one pixel.
        EXPECT_EQ(lengthOf(0), first) << c.fraction;
        EXPECT_EQ(lengthOf(1), second) << c.fraction;
        EXPECT_DOUBLE_EQ(split->fraction(), c.fraction);
    }
}

TEST_F(SplitFraction, LayoutsBeforeTheSplitSettlesOnScreenLeaveTheFractionAlone) {
    // A pane put into a window that is already up gets a first size of its own before the
    // window's layout reaches it: the kept side must not keep that length.
    settings->setValue(kKey, 0.3);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    window.resize(1210, 500);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The default 0.2 differs from the stored 0.3, so the checks can tell which one was used. The
    // layout makes the window the owner of the splitter.
    auto* split = new FractionSplitter(Qt::Horizontal, {{kKey, 0.2}, kSidebar, SplitSide::first}, *settings);
    split->setPanes(new QWidget, new QWidget);
    // Stands for the size a pane has before its window's layout reaches it. Kept from here, the
    // first pane's 117 px (0.3 × 390) would be 0.0975 of 1200 and end at the bound 0.1 instead of
    // 0.3.
    split->resize(400, 300);
    layout->addWidget(split);
    // Anchoring comes only after the layout has settled, so the event loop gets a moment to run
    // before the state is checked.
    QTest::qWait(50);
    ASSERT_EQ(split->width(), 1210);
    ASSERT_TRUE(split->isAnchored());
    EXPECT_DOUBLE_EQ(split->fraction(), 0.3);
    // 0.3 × (1210 - 10) = 360.
    EXPECT_EQ(split->widget(0)->width(), 360);
    // From here a resize keeps the first pane's length.
    window.resize(1810, 500);
    QCoreApplication::processEvents();
    // The 360 px are now 0.2 of 1800, yet the stored value stays 0.3 because a resize does not
    // write it.
    EXPECT_EQ(split->widget(0)->width(), 360);
    EXPECT_DOUBLE_EQ(*settings->doubleValue(kKey), 0.3);
}

TEST_F(SplitFraction, DraggingPastTheBoundStopsAtItAndStoresOnRelease) {
    auto split = make(Qt::Horizontal, {{kKey, 0.2}, kSidebar, SplitSide::first}, QSize(1010, 400));
    // Handle 1 sits between the two panes. QSplitter also has a handle 0 before the first pane,
    // which is always hidden.
    QSplitterHandle* handle = split->handle(1);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->width(), FractionSplitter::kHandleWidth);
    const QPoint grab = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, grab);
    // The sidebar starts at 200 px of 1000, so 700 more would make it 900, a fraction of 0.9. It
    // must stop at 0.4, which is 400 px.
    QTest::mouseMove(handle, grab + QPoint(700, 0));
    EXPECT_FALSE(settings->doubleValue(kKey).has_value()) << "stored only when the drag ends";
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grab + QPoint(700, 0));
    EXPECT_NEAR(split->fraction(), 0.4, 1e-9);
    EXPECT_NEAR(split->widget(0)->width(), 400, 1);
    EXPECT_NEAR(*settings->doubleValue(kKey), 0.4, 1e-9);
}

TEST_F(SplitFraction, HidingThePaneKeepsItsShare) {
    settings->setValue(kKey, 0.7);
    // The stored 0.7 wins over the default 0.75, so a fallback to the default would show in the
    // final height: 450 instead of 420.
    auto split = make(Qt::Vertical, {{kKey, 0.75}, kListRow, SplitSide::second}, QSize(300, 610));
    split->setSecondHidden(true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(split->widget(1)->isVisible());
    // The whole 610, not 600: the handle gives up its 10 px together with the pane.
    EXPECT_EQ(split->widget(0)->height(), 610);
    EXPECT_DOUBLE_EQ(*settings->doubleValue(kKey), 0.7);
    split->setSecondHidden(false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(split->widget(1)->isVisible());
    EXPECT_NEAR(split->widget(0)->height(), 420, 1);
    EXPECT_DOUBLE_EQ(split->fraction(), 0.7);
}

namespace {

// Records the sizes a widget is given, one entry a resize.
class ResizeLog : public QObject {
public:
    std::vector<QSize> sizes;
    // Takes the size from the event, which holds the new size of this one resize. The cast is
    // valid only after the type check. Returning false lets the event go on to the widget.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) sizes.push_back(static_cast<QResizeEvent*>(event)->size());
        return false;
    }
};

} // namespace

TEST_F(SplitFraction, APaneHiddenBeforeTheFirstShowLeavesNoRoomForItsHandle) {
    // Both orientations: the first pane is laid out once, at the whole length, not first with
    // room for a handle that the splitter hides a pass later.
    for (const Qt::Orientation orientation : {Qt::Horizontal, Qt::Vertical}) {
        FractionSplitter split(orientation, {{kKey, 0.75}, kListRow, SplitSide::second}, *settings);
        auto* first = new QWidget;
        split.setPanes(first, new QWidget);
        ResizeLog log;
        // Has to be in place before the resize and the show below, or the first layout would go
        // unrecorded.
        first->installEventFilter(&log);
        split.setSecondHidden(true);
        split.resize(500, 400);
        split.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&split));
        QCoreApplication::processEvents();
        // A layout that first left room for the handle would add an entry, such as 490 px wide,
        // before the final one. The last size alone would not show it.
        ASSERT_EQ(log.sizes.size(), 1u) << orientation;
        EXPECT_EQ(log.sizes.front(), QSize(500, 400)) << orientation;
        EXPECT_FALSE(split.handle(1)->isVisible());
        split.setSecondHidden(false);
        QCoreApplication::processEvents();
        EXPECT_TRUE(split.handle(1)->isVisible());
        // With the handle back, 0.75 × 490 = 367.5 is rounded to 368, and 0.75 × 390 = 292.5 to
        // 293.
        EXPECT_EQ(orientation == Qt::Horizontal ? first->width() : first->height(),
                  orientation == Qt::Horizontal ? 368 : 293) << orientation;
    }
}

TEST_F(SplitFraction, AStringOrANaNStoredGivesTheDefault) {
    // Each splitter reads the value when it is made. Text is not taken for a number even if it
    // looks like one, and 7.0 lies outside 0 to 1, so both give 0.2. The 0.9 is a valid fraction
    // above the bound, so it is clamped to 0.4.
    settings->setValue(kKey, QStringLiteral("0.3"));
    auto fromText = make(Qt::Horizontal, {{kKey, 0.2}, kSidebar, SplitSide::first}, QSize(1010, 300));
    EXPECT_DOUBLE_EQ(fromText->fraction(), 0.2);
    settings->setValue(kKey, 7.0);
    auto outOfRange = make(Qt::Horizontal, {{kKey, 0.2}, kSidebar, SplitSide::first}, QSize(1010, 300));
    EXPECT_DOUBLE_EQ(outOfRange->fraction(), 0.2);
    settings->setValue(kKey, 0.9);
    auto tooWide = make(Qt::Horizontal, {{kKey, 0.2}, kSidebar, SplitSide::first}, QSize(1010, 300));
    EXPECT_DOUBLE_EQ(tooWide->fraction(), 0.4);
}

TEST_F(SplitFraction, HandlePaintsAFaintGreyLine) {
    // An alpha of 51 out of 255 is a fifth of full strength.
    EXPECT_EQ(FractionSplitterHandle::lineColor(), QColor(128, 128, 128, 51));
    FractionSplitter split(Qt::Horizontal, {{QString(), 0.5}, {0.1, 0.1}, SplitSide::first}, *settings);
    split.setPanes(new QWidget, new QWidget);
    split.resize(210, 50);
    QImage image(split.handle(1)->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    // Painting into an image needs no window on the screen, so the splitter is never shown here.
    split.handle(1)->render(&image);
    const int mid = image.width() / 2;
    // One column darker than the handle's background; the rest of the grab area is background.
    const QColor background = image.pixelColor(0, 25);
    // Only the lightness is compared, since the faint line blends with a background that the style
    // chooses. Row 25 is halfway down the 50 px handle.
    EXPECT_LT(image.pixelColor(mid, 25).lightness(), background.lightness());
    EXPECT_EQ(image.pixelColor(mid - 1, 25), background);
    EXPECT_EQ(image.pixelColor(mid + 1, 25), background);
    EXPECT_EQ(image.pixelColor(image.width() - 1, 25), background);
}

namespace {

// Counts the show events a widget gets.
class ShowLog : public QObject {
public:
    int shows = 0;
    // Returns false so that the widget still gets its show event and behaves as it would without
    // the log.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) ++shows;
        return false;
    }
};

} // namespace

TEST_F(SplitFraction, ASecondPaneAddedLaterTakesTheStoredShareOrStaysHidden) {
    // Until the second pane exists the first has the whole length; once added it shows at the
    // stored fraction or, asked hidden, never shows at all. Either way it may be made with the
    // splitter as its parent (already inside) or without one.
    struct Case {
        // These are whether the pane is asked to be hidden, whether it is made as a child of the
        // splitter, and whether it is added before the splitter is shown.
        bool hidden, parented, beforeShow;
    };
    for (const Case c : {Case{false, false, false}, Case{false, true, false}, Case{true, false, false},
                         Case{true, true, false}, Case{false, true, true}, Case{true, true, true}}) {
        const std::string label = "hidden " + std::to_string(c.hidden) + " parented " + std::to_string(c.parented) +
                                  " before show " + std::to_string(c.beforeShow);
        settings->setValue(kKey, 0.7);
        FractionSplitter split(Qt::Vertical, {{kKey, 0.75}, kListRow, SplitSide::second}, *settings);
        auto* first = new QWidget;
        split.setPanes(first, nullptr);
        EXPECT_TRUE(split.isSecondHidden()) << label;
        // The wish is remembered, not applied: isSecondHidden() stays true while there is no
        // second pane, and gives c.hidden once there is one.
        split.setSecondHidden(c.hidden);
        EXPECT_TRUE(split.isSecondHidden()) << label << ": no second pane yet";
        split.resize(300, 610);
        auto addSecond = [&] {
            // QSplitter takes in a child widget by itself, so a parented pane is already inside
            // when setSecondPane gets it. The count of 2 below shows that it is not inserted
            // twice.
            auto* second = c.parented ? new QWidget(&split) : new QWidget;
            ShowLog log;
            second->installEventFilter(&log);
            split.setSecondPane(second);
            QCoreApplication::processEvents();
            EXPECT_EQ(split.count(), 2) << label;
            EXPECT_EQ(split.widget(1), second) << label;
            if (c.hidden) {
                EXPECT_EQ(log.shows, 0) << label;
            }
            // The log is a local of this lambda while the pane lives on, so the filter is taken
            // off before the log goes.
            second->removeEventFilter(&log);
        };
        if (c.beforeShow) addSecond();
        split.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&split));
        QCoreApplication::processEvents();
        if (!c.beforeShow) {
            EXPECT_EQ(first->height(), 610) << label;
            addSecond();
        }
        EXPECT_EQ(split.isSecondHidden(), c.hidden) << label;
        EXPECT_EQ(split.widget(1)->isVisible(), !c.hidden) << label;
        EXPECT_EQ(split.handle(1)->isVisible(), !c.hidden) << label;
        // Hidden, the first pane has all 610 px. Shown, it has 0.7 × 600 = 420.
        EXPECT_NEAR(first->height(), c.hidden ? 610 : 420, 1) << label;
        // Turned round once more, so that showing a pane that was added hidden, and hiding one
        // that was added visible, are both covered.
        split.setSecondHidden(!c.hidden);
        QCoreApplication::processEvents();
        EXPECT_NEAR(first->height(), c.hidden ? 420 : 610, 1) << label;
        EXPECT_DOUBLE_EQ(split.fraction(), 0.7) << label;
    }
}
