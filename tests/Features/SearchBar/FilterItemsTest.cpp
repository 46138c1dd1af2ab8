// The filter pills and their popovers on real widgets.
#include "Features/SearchBar/FilterItems/DurationFilterItemView.h"
#include "Features/SearchBar/FilterItems/HoverableMenuButton.h"
#include "Features/SearchBar/FilterItems/MenuFilterItemView.h"
#include "Features/SearchBar/FilterItems/ToggleFilterItemView.h"
#include "tests/Features/SearchBar/CriteriaRecorder.h"

#include <QEnterEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace vessa::test {
namespace {

// Swaps the process-wide default locale for as long as the object lives, because the pills format
// and parse numbers in that locale. The member previous is default-constructed before the
// constructor body runs, so it captures the locale still in force. Guards may nest: they unwind in
// reverse order, each putting back what it found.
struct EnglishLocale {
    QLocale previous;
    explicit EnglishLocale(QLocale::Language language = QLocale::English) { QLocale::setDefault(QLocale(language)); }
    ~EnglishLocale() { QLocale::setDefault(previous); }
};

// ASSERT_NE leaves only this helper, not the calling test. A null widget, such as a row that was
// not found, is therefore recorded as a failure, nothing is clicked and the test goes on to its
// next line.
void click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 2, widget->height() / 2));
}

// Matches the title exactly, so callers pass the text as the current locale writes it. Returns
// null when no row fits, which click() then reports.
HoverableMenuButton* row(QWidget* popover, const QString& title) {
    for (auto* button : popover->findChildren<HoverableMenuButton*>())
        if (button->title() == title) return button;
    return nullptr;
}

TEST(FilterItems, DurationSummaryTable) {
    EnglishLocale english;
    using D = std::optional<double>;
    struct Case {
        D min, max;
        const char* text;
    };
    // Covers no bound, one bound and both. The pair 20 and 5 stays "20 - 5s": the summary neither
    // sorts nor rejects a reversed range. Whole numbers print without decimals, while 2.5 keeps
    // its fraction.
    const Case cases[] = {
        {{}, {}, "All Durations"}, {{}, 1, "< 1s"},        {30, {}, "> 30s"},
        {1, 3, "1 - 3s"},          {2.5, 7, "2.5 - 7s"},   {20, 5, "20 - 5s"},
    };
    for (const Case& c : cases) EXPECT_EQ(DurationFilterItemView::durationSummary(c.min, c.max), QString::fromLatin1(c.text));
    // Nested inside the English guard, this one is destroyed first and puts English back before
    // the outer guard restores the original locale.
    EnglishLocale german(QLocale::German);
    EXPECT_EQ(DurationFilterItemView::durationSummary(2.5, std::nullopt), QStringLiteral("> 2,5s"));
}

TEST(FilterItems, PresetsWriteMinThenMaxAndCloseThePopover) {
    EnglishLocale english;
    CriteriaRecorder store;
    DurationFilterItemView pill(store.access());
    pill.show();
    EXPECT_EQ(pill.text(), QStringLiteral("All Durations"));
    EXPECT_FALSE(pill.isActive());
    EXPECT_EQ(pill.shownSymbol(), QStringLiteral("timer"));
    click(&pill);
    ASSERT_TRUE(pill.isPresented());
    click(row(pill.popover(), QStringLiteral("3 - 10s")));
    EXPECT_FALSE(pill.isPresented());
    // A preset makes two separate writes. The first already holds the minimum of 3 while the
    // maximum is still unset, and the second adds the 10, so an observer sees a half-applied range
    // in between.
    ASSERT_EQ(store.writes.size(), 2u);
    EXPECT_EQ(store.writes[0].minDuration, 3.0);
    EXPECT_EQ(store.writes[0].maxDuration, std::nullopt);
    EXPECT_EQ(store.criteria.maxDuration, 10.0);
    EXPECT_EQ(pill.text(), QStringLiteral("3 - 10s"));
    EXPECT_TRUE(pill.isActive());
    // Reopening shows the bounds in force; no row is ever checked.
    click(&pill);
    EXPECT_EQ(pill.minField()->text(), QStringLiteral("3"));
    EXPECT_EQ(pill.maxField()->text(), QStringLiteral("10"));
    for (auto* button : pill.popover()->findChildren<HoverableMenuButton*>()) EXPECT_FALSE(button->isChecked());
    // The clear row goes the same way as a preset: both bounds become unset and the popover
    // closes.
    click(row(pill.popover(), QStringLiteral("All Durations")));
    EXPECT_EQ(store.criteria.minDuration, std::nullopt);
    EXPECT_EQ(store.criteria.maxDuration, std::nullopt);
    EXPECT_FALSE(pill.isPresented());
}

TEST(FilterItems, ApplyStoresTheCustomRangeAsEnteredAndEmptyFieldsClearIt) {
    EnglishLocale english;
    CriteriaRecorder store;
    store.criteria.minDuration = 1;
    store.criteria.maxDuration = 3;
    DurationFilterItemView pill(store.access());
    pill.show();
    click(&pill);
    // Found by type alone, so another push button in the popover could be picked instead. The
    // pointer is used again after the popover is reopened, so the button has to survive closing.
    QPushButton* apply = pill.popover()->findChild<QPushButton*>();
    // A minimum above the maximum is entered on purpose: Apply must store 20 and 5 as typed,
    // without swapping or refusing them.
    pill.minField()->setText(QStringLiteral("20"));
    pill.maxField()->setText(QStringLiteral("5"));
    click(apply);
    EXPECT_EQ(store.criteria.minDuration, 20.0);
    EXPECT_EQ(store.criteria.maxDuration, 5.0);
    EXPECT_EQ(pill.text(), QStringLiteral("20 - 5s"));
    EXPECT_FALSE(pill.isPresented());

    click(&pill);
    // Empty text means "no bound" and clears the stored value, unlike unreadable text, which
    // leaves the earlier value in place.
    pill.minField()->clear();
    pill.maxField()->clear();
    click(apply);
    EXPECT_EQ(store.criteria.minDuration, std::nullopt);
    EXPECT_EQ(store.criteria.maxDuration, std::nullopt);
}

TEST(FilterItems, CustomFieldsParseInTheLocaleAndKeepTheirValueOnBadText) {
    EnglishLocale german(QLocale::German);
    CriteriaRecorder store;
    store.criteria.maxDuration = 4;
    DurationFilterItemView pill(store.access());
    pill.show();
    click(&pill);
    // With the German decimal comma, "2,5" has to be read as 2.5.
    pill.minField()->setText(QStringLiteral("2,5"));
    pill.maxField()->setText(QStringLiteral("zehn"));
    click(pill.popover()->findChild<QPushButton*>());
    EXPECT_EQ(store.criteria.minDuration, 2.5);
    EXPECT_EQ(store.criteria.maxDuration, 4.0); // not a number: the previous value stays
    click(&pill);
    // Number parsers may accept "inf", so it is tested apart from plain words. The field has to
    // fall back to the 4 still in force.
    pill.maxField()->setText(QStringLiteral("inf"));
    // setText() does not raise editingFinished, so the signal is emitted by hand to run the
    // field's check.
    emit pill.maxField()->editingFinished();
    EXPECT_EQ(pill.maxField()->text(), QStringLiteral("4"));
    EXPECT_EQ(pill.customMaxInput(), 4.0);
}

// Plays the part of the pill's owner: it holds the selection, and each callback changes it and
// then pushes a fresh config back to the view. The callbacks capture this, so the object must not
// move once the view has been given a config.
struct MenuOwner {
    QStringList options{QStringLiteral("AIFF"), QStringLiteral("WAV")};
    QSet<QString> selected;
    int clears = 0, toggles = 0;
    // Declared last and so destroyed first, while the options and the selection its callbacks
    // refer to still exist.
    std::unique_ptr<MenuFilterItemView> view;

    // Copies the options and the selection into lists, so a later change reaches the pill only
    // through another setConfig() call.
    MenuFilterItemView::Config config() {
        QVariantList opts, sel;
        for (const auto& o : options) opts.append(o);
        for (const auto& s : selected) sel.append(s);
        return {QStringLiteral("Formats"), QStringLiteral("document"), !selected.isEmpty(), opts, sel, QStringLiteral("All Formats"),
                [](const QVariant& v) { return v.toString(); },
                [this] { ++clears, selected.clear(), view->setConfig(config()); },
                [this](const QVariant& v) {
                    ++toggles;
                    // QSet::remove() returns false when the value was absent, and only then is it
                    // inserted, so one call flips the option either way.
                    if (!selected.remove(v.toString())) selected.insert(v.toString());
                    view->setConfig(config());
                }};
    }
};

TEST(FilterItems, OptionTogglesLeaveThePopoverOpenAndTheClearRowClosesIt) {
    MenuOwner owner;
    owner.view = std::make_unique<MenuFilterItemView>(owner.config());
    owner.view->show();
    click(owner.view.get());
    ASSERT_TRUE(owner.view->isPresented());
    auto rows = owner.view->rows();
    // One clear row and the two formats. Row 0 is the clear row, checked while nothing is
    // selected.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows[0]->isChecked());
    EXPECT_FALSE(rows[1]->isChecked());
    click(rows[2]);
    EXPECT_TRUE(owner.view->isPresented());
    EXPECT_EQ(owner.toggles, 1);
    // The click ran setConfig(), so the rows are fetched again rather than trusting the pointers
    // taken before it.
    rows = owner.view->rows();
    EXPECT_FALSE(rows[0]->isChecked());
    EXPECT_TRUE(rows[2]->isChecked());
    EXPECT_TRUE(owner.view->isActive());
    EXPECT_EQ(owner.view->shownSymbol(), QStringLiteral("document.fill"));
    click(rows[0]);
    EXPECT_EQ(owner.clears, 1);
    EXPECT_FALSE(owner.view->isPresented());
    // A click on the pill while open closes it; an empty list shows the clear row alone.
    owner.options.clear();
    owner.view->setConfig(owner.config());
    click(owner.view.get());
    EXPECT_EQ(owner.view->rows().size(), 1);
}

TEST(FilterItems, HoverHighlightsARowAndTheTogglePillCallsItsAction) {
    int calls = 0;
    HoverableMenuButton button(QStringLiteral("WAV"), false, [&] { ++calls; });
    button.show();
    // The enter and leave events are sent by hand, so the hover state does not depend on where the
    // real mouse pointer is.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.isHovered());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(button.isHovered());
    click(&button);
    EXPECT_EQ(calls, 1);

    bool flag = true;
    ToggleFilterItemView toggle(QStringLiteral("Current Location Only"), QStringLiteral("folder"), flag, [&] { flag = !flag; });
    toggle.show();
    EXPECT_EQ(toggle.shownSymbol(), QStringLiteral("folder.fill"));
    click(&toggle);
    // The action only flips the flag. The test hands the new value back through setActive(), as an
    // owner would, and the symbol changes from filled to plain.
    toggle.setActive(flag);
    EXPECT_FALSE(flag);
    EXPECT_EQ(toggle.shownSymbol(), QStringLiteral("folder"));
}

} // namespace
} // namespace vessa::test
