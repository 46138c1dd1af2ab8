// The mouse selection rules, the focused-id derivation and the selection debug line.
#include "Features/FileList/RowSelection.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace vessa;

namespace {
// One click and the state expected after it. The sequences below fill the fields by position, so
// their order is part of how the tables are read: id, shift, command, selection, anchor.
struct Step {
    int64_t id;
    bool shift = false;
    bool command = false;
    QSet<qint64> selection;
    std::optional<int64_t> anchor;
};

// Runs a sequence of clicks from an empty selection over rows 1...8 and checks every step.
void runSequence(const char* name, const std::vector<Step>& steps, std::vector<int64_t> rows = {1, 2, 3, 4, 5, 6, 7, 8}) {
    QSet<qint64> selection;
    std::optional<int64_t> anchor;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        // Each click starts from the state the previous one really produced, not from the expected
        // one, so one wrong step can make the later steps of the same sequence fail too.
        const auto out = RowSelection::applyClick(rows, selection, anchor, {s.id, s.shift, s.command});
        EXPECT_EQ(out.selection, s.selection) << name << " step " << i;
        EXPECT_EQ(out.anchor, s.anchor) << name << " step " << i;
        selection = out.selection;
        anchor = out.anchor;
    }
}
} // namespace

TEST(FileListSelection, ClickSequences) {
    // Shift ranges are measured from the anchor, which stays at 1. Clicking 4 gives 1 to 4, and
    // clicking 2 then gives 1 to 2, dropping 3 and 4.
    runSequence("shift range from the anchor, then a shorter one replaces it",
                {{1, false, false, {1}, 1}, {4, true, false, {1, 2, 3, 4}, 1}, {2, true, false, {1, 2}, 1}});
    // The ctrl-click moves the anchor to 1, so the last click adds 1 to 3 and keeps 6, which lies
    // outside the range.
    runSequence("shift+ctrl adds the range", {{6, false, false, {6}, 6}, {1, false, true, {6, 1}, 1},
                                              {3, true, true, {6, 1, 2, 3}, 1}});
    // Row 3 stays the anchor although it has just been deselected, so the shift range 3 to 5
    // brings it back and drops row 2.
    runSequence("ctrl removes a row and makes it the anchor; shift ranges from it",
                {{2, false, false, {2}, 2}, {3, false, true, {2, 3}, 3}, {3, false, true, {2}, 3},
                 {5, true, false, {3, 4, 5}, 3}});
    runSequence("first shift-click without anchor is a plain click", {{4, true, false, {4}, 4}});
    runSequence("first shift+ctrl-click without anchor toggles", {{4, true, true, {4}, 4}, {6, false, true, {4, 6}, 6}});
    // Both the set and the anchor stay as they were, so a click on one of several selected rows
    // does not collapse the selection.
    runSequence("plain click inside a multi-selection changes nothing",
                {{1, false, false, {1}, 1}, {3, true, false, {1, 2, 3}, 1}, {2, false, false, {1, 2, 3}, 1}});
    // Row 5 is alone in the selection but the anchor is still 7, so only the anchor has something
    // to change.
    runSequence("plain click on the only selected row moves only the anchor",
                {{5, false, false, {5}, 5}, {7, false, true, {5, 7}, 7}, {7, false, true, {5}, 7},
                 {5, false, false, {5}, 5}});
    runSequence("ctrl double click toggles twice", {{2, false, false, {2}, 2}, {4, false, true, {2, 4}, 4},
                                                    {4, false, true, {2}, 4}});
}

TEST(FileListSelection, AnchorNoLongerLoadedStartsAfresh) {
    const std::vector<int64_t> rows = {10, 11, 12};
    // Anchor 99 is not among the rows, so no range can be measured. The shift-click then acts as a
    // plain click: it replaces the old selection and makes 11 the anchor.
    const auto out = RowSelection::applyClick(rows, {99}, 99, {11, true, false});
    EXPECT_EQ(out.selection, QSet<qint64>{11});
    EXPECT_EQ(out.anchor, 11);
    // Even with no rows loaded, the clicked id is selected.
    const auto empty = RowSelection::applyClick({}, {}, 5, {11, true, false});
    EXPECT_EQ(empty.selection, QSet<qint64>{11});
}

TEST(FileListSelection, ShiftRangeOverManyRows) {
    std::vector<int64_t> rows(100000);
    // The ids are 1, 3, 5 and so on, so a range must follow row positions: counting id values from
    // 1 to 199999 would give far more than 100000 entries. The anchor is the last row, so the
    // range also runs upwards.
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = int64_t(i) * 2 + 1;
    const auto out = RowSelection::applyClick(rows, {}, rows.back(), {rows.front(), true, false});
    EXPECT_EQ(out.selection.size(), 100000);
    EXPECT_EQ(out.anchor, rows.back());
}

TEST(FileListSelection, FocusDerivation) {
    using RowSelection::deriveFocusedId;
    // The arguments are the ids before, the ids after, the focused id and the clicked id.
    EXPECT_EQ(deriveFocusedId({}, {4}, std::nullopt, 4), 4);
    EXPECT_EQ(deriveFocusedId({4}, {4, 9, 2, 7}, 4, 9), 9) << "the clicked row when it was added";
    // The clicked 4 was selected before, so it does not count as added. Of the added 9, 2 and 7,
    // the smallest takes the focus.
    EXPECT_EQ(deriveFocusedId({4}, {4, 9, 2, 7}, 4, 4), 2) << "else the smallest added";
    EXPECT_EQ(deriveFocusedId({4, 9}, {9}, 4, 4), 9) << "the focused id left: the smallest remaining";
    // Here 4 left and 5 came in. An added id goes before the remaining 9.
    EXPECT_EQ(deriveFocusedId({4, 9, 1}, {9, 5}, 4, std::nullopt), 5);
    EXPECT_EQ(deriveFocusedId({4, 9}, {4}, 4, 9), 4) << "focused still there: unchanged";
    EXPECT_EQ(deriveFocusedId({4}, {}, 4, std::nullopt), std::nullopt);

    SelectionState state;
    QSignalSpy focus(&state, &SelectionState::focusedIdChanged);
    // The three calls move the focus from none to 8, to 3 and back to none, which is one signal
    // each. The clicked id is optional, and the second call goes without it.
    state.setIds({3, 8}, 8);
    EXPECT_EQ(state.focusedId(), 8);
    state.setIds({3});
    EXPECT_EQ(state.focusedId(), 3);
    state.clear();
    EXPECT_EQ(state.focusedId(), std::nullopt);
    EXPECT_EQ(focus.count(), 3);
}

TEST(FileListSelection, DebugLineNamesTheThreeSmallest) {
    // A QSet has no order of its own, so the ids must be sorted for the line to be repeatable. The
    // count covers the whole set, not just the ids listed.
    EXPECT_EQ(RowSelection::debugLine({12, 3, 8, 40, 5}), QStringLiteral("[SelDebug] count=5 first=[3, 5, 8]"));
    EXPECT_EQ(RowSelection::debugLine({7}), QStringLiteral("[SelDebug] count=1 first=[7]"));
    EXPECT_EQ(RowSelection::debugLine({}), QStringLiteral("[SelDebug] count=0 first=[]"));
}
