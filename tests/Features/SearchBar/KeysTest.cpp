// The keys of the search bar end to end: real key presses in the field, the writes the model
// receives, the drop-down's rows and highlight.
#include "tests/Features/SearchBar/HeaderHarness.h"

#include <QEnterEvent>
#include <gtest/gtest.h>

namespace vessa::test {
namespace {

// The base harness is complete before its derived members are initialised, so show() can run as
// the initialiser of header. Every Keys object thus starts with an active window and the field
// focused, ready for key presses.
struct Keys : HeaderHarness {
    SearchHeaderView& header = show();
    // Sends one press per character but settles only once, after the last, so queued work from
    // several letters may run together.
    void type(const QString& text) {
        QTest::keyClicks(header.field(), text);
        settle();
    }
    void key(Qt::Key k) {
        QTest::keyClick(header.field(), k);
        settle();
    }
};

TEST(SearchBarKeys, SlashListsTheCommandsAndReturnAppliesTheHighlightedRow) {
    Keys k;
    k.type(QStringLiteral("/"));
    ASSERT_TRUE(k.header.isMenuVisible());
    EXPECT_EQ(k.header.dropDown()->rows().size(), 17);
    k.key(Qt::Key_Down);
    k.key(Qt::Key_Down);
    // The highlight starts on row 0, so two presses of Down lead to row 2.
    EXPECT_EQ(k.header.menuState().menuSelectionIndex, 2);
    EXPECT_TRUE(k.header.dropDown()->rows()[2]->isHighlighted());
    const QUuid trigger = k.criteria().searchTrigger;
    // Typing the slash was recorded too, so the list is emptied to count only what Return writes.
    k.writes.clear();
    k.key(Qt::Key_Return);
    EXPECT_EQ(k.criteria().target, SearchTarget::music);
    EXPECT_EQ(k.criteria().text, QString());
    EXPECT_EQ(k.criteria().searchTrigger, trigger); // no search asked: the target change does it
    EXPECT_EQ(k.writes.size(), 1u);
    EXPECT_FALSE(k.header.isMenuVisible());
    EXPECT_EQ(k.header.field()->text(), QString());
    ASSERT_EQ(k.header.pills().size(), 1);
}

TEST(SearchBarKeys, HoverOnRowThreeThenReturnAppliesRowThree) {
    Keys k;
    k.type(QStringLiteral("/"));
    QWidget* row = k.header.dropDown()->rows()[3];
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(row, &enter);
    // The mouse and the arrow keys move the same index, which is why Return then applies the
    // hovered row.
    EXPECT_EQ(k.header.menuState().menuSelectionIndex, 3);
    k.key(Qt::Key_Return);
    EXPECT_EQ(k.criteria().inputMode, SearchInputMode::selectingTag); // row 3 is "/tag"
    EXPECT_EQ(k.header.field()->placeholderText(), QStringLiteral("Select a tag..."));
    // In tag mode with nothing typed the menu stays open without items, and the drop-down shows
    // its label for an empty list instead of rows.
    EXPECT_TRUE(k.header.isMenuVisible());
    EXPECT_TRUE(k.header.completionItems().empty());
    EXPECT_NE(k.header.dropDown()->emptyLabel(), nullptr);
}

TEST(SearchBarKeys, ReturnOnTextAsksForASearchWithTheSortReset) {
    Keys k;
    // Both values differ from what the reset should give, so the test can see it happen.
    k.setCriteria([](SearchCriteria& c) { c.sortOption = SortOption::duration, c.isAscending = true; });
    k.type(QStringLiteral("kick"));
    EXPECT_EQ(k.criteria().text, QStringLiteral("kick"));
    EXPECT_EQ(k.writes.size(), 4u); // one per letter
    k.writes.clear();
    const QUuid trigger = k.criteria().searchTrigger;
    k.key(Qt::Key_Return);
    k.key(Qt::Key_Enter);
    // Each press makes three writes in a fixed order: sort option, direction, trigger. Return
    // fills indexes 0 to 2 and Enter 3 to 5. The sort is thus already reset when the search is
    // asked for.
    ASSERT_EQ(k.writes.size(), 6u);
    EXPECT_EQ(k.writes[0].sortOption, SortOption::bestMatch);
    EXPECT_FALSE(k.writes[1].isAscending);
    EXPECT_NE(k.writes[2].searchTrigger, trigger);
    // Pressing again on unchanged text still gives a fresh trigger, so the same search can be
    // repeated.
    EXPECT_NE(k.writes[5].searchTrigger, k.writes[2].searchTrigger);
}

TEST(SearchBarKeys, PickingATagByKeysAddsItsPillAndReturnsToNormal) {
    Keys k;
    k.type(QStringLiteral("/tag"));
    ASSERT_EQ(k.header.completionItems().size(), 1u);
    k.key(Qt::Key_Return);
    ASSERT_EQ(k.criteria().inputMode, SearchInputMode::selectingTag);
    k.type(QStringLiteral("lo"));
    ASSERT_EQ(k.header.completionItems().size(), 2u); // Loud, Low
    EXPECT_EQ(k.header.menuState().menuSelectionIndex, 0);
    // Moves the highlight from Loud at index 0 to Low at index 1, which is the tag with id 2
    // expected below.
    k.key(Qt::Key_Down);
    k.key(Qt::Key_Return);
    EXPECT_EQ(k.criteria().inputMode, SearchInputMode::normal);
    EXPECT_EQ(k.criteria().selectedTags, QSet<AudioTag>{makeTag(2, QStringLiteral("Low"))});
    // The typed "lo" served only to pick the tag and must not stay behind as search text.
    EXPECT_EQ(k.criteria().text, QString());
    EXPECT_FALSE(k.header.isMenuVisible());
    EXPECT_EQ(k.header.pills().size(), 1);
    EXPECT_EQ(k.header.field()->placeholderText(), QStringLiteral("Search within this scope..."));
}

TEST(SearchBarKeys, EscapeAndBackspaceLeaveThePickingModes) {
    for (Qt::Key exitKey : {Qt::Key_Escape, Qt::Key_Backspace}) {
        for (const char* command : {"/tag", "/ucs"}) {
            // A fresh harness for each of the four pairs of key and command, so no mode carries
            // over.
            Keys k;
            k.type(QString::fromLatin1(command));
            k.key(Qt::Key_Return);
            // Confirms that the mode was entered, as otherwise the checks after the exit key would
            // pass for nothing.
            ASSERT_NE(k.criteria().inputMode, SearchInputMode::normal) << command;
            k.key(exitKey);
            EXPECT_EQ(k.criteria().inputMode, SearchInputMode::normal) << command;
            EXPECT_FALSE(k.header.isMenuVisible());
        }
    }
}

TEST(SearchBarKeys, FiveBackspacesRemoveThePillsRightToLeft) {
    Keys k;
    k.setCriteria([](SearchCriteria& c) {
        c.target = SearchTarget::music;
        c.selectedTags = {makeTag(1, QStringLiteral("Loud"))};
        c.selectedUCS = {catalogueTokens()[0], catalogueTokens()[1]};
        c.queryVectors = std::vector<QByteArray>{QByteArray(4096, 0)};
        // Without a start and an end the source has only its name, which is enough for a pill.
        c.similarAudioSource = SimilarAudioSource{QStringLiteral("kick"), std::nullopt, std::nullopt};
    });
    k.settle();
    QStringList before;
    for (QWidget* pill : k.header.pills()) before.append(static_cast<QueryPillView*>(pill)->labelText());
    ASSERT_EQ(before.size(), 5);
    for (int i = 1; i <= 5; ++i) {
        k.key(Qt::Key_Backspace);
        QStringList now;
        for (QWidget* pill : k.header.pills()) now.append(static_cast<QueryPillView*>(pill)->labelText());
        // After i presses the first 5 - i labels must remain in their old order: after two
        // presses, the first three. Comparing labels and not just the count shows that the
        // rightmost pill went.
        EXPECT_EQ(now, before.mid(0, 5 - i)) << "after backspace " << i;
    }
    EXPECT_EQ(k.criteria().target, SearchTarget::all);
    // Each press is a single write, and the setup write was already dropped by setCriteria().
    EXPECT_EQ(k.writes.size(), 5u);
}

TEST(SearchBarKeys, DownOnAnEmptyFieldOpensTheHistoryAndEscapeClosesIt) {
    Keys k;
    k.key(Qt::Key_Down);
    EXPECT_FALSE(k.header.isMenuVisible()); // no history yet
    // Added after the header is on screen, so the next Down has to read the history as it is now.
    k.addHistory(QStringLiteral("kick"));
    k.addHistory(QStringLiteral("snare"));
    k.settle();
    k.key(Qt::Key_Down);
    ASSERT_TRUE(k.header.menuState().showHistoryMenu);
    // Two entries, newest first, and the clear row.
    EXPECT_EQ(k.header.completionItems().size(), 3u);
    k.key(Qt::Key_Down);
    k.key(Qt::Key_Return); // the second entry, "kick"
    EXPECT_EQ(k.criteria().text, QStringLiteral("kick"));
    // Applying an entry also hands its scope to the callback given to the header, once.
    EXPECT_EQ(k.restoredScopes.size(), 1u);
    EXPECT_FALSE(k.header.isMenuVisible());
    EXPECT_EQ(k.header.field()->text(), QStringLiteral("kick"));

    // Restoring the entry put "kick" in the field, and Down opens the history only while the text
    // is empty.
    k.setCriteria([](SearchCriteria& c) { c.text.clear(); });
    k.key(Qt::Key_Down);
    ASSERT_TRUE(k.header.isMenuVisible());
    k.key(Qt::Key_Escape);
    EXPECT_FALSE(k.header.isMenuVisible());
    // The first Down opens the menu on row 0, and the two Ups must stop there rather than wrap
    // round. Two Downs then reach row 2, the clear row below the two entries. With wrapping, the
    // same keys would end on row 0 and Return would restore an entry.
    k.key(Qt::Key_Down);
    k.key(Qt::Key_Up);
    k.key(Qt::Key_Up);
    k.key(Qt::Key_Down);
    k.key(Qt::Key_Down);
    k.key(Qt::Key_Return); // the clear row
    EXPECT_TRUE(k.history->entries().empty());
    EXPECT_FALSE(k.header.isMenuVisible());
}

} // namespace
} // namespace vessa::test
