// The filter pills are blitted from images kept per content, colours, size and pixel ratio: the
// blit must give the pixels the row paints directly, in both themes and at 1x and 2x, and a
// change of state or theme must never be served an image made for another.
#include "Features/SearchBar/FilterBarView.h"
#include "Features/SearchBar/FilterItems/DurationFilterItemView.h"
#include "Features/SearchBar/FilterItems/MenuFilterItemView.h"
#include "Features/SearchBar/FilterItems/ToggleFilterItemView.h"
#include "DesignSystem/PillPainter.h"
#include "Services/Library/LibraryManager.h"
#include "tests/DataModels/RecordsFixture.h"
#include "tests/Features/SearchBar/CriteriaRecorder.h"
#include "tests/support/ImageDifference.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

namespace vessa::test {
namespace {

// The two-colour constructor takes button and window colours and works out the other roles from
// them; the three roles set below replace worked-out values.
QPalette darkPalette() {
    QPalette p(QColor(53, 53, 53), QColor(45, 45, 45));
    p.setColor(QPalette::WindowText, QColor(230, 230, 230));
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    return p;
}

// Sets the application's palette for a scope, as a theme change does.
struct ScopedPalette {
    // The initialiser runs before the constructor's body, so this holds the palette from before
    // the change. Scopes may nest as long as they end in reverse order.
    QPalette previous = QApplication::palette();
    explicit ScopedPalette(const QPalette& palette) { QApplication::setPalette(palette); }
    ~ScopedPalette() { QApplication::setPalette(previous); }
};


// Takes the row from the button's own look() instead of building one by hand, so the tests follow
// the look the real pills get. The flags come first here but last in look().
PillRow pillRow(bool active, bool chevron, const QString& symbol, const QString& text) {
    return FilterPillButton::look(symbol, text, active, chevron);
}

// Paints a row on the current theme's window colour, so it must be called while the wanted palette
// is set. The size is in logical pixels: 100 x 24 at ratio 2 gives a 200 x 48 image, and the
// device pixel ratio lets the same logical rectangle fill it.
QImage painted(const PillRow& row, QSize size, qreal ratio, bool cached) {
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(QApplication::palette().color(QPalette::Window));
    QPainter painter(&image);
    if (cached) row.paintCached(painter, QRect(QPoint(), size));
    else row.paint(painter, QRectF(QPoint(), size));
    return image;
}

TEST(PillPainting, TheCachedImageGivesTheDirectPixelsInBothThemesAndRatios) {
    struct Case {
        const char* name;
        bool active;
        bool chevron;
        const char* symbol;
        const char* text;
        int extraWidth; // room past the natural width; negative elides the text
    };
    // The last number is added to the natural width. With 1 the text has its full room; with -30 a
    // row 110 wide is squeezed to 80, which brings in the elided text.
    const Case cases[] = {
        {"toggle, inactive", false, false, "folder", "Current Location Only", 1},
        {"toggle, active", true, false, "folder.fill", "Current Location Only", 1},
        {"menu, inactive", false, true, "waveform", "All Sample Rates", 1},
        {"duration, active", true, true, "timer", "1 - 3s", 1},
        {"squeezed", false, true, "document", "All Formats", -30},
    };
    for (const bool dark : {false, true}) {
        // In the light pass the palette is set to itself, so both passes run through the same
        // scope.
        ScopedPalette theme(dark ? darkPalette() : QApplication::palette());
        for (const qreal ratio : {1.0, 2.0})
            for (const Case& c : cases) {
                // Without this an image kept from an earlier test or case could be served as the
                // first one, and the making of the image would go unchecked.
                QPixmapCache::clear();
                // Built after the theme is set, so whatever look() reads from the application's
                // palette belongs to this theme.
                const PillRow row = pillRow(c.active, c.chevron, QString::fromLatin1(c.symbol), QString::fromLatin1(c.text));
                // toSize() rounds to the nearest whole pixel, so a natural width of 80.4 becomes
                // 80; the extra 1 makes it 81 and keeps the text from being elided by the
                // rounding.
                const QSize size = row.sizeHint().toSize() + QSize(c.extraWidth, 0);
                const QImage direct = painted(row, size, ratio, false);
                const QImage first = painted(row, size, ratio, true);  // made and cached
                const QImage second = painted(row, size, ratio, true); // from the cache
                const char* theme = dark ? "dark" : "light";
                // The direct painting and the blit may differ by up to 2, but two blits of one
                // kept image must not differ at all.
                EXPECT_LE(largestDifference(direct, first), 2) << c.name << ", " << theme << ", " << ratio << "x";
                EXPECT_EQ(largestDifference(first, second), 0) << c.name << ", " << theme << ", " << ratio << "x";
                // Two empty images would pass both comparisons above, so the direct one must also
                // differ clearly from bare ground. size() is in device pixels, so the blank
                // matches without a ratio of its own.
                QImage blank(direct.size(), direct.format());
                blank.fill(QApplication::palette().color(QPalette::Window));
                EXPECT_GT(largestDifference(direct, blank), 40) << "the pill is drawn: " << c.name;
            }
    }
}

// Checks the cache from both ends: first that the keys differ wherever the painting could, then
// that a living widget shows the right pixels after its state and the theme change.
TEST(PillPainting, StateThemeAndSizeEachGetTheirOwnImage) {
    const PillRow inactive = pillRow(false, true, QStringLiteral("timer"), QStringLiteral("All Durations"));
    const PillRow active = pillRow(true, true, QStringLiteral("timer"), QStringLiteral("All Durations"));
    const QSize size = inactive.sizeHint().toSize();
    // The three comparisons change one thing each: the state, the pixel ratio, and the width by a
    // single pixel.
    EXPECT_NE(inactive.cacheKey(size, 1), active.cacheKey(size, 1));
    EXPECT_NE(inactive.cacheKey(size, 1), inactive.cacheKey(size, 2));
    EXPECT_NE(inactive.cacheKey(size, 1), inactive.cacheKey(size + QSize(1, 0), 1));
    // A text cannot pose as another item's fields.
    PillRow a, b;
    a.items = {PillItem::label(QStringLiteral("x|0"), Qt::red, styleFont(TextStyle::body))};
    b.items = {PillItem::label(QStringLiteral("x"), Qt::red, styleFont(TextStyle::body)),
               PillItem::label(QStringLiteral("0"), Qt::red, styleFont(TextStyle::body))};
    EXPECT_NE(a.cacheKey(size, 1), b.cacheKey(size, 1));

    // Every field the painting reads changes the key, and the same row always gives the same key.
    PillRow base;
    // The changes below address these by position: item 0 is the symbol, item 1 the label. Keep
    // that order when editing.
    base.items = {PillItem::symbol(QStringLiteral("timer"), Qt::red, styleFont(TextStyle::body)),
                  PillItem::label(QStringLiteral("All"), Qt::red, styleFont(TextStyle::body))};
    // Fill and outline start out set, so that resetting them in the list below is a real change.
    base.fill = QColor(Qt::blue);
    base.outline = QColor(Qt::green);
    // Some entries are close on purpose: no fill and a transparent fill must still have different
    // keys, the alpha entry leaves red, green and blue alone, and "Alm" has the length of "All",
    // so a key holding only the length would fail.
    const std::vector<std::pair<const char*, std::function<void(PillRow&)>>> changes{
        {"spacing", [](PillRow& r) { r.spacing += 0.5; }},
        {"padding", [](PillRow& r) { r.padding.setBottom(r.padding.bottom() + 1); }},
        {"fill colour", [](PillRow& r) { r.fill = QColor(Qt::cyan); }},
        {"no fill", [](PillRow& r) { r.fill.reset(); }},
        {"transparent fill", [](PillRow& r) { r.fill = QColor(Qt::transparent); }},
        {"outline", [](PillRow& r) { r.outline.reset(); }},
        {"corner", [](PillRow& r) { r.cornerRadius = 3; }},
        {"item colour", [](PillRow& r) { r.items[1].color = QColor(Qt::darkRed); }},
        {"item alpha", [](PillRow& r) { r.items[1].color.setAlpha(128); }},
        {"font size", [](PillRow& r) { r.items[1].font = styleFont(TextStyle::caption); }},
        {"font weight", [](PillRow& r) { r.items[1].font = styleFont(TextStyle::body, QFont::Bold); }},
        {"symbol width", [](PillRow& r) { r.items[0].fixedWidth = 20; }},
        {"leading padding", [](PillRow& r) { r.items[1].leadingPadding = 2; }},
        {"opacity", [](PillRow& r) { r.items[0].opacity = 0.5; }},
        {"max width", [](PillRow& r) { r.items[1].maxWidth = 10; }},
        {"elision", [](PillRow& r) { r.items[1].elide = Qt::ElideMiddle; }},
        {"kind", [](PillRow& r) { r.items[0].kind = PillItem::Kind::text; }},
        {"text", [](PillRow& r) { r.items[1].text = QStringLiteral("Alm"); }},
        {"symbol", [](PillRow& r) { r.items[0].text = QStringLiteral("folder"); }},
        {"one more item", [](PillRow& r) { r.items.push_back(PillItem::stretch()); }},
    };
    const QString baseKey = base.cacheKey(size, 1);
    // A copy has the same key, so the key rests on the row's values and not on which object holds
    // them.
    EXPECT_EQ(baseKey, PillRow(base).cacheKey(size, 1));
    // Holds the base key and then the key of each change, so a change must differ from the base
    // and from every change before it, not just from the base.
    QSet<QString> keys{baseKey};
    for (const auto& [name, change] : changes) {
        // Each change is made to a new copy of the base, so the changes do not add up.
        PillRow changed = base;
        change(changed);
        const QString key = changed.cacheKey(size, 1);
        EXPECT_FALSE(keys.contains(key)) << name;
        keys.insert(key);
    }

    // A live pill repainted after a state change and after a theme change shows what a pill made
    // afresh in that state and theme shows.
    // The pill alone on the theme's window colour (the bar behind it is not the pill's to paint).
    auto grabbed = [](ToggleFilterItemView& pill) {
        // Empty render flags leave out the window background and the children that render() draws
        // by default.
        QImage image(pill.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(QApplication::palette().color(QPalette::Window));
        pill.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        return image;
    };
    // Gives the reference picture. It empties the pixmap cache first, so the new pill cannot be
    // served an image the live pill left there; afterwards the cache holds only what this pill
    // kept.
    auto fresh = [&](bool on) {
        QPixmapCache::clear();
        ToggleFilterItemView pill(QStringLiteral("Current Location Only"), QStringLiteral("folder"), on, [] {});
        pill.resize(pill.sizeHint());
        return grabbed(pill);
    };
    ToggleFilterItemView pill(QStringLiteral("Current Location Only"), QStringLiteral("folder"), false, [] {});
    pill.resize(pill.sizeHint());
    const QImage lightOff = grabbed(pill);
    pill.setActive(true);
    // The size hint may change with the state, and the reference pill is sized to its own hint, so
    // the live one must follow or the images could differ in size.
    pill.resize(pill.sizeHint());
    const QImage lightOn = grabbed(pill);
    EXPECT_NE(lightOff, lightOn);
    EXPECT_EQ(largestDifference(lightOn, fresh(true)), 0);
    {
        ScopedPalette theme(darkPalette());
        // Taken before fresh() empties the cache, while the light image of the same state may
        // still be there: a key that ignored the colours would serve it here.
        const QImage darkOn = grabbed(pill);
        EXPECT_NE(darkOn, lightOn);
        EXPECT_EQ(largestDifference(darkOn, fresh(true)), 0);
    }
    // The reverse case: the last fresh() ran in the dark theme, so a kept dark image must not come
    // back once the light palette is restored.
    EXPECT_EQ(largestDifference(grabbed(pill), lightOn), 0);
}

class PillBar : public RecordsFixture {
protected:
    void SetUp() override {
        RecordsFixture::SetUp();
        // The base SetUp comes first because the pool is reached through its manager. The lambda
        // looks the pool up at each call and captures this, so the hub must not outlive the
        // fixture.
        hub = std::make_unique<LibraryManager>([this]() -> ConnectionPool& { return manager->dbPool(); }, LibraryManagerSeams{});
    }
    std::unique_ptr<LibraryManager> hub;
};

// Counts the paint events each watched widget gets.
class PaintCounter : public QObject {
public:
    QHash<QObject*, int> counts;
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A widget not seen before starts at 0, the value operator[] inserts. Returning false
        // below lets the event go on to the widget, so counting does not stop the painting.
        if (event->type() == QEvent::Paint) ++counts[watched];
        return false;
    }
};

TEST_F(PillBar, PillsScrolledOutOfTheBarAreNotPainted) {
    CriteriaRecorder store;
    FilterBarView bar(store.access(), *hub);
    // The order matters: mid(3) below takes the sample rate, bit depth and channel pills as the
    // hidden ones. The format pill at index 2 is not checked, as it is next to the visible edge.
    QList<QWidget*> pills{bar.locationToggle(), bar.durationItem(), bar.formatItem(),
                          bar.sampleRateItem(), bar.bitDepthItem(), bar.channelItem()};
    PaintCounter counter;
    // The filters go in before show(), so the very first paint is counted too.
    for (QWidget* pill : pills) pill->installEventFilter(&counter);
    // Room for the first two pills only.
    const int shown = bar.durationItem()->sizeHint().width() + bar.locationToggle()->sizeHint().width() + 30;
    bar.resize(shown, bar.sizeHint().height());
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.counts.value(bar.durationItem()) > 0; }, 10000));
    EXPECT_GT(counter.counts.value(bar.locationToggle()), 0);
    for (QWidget* pill : pills.mid(3)) EXPECT_EQ(counter.counts.value(pill), 0) << pill->metaObject()->className();

    // 1 << 20 is 1048576, far past the row's width, so this relies on the bar limiting the offset
    // to its end. If it did not, the channel pill would never come into view and the wait would
    // time out.
    bar.setScrollOffset(1 << 20); // the row's right end
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.counts.value(bar.channelItem()) > 0; }, 10000));
}

} // namespace
} // namespace vessa::test
