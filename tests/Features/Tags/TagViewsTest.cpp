// The tag views on real widgets (offscreen) over the real store and a throw-away library: the
// chip's pixels and its remove mark, the add-tag popover's lists, Enter, suggestions, colours,
// failures and busy guard, and the All Tags page's grouping, filtering, sorting, cards and sheet.
#include "tests/Features/Tags/TagStoreFixture.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSemaphore>
#include <QSignalSpy>

#include <QToolButton>

#include "DataModels/SidebarNavigation.h"
#include "DesignSystem/AppColor.h"
#include "DesignSystem/FlowLayout.h"
#include "Extensions/Settings.h"
#include "Features/SearchBar/SearchHistoryManager.h"
#include "Features/SearchBar/SearchViewModel.h"
#include "Features/Tags/AddTagPopoverView.h"
#include "Features/Tags/AllTagsView.h"
#include "Features/Tags/TagEditDialog.h"
#include "Features/Tags/TagGridIndex.h"
#include "Features/Tags/TagGridView.h"
#include "Features/Tags/TagView.h"
#include "Services/Helper/Notifications.h"

namespace vessa::test {
namespace {

// ---- chip ----

QImage render(QWidget& widget) {
    // The size hint fixes the image size, so the tests derive pixel positions from the image
    // rather than from a window. On the transparent ground, the alpha read back is the chip's own.
    widget.resize(widget.sizeHint());
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren); // no window background
    return image;
}

TEST(TagChip, RedTextOnAFifteenPercentFillInsideAThirtyPercentOutline) {
    TagView chip(AudioTag{1, QStringLiteral("Kick"), QStringLiteral("#FF0000")});
    const QImage image = render(chip);
    const int mid = image.height() / 2;
    // Inside the padding, away from the text and the outline: the fill alone.
    const QColor fill = image.pixelColor(3, mid);
    // The tolerance covers eight-bit alpha: 15 percent of 255 is 38.25, stored as a whole number.
    // Colour channels recovered at so low an alpha are rounded as well, hence the loose bounds
    // below.
    EXPECT_NEAR(fill.alphaF(), 0.15, 0.02);
    EXPECT_GT(fill.red(), 240);
    EXPECT_LT(fill.green(), 15);
    // The top edge in the middle: the outline over the fill's half pixel.
    const QColor edge = image.pixelColor(image.width() / 2, 0);
    // The outline alone gives 0.30; over a full fill it would be 0.30 + 0.70 x 0.15 = 0.405. The
    // bounds hold for whatever share of the fill lies under the edge pixel.
    EXPECT_GT(edge.alphaF(), 0.28);
    EXPECT_LT(edge.alphaF(), 0.45);
    EXPECT_GT(edge.red(), 240);
    // The text: its most opaque pixel is red, as the tag colour made readable on its tint (pure
    // red on a pale theme is darkened in its hue).
    QColor strongest(Qt::transparent);
    // The margins of 8 and 4 pixels keep the outline out of the search.
    for (int x = 8; x < image.width() - 8; ++x)
        for (int y = 4; y < image.height() - 4; ++y)
            if (image.pixelColor(x, y).alpha() > strongest.alpha()) strongest = image.pixelColor(x, y);
    // The expected colour is worked out from the current palette, so the test holds on a light and
    // on a dark theme.
    const QColor expected = AppColor::tagChip(QColor(Qt::red), QGuiApplication::palette(), false).text;
    EXPECT_GT(strongest.alphaF(), 0.8);
    EXPECT_NEAR(strongest.red(), expected.red(), 12);
    EXPECT_GT(strongest.red(), 150);
    EXPECT_LT(strongest.green(), 20);
}

TEST(TagChip, AColourTextThatIsNoColourDrawsMiddleGrey) {
    // No text at all, a hex form with five digits and plain words: each has to end in the same
    // grey instead of an invalid colour.
    for (const char* text : {"", "#12345", "not a colour"}) {
        TagView chip(AudioTag{1, QStringLiteral("Kick"), QString::fromUtf8(text)});
        // render() sizes the chip before chip.height() is read, because the object of a member
        // call is evaluated before the arguments (since C++17).
        const QColor fill = render(chip).pixelColor(3, chip.height() / 2);
        EXPECT_NEAR(fill.red(), 128, 3) << text;
        EXPECT_NEAR(fill.green(), 128, 3) << text;
        EXPECT_NEAR(fill.blue(), 128, 3) << text;
    }
}

TEST(TagChip, TheRemoveMarkFiresItsActionOnceAndTheRestOfTheChipClicks) {
    int deletes = 0;
    // Passing an action is what gives the chip its mark; `plain`, built without one, has none and
    // is narrower.
    TagView chip(AudioTag{1, QStringLiteral("Kick"), QStringLiteral("#FF0000")}, [&] { ++deletes; });
    TagView plain(AudioTag{1, QStringLiteral("Kick"), QStringLiteral("#FF0000")});
    EXPECT_GT(chip.sizeHint().width(), plain.sizeHint().width());
    EXPECT_FALSE(plain.hasDeleteButton());
    chip.resize(chip.sizeHint());
    chip.show();
    QSignalSpy clicks(&chip, &TagView::clicked);
    // The chip itself says where the mark is, so the click follows the layout. It must land on the
    // mark alone: `clicked` stays silent, or removing a tag would also count as choosing it.
    QTest::mouseClick(&chip, Qt::LeftButton, {}, TagView::deleteButtonRect(chip.rect()).center().toPoint());
    EXPECT_EQ(deletes, 1);
    EXPECT_EQ(clicks.count(), 0);
    QTest::mouseClick(&chip, Qt::LeftButton, {}, QPoint(4, chip.height() / 2));
    EXPECT_EQ(deletes, 1);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_TRUE(chip.isVisible()); // the chip does not remove itself
}

// The row width decides the wrap: at 230 two items need 100 + 6 + 100 = 206 and fit, while a third
// would need 312. The rows are then 30 and 20 high with a gap of 6, 56 in all. At 400 the three
// share one row as high as the tallest.
TEST(FlowLayout, WrapsIntoRowsWithGapsAndCentresEachRowVertically) {
    QWidget host;
    auto* flow = new FlowLayout(&host);
    std::vector<QWidget*> items;
    for (int height : {20, 30, 20}) {
        auto* item = new QWidget;
        item->setFixedSize(100, height);
        flow->addWidget(item);
        items.push_back(item);
    }
    host.resize(230, 56);
    host.show(); // hidden items take no room, and children stay hidden until their host shows
    EXPECT_EQ(flow->heightForWidth(230), 30 + 6 + 20);
    EXPECT_EQ(flow->heightForWidth(400), 30);
    flow->setGeometry(QRect(0, 0, 230, 56));
    // The row is 30 high, so an item of 20 sits (30 - 20) / 2 = 5 down. The second row starts at
    // 30 + 6 = 36.
    EXPECT_EQ(items[0]->geometry(), QRect(0, 5, 100, 20));
    EXPECT_EQ(items[1]->geometry(), QRect(106, 0, 100, 30));
    EXPECT_EQ(items[2]->geometry(), QRect(0, 36, 100, 20));
    // A hidden item takes no room; an item wider than the row still gets a row.
    items[1]->hide();
    // With the middle item gone the third moves up beside the first, and the row shrinks to 20, so
    // it sits at y 0 with no centring offset.
    flow->setGeometry(QRect(0, 0, 230, 56));
    EXPECT_EQ(items[2]->geometry(), QRect(106, 0, 100, 20));
    // At width 50 neither of the two visible items fits, yet each gets a row: 20 + 6 + 20.
    EXPECT_EQ(flow->heightForWidth(50), 20 + 6 + 20);
}

// ---- popover ----

class AddTagPopoverTest : public TagStoreTest {
protected:
    // Needs makeStore() first, since the view takes a reference to the store. The change callback
    // and the close request go into one list, so a test can check their order as well as their
    // number.
    std::unique_ptr<AddTagPopoverView> makePopover(QList<qint64> ids) {
        auto popover = std::make_unique<AddTagPopoverView>(std::move(ids), [this] { events.push_back("changed"); }, *tags);
        QObject::connect(popover.get(), &AddTagPopoverView::closeRequested, [this] { events.push_back("close"); });
        popover->show();
        return popover;
    }
    // Looks for a close anywhere in `events`. A test that opens a second popover has to clear the
    // list first, or this returns at once on the earlier close.
    bool waitClosed() {
        return QTest::qWaitFor([&] { return std::find(events.begin(), events.end(), "close") != events.end(); }, 30000);
    }
    static QStringList titlesOf(const QList<AudioTag>& list) {
        QStringList out;
        for (const AudioTag& t : list) out << t.title;
        return out;
    }
    // Counts link rows by the tag's title: 0 means not attached, 1 attached once, and more would
    // show a doubled link. A failed read gives -1, which matches none of these.
    int64_t links(int64_t asset, const QString& title) {
        return read([&](Connection& db) {
            return db.scalarInt("SELECT COUNT(*) FROM audioAssetTag l JOIN audioTag t ON t.id = l.audioTagId "
                                "WHERE l.audioAssetId = ? AND t.title = ?", asset, title).value_or(-1);
        });
    }
    // Shared by all popovers of one test, in the order things happened.
    std::vector<std::string> events;
};
using AddTagPopover = AddTagPopoverTest;

TEST_F(AddTagPopover, AnEmptyLibraryShowsTheNoticeUntilSomethingIsTyped) {
    makeStore();
    auto popover = makePopover({});
    EXPECT_TRUE(popover->isShowingEmptyNotice());
    EXPECT_FALSE(popover->isShowingCreateRow());
    EXPECT_TRUE(popover->listedTags().isEmpty());
    EXPECT_EQ(popover->size(), QSize(260, 300));
    // One typed character is enough to swap the notice for the create row, even with no tags to
    // filter.
    popover->setSearchText(QStringLiteral("x"));
    EXPECT_FALSE(popover->isShowingEmptyNotice());
    EXPECT_TRUE(popover->isShowingCreateRow());
}

TEST_F(AddTagPopover, TypingFiltersAndEnterCreatesTheTypedTextNotAPartialMatch) {
    for (const char* t : {"Bass", "Drums", "Hydrant"}) addTag(QString::fromUtf8(t));
    const int64_t asset = addVectorAsset(QStringLiteral("a.wav"), {});
    makeStore();
    auto popover = makePopover({asset});
    EXPECT_EQ(titlesOf(popover->listedTags()), (QStringList{"Bass", "Drums", "Hydrant"}));
    EXPECT_FALSE(popover->isShowingCreateRow());
    // The proposed colour is generated from the number of tags, here three, so the new tag gets
    // the colour of index 3.
    EXPECT_EQ(popover->newTagColor(), colorFromHex(generatedTagColor(3)));

    popover->setSearchText(QStringLiteral("dr"));
    // The filter looks inside the title and ignores case: "dr" starts Drums and sits in the middle
    // of Hydrant. Neither equals the typed text, so the create row stays on offer.
    EXPECT_EQ(titlesOf(popover->listedTags()), (QStringList{"Drums", "Hydrant"}));
    EXPECT_TRUE(popover->isShowingCreateRow());
    QTest::keyClick(popover->field(), Qt::Key_Return);
    ASSERT_TRUE(waitClosed());
    // The owner hears of the change before the popover asks to be closed, and hears of it once.
    EXPECT_EQ(events, (std::vector<std::string>{"changed", "close"}));
    EXPECT_EQ(links(asset, QStringLiteral("dr")), 1);
    EXPECT_EQ(links(asset, QStringLiteral("Drums")), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioTag WHERE title = 'dr' AND color = '" +
                    generatedTagColor(3).toStdString() + "'"), 1);
    EXPECT_TRUE(titles().contains(QStringLiteral("dr"))); // the store's lists were reloaded
}

TEST_F(AddTagPopover, EnterOnAnExactMatchIgnoringCaseAttachesTheExistingTag) {
    addTag(QStringLiteral("Drums"));
    const int64_t asset = addVectorAsset(QStringLiteral("a.wav"), {});
    makeStore();
    auto popover = makePopover({asset});
    // A title that differs only in case counts as the same tag: no create row is offered, Enter
    // links the stored row, and the table still holds one tag afterwards.
    popover->setSearchText(QStringLiteral("DRUMS"));
    EXPECT_EQ(titlesOf(popover->listedTags()), QStringList{"Drums"});
    EXPECT_FALSE(popover->isShowingCreateRow());
    QTest::keyClick(popover->field(), Qt::Key_Return);
    ASSERT_TRUE(waitClosed());
    EXPECT_EQ(links(asset, QStringLiteral("Drums")), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioTag"), 1);
}

TEST_F(AddTagPopover, SpacesShowTheCreateRowButEnterDoesNothing) {
    addTag(QStringLiteral("Drums"));
    makeStore();
    auto popover = makePopover({});
    // The row appears for any text that is not empty, but submitting needs something other than
    // blanks. The two conditions differ on purpose of the check below.
    popover->setSearchText(QStringLiteral("   "));
    EXPECT_TRUE(popover->isShowingCreateRow());
    popover->handleSubmit();
    // There is no signal for work that does not start, so the test gives a mistaken create some
    // time to show itself.
    QTest::qWait(50);
    EXPECT_FALSE(popover->isBusy());
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioTag"), 1);
}

TEST_F(AddTagPopover, OneFileGetsAtMostFiveSuggestionsWhileTheFieldIsEmpty) {
    const int64_t asset = addVectorAsset(QStringLiteral("x.wav"), {unitVector(0)});
    const int64_t other = addVectorAsset(QStringLiteral("y.wav"), {unitVector(0)});
    // Unit vectors again: S1 scores 0.3 against the file's chunk and S6 scores 0.8. All six are
    // above the store's threshold, so S1 is missing below because of the limit of five, not
    // because of its score.
    for (int i = 1; i <= 6; ++i)
        addTag(QStringLiteral("S%1").arg(i), QStringLiteral("#123456"),
               blobOf(vec({{0, 0.1f * float(i) + 0.2f}, {1, std::sqrt(1 - std::pow(0.1f * float(i) + 0.2f, 2.0f))}})),
               blobOf(unitVector(2)));
    makeStore();
    auto popover = makePopover({asset});
    ASSERT_TRUE(QTest::qWaitFor([&] { return popover->isShowingSuggestions(); }, 30000));
    EXPECT_EQ(titlesOf(popover->suggestedChips()), (QStringList{"S6", "S5", "S4", "S3", "S2"}));
    // Typing hides the suggestions and clearing the field brings them back. The last check does
    // not wait, so they have to be there without a new round through the store.
    popover->setSearchText(QStringLiteral("S"));
    EXPECT_FALSE(popover->isShowingSuggestions());
    popover->setSearchText(QString());
    EXPECT_TRUE(popover->isShowingSuggestions());

    // Two ids turn suggestions off, though each file alone has a chunk that would give some.
    // Nothing announces their absence, hence the fixed wait.
    auto several = makePopover({asset, other});
    QTest::qWait(100);
    EXPECT_FALSE(several->isShowingSuggestions());
    EXPECT_TRUE(several->recommendedTags().isEmpty());
}

TEST_F(AddTagPopover, DuplicateMissingAndEmptyIdListsAreAttachedSafely) {
    const int64_t drums = addTag(QStringLiteral("Drums"));
    const int64_t a = addVectorAsset(QStringLiteral("a.wav"), {});
    tagAsset(a, drums);
    const int64_t b = addVectorAsset(QStringLiteral("b.wav"), {});
    makeStore();
    // The same id twice, one that carries the tag already and one without a row.
    auto popover = makePopover({b, a, b, 424242});
    popover->chooseTag(tags->allTags()[0]);
    ASSERT_TRUE(waitClosed());
    EXPECT_EQ(links(a, QStringLiteral("Drums")), 1);
    EXPECT_EQ(links(b, QStringLiteral("Drums")), 1);
    EXPECT_TRUE(presenter->alerts.empty());

    // The first popover's "close" is still in the list and would end the next wait at once.
    events.clear();
    // With no files at all, submitting still creates the tag; it is just linked to nothing.
    auto none = makePopover({});
    none->setSearchText(QStringLiteral("Loose"));
    none->handleSubmit();
    ASSERT_TRUE(waitClosed());
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioTag WHERE title = 'Loose'"), 1);
    // The two links are those of a.wav and b.wav: neither the unknown id nor the loose tag has
    // added a row.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAssetTag"), 2);
}

TEST_F(AddTagPopover, APickedColourIsStoredWithoutItsOpacity) {
    makeStore();
    auto popover = makePopover({});
    // Alpha 128 is dropped rather than blended in, so the green stays full and the stored text has
    // six digits.
    popover->pickColor(QColor(0, 255, 0, 128));
    EXPECT_TRUE(popover->hasManuallySelectedColor());
    popover->setSearchText(QStringLiteral("Green"));
    popover->handleSubmit();
    ASSERT_TRUE(waitClosed());
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioTag WHERE title = 'Green' AND color = '#00FF00'"), 1);
}

TEST_F(AddTagPopover, AFailedAttachAlertsAndKeepsThePopoverOpen) {
    const int64_t gone = addTag(QStringLiteral("Gone"));
    const int64_t asset = addVectorAsset(QStringLiteral("a.wav"), {});
    makeStore();
    auto popover = makePopover({asset});
    // Deleted behind the store's back after its lists were read, so allTags() still offers the tag
    // and the failure comes from the database.
    write([&](Connection& db) { db.run("DELETE FROM audioTag WHERE id = ?", gone); });
    popover->chooseTag(tags->allTags()[0]); // the link's foreign key fails
    ASSERT_TRUE(QTest::qWaitFor([&] { return !presenter->alerts.empty(); }, 30000));
    EXPECT_EQ(alertTitles(), QStringList{"Failed to Add Tags"});
    // Only the start of the message is compared; what follows is the error's own text.
    EXPECT_TRUE(presenter->alerts[0].message.startsWith(QStringLiteral("An unexpected error occurred: ")));
    EXPECT_FALSE(popover->isBusy());
    // After the alert neither a change nor a close may follow, so the user can try again in the
    // same popover.
    QTest::qWait(50);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAssetTag"), 0);
}

TEST_F(AddTagPopover, EnterAndChipsAreIgnoredWhileAnAttachRuns) {
    const int64_t drums = addTag(QStringLiteral("Drums"));
    const int64_t asset = addVectorAsset(QStringLiteral("a.wav"), {});
    makeStore();
    auto popover = makePopover({asset});
    popover->setSearchText(QStringLiteral("New"));
    QSemaphore embedding; // the create is held in the encoder while the second Enter and the click come
    // Set before the submit, because the worker reads this function without a lock. The semaphore
    // starts at zero, so the first embedding blocks until the release below.
    embedder->beforeAnswer = [&] { embedding.acquire(); };
    popover->handleSubmit();
    EXPECT_TRUE(popover->isBusy());
    // Both calls come while the popover is busy and have to be dropped, not queued: a queued one
    // would show up below as a second "New" or as a link to Drums.
    popover->handleSubmit();
    popover->chooseTag(AudioTag{drums, QStringLiteral("Drums"), QStringLiteral("#112233")});
    // Far more permits than one create needs, so no further embedding can block and hang the test.
    embedding.release(100);
    ASSERT_TRUE(waitClosed());
    // The function refers to the local semaphore, while the embedder belongs to the fixture and
    // lives longer, so it is taken out before the semaphore goes.
    embedder->beforeAnswer = {}; // nothing embeds any more
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioTag WHERE title = 'New'"), 1);
    EXPECT_EQ(links(asset, QStringLiteral("Drums")), 0);
}

TEST_F(AddTagPopover, WithoutTheModelOneFileShowsTheNoticeInPlaceOfSuggestions) {
    // The store asks for this flag through a dependency, so it is set before the store and the
    // popover exist. The file has a chunk and would otherwise be fit for suggestions.
    modelInstalled = false;
    const int64_t asset = addVectorAsset(QStringLiteral("a.wav"), {unitVector(0)});
    makeStore();
    auto popover = makePopover({asset});
    ASSERT_TRUE(QTest::qWaitFor([&] { return popover->isShowingModelNotice(); }, 30000));
    // The notice stands where the suggestions would, and like them it gives way to typed text.
    popover->setSearchText(QStringLiteral("a"));
    EXPECT_FALSE(popover->isShowingModelNotice());
}

TEST_F(AddTagPopover, TheFullTextTagColumnFollowsTheAttachmentOrder) {
    const int64_t zulu = addTag(QStringLiteral("Zulu"));
    addTag(QStringLiteral("Alpha"));
    const int64_t asset = addVectorAsset(QStringLiteral("a.wav"), {});
    // Zulu is linked first, so the order of attachment differs from the alphabetical one and the
    // two can be told apart.
    tagAsset(asset, zulu);
    makeStore();
    auto popover = makePopover({asset});
    popover->setSearchText(QStringLiteral("alpha"));
    popover->handleSubmit();
    ASSERT_TRUE(waitClosed());
    // A quoted full-text phrase matches words that are adjacent and in that order, so one hit and
    // one miss together pin the order in the column.
    EXPECT_EQ(tagColumnMatches(QStringLiteral("Zulu Alpha")), 1);
    EXPECT_EQ(tagColumnMatches(QStringLiteral("Alpha Zulu")), 0);
}

// ---- All Tags ----

QList<TagWithCount> itemsOf(const QStringList& titles, const std::vector<int64_t>& counts = {}) {
    // Ids count up from 1 by position. `counts` is either empty, which gives every tag 0, or at
    // least as long as `titles`.
    QList<TagWithCount> list;
    for (int i = 0; i < titles.size(); ++i)
        list.append(TagWithCount{AudioTag{i + 1, titles[i], QStringLiteral("#112233")},
                                 counts.empty() ? 0 : counts[std::size_t(i)]});
    return list;
}

// "letter: title, title | letter: ..." of the sections.
QString layoutOf(const TagGridIndex& index, const std::vector<TagGridIndex::Section>& sections) {
    QStringList parts;
    for (const auto& section : sections) {
        QStringList names;
        // Section entries are positions in index.tags(), not tag ids. For orders without headers
        // the letter is empty, so the text begins with ": ".
        for (int entry : section.entries) names << index.tags()[entry].tag.title;
        parts << section.letter + QStringLiteral(": ") + names.join(QStringLiteral(", "));
    }
    return parts.join(QStringLiteral(" | "));
}

// Adds the search model the page writes its criteria to, and the navigation value it clears when a
// card is chosen. Settings come with the search model, so that is built before any page.
class AllTagsTest : public TagStoreTest {
protected:
    void SetUp() override {
        TagStoreTest::SetUp();
        // Sorting and index letters depend on the locale; fixing it keeps the expected layouts the
        // same on each machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        model = &makeSearchModel();
    }
    void TearDown() override {
        // The page uses the search model and the store, both of which the base class destroys, so
        // it has to go first.
        page.reset();
        TagStoreTest::TearDown();
    }
    // Tags are to be written before this call, as the store reads its lists here. The page takes
    // the store's pointer, so the store is made first, and the short wait lets the events of
    // showing it run.
    AllTagsView& makePage() {
        makeStore();
        page = std::make_unique<AllTagsView>(*model, navigation, nullptr, tags.get(), settings.get());
        page->resize(900, 600);
        page->show();
        QTest::qWait(0);
        return *page;
    }

    // Starts on the tag page, so that an empty value later proves a click has left it.
    SidebarNavigationBinding navigation{SidebarNavigation::tagManagement()};
    SearchViewModel* model = nullptr;
    std::unique_ptr<AllTagsView> page;
};
using AllTags = AllTagsTest;

TEST_F(AllTags, GroupsByIndexLetterWithHashLastInBothDirections) {
    // The titles cover the grouping rules: an accented letter goes under its base letter, a
    // Chinese title under the first letter of its Latin reading, and Cyrillic under its own
    // letter. A leading space, sign or digit goes under "#".
    const TagGridIndex index(itemsOf({QStringLiteral("apple"), QStringLiteral("Banana"), QStringLiteral("Éclair"),
                                      QStringLiteral("12 Bells"), QStringLiteral("!Bang"), QStringLiteral("鸟鸣"),
                                      QStringLiteral("Яблоко"), QStringLiteral(" Drums"), QStringLiteral("Tag 10"),
                                      QStringLiteral("Tag 2"), QStringLiteral("banana")}));
    const auto all = index.filtered(QString());
    // Digits compare as numbers, so Tag 2 comes before Tag 10. Banana and banana count as equal
    // and keep the order of the list.
    EXPECT_EQ(layoutOf(index, index.sections(all, TagSortOption::nameAsc)),
              QStringLiteral("A: apple | B: Banana, banana | E: Éclair | N: 鸟鸣 | T: Tag 2, Tag 10 | Я: Яблоко | "
                             "#:  Drums, !Bang, 12 Bells"));
    // Descending: groups reversed but "#" last, titles reversed, equal titles keep the list's order.
    EXPECT_EQ(layoutOf(index, index.sections(all, TagSortOption::nameDesc)),
              QStringLiteral("Я: Яблоко | T: Tag 10, Tag 2 | N: 鸟鸣 | E: Éclair | B: Banana, banana | A: apple | "
                             "#: 12 Bells, !Bang,  Drums"));
}

TEST_F(AllTags, CountOrdersAreStableAndHaveNoHeaders) {
    // A and C share the count 2 and stay in list order both ways, so the ascending order is not
    // simply the descending one reversed.
    const TagGridIndex index(itemsOf({"A", "B", "C", "D"}, {2, 5, 2, 0}));
    const auto all = index.filtered(QString());
    EXPECT_EQ(layoutOf(index, index.sections(all, TagSortOption::countDesc)), QStringLiteral(": B, A, C, D"));
    EXPECT_EQ(layoutOf(index, index.sections(all, TagSortOption::countAsc)), QStringLiteral(": D, A, C, B"));
}

TEST_F(AllTags, TheFilterIgnoresCaseOnlyAndTheHeaderCountsEveryTag) {
    for (const char* t : {"ABC", "Slab", "Ábaco", "Two words"}) addTag(QString::fromUtf8(t));
    AllTagsView& view = makePage();
    EXPECT_EQ(view.countLabel()->text(), QStringLiteral("(4)"));
    EXPECT_FALSE(view.clearButton()->isVisible());
    // "ab" finds ABC and Slab but not Ábaco: case is ignored, the accent is not. The header keeps
    // counting all four tags while two are shown.
    view.setSearchText(QStringLiteral("ab"));
    EXPECT_TRUE(view.clearButton()->isVisible());
    EXPECT_EQ(layoutOf(view.index(), view.grid()->sections()), QStringLiteral("A: ABC | S: Slab"));
    EXPECT_EQ(view.countLabel()->text(), QStringLiteral("(4)"));
    // A single space is searched for as typed, not trimmed away, and so finds the one title that
    // contains a space.
    view.setSearchText(QStringLiteral(" "));
    EXPECT_EQ(layoutOf(view.index(), view.grid()->sections()), QStringLiteral("T: Two words"));
    view.setSearchText(QStringLiteral("zzz"));
    EXPECT_TRUE(view.grid()->sections().empty());
    EXPECT_EQ(view.countLabel()->text(), QStringLiteral("(4)"));
}

TEST_F(AllTags, TheSortOptionIsReadAndWrittenAsItsStoredText) {
    // Stored texts have to match exactly. One in the wrong case, or a number, falls back to the
    // order by name from A to Z.
    const std::vector<std::pair<QVariant, TagSortOption>> table = {
        {QStringLiteral("Most to Least"), TagSortOption::countDesc},
        {QStringLiteral("Least to Most"), TagSortOption::countAsc},
        {QStringLiteral("Z to A"), TagSortOption::nameDesc},
        {QStringLiteral("most to least"), TagSortOption::nameAsc},
        {qlonglong(2), TagSortOption::nameAsc},
    };
    for (const auto& [stored, expected] : table) {
        ASSERT_TRUE(settings->setValue(SettingsKeys::allTagsSortOption.name, stored));
        EXPECT_EQ(storedTagSortOption(*settings), expected) << stored.toString().toStdString();
    }
    // Written before the page is made, which takes its order from the settings; changing the order
    // on the page then writes the matching text back.
    ASSERT_TRUE(settings->setValue(SettingsKeys::allTagsSortOption.name, QStringLiteral("Most to Least")));
    AllTagsView& view = makePage();
    EXPECT_EQ(view.sortOption(), TagSortOption::countDesc);
    EXPECT_FALSE(view.grid()->showsHeaders());
    view.setSortOption(TagSortOption::nameDesc);
    EXPECT_EQ(settings->stringValue(SettingsKeys::allTagsSortOption.name), QStringLiteral("Z to A"));
    EXPECT_TRUE(view.grid()->showsHeaders());
}

TEST_F(AllTags, ACardClickAddsAPillOnceAndLeavesThePage) {
    addTag(QStringLiteral("Kick"));
    AllTagsView& view = makePage();
    const auto rect = view.grid()->cardRect(0);
    ASSERT_TRUE(rect);
    // Card rectangles are in the viewport's coordinates, so the click goes to the viewport and not
    // to the grid itself.
    QTest::mouseClick(view.grid()->viewport(), Qt::LeftButton, {}, rect->center());
    ASSERT_EQ(model->criteria().selectedTags.size(), 1);
    EXPECT_EQ(model->criteria().selectedTags.values()[0].title, QStringLiteral("Kick"));
    EXPECT_EQ(navigation.value(), std::nullopt);

    // Back to the tag page, so that the second click can be seen to leave it again. That click
    // finds its tag already selected and adds no second pill.
    navigation.set(SidebarNavigation::tagManagement());
    view.clickCard(view.index().tags()[0]);
    EXPECT_EQ(model->criteria().selectedTags.size(), 1);
    EXPECT_EQ(navigation.value(), std::nullopt);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioTag"), 1); // a click writes nothing
}

TEST_F(AllTags, TheGridScrollsToItsLastCardAndPinsTheHeaderOfTheSectionInView) {
    // Forty tags under twenty letters, A to T, two each: the first and the twenty-first both start
    // with "A".
    for (int i = 0; i < 40; ++i) addTag(QStringLiteral("%1 tag %2").arg(QChar(u'A' + i % 20)).arg(i));
    AllTagsView& view = makePage();
    view.resize(700, 300);
    // Lets the new size reach the grid before columns and scroll range are read.
    QTest::qWait(20);
    TagGridView* grid = view.grid();
    // Whole-number division: a viewport 700 wide gives 692 / 208, so three columns, and the rest
    // of the width makes no fourth.
    EXPECT_EQ(grid->columnCount(), (grid->viewport()->width() - 16 + 8) / 208);
    ASSERT_GT(grid->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(grid->pinnedHeader(), QStringLiteral("A"));
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    // The last entry of the last section is a tag's position in the index, which is what
    // cardRect() takes.
    const int last = grid->sections().back().entries.back();
    const auto rect = grid->cardRect(last);
    ASSERT_TRUE(rect);
    EXPECT_TRUE(grid->viewport()->rect().contains(*rect));
    // Finding an entry by point has to undo cardRect() at the scrolled position too, or clicks
    // would hit the wrong card.
    EXPECT_EQ(grid->entryAt(rect->center()), last);
    const auto pinned = grid->pinnedHeader();
    ASSERT_TRUE(pinned);
    EXPECT_NE(*pinned, QStringLiteral("A")); // the header of a later section stays on top
}

TEST_F(AllTags, SaveIsDisabledWhileTheNameIsBlankOrASaveRuns) {
    AllTagsView& view = makePage();
    view.openCreate();
    TagEditDialog* dialog = view.editDialog();
    ASSERT_TRUE(dialog);
    // With no tags yet, the proposed colour is the one generated for index 0.
    EXPECT_EQ(dialog->color(), colorFromHex(generatedTagColor(0)));
    EXPECT_FALSE(dialog->saveButton()->isEnabled());
    dialog->setName(QStringLiteral("  \t"));
    EXPECT_FALSE(dialog->saveButton()->isEnabled());
    // Return in the field is a second way to save, so a blank name has to be stopped there as well
    // as on the button.
    QTest::keyClick(dialog->nameField(), Qt::Key_Return);
    EXPECT_FALSE(dialog->isBusy());
    dialog->setName(QStringLiteral("Kick"));
    EXPECT_TRUE(dialog->saveButton()->isEnabled());
    // Busy is set by hand here, with a valid name in place, so the button goes off for that reason
    // alone.
    dialog->setBusy(true);
    EXPECT_FALSE(dialog->saveButton()->isEnabled());
    dialog->setBusy(false);
    // In a QDialog push buttons are auto-default unless told otherwise; with that off, Enter does
    // not fall to Cancel.
    EXPECT_FALSE(dialog->cancelButton()->autoDefault());
}

TEST_F(AllTags, AHalfOpaqueColourIsSavedAsSixDigitsAndTheSheetCloses) {
    AllTagsView& view = makePage();
    view.openCreate();
    // Turns null if the dialog is deleted, so the waits below accept a sheet that is hidden as
    // well as one that is gone.
    QPointer<TagEditDialog> dialog = view.editDialog();
    dialog->setName(QStringLiteral("Half"));
    dialog->setColor(QColor(255, 0, 0, 128));
    QSemaphore embedding; // the save is held in the encoder until the busy state is seen
    embedder->beforeAnswer = [&] { embedding.acquire(); };
    dialog->saveButton()->click();
    EXPECT_TRUE(dialog->isBusy());
    // The surplus permits also serve the rename further down, which runs with the same hook still
    // in place.
    embedding.release(100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog || !dialog->isVisible(); }, 30000));
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioTag WHERE title = 'Half' AND color = '#FF0000'"), 1);
    // Read with no further wait: by the time the sheet has closed, the page already shows the new
    // count.
    EXPECT_EQ(view.countLabel()->text(), QStringLiteral("(1)"));

    // The second save changes the name only, and the six-digit colour has to come through it
    // unchanged.
    view.openEdit(view.index().tags()[0].tag);
    dialog = view.editDialog();
    EXPECT_EQ(dialog->name(), QStringLiteral("Half"));
    dialog->setName(QStringLiteral("Whole"));
    dialog->saveButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog || !dialog->isVisible(); }, 30000));
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioTag WHERE title = 'Whole' AND color = '#FF0000'"), 1);
    embedder->beforeAnswer = {}; // nothing embeds any more
}

TEST_F(AllTags, AFailedCreateAlertsAndClosesTheSheet) {
    AllTagsView& view = makePage();
    // Fails from the first call on, as `failFromCall` stays 0. The tag is not stored without its
    // vectors, so the table is still empty at the end.
    embedder->failWith = VessaError::io("The encoder failed.");
    view.openCreate();
    QPointer<TagEditDialog> dialog = view.editDialog();
    dialog->setName(QStringLiteral("Kick"));
    dialog->saveButton()->click();
    // Unlike the popover, which stays open after a failed attach, the sheet closes after the
    // failure and leaves the alert to tell of it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog || !dialog->isVisible(); }, 30000));
    EXPECT_EQ(alertTitles(), QStringList{"Failed to Save Tag"});
    EXPECT_EQ(presenter->alerts[0].message, QStringLiteral("An unexpected error occurred: The encoder failed."));
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioTag"), 0);
}

// Stands in for the confirmation dialog: returns a scripted button index at once and keeps each
// request, so a test can check what was asked. Plain alerts are dropped.
struct AnsweringPresenter : AlertPresenter {
    void present(const AlertRequest&) override {}
    int confirm(const ConfirmationRequest& request) override {
        asked.push_back(request);
        return answer;
    }
    int answer = 0;
    std::vector<ConfirmationRequest> asked;
};

TEST_F(AllTags, DeleteAsksFirstAndADismissalDeletesNothing) {
    addTag(QStringLiteral("Keep"));
    addTag(QStringLiteral("Drop"));
    AllTagsView& view = makePage();
    auto answering = std::make_shared<AnsweringPresenter>();
    // Replaces the recording presenter for this test; TearDown clears whichever one is set.
    setAlertPresenter(answering);
    answering->answer = 1; // "Cancel"
    view.requestDelete(view.index().tags()[1].tag);
    // Time for a mistaken delete to reach the database before the rows are counted.
    QTest::qWait(20);
    // A dismissal also has to forget the pending tag, not just skip the delete.
    EXPECT_FALSE(view.tagToDelete());
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioTag"), 2);
    answering->answer = 0; // "Delete"
    view.requestDelete(view.index().tags()[0].tag); // "Drop" sorts first
    // The delete does not finish within the call, so the table is polled until one row is left;
    // the last check then tells which one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("SELECT COUNT(*) FROM audioTag") == 1; }, 30000));
    ASSERT_EQ(answering->asked.size(), 2u);
    EXPECT_EQ(answering->asked[0].title, QStringLiteral("Delete tag?"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioTag WHERE title = 'Keep'"), 1);
}

} // namespace
} // namespace vessa::test
