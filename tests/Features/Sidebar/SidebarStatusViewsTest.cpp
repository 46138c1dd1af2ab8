// The indexing row: bar, counts and percentage for any counts the hub publishes, the
// pause/continue ring that follows the paused flag at the moment of the click, and the reason
// shown while files are held back.
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "Features/Sidebar/IndexingProgressView.h"
#include "Services/Library/LibraryState.h"

namespace vessa::test {
namespace {

// One view serves every case, so each case also checks the way out of the state before it: {-7,
// 10} comes right after an indeterminate bar and has to bring back the range, the count and the
// percentage.
TEST(SidebarIndexingProgress, CountsBarAndPercentageForEveryKindOfCount) {
    struct Case {
        int indexed, total;
        const char* count;
        const char* percent;  // empty: no percentage shown
        int bar;              // -1: indeterminate
    };
    // The bar counts in thousandths and is clamped to its range, while the percentage is not. 45
    // of 180 gives 250 and 25%; 250 of 200 would give 1250 and stops at 1000, yet still reads
    // 125%; -7 of 10 stops at 0 and reads -70%. 12345 of 100000 drops its fraction, to 123 and
    // 12%. A total of zero or less has no ratio and falls back to the scanning text.
    const Case cases[] = {
        {45, 180, "45 / 180", "25%", 250},
        {250, 200, "250 / 200", "125%", 1000},
        {0, 0, "Scanning directory structure...", "", -1},
        {5, -3, "Scanning directory structure...", "", -1},
        {-7, 10, "-7 / 10", "-70%", 0},
        {12345, 100000, "12345 / 100000", "12%", 123},
    };
    IndexingProgressState state;
    IndexingProgressView view(state, {}, {});
    // Pinned so that the expected percent texts do not depend on the locale of the machine.
    view.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.indexed) + " of " + std::to_string(c.total));
        state.setTotalFileCount(c.total);
        state.setIndexedFileCount(c.indexed);
        EXPECT_EQ(view.countLabel()->text(), c.count);
        // The view is not shown in these tests, so isVisible() would be false for every child;
        // isVisibleTo() asks whether the child would appear along with the view.
        EXPECT_EQ(view.percentLabel()->isVisibleTo(&view), *c.percent != 0);
        if (*c.percent) { EXPECT_EQ(view.percentLabel()->text(), c.percent); }
        if (c.bar < 0) {
            // A QProgressBar whose minimum and maximum are both 0 draws itself as busy.
            EXPECT_EQ(view.bar()->maximum(), 0) << "indeterminate";
        } else {
            EXPECT_EQ(view.bar()->maximum(), 1000);
            EXPECT_EQ(view.bar()->value(), c.bar);
        }
    }
    // The percent form is the locale's.
    state.setTotalFileCount(180);
    state.setIndexedFileCount(45);
    // The counts stay untouched after this call, so the locale change alone has to rewrite the
    // label. French sets a space between number and sign; the checks do not depend on which space
    // character it is.
    view.setLocale(QLocale(QLocale::French, QLocale::France));
    EXPECT_TRUE(view.percentLabel()->text().startsWith("25")) << view.percentLabel()->text().toStdString();
    EXPECT_NE(view.percentLabel()->text(), "25%");
}

TEST(SidebarIndexingProgress, PauseAndContinueFollowTheFlagAtTheClick) {
    IndexingProgressState state;
    int pauses = 0, resumes = 0;
    IndexingProgressView view(state, [&] { ++pauses; }, [&] { ++resumes; });
    EXPECT_FALSE(view.pauseButton()->isVisibleTo(&view)) << "a folder scan has no button";
    state.setIsVectorIndexingActive(true);
    ASSERT_TRUE(view.pauseButton()->isVisibleTo(&view));
    EXPECT_EQ(view.pauseButton()->toolTip(), "Pause indexing");
    view.pauseButton()->click();
    EXPECT_EQ(pauses, 1);
    EXPECT_EQ(resumes, 0);
    // Between these two calls neither flag is set, so the button seen next is owed to the paused
    // flag alone.
    state.setIsVectorIndexingActive(false);
    state.setIsVectorIndexingPaused(true);
    ASSERT_TRUE(view.pauseButton()->isVisibleTo(&view)) << "a paused run keeps its continue button";
    EXPECT_EQ(view.pauseButton()->toolTip(), "Continue indexing");
    view.pauseButton()->click();
    // An unchanged count here shows that the same button now reaches only the other callback.
    EXPECT_EQ(pauses, 1);
    EXPECT_EQ(resumes, 1);
}

TEST(SidebarIndexingProgress, MinutesAndPendingFoldersAppearOnlyWithValues) {
    IndexingProgressState state;
    IndexingProgressView view(state, {}, {});
    EXPECT_FALSE(view.minutesLabel()->isVisibleTo(&view));
    EXPECT_FALSE(view.pendingLabel()->isVisibleTo(&view));
    state.setEstimatedAIIndexingMinutes(1);
    state.setPendingFolders({"Drums", "Foley"});
    EXPECT_EQ(view.minutesLabel()->text(), "≈ 1 min");
    EXPECT_TRUE(view.pendingLabel()->isVisibleTo(&view));
    EXPECT_EQ(view.pendingLabel()->toolTip(), "Pending: Drums, Foley");
    // The estimate is optional: an empty value hides the label again.
    state.setEstimatedAIIndexingMinutes(std::nullopt);
    EXPECT_FALSE(view.minutesLabel()->isVisibleTo(&view));
}

// The first line has an order of precedence: a task name wins over the reason, and the reason
// stays stored beneath it, so it returns once the task name is empty again.
TEST(SidebarIndexingProgress, AHeldBackRunSaysWhyInPlaceOfAnEmptyBar) {
    IndexingProgressState state;
    IndexingProgressView view(state, {}, {});
    const QString reason = QStringLiteral("The sound model is not installed. Put its files into ~/m/.");
    state.setTotalFileCount(3);
    state.setVectorIndexingBlocker(reason);
    EXPECT_EQ(view.taskLabel()->text(), reason);
    // The element type is spelled out because the accessors return different widget classes, from
    // which no common type could be deduced.
    for (QWidget* part : std::initializer_list<QWidget*>{view.bar(), view.countLabel(), view.percentLabel(),
                                                         view.pauseButton(), view.minutesLabel(), view.pendingLabel()})
        EXPECT_FALSE(part->isVisibleTo(&view));
    // A job that runs meanwhile (a scan) shows its own progress.
    state.setCurrentTaskName(QStringLiteral("Scanning Foley..."));
    EXPECT_EQ(view.taskLabel()->text(), "Scanning Foley...");
    EXPECT_TRUE(view.bar()->isVisibleTo(&view));
    EXPECT_EQ(view.countLabel()->text(), "0 / 3");
    state.setCurrentTaskName(QString());
    EXPECT_EQ(view.taskLabel()->text(), reason);
    // A run that starts clears it.
    state.setVectorIndexingBlocker(QString());
    state.setIsVectorIndexingActive(true);
    EXPECT_TRUE(view.bar()->isVisibleTo(&view));
    EXPECT_TRUE(view.countLabel()->isVisibleTo(&view));
}

} // namespace
} // namespace vessa::test
