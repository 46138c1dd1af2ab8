// The drop-down rows and the row and key actions, without widgets.
#include "tests/Features/SearchBar/CompletionFixtures.h"

#include <gtest/gtest.h>

namespace vessa::test {
namespace {

// Checks which completion rows are offered for a given text, input mode and menu state, and what
// choosing a row or pressing a key does to the search criteria. The row tests ask a filled
// SearchCompletion for its items and compare ids or titles, which this helper collects in row
// order. The action tests hand a recording sink to the static handlers, then count the writes and
// the changes of search trigger before looking at the final criteria and menu. Criteria set up
// directly on the recorder are not counted as writes.
QStringList ids(const std::vector<CompletionItem>& rows) {
    QStringList out;
    for (const CompletionItem& row : rows) out.append(row.id());
    return out;
}

// A completion loaded with tags and the UCS lookup but no history, so a test that wants history
// rows has to set the entries itself.
struct Rows {
    Rows() {
        QList<AudioTag> tags;
        const char* titles[] = {"Airy", "alarm", "Bass", "bAss drop", "Crash", "Dark", "echo", "Fat", "Gain", "Hall",
                                "Jam", "Kalimba", "Lamp", "Mallet", "Nasal", "Organ", "Zero"};
        // Ids follow the list from 1, which is why "Bass" is tag 3 and "Zero" is tag 17 in the
        // tests below.
        qint64 id = 1;
        for (const char* t : titles) tags.append(makeTag(id++, QString::fromLatin1(t)));
        completion.setTags(tags);
        completion.setUCSLookup(catalogueLookup());
    }
    // The default menu state has both menus closed. Command, tag and UCS rows still come back with
    // it, since they follow from the text and the input mode.
    std::vector<CompletionItem> rows(const SearchCriteria& c, CompletionMenuState menu = {}) {
        return completion.completionItems(c, menu);
    }
    static SearchCriteria typed(const QString& text, SearchInputMode mode = SearchInputMode::normal) {
        SearchCriteria c;
        c.text = text;
        c.inputMode = mode;
        return c;
    }
    SearchCompletion completion;
};

TEST(SearchCompletion, CommandRowsAsOneTable) {
    Rows f;
    QStringList all;
    // The expected ids come from the same table the rows are built for, in table order. The entry
    // for all targets is left out because it has no command row.
    for (const SearchTargetInfo& info : kSearchTargets)
        if (info.target != SearchTarget::all) all.append(QStringLiteral("cmd_") + QString::fromLatin1(info.command));
    // Stops the test if the target table grows or shrinks, so that a new command makes someone
    // look at the cases below.
    ASSERT_EQ(all.size(), 17);
    struct Case {
        const char* text;
        QStringList expected;
    };
    const Case cases[] = {
        {"/", all},
        {"/MUSIC", {"cmd_music"}},
        {"/ucs",
         {"cmd_ucs", "cmd_ucsFx", "cmd_ucsCreator", "cmd_ucsSource", "cmd_ucsUserCat", "cmd_ucsVendor", "cmd_ucsUserData"}},
        {"/man", {"cmd_semantic"}},  // from the middle of "Semantic Search"
        {"/search", {}},             // the title's second word is capitalised: no match
        {"/xyz", {}},
        {"plain text", {}},
        {" /mu", {"cmd_music"}},     // rows from the trimmed text
    };
    // The typed text is matched in either case against the command: "/MUSIC" finds "cmd_music",
    // and "/ucs" finds all seven commands that contain it.
    for (const Case& c : cases) EXPECT_EQ(ids(f.rows(Rows::typed(QString::fromLatin1(c.text)))), c.expected) << c.text;
    // The leading space keeps the menu closed: the flags read the untrimmed text.
    CompletionMenuState menu;
    // Only the menu flags change here. The rows for this same text were still found in the table
    // above, so a closed menu does not mean an empty row list.
    SearchCompletion::textChanged(Rows::typed(QStringLiteral(" /mu")), menu);
    EXPECT_FALSE(menu.visible());
    SearchCompletion::textChanged(Rows::typed(QStringLiteral("/mu")), menu);
    EXPECT_TRUE(menu.showCommandMenu);
}

TEST(SearchCompletion, TagPickingRows) {
    Rows f;
    // Blank text offers no tags at all, rather than the whole list.
    EXPECT_TRUE(f.rows(Rows::typed(QString(), SearchInputMode::selectingTag)).empty());
    EXPECT_TRUE(f.rows(Rows::typed(QStringLiteral("  "), SearchInputMode::selectingTag)).empty());
    SearchCriteria c = Rows::typed(QStringLiteral("A"), SearchInputMode::selectingTag);
    // Equal to the fixture's third tag in id, title and colour, so it counts as already chosen.
    c.selectedTags.insert(makeTag(3, QStringLiteral("Bass")));
    const auto found = f.rows(c);
    // Eleven titles up to "Kalimba" contain an "a" in either case. Without the chosen "Bass" ten
    // remain, so the chosen tag is dropped before the cut and its place is filled. "Lamp" and the
    // later matches fall off the end.
    ASSERT_EQ(found.size(), 10u);
    QStringList titles;
    for (const CompletionItem& row : found) {
        ASSERT_EQ(row.kind(), CompletionItem::Kind::tag);
        titles.append(row.audioTag().title);
    }
    // In list order, either case, the chosen "Bass" left out, cut at ten.
    EXPECT_EQ(titles, (QStringList{"Airy", "alarm", "bAss drop", "Crash", "Dark", "Fat", "Gain", "Hall", "Jam", "Kalimba"}));
    EXPECT_EQ(ids(f.rows(Rows::typed(QStringLiteral("ZER"), SearchInputMode::selectingTag))), QStringList{"tag_17"});
}

// The opposite order to tags. The lookup itself returns at most ten tokens, and the chosen ones
// are removed from that result, so the gaps are not filled from the rest of the catalogue.
TEST(SearchCompletion, UCSPickingCutsToTenBeforeDroppingChosenTokens) {
    Rows f;
    SearchCriteria c = Rows::typed(QStringLiteral("door"), SearchInputMode::selectingUCS);
    EXPECT_EQ(f.rows(c).size(), 10u);
    // "door" matches twelve tokens and the lookup returns Kind0 to Kind9. Choosing Kind0 and Kind4
    // leaves 10 - 2 = 8 rows, the first being Kind1; Kind10 and Kind11 do not move up.
    c.selectedUCS.insert(catalogueTokens()[0]);
    c.selectedUCS.insert(catalogueTokens()[4]);
    const auto found = f.rows(c);
    ASSERT_EQ(found.size(), 8u);
    EXPECT_EQ(found.front().id(), QStringLiteral("ucs_DOORKind1"));
    EXPECT_TRUE(f.rows(Rows::typed(QString(), SearchInputMode::selectingUCS)).empty());
    // A token without a sub-category gets its id from the category, with a CAT_ prefix, and not
    // from its catID "WATR".
    EXPECT_EQ(ids(f.rows(Rows::typed(QStringLiteral("water"), SearchInputMode::selectingUCS))), QStringList{"ucs_CAT_WATER"});
}

TEST(SearchCompletion, HistoryRowsThenTheClearRow) {
    Rows f;
    CompletionMenuState history;
    history.showHistoryMenu = true;
    // With no entries the clear row is missing too, so an open history menu can have no rows.
    EXPECT_TRUE(f.rows(Rows::typed(QString()), history).empty());
    SearchCriteria a, b;
    a.text = QStringLiteral("kick");
    b.text = QStringLiteral("snare");
    const std::vector<SearchHistoryEntry> entries{historyEntry(a), historyEntry(b)};
    f.completion.setHistory(entries);
    // A single space still counts as blank text. Two entries and the clear row at the end make
    // three rows.
    const auto found = f.rows(Rows::typed(QStringLiteral(" ")), history);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].entry().id, entries[0].id);
    // The id holds the entry's UUID without braces and in upper case, so the case matters to code
    // that compares row ids as strings.
    EXPECT_EQ(found[1].id(), QStringLiteral("history_") + entries[1].id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(found[2].kind(), CompletionItem::Kind::clearHistory);
    // Text closes the history rows; the flag alone does not show them outside normal mode.
    EXPECT_TRUE(f.rows(Rows::typed(QStringLiteral("k")), history).empty());
    EXPECT_TRUE(f.rows(Rows::typed(QString(), SearchInputMode::selectingTag), history).empty());
}

TEST(SearchCompletion, RowsCompareByWhatTheyShowAndHistoryByItsId) {
    const auto entry = historyEntry(SearchCriteria{});
    auto sameId = entry;
    // Only the id decides whether two history rows are equal, even when the criteria they would
    // restore differ.
    sameId.criteria.text = QStringLiteral("changed");
    EXPECT_EQ(CompletionItem::history(entry), CompletionItem::history(sameId));
    // Equal rows must hash alike, or a hashed container could hold the same history entry twice.
    EXPECT_EQ(qHash(CompletionItem::history(entry)), qHash(CompletionItem::history(sameId)));
    EXPECT_NE(CompletionItem::history(entry), CompletionItem::history(historyEntry(SearchCriteria{})));
    EXPECT_EQ(CompletionItem::clearHistory(), CompletionItem::clearHistory());
    // Tags compare by content as well: the same id and title with another colour is a different
    // row, so a recoloured tag is seen as changed.
    EXPECT_NE(CompletionItem::tag(makeTag(1, "a", "#FF0000")), CompletionItem::tag(makeTag(1, "a", "#00FF00")));
    EXPECT_NE(CompletionItem::command(SearchTarget::music), CompletionItem::command(SearchTarget::sfx));
    EXPECT_NE(CompletionItem::command(SearchTarget::music), CompletionItem::clearHistory());
    // A tag without an id falls back to 0 in its row id.
    EXPECT_EQ(CompletionItem::tag(AudioTag{std::nullopt, "x", "#000000"}).id(), QStringLiteral("tag_0"));
    EXPECT_EQ(CompletionItem::command(SearchTarget::fileName).id(), QStringLiteral("cmd_filename"));
}

// ---- Actions ----

struct ActionCase {
    // Shown through SCOPED_TRACE, so a failure in the shared loop names its case.
    const char* name;
    // Edits the recorder's criteria in place, before anything is recorded.
    std::function<void(SearchCriteria&, CompletionMenuState&)> setUp;
    std::function<void(SearchCompletion&, SearchCompletion::Sink&, CompletionMenuState&)> act;
    // The exact number of writes the action may make; 0 means the criteria must not be touched.
    std::size_t writes;
    // How many of those writes carry a trigger different from the one before. Choosing a command
    // or a tag expects 0, a committed search expects 1.
    int newTriggers;
    std::function<void(const SearchCriteria&, const CompletionMenuState&)> check;
};

TEST(SearchCompletion, ActionsAsOneTable) {
    const UCSToken door = makeToken(QStringLiteral("DOORS"), QStringLiteral("Wood"), QStringLiteral("DOORWood"));
    const AudioTag loud = makeTag(7, QStringLiteral("Loud"));
    const auto noop = [](SearchCriteria&, CompletionMenuState&) {};
    // The returned lambda holds its own copy of the item, because it runs from the case table long
    // after this call has ended.
    const auto select = [](CompletionItem item) {
        return [item](SearchCompletion&, SearchCompletion::Sink& s, CompletionMenuState& m) { SearchCompletion::handleItemSelection(item, s, m); };
    };
    // The rows are passed in directly, so a case can pair any row list with any menu state,
    // including an open menu with no rows.
    const auto commit = [](std::vector<CompletionItem> rows) {
        return [rows](SearchCompletion&, SearchCompletion::Sink& s, CompletionMenuState& m) { SearchCompletion::commit(rows, s, m); };
    };
    const auto cancel = [](SearchCompletion&, SearchCompletion::Sink& s, CompletionMenuState& m) { SearchCompletion::cancel(s, m); };
    const auto backspace = [](SearchCompletion&, SearchCompletion::Sink& s, CompletionMenuState& m) {
        SearchCompletion::handleBackspaceOnEmpty(s, m);
    };
    // Starts a case in a picking mode with the command menu open, the state that choosing the tag
    // or UCS command leaves behind.
    const auto picking = [](SearchInputMode mode) {
        return [mode](SearchCriteria& c, CompletionMenuState& m) {
            c.inputMode = mode;
            m.showCommandMenu = true;
        };
    };
    const ActionCase cases[] = {
        {"command music", [](SearchCriteria& c, CompletionMenuState& m) { c.text = "/mu", m.showCommandMenu = true, m.menuSelectionIndex = 2; },
         select(CompletionItem::command(SearchTarget::music)), 1, 0,
         [](const SearchCriteria& c, const CompletionMenuState& m) {
             EXPECT_EQ(c.target, SearchTarget::music);
             EXPECT_EQ(c.text, QString());
             // Equality with a fresh state covers the selection index too, which must go from 2
             // back to 0 so the next menu starts at its first row.
             EXPECT_EQ(m, CompletionMenuState{});
         }},
        {"command tag", [](SearchCriteria& c, CompletionMenuState&) { c.text = "/ta", c.target = SearchTarget::artist; },
         select(CompletionItem::command(SearchTarget::tag)), 1, 0,
         [](const SearchCriteria& c, const CompletionMenuState& m) {
             EXPECT_EQ(c.inputMode, SearchInputMode::selectingTag);
             // The tag command only switches the input mode. The target chosen earlier survives,
             // and the menu stays open to list the tags.
             EXPECT_EQ(c.target, SearchTarget::artist);
             EXPECT_TRUE(m.showCommandMenu);
         }},
        {"command ucs", noop, select(CompletionItem::command(SearchTarget::ucsId)), 1, 0,
         [](const SearchCriteria& c, const CompletionMenuState& m) {
             EXPECT_EQ(c.inputMode, SearchInputMode::selectingUCS);
             EXPECT_EQ(c.target, SearchTarget::all);
             EXPECT_TRUE(m.showCommandMenu);
         }},
        {"tag row", picking(SearchInputMode::selectingTag), select(CompletionItem::tag(loud)), 2, 0,
         [loud](const SearchCriteria& c, const CompletionMenuState& m) {
             // Choosing a tag takes two writes and leaves picking mode, but no write carries a new
             // trigger.
             EXPECT_TRUE(c.selectedTags.contains(loud));
             EXPECT_EQ(c.inputMode, SearchInputMode::normal);
             EXPECT_FALSE(m.visible());
         }},
        {"ucs row", picking(SearchInputMode::selectingUCS), select(CompletionItem::ucs(door)), 2, 0,
         [door](const SearchCriteria& c, const CompletionMenuState&) {
             EXPECT_TRUE(c.selectedUCS.contains(door));
             EXPECT_EQ(c.inputMode, SearchInputMode::normal);
         }},
        {"clear history row", [](SearchCriteria&, CompletionMenuState& m) { m.showHistoryMenu = true, m.menuSelectionIndex = 2; },
         select(CompletionItem::clearHistory()), 0, 0,
         [](const SearchCriteria&, const CompletionMenuState& m) { EXPECT_EQ(m, CompletionMenuState{}); }},
        {"return, closed menu", [](SearchCriteria& c, CompletionMenuState&) { c.text = "kick", c.sortOption = SortOption::name, c.isAscending = true; },
         commit({}), 3, 1,
         [](const SearchCriteria& c, const CompletionMenuState&) {
             // Return on a closed menu puts the sort back to best match, descending, and renews
             // the trigger, three writes in all. With the tag target and no text the sort is left
             // alone and only one write is made.
             EXPECT_EQ(c.sortOption, SortOption::bestMatch);
             EXPECT_FALSE(c.isAscending);
         }},
        {"return, target tag keeps the sort", [](SearchCriteria& c, CompletionMenuState&) { c.target = SearchTarget::tag, c.sortOption = SortOption::name; },
         commit({}), 1, 1,
         [](const SearchCriteria& c, const CompletionMenuState&) { EXPECT_EQ(c.sortOption, SortOption::name); }},
        {"return, target ucs with vectors", [](SearchCriteria& c, CompletionMenuState&) {
             // Query vectors are enough for the sort to be reset, even though the text is empty
             // and the target is a UCS one.
             c.target = SearchTarget::ucsId, c.sortOption = SortOption::name, c.queryVectors = std::vector<QByteArray>{QByteArray(4096, 0)};
         },
         commit({}), 3, 1, [](const SearchCriteria& c, const CompletionMenuState&) { EXPECT_EQ(c.sortOption, SortOption::bestMatch); }},
        {"return, open menu without rows", [](SearchCriteria& c, CompletionMenuState& m) { c.text = "/zz", m.showCommandMenu = true; },
         commit({}), 3, 1, [](const SearchCriteria& c, const CompletionMenuState&) { EXPECT_EQ(c.text, QStringLiteral("/zz")); }},
        {"return applies the clamped highlighted row", [](SearchCriteria& c, CompletionMenuState& m) { c.text = "/", m.showCommandMenu = true, m.menuSelectionIndex = 99; },
         commit({CompletionItem::command(SearchTarget::sfx), CompletionItem::command(SearchTarget::genre)}), 1, 0,
         [](const SearchCriteria& c, const CompletionMenuState&) { EXPECT_EQ(c.target, SearchTarget::genre); }},
        {"escape leaves tag picking", picking(SearchInputMode::selectingTag), cancel, 1, 0,
         [](const SearchCriteria& c, const CompletionMenuState& m) {
             EXPECT_EQ(c.inputMode, SearchInputMode::normal);
             EXPECT_FALSE(m.visible());
         }},
        {"escape leaves UCS picking too", picking(SearchInputMode::selectingUCS), cancel, 1, 0,
         [](const SearchCriteria& c, const CompletionMenuState&) { EXPECT_EQ(c.inputMode, SearchInputMode::normal); }},
        {"escape closes the history, not the commands", [](SearchCriteria& c, CompletionMenuState& m) { c.text = "/", m.showCommandMenu = m.showHistoryMenu = true; },
         cancel, 0, 0,
         [](const SearchCriteria&, const CompletionMenuState& m) {
             // Outside a picking mode, Escape closes only the history menu and writes nothing, so
             // the typed "/" and its command menu remain.
             EXPECT_TRUE(m.showCommandMenu);
             EXPECT_FALSE(m.showHistoryMenu);
         }},
        {"backspace leaves picking", picking(SearchInputMode::selectingUCS), backspace, 1, 0,
         [](const SearchCriteria& c, const CompletionMenuState&) { EXPECT_EQ(c.inputMode, SearchInputMode::normal); }},
        {"backspace with nothing left does nothing", noop, backspace, 0, 0, [](const SearchCriteria&, const CompletionMenuState&) {}},
    };
    for (const ActionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new recorder and menu, so writes and flags cannot carry over from the
        // case before.
        RecordingSink recording;
        CompletionMenuState menu;
        c.setUp(recording.store.criteria, menu);
        // Read after the set-up and before the action, so that the first write is compared with
        // the value the action started from.
        const QUuid before = recording.store.criteria.searchTrigger;
        SearchCompletion completion;
        // The sink's callbacks point back into the recorder, which therefore has to outlive it.
        auto sink = recording.sink();
        c.act(completion, sink, menu);
        EXPECT_EQ(recording.store.writes.size(), c.writes);
        EXPECT_EQ(recording.newTriggers(before), c.newTriggers);
        c.check(recording.store.criteria, menu);
    }
}

// Each press removes one thing: the similar-audio query first, then the UCS tokens from the right,
// then the tag, and the target last.
TEST(SearchCompletion, FiveBackspacesRemoveThePillsRightToLeft) {
    RecordingSink recording;
    SearchCriteria& c = recording.store.criteria;
    c.target = SearchTarget::music;
    c.selectedTags = {makeTag(1, QStringLiteral("Loud"))};
    c.selectedUCS = {catalogueTokens()[0], catalogueTokens()[5]};
    c.queryVectors = std::vector<QByteArray>{QByteArray(4096, 1)};
    c.similarAudioSource = SimilarAudioSource{QStringLiteral("kick"), 1.0, 2.0};
    auto sink = recording.sink();
    CompletionMenuState menu;

    // A copy is needed, because c refers to the live criteria and changes with every write.
    const QUuid trigger = c.searchTrigger;
    SearchCompletion::handleBackspaceOnEmpty(sink, menu);
    // The vectors and their source go together in one write, and this is the one press that renews
    // the trigger.
    EXPECT_FALSE(c.queryVectors.has_value());
    EXPECT_FALSE(c.similarAudioSource.has_value());
    EXPECT_NE(c.searchTrigger, trigger);
    for (int i = 0; i < 2; ++i) {
        // The selection is a set, so orderedTokens decides which token is rightmost. It has to be
        // read before the press that removes it.
        const UCSToken rightmost = SearchCompletion::orderedTokens(c).back();
        SearchCompletion::handleBackspaceOnEmpty(sink, menu);
        EXPECT_FALSE(c.selectedUCS.contains(rightmost));
        // Two tokens were chosen, so 1 is left after the first pass and 0 after the second.
        EXPECT_EQ(c.selectedUCS.size(), 1 - i);
    }
    SearchCompletion::handleBackspaceOnEmpty(sink, menu);
    EXPECT_TRUE(c.selectedTags.isEmpty());
    // The target must outlast the last tag; only the next press resets it to all.
    EXPECT_EQ(c.target, SearchTarget::music);
    SearchCompletion::handleBackspaceOnEmpty(sink, menu);
    EXPECT_EQ(c.target, SearchTarget::all);
    // One write for the query, two for the tokens, one for the tag and one for the target make
    // five.
    EXPECT_EQ(recording.store.writes.size(), 5u);
    EXPECT_EQ(recording.newTriggers(trigger), 1);
}

TEST(SearchCompletion, ClearAllKeepsFiltersConnectionScopeAndSort) {
    RecordingSink recording;
    SearchCriteria& c = recording.store.criteria;
    c.text = QStringLiteral("kick");
    c.target = SearchTarget::sfx;
    c.inputMode = SearchInputMode::selectingTag;
    c.selectedTags = {makeTag(1, QStringLiteral("Loud"))};
    c.selectedUCS = {catalogueTokens()[0]};
    c.queryVectors = std::vector<QByteArray>{QByteArray(4096, 1)};
    c.similarAudioSource = SimilarAudioSource{QStringLiteral("kick"), std::nullopt, std::nullopt};
    c.selectedSampleRates = {48000};
    c.minDuration = 1;
    c.searchTokenConnection = SearchTokenConnection::andConnection;
    c.scope = SearchScope::folder(4);
    c.sortOption = SortOption::duration;
    c.isAscending = true;
    const QUuid before = c.searchTrigger;
    // Both menus are open with row 3 highlighted, so the final comparison shows that the flags and
    // the index are all reset.
    CompletionMenuState menu{true, true, 3};
    auto sink = recording.sink();
    SearchCompletion::clearAll(sink, menu);
    // Seven fields are reset, one write each: text, target, input mode, tags, UCS tokens, vectors
    // and audio source. The new trigger is the eighth.
    EXPECT_EQ(recording.store.writes.size(), 8u);
    EXPECT_EQ(recording.newTriggers(before), 1);
    EXPECT_EQ(recording.store.writes.back().searchTrigger, c.searchTrigger); // the trigger is the last write
    // Index 6 is the seventh write, the last field reset. It still has the old trigger, so whoever
    // reacts to the new one sees criteria that are already cleared.
    EXPECT_NE(recording.store.writes[6].searchTrigger, c.searchTrigger);
    // The copy brings the new trigger along, so the comparison turns on the seven fields reset
    // below.
    SearchCriteria expected = c;
    expected.text.clear();
    expected.target = SearchTarget::all;
    expected.inputMode = SearchInputMode::normal;
    expected.selectedTags.clear();
    expected.selectedUCS.clear();
    expected.queryVectors.reset();
    expected.similarAudioSource.reset();
    EXPECT_EQ(c, expected);
    EXPECT_EQ(c.selectedSampleRates, QSet<qint64>{48000});
    EXPECT_EQ(menu, CompletionMenuState{});
}

TEST(SearchCompletion, RestoringAnEntryReplacesTheCriteriaAndClearsTheFilters) {
    SearchCriteria stored;
    stored.text = QStringLiteral("rain");
    stored.scope = SearchScope::folder(12);
    stored.target = SearchTarget::fileName;
    stored.searchTokenConnection = SearchTokenConnection::andConnection;
    const auto entry = historyEntry(stored);
    RecordingSink recording;
    // The stored entry has no sample rates, so these two must be gone after the restore.
    recording.store.criteria.selectedSampleRates = {44100, 48000};
    CompletionMenuState menu;
    menu.showHistoryMenu = true;
    auto sink = recording.sink();
    SearchCompletion::handleItemSelection(CompletionItem::history(entry), sink, menu);
    // The entry replaces the criteria in one whole write, not field by field, so no mixture of old
    // and restored values is ever recorded.
    EXPECT_EQ(recording.store.wholeWrites, 1);
    ASSERT_EQ(recording.restoredScopes.size(), 1u);
    // The scope is also reported through its own callback, besides being part of the restored
    // criteria.
    EXPECT_EQ(recording.restoredScopes[0], SearchScope::folder(12));
    const SearchCriteria& c = recording.store.criteria;
    // Restoring needs a fresh trigger. Reusing the stored one would make a repeated restore look
    // like no new search.
    EXPECT_NE(c.searchTrigger, stored.searchTrigger);
    SearchCriteria expected = stored;
    expected.searchTrigger = c.searchTrigger;
    EXPECT_EQ(c, expected);
    EXPECT_TRUE(c.selectedSampleRates.isEmpty());
    EXPECT_FALSE(menu.showHistoryMenu);
}

TEST(SearchCompletion, HistoryOpensOnlyInNormalModeWithBlankTextAndEntries) {
    SearchCompletion completion;
    SearchCriteria c;
    // Starts with the command menu open and row 4 highlighted, to show at the end what a
    // successful opening resets.
    CompletionMenuState menu{true, false, 4};
    completion.openHistory(c, menu);
    EXPECT_FALSE(menu.showHistoryMenu); // no entries
    completion.setHistory({historyEntry(SearchCriteria{})});
    // From here each refusal has one cause: entries exist, and first only the text, then only the
    // input mode, stands in the way.
    c.text = QStringLiteral("x");
    completion.openHistory(c, menu);
    EXPECT_FALSE(menu.showHistoryMenu);
    c.text = QStringLiteral(" \t");
    c.inputMode = SearchInputMode::selectingTag;
    completion.openHistory(c, menu);
    EXPECT_FALSE(menu.showHistoryMenu);
    c.inputMode = SearchInputMode::normal;
    completion.openHistory(c, menu);
    // Opening the history closes the command menu and moves the highlight from 4 to 0, so the two
    // menus are not open together.
    EXPECT_EQ(menu, (CompletionMenuState{false, true, 0}));
}

} // namespace
} // namespace vessa::test
