// The filter bar over a library hub on a real migrated database.
#include "Features/SearchBar/FilterBarView.h"
#include "Features/SearchBar/FilterItems/HoverableMenuButton.h"
#include "Features/SearchBar/FilterItems/MenuFilterItemView.h"
#include "Features/SearchBar/FilterItems/ToggleFilterItemView.h"
#include "Services/Library/LibraryManager.h"
#include "tests/DataModels/RecordsFixture.h"
#include "tests/Features/SearchBar/CriteriaRecorder.h"

#include <QApplication>
#include <QLocale>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTest>
#include <gtest/gtest.h>

namespace vessa::test {
namespace {

// Runs the filter bar against a library hub that reads a real database, with a recorder standing
// in for the search state. Assets inserted by a test reach the bar when syncOptions publishes the
// hub's option lists. Choices go the other way: an item's callbacks or a click change the criteria
// through the recorder, which logs each write. The recorder sends no change signal, so a test
// calls refresh before it reads titles or active states that depend on a new choice.
class FilterBar : public RecordsFixture {
protected:
    void SetUp() override {
        // The base set-up has to come first, because the hub takes its pool from the manager. The
        // lambda asks for the pool at each call and keeps no reference to it.
        RecordsFixture::SetUp();
        hub = std::make_unique<LibraryManager>([this]() -> ConnectionPool& { return manager->dbPool(); }, LibraryManagerSeams{});
    }
    void addAsset(const QString& name, const QString& format, qint64 rate, qint64 channels, std::optional<qint64> depth) {
        write([&](Connection& db) {
            // Starts from a minimal valid asset and sets just the four fields the filters are
            // built from.
            AudioAsset a = minimalAsset(name);
            a.format = format;
            a.sampleRate = rate;
            a.channels = channels;
            a.bitDepth = depth;
            AssetTable::insert(db, a);
        });
    }
    std::unique_ptr<LibraryManager> hub;
};

TEST_F(FilterBar, KiloHertzLabelsInEveryLocale) {
    // German writes a decimal comma, so a label that followed the default locale would read "44,1
    // kHz" and fail.
    QLocale::setDefault(QLocale(QLocale::German));
    const std::pair<qint64, const char*> cases[] = {{8000, "8 kHz"},     {11025, "11.0 kHz"}, {22050, "22.1 kHz"},
                                                    {44100, "44.1 kHz"}, {48000, "48 kHz"},   {88200, "88.2 kHz"}};
    // Whole kilohertz have no decimals, others are rounded to one: 11025 gives "11.0 kHz" and
    // 22050 gives "22.1 kHz".
    for (const auto& [rate, label] : cases) EXPECT_EQ(FilterBarView::kiloHertzLabel(rate), QString::fromLatin1(label));
    // The default locale is shared by the whole process, so German must not leak into later tests.
    QLocale::setDefault(QLocale::c());
}

TEST_F(FilterBar, TitleTablesWithCountTexts) {
    struct Case {
        QSet<QString> formats;
        QSet<qint64> rates, depths, channels;
        const char *format, *rate, *depth, *channel;
    };
    const Case cases[] = {
        {{}, {}, {}, {}, "All Formats", "All Sample Rates", "All Bit Depths", "All Channels"},
        {{"wav"}, {44100}, {24}, {2}, "WAV", "44.1 kHz", "24-bit", "2"},
        {{"wav", "AIFF"}, {44100, 48000}, {16, 24, 32}, {1, 2}, "2 Formats", "2 Sample Rates", "3 Bit Depths", "2 Channels"},
    };
    // An empty choice reads as all, a single one shows its own value, and two or more show only
    // their number.
    for (const Case& c : cases) {
        SearchCriteria criteria;
        criteria.selectedFormats = c.formats;
        criteria.selectedSampleRates = c.rates;
        criteria.selectedBitDepths = c.depths;
        criteria.selectedChannels = c.channels;
        EXPECT_EQ(FilterBarView::formatSummary(criteria), QString::fromLatin1(c.format));
        EXPECT_EQ(FilterBarView::sampleRateSummary(criteria), QString::fromLatin1(c.rate));
        EXPECT_EQ(FilterBarView::bitDepthSummary(criteria), QString::fromLatin1(c.depth));
        EXPECT_EQ(FilterBarView::channelSummary(criteria), QString::fromLatin1(c.channel));
    }
}


TEST_F(FilterBar, AnEmptyLibraryOffersNothingAndTheTitlesReadAll) {
    CriteriaRecorder store;
    FilterBarView bar(store.access(), *hub);
    // The sync comes after the bar is built, so the empty lists take the same route as filled
    // ones.
    ASSERT_TRUE(hub->syncOptions());
    for (MenuFilterItemView* item : {bar.formatItem(), bar.sampleRateItem(), bar.bitDepthItem(), bar.channelItem()}) {
        EXPECT_TRUE(item->config().options.isEmpty());
        EXPECT_FALSE(item->isActive());
    }
    EXPECT_EQ(bar.formatItem()->text(), QStringLiteral("All Formats"));
    EXPECT_EQ(bar.channelItem()->text(), QStringLiteral("All Channels"));
}

// A sideways wheel moves a row wider than the bar, up to its end and back to its start; an
// upright wheel, or a row that fits, stays put.
TEST_F(FilterBar, ARowWiderThanTheBarScrollsSidewaysWithoutBars) {
    CriteriaRecorder store;
    FilterBarView bar(store.access(), *hub);
    bar.resize(200, bar.sizeHint().height());
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    // The part of the row that does not fit, which is also the largest scroll offset.
    const int room = bar.sizeHint().width() - bar.width();
    ASSERT_GT(room, 0);
    EXPECT_TRUE(bar.findChildren<QScrollBar*>().isEmpty());
    // An angle of 120 is one notch of a common wheel. sendEvent delivers at once, so the offset
    // can be read on the next line.
    auto wheel = [&](QPoint angle) {
        QWheelEvent event(QPointF(10, 10), bar.mapToGlobal(QPointF(10, 10)), {}, angle, Qt::NoButton, {},
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&bar, &event);
    };
    // Taken before any scrolling, as the reference for how far the row's content has moved.
    const int toggleX = bar.locationToggle()->mapTo(&bar, QPoint()).x();
    wheel({0, -120});
    EXPECT_EQ(bar.scrollOffset(), 0) << "an upright wheel does not scroll the row";
    wheel({-120, 0});
    EXPECT_GT(bar.scrollOffset(), 0);
    // Scrolling right moves the content left by exactly the offset.
    EXPECT_EQ(bar.locationToggle()->mapTo(&bar, QPoint()).x(), toggleX - bar.scrollOffset());
    for (int i = 0; i < 100; ++i) wheel({-120, 0});
    EXPECT_EQ(bar.scrollOffset(), room) << "the row's right end stops at the bar's";
    for (int i = 0; i < 100; ++i) wheel({120, 0});
    EXPECT_EQ(bar.scrollOffset(), 0);

    const int wide = bar.sizeHint().width() + 50;
    bar.resize(wide, bar.height());
    // The window system may apply the new size later, and a wheel event before that would still
    // meet the narrow bar.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar.width() == wide; }, 10000));
    wheel({-120, 0});
    EXPECT_EQ(bar.scrollOffset(), 0) << "a row that fits does not move";
    EXPECT_EQ(bar.locationToggle()->mapTo(&bar, QPoint()).x(), toggleX);
}

TEST_F(FilterBar, OptionsComeFromTheHubAndEachChoiceIsOneWrite) {
    addAsset(QStringLiteral("a.wav"), QStringLiteral("wav"), 44100, 2, 24);
    addAsset(QStringLiteral("b.flac"), QStringLiteral("FLAC"), 48000, 1, 16);
    CriteriaRecorder store;
    // A chosen rate that is not on offer stays in the criteria and the title, so it can still be
    // seen and removed.
    store.criteria.selectedSampleRates = {96000}; // no longer in the library
    FilterBarView bar(store.access(), *hub);
    bar.show();
    ASSERT_TRUE(hub->syncOptions()); // the published lists reach the bar by their signals
    // "wav", as an older version stored it, is offered as its container's name.
    EXPECT_EQ(bar.formatItem()->config().options, (QVariantList{QStringLiteral("FLAC"), QStringLiteral("WAVE")}));
    MenuFilterItemView* rates = bar.sampleRateItem();
    EXPECT_EQ(rates->config().options.size(), 2);
    EXPECT_EQ(rates->config().optionTitle(rates->config().options[0]), QStringLiteral("44.1 kHz"));
    EXPECT_EQ(rates->text(), QStringLiteral("96 kHz"));

    // Calls the item's callback directly, as choosing the option would, without opening a menu.
    rates->config().onToggle(QVariant::fromValue<qint64>(44100));
    bar.refresh();
    EXPECT_EQ(store.writes.size(), 1u);
    EXPECT_EQ(store.criteria.selectedSampleRates, (QSet<qint64>{96000, 44100}));
    EXPECT_EQ(rates->text(), QStringLiteral("2 Sample Rates"));
    // A second toggle of a chosen value removes it, even though 96000 is not among the options.
    rates->config().onToggle(QVariant::fromValue<qint64>(96000));
    EXPECT_EQ(store.criteria.selectedSampleRates, (QSet<qint64>{44100}));

    // Set straight on the criteria, so it is not counted as a write; the clear on the next line
    // is.
    store.criteria.selectedBitDepths = {24};
    bar.bitDepthItem()->config().onClear();
    rates->config().onToggle(QVariant::fromValue<qint64>(48000));
    bar.formatItem()->config().onToggle(QStringLiteral("WAVE"));
    bar.channelItem()->config().onToggle(QVariant::fromValue<qint64>(1));
    EXPECT_TRUE(store.criteria.selectedBitDepths.isEmpty());
    EXPECT_EQ(store.criteria.selectedSampleRates, (QSet<qint64>{44100, 48000})); // the clear touched only bit depths
    EXPECT_EQ(store.criteria.selectedFormats, (QSet<QString>{QStringLiteral("WAVE")}));
    EXPECT_EQ(store.criteria.selectedChannels, (QSet<qint64>{1}));
    // Three rate toggles, one clear, one format and one channel make six writes.
    EXPECT_EQ(store.writes.size(), 6u);
}

TEST_F(FilterBar, TheLocationToggleFlipsTheFlagOneWriteEachTime) {
    CriteriaRecorder store;
    FilterBarView bar(store.access(), *hub);
    bar.show();
    ToggleFilterItemView* toggle = bar.locationToggle();
    EXPECT_EQ(toggle->text(), QStringLiteral("Current Location Only"));
    EXPECT_TRUE(toggle->isActive());
    // The flag starts as true, so the first click turns it off and the second turns it on again.
    for (bool expected : {false, true}) {
        QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
        // The click has only changed the criteria; the bar reads them again here.
        bar.refresh();
        EXPECT_EQ(store.criteria.isLocalSearch, expected);
        EXPECT_EQ(toggle->isActive(), expected);
    }
    EXPECT_EQ(store.writes.size(), 2u);
}

} // namespace
} // namespace vessa::test
