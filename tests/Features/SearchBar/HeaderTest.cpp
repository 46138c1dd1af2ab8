// The search header on real widgets: first show and focus, the focus shortcuts, placeholder and
// clear-button rules, click-outside dismissal, the pills and the AND/OR toggle.
#include "DesignSystem/AppCorner.h"
#include "Services/Helper/Notifications.h"
#include "tests/Features/SearchBar/HeaderHarness.h"

#include <QLocale>
#include <QPainter>
#include <QPixmapCache>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QToolButton>
#include <gtest/gtest.h>

namespace vessa::test {
namespace {

void clickAt(QWidget* widget, QPoint point) { QTest::mouseClick(widget, Qt::LeftButton, {}, point); }
void click(QWidget* widget) { clickAt(widget, widget->rect().center()); }

TEST(SearchHeader, FirstShowFocusesTheFieldWithoutOpeningTheHistory) {
    HeaderHarness h;
    // An entry has to exist, or a closed menu would prove nothing: an empty history does not open
    // one anyway.
    h.addHistory(QStringLiteral("kick"));
    SearchHeaderView& header = h.show();
    h.settle();
    EXPECT_TRUE(header.field()->hasFocus());
    EXPECT_FALSE(header.isMenuVisible());
}

TEST(SearchHeader, FocusByShortcutOpensTheHistoryOneTurnLater) {
    HeaderHarness h;
    h.addHistory(QStringLiteral("kick"));
    SearchHeaderView& header = h.show();
    h.settle();
    // The first show has already focused the field. Without letting go here, the shortcut would
    // cause no focus change to react to.
    header.field()->clearFocus();
    // Emits the signal directly, so the test covers the header's reaction and not how the key
    // press is routed.
    emit header.focusShortcut()->activated();
    EXPECT_TRUE(header.field()->hasFocus());
    EXPECT_FALSE(header.isMenuVisible()); // not yet
    h.settle();
    EXPECT_TRUE(header.menuState().showHistoryMenu);
    // The single history entry and the row that clears the history, which comes last.
    ASSERT_EQ(header.completionItems().size(), 2u);
    EXPECT_EQ(header.completionItems().back().kind(), CompletionItem::Kind::clearHistory);
    EXPECT_TRUE(header.dropDown()->isVisible());
    EXPECT_EQ(header.dropDown()->rows().size(), 2);
    // An overlay of the window, raised, 480 wide at (16, 56) from the header's top left.
    EXPECT_EQ(header.dropDown()->parentWidget(), h.window.get());
    EXPECT_EQ(header.dropDown()->pos(), header.mapTo(h.window.get(), QPoint(16, 56)));
    EXPECT_EQ(header.dropDown()->width(), 480);
    // Qt keeps siblings in stacking order with the topmost last, so being the last child means
    // being raised above the header and the results area.
    EXPECT_EQ(h.window->children().last(), header.dropDown());

    // The global key's handler: opens the main window, then the same focus.
    header.field()->clearFocus();
    h.settle();
    EXPECT_FALSE(header.isMenuVisible());
    // Builds the handler and calls it at once. In the harness, opening the main window only raises
    // a counter, so the focus still goes to this same header.
    SearchHeaderView::focusSearchHandler(&header)();
    EXPECT_EQ(h.mainWindowOpens, 1);
    h.settle();
    EXPECT_TRUE(header.menuState().showHistoryMenu);

    // With text in the field, focus opens nothing.
    header.field()->clearFocus();
    // The text is set through the model while the field has no focus, so the next shortcut brings
    // a real focus change with text already present.
    h.setCriteria([](SearchCriteria& c) { c.text = QStringLiteral("snare"); });
    h.settle();
    emit header.focusShortcut()->activated();
    h.settle();
    EXPECT_FALSE(header.isMenuVisible());
    EXPECT_EQ(header.field()->selectedText(), QStringLiteral("snare")); // select-all one turn later
}

// The handler must notice that its header is gone before it does anything else: the counter
// staying at 0 shows that it returns even before asking for the main window.
TEST(SearchHeader, TheGlobalHandlerOutlivingItsHeaderDoesNothing) {
    HeaderHarness h;
    h.show();
    // Taken while the header is alive. After the reset the stored header pointer is dangling, so
    // only the handler is used.
    auto handler = SearchHeaderView::focusSearchHandler(h.header);
    h.window.reset();
    handler();
    EXPECT_EQ(h.mainWindowOpens, 0);
}

// Hiding or destroying the active window takes the focus from the field; inside ~QWidget the
// window's layout and focus chain are gone, and a row built into it then crashed.
TEST(SearchHeader, AWindowGoingWithTheHistoryOpenBuildsNothingInIt) {
    // The two passes share the setup but differ in what can be checked. A hidden window can still
    // be inspected, while a destroyed one can only show that its teardown ran through.
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "hidden");
        HeaderHarness h;
        h.addHistory(QStringLiteral("kick"));
        SearchHeaderView& header = h.show();
        h.settle();
        // Losing the focus is what sets off the menu's closing, so the field must hold it before
        // the window goes.
        ASSERT_TRUE(header.field()->hasFocus());
        header.openHistory();
        ASSERT_TRUE(header.dropDown()->isVisible());
        ASSERT_EQ(header.dropDown()->rows().size(), 2);
        // Taken with the menu open. Closing changes the menu state, yet the count must stay the
        // same until the window is visible again.
        const int rebuilds = header.dropDown()->rebuildCount();
        if (destroy) {
            h.window.reset(); // no crash, and under AddressSanitizer no use of freed memory
            continue;
        }
        h.window->hide();
        EXPECT_FALSE(header.field()->hasFocus());
        EXPECT_FALSE(header.isMenuVisible()); // losing the focus closed the menu
        EXPECT_EQ(header.dropDown()->rebuildCount(), rebuilds);
        // Back on screen, the next refresh shows the closed menu's rows.
        h.window->show();
        // Any criteria change brings a refresh. The menu is closed by now, so the rebuild leaves
        // no rows, and the rising count tells that apart from rows that were never touched.
        h.setCriteria([](SearchCriteria& c) { c.text = QStringLiteral("k"); });
        h.settle();
        EXPECT_GT(header.dropDown()->rebuildCount(), rebuilds);
        EXPECT_TRUE(header.dropDown()->rows().isEmpty());
    }
}

TEST(SearchHeader, InAppShortcutFromTheStoredText) {
    const ShortcutValue custom{1, CarbonModifier::command | CarbonModifier::shift};
    struct Case {
        QString stored;
        std::optional<ShortcutValue> expected;
    };
    // Empty text and broken JSON both fall back to the default. The literal "null" is a real
    // stored choice meaning no shortcut, and an encoded value has to survive the round trip
    // unchanged.
    const Case cases[] = {
        {QString(""), AppInAppShortcuts::defaultFocusSearch},
        {QStringLiteral("null"), std::nullopt},
        {QStringLiteral("{not json"), AppInAppShortcuts::defaultFocusSearch},
        {AppInAppShortcuts::encode(custom), custom},
    };
    for (const Case& c : cases) {
        // A new harness for each case, because the text must be in the settings before the header
        // is built and reads it.
        HeaderHarness h(c.stored);
        SearchHeaderView& header = h.show();
        EXPECT_EQ(header.focusSearchInAppShortcut(), c.expected) << c.stored.toStdString();
        EXPECT_EQ(header.focusShortcut()->isEnabled(), c.expected.has_value());
        // Both sides are negated, so this says the key sequence is empty exactly when no shortcut
        // is expected.
        EXPECT_EQ(header.focusShortcut()->key().isEmpty(), !c.expected.has_value());
    }
    HeaderHarness h;
    SearchHeaderView& header = h.show();
    EXPECT_EQ(header.focusShortcut()->key(), QKeySequence(Qt::CTRL | Qt::Key_F));
    (void)h.settings->setValue(SettingsKeys::focusSearchInAppShortcut.name, QStringLiteral("null"));
    // The header follows a settings change made after it was built. No event turn runs between the
    // write and this check, so the update has to happen at once.
    EXPECT_FALSE(header.focusShortcut()->isEnabled());
}

TEST(SearchHeader, PlaceholderTable) {
    struct Case {
        SearchInputMode mode;
        SearchTarget target;
        bool tags, tokens;
        const char* text;
    };
    // The picking mode decides first: selectingUCS gives its own text even with a target, a tag
    // and a token set. In normal mode a tag or ucsId target, or any selected tag, gives the scope
    // text. A token alone does not, so it keeps the general hint.
    const Case cases[] = {
        {SearchInputMode::selectingTag, SearchTarget::all, false, false, "Select a tag..."},
        {SearchInputMode::selectingTag, SearchTarget::all, true, false, "Continue selecting tags..."},
        {SearchInputMode::selectingUCS, SearchTarget::music, true, true, "Enter UCS Category..."},
        {SearchInputMode::normal, SearchTarget::tag, false, false, "Search within this scope..."},
        {SearchInputMode::normal, SearchTarget::ucsId, false, false, "Search within this scope..."},
        {SearchInputMode::normal, SearchTarget::all, true, false, "Search within this scope..."},
        {SearchInputMode::normal, SearchTarget::all, false, true, "Search... (Press ↓ for history, / for advanced filters)"},
        {SearchInputMode::normal, SearchTarget::all, false, false, "Search... (Press ↓ for history, / for advanced filters)"},
    };
    HeaderHarness h;
    SearchHeaderView& header = h.show();
    for (const Case& c : cases) {
        // Each case sets all four fields, including back to empty sets, so nothing is left over
        // from the case before.
        h.setCriteria([&](SearchCriteria& s) {
            s.inputMode = c.mode;
            s.target = c.target;
            s.selectedTags = c.tags ? QSet<AudioTag>{makeTag(1, QStringLiteral("Loud"))} : QSet<AudioTag>{};
            s.selectedUCS = c.tokens ? QSet<UCSToken>{catalogueTokens()[0]} : QSet<UCSToken>{};
        });
        // The table holds UTF-8 because of the arrow, which fromLatin1 would garble.
        EXPECT_EQ(header.field()->placeholderText(), QString::fromUtf8(c.text));
    }
    // Tag and UCS targets show no target pill.
    h.setCriteria([](SearchCriteria& s) { s = SearchCriteria{}, s.target = SearchTarget::tag; });
    EXPECT_TRUE(header.pills().isEmpty());
}

TEST(SearchHeader, ClearButtonRules) {
    struct Case {
        const char* name;
        std::function<void(SearchCriteria&)> set;
        bool shown;
    };
    // The button follows what is being searched for, not how results are narrowed or ordered: a
    // format, scope, sort option or input mode does not show it. Text is not trimmed, so a single
    // space counts. A vector list that is present but empty counts as nothing.
    const Case cases[] = {
        {"nothing", [](SearchCriteria&) {}, false},
        {"only a format filter", [](SearchCriteria& c) { c.selectedFormats = {QStringLiteral("WAV")}; }, false},
        {"scope, sort and mode", [](SearchCriteria& c) { c.scope = SearchScope::folder(3), c.sortOption = SortOption::name, c.inputMode = SearchInputMode::selectingTag; }, false},
        {"semantic target, empty text", [](SearchCriteria& c) { c.target = SearchTarget::semantic; }, true},
        {"blank text", [](SearchCriteria& c) { c.text = QStringLiteral(" "); }, true},
        {"a token", [](SearchCriteria& c) { c.selectedUCS = {catalogueTokens()[1]}; }, true},
        {"query vectors", [](SearchCriteria& c) { c.queryVectors = std::vector<QByteArray>{QByteArray(4096, 0)}; }, true},
        {"an empty vector list", [](SearchCriteria& c) { c.queryVectors = std::vector<QByteArray>{}; }, false},
    };
    HeaderHarness h;
    SearchHeaderView& header = h.show();
    for (const Case& c : cases) {
        h.setCriteria([&](SearchCriteria& s) {
            // Starts from default criteria, because each case sets only the fields it is about.
            s = SearchCriteria{};
            c.set(s);
        });
        EXPECT_EQ(header.clearButton()->isVisible(), c.shown) << c.name;
    }
    // clearAll keeps a chosen sample rate and the AND/OR setting.
    h.setCriteria([](SearchCriteria& s) {
        s.text = QStringLiteral("kick");
        s.selectedSampleRates = {48000};
        s.searchTokenConnection = SearchTokenConnection::andConnection;
    });
    click(header.clearButton());
    EXPECT_EQ(h.criteria().text, QString());
    EXPECT_EQ(h.criteria().selectedSampleRates, QSet<qint64>{48000});
    EXPECT_EQ(h.criteria().searchTokenConnection, SearchTokenConnection::andConnection);
    // Clearing is not one combined write: the click causes eight, counted from zero because
    // setCriteria() emptied the list. Joining or adding steps in the clear action changes this
    // number.
    EXPECT_EQ(h.writes.size(), 8u);
    EXPECT_FALSE(header.clearButton()->isVisible());
}

TEST(SearchHeader, ClickOutsideDismissesTheFieldExceptOnTheFieldAndTheDropDown) {
    HeaderHarness h;
    SearchHeaderView& header = h.show();
    // The notification object is shared by the whole process, so the spy is created here and its
    // running total covers only this test. It must stay at 0 through the first three stages and
    // reach 1 in the last.
    QSignalSpy dismissed(&Notifications::shared(), &Notifications::searchFieldFocusDismissed);
    h.settle();
    ASSERT_TRUE(header.field()->hasFocus());

    click(header.field());
    h.settle();
    EXPECT_EQ(dismissed.count(), 0);
    EXPECT_TRUE(header.field()->hasFocus());

    // The drop-down: a press there reaches its row.
    QTest::keyClicks(header.field(), "/");
    h.settle();
    ASSERT_TRUE(header.dropDown()->isVisible());
    // Guards the index 2 used by the next click.
    ASSERT_GE(header.dropDown()->rows().size(), 3);
    click(header.dropDown()->rows()[2]); // "/music"
    h.settle();
    EXPECT_EQ(dismissed.count(), 0);
    // Without this check, a click that went nowhere would also leave the dismissal count at 0.
    EXPECT_EQ(h.criteria().target, SearchTarget::music);
    EXPECT_FALSE(header.isMenuVisible());

    // Another window (not the active one): nothing.
    QWidget other;
    other.resize(100, 100);
    other.show();
    // Showing the other window may have taken the activation. The search window has to be active
    // again, so that the click lands in a window that is not the active one.
    h.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(h.window.get()));
    click(&other);
    h.settle();
    EXPECT_EQ(dismissed.count(), 0);

    // The filter bar of the same window: dismissed, and the field lets go of focus.
    header.field()->setFocus();
    // Lets the focus change and whatever it queued finish before the click that should take the
    // focus away.
    h.settle();
    click(header.filterBar());
    h.settle();
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_FALSE(header.field()->hasFocus());
}

TEST(SearchHeader, ChineseLocalesGiveTheDropDownChineseNames) {
    // The two Chinese locales differ in territory, so the test fails if only one of them is
    // recognised.
    for (const auto& [locale, chinese] : {std::pair{QLocale(QLocale::Chinese, QLocale::China), true},
                                          std::pair{QLocale(QLocale::Chinese, QLocale::Taiwan), true},
                                          std::pair{QLocale(QLocale::English, QLocale::UnitedStates), false}}) {
        // Set before the harness is built, so the header sees this locale from the start.
        QLocale::setDefault(locale);
        HeaderHarness h;
        SearchHeaderView& header = h.show();
        QTest::keyClicks(header.field(), "/");
        h.settle();
        EXPECT_EQ(header.isChinese(), chinese);
        EXPECT_EQ(header.dropDown()->isChinese(), chinese);
    }
    // Leaves the C locale as the default, so tests run later in the same process do not inherit
    // the last case's locale.
    QLocale::setDefault(QLocale::c());
}

TEST(SearchHeader, PillsFollowTheCriteriaAndEachRemovalIsOneWrite) {
    HeaderHarness h;
    SearchHeaderView& header = h.show();
    const AudioTag loud = makeTag(1, QStringLiteral("Loud"));
    h.setCriteria([&](SearchCriteria& c) {
        c.target = SearchTarget::artist;
        c.selectedTags = {loud};
        c.selectedUCS = {catalogueTokens()[0], catalogueTokens()[1]};
        c.queryVectors = std::vector<QByteArray>{QByteArray(4096, 0)};
        // The start and end are in seconds: 65.5 is shown as 01:05.50 and 70.0 as 01:10.00.
        c.similarAudioSource = SimilarAudioSource{QStringLiteral("kick_01"), 65.5, 70.0};
    });
    h.settle();
    QList<QWidget*> pills = header.pills();
    // One target pill, one tag, two tokens and one similar-audio pill, in that order from left to
    // right.
    ASSERT_EQ(pills.size(), 5);
    // The cast is unchecked, so it holds only while each of these widgets really is a
    // QueryPillView.
    EXPECT_EQ(static_cast<QueryPillView*>(pills[0])->labelText(), QStringLiteral("Artist"));
    EXPECT_EQ(static_cast<QueryPillView*>(pills[1])->paintScale(), 0.9);
    EXPECT_EQ(static_cast<QueryPillView*>(pills[2])->paintScale(), 0.9);
    EXPECT_EQ(static_cast<QueryPillView*>(pills[0])->paintScale(), 1.0);
    EXPECT_EQ(static_cast<QueryPillView*>(pills[4])->labelText(), QStringLiteral("Similar: kick_01 01:05.50-01:10.00"));

    const QUuid trigger = h.criteria().searchTrigger;
    // Removal goes from right to left, so the positions of the remaining pills stay as they were.
    // The list is still fetched again after each settle(), since a change of criteria may replace
    // the widgets.
    click(pills[4]);
    ASSERT_EQ(h.writes.size(), 1u);
    // The vectors and the source they came from go together in one write, along with a new
    // trigger.
    EXPECT_FALSE(h.criteria().queryVectors.has_value());
    EXPECT_FALSE(h.criteria().similarAudioSource.has_value());
    EXPECT_NE(h.criteria().searchTrigger, trigger);
    h.settle();
    // Four pills are left at this point, and index 2 is the first of the two tokens.
    click(header.pills()[2]);
    EXPECT_EQ(h.writes.size(), 2u);
    EXPECT_EQ(h.criteria().selectedUCS.size(), 1);
    h.settle();
    click(header.pills()[1]);
    EXPECT_TRUE(h.criteria().selectedTags.isEmpty());
    h.settle();
    click(header.pills()[0]);
    EXPECT_EQ(h.criteria().target, SearchTarget::all);
    EXPECT_EQ(h.writes.size(), 4u);
    // writes[0] is the similar pill's removal. The trigger still equals the one stored there, so
    // the three later removals did not change it.
    EXPECT_EQ(h.criteria().searchTrigger, h.writes[0].searchTrigger); // only the similar pill asked for a search
}

TEST(SearchHeader, TheConnectionToggleFlipsAndAsksForASearch) {
    HeaderHarness h;
    SearchHeaderView& header = h.show();
    EXPECT_EQ(header.connectionToggle()->text(), QStringLiteral("OR"));
    const QUuid trigger = h.criteria().searchTrigger;
    click(header.connectionToggle());
    EXPECT_EQ(header.connectionToggle()->text(), QStringLiteral("AND"));
    EXPECT_EQ(h.criteria().searchTokenConnection, SearchTokenConnection::andConnection);
    // The flip and the search request are separate writes, in that order: the first still carries
    // the old trigger, the second a new one. A search started by the trigger therefore already
    // sees the new connection.
    ASSERT_EQ(h.writes.size(), 2u);
    EXPECT_EQ(h.writes[0].searchTrigger, trigger);
    EXPECT_NE(h.writes[1].searchTrigger, trigger);
    click(header.connectionToggle());
    EXPECT_EQ(header.connectionToggle()->text(), QStringLiteral("OR"));
}

// The header itself paints the search row's shadow (the row and the filter bar paint the rest):
// from the kept image it must give what the shadow paints directly, and a row of another width
// must get its own.
TEST(SearchHeader, TheRowShadowFromItsKeptImageMatchesTheDirectShadow) {
    HeaderHarness h;
    SearchHeaderView& header = h.show();
    // These values have to equal the ones the header paints with, because the images are compared
    // pixel by pixel. An alpha of 51 out of 255 is 20 percent.
    const PaintedShadow shadow({QColor(128, 128, 128, 51), 10, QPointF(0, 2)});
    const auto ownPaint = [&header] {
        QImage image(header.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        // Empty flags leave out the window background as well as the child widgets, so the image
        // holds only what the header's own painting puts on the white.
        header.render(&image, QPoint(), QRegion(), QWidget::RenderFlags()); // no children
        return image;
    };
    const auto direct = [&] {
        // Same size, format and white base as in ownPaint, since QImage equality needs all of them
        // to match.
        QImage image(header.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        shadow.paint(painter, QRectF(header.searchRow()->geometry()), AppCorner::large);
        return image;
    };
    // Empties the process-wide cache, so the first paint has to make its image and cannot find one
    // kept by an earlier test.
    QPixmapCache::clear();
    // The cache is not cleared between the widths. The image kept for 900 is still around when 640
    // is painted, and using it there would fail the comparison.
    for (const int width : {900, 640}) {
        h.window->resize(width, h.window->height());
        // A resize may be confirmed by the window system only later, so the test waits for the
        // width. The event pass after it lets the layout give the row its new geometry, which
        // direct() reads.
        ASSERT_TRUE(QTest::qWaitFor([&] { return h.window->width() == width; }, 10000));
        QCoreApplication::processEvents();
        const QImage expected = direct();
        QImage blank(expected.size(), expected.format());
        blank.fill(Qt::white);
        // If the shadow painted nothing, two white images would compare equal and the checks below
        // would pass without testing anything.
        ASSERT_NE(expected, blank) << "the shadow shows";
        EXPECT_EQ(ownPaint(), expected) << "made at width " << width;
        // The second paint at the same width can take the kept image, and it must not differ from
        // the first.
        EXPECT_EQ(ownPaint(), expected) << "kept at width " << width;
    }
}

} // namespace
} // namespace vessa::test
