// The pane's tags section and its pickers on real widgets (offscreen): the chips, "No tags", a
// chip's remove mark, the add-tag popover opened from the plus button and attaching through it,
// and the category sheet opened from the UCS tab's assign button.
#include "tests/Features/Inspector/InspectorFixture.h"

#include "Features/Inspector/InspectorView.h"
#include "Features/Inspector/TagsSection.h"
#include "Features/Inspector/UcsSection.h"
#include "Features/Tags/AddTagPopoverView.h"
#include "Features/Tags/TagManager.h"
#include "Features/Tags/TagView.h"
#include "Features/UCS/UCSBrowserView.h"
#include "Services/Glap/TextEmbedder.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <cstdlib>

namespace vessa::test {
namespace {

// The popover only attaches existing tags here; an embedding request would be a fault.
struct UnusedEmbedder : TextEmbedder {
    // The failure is recorded and an error is returned as well, so the caller can finish in the
    // usual way and the test still ends.
    Result<Embeddings> computeTextEmbeds(const std::vector<std::string>&, bool, std::optional<AudioIntent>) override {
        ADD_FAILURE() << "no tag is created in these tests";
        return std::unexpected(VessaError::modelNotInstalled());
    }
};

// Puts a real InspectorView on top of the model of InspectorTest. The usual order in a test is to
// add files and tags, select, then call pane(); section() and the helpers built on it dereference
// view and so need pane() to have run.
class InspectorTagsView : public InspectorTest {
protected:
    // The order matters. The view refers to the model and reaches the tag store through a
    // callback, and the store uses the library and the embedder, so each goes before what it
    // depends on and the base fixture goes last.
    void TearDown() override {
        view.reset();
        tags.reset();
        InspectorTest::TearDown();
    }
    // Builds the tag store on the first call and returns the same one afterwards. A tag added to
    // the database after that first call is not loaded by calling store() again.
    TagManager& store() {
        if (!tags) {
            TagManagerDependencies deps;
            deps.pool = [this]() -> ConnectionPool& { return manager->dbPool(); };
            deps.library = hub.get();
            deps.embedder = [this]() -> TextEmbedder& { return embedder; };
            deps.isModelInstalled = [] { return false; };
            // Loading at start is switched off and refreshAll() is awaited instead, so the list is
            // complete when store() returns and no load is left running in the background.
            deps.fetchOnStart = false;
            tags = std::make_unique<TagManager>(std::move(deps));
            await(tags->refreshAll());
        }
        return *tags;
    }
    // Each call builds a new view and destroys the one before, so pointers to its widgets do not
    // survive a second call.
    InspectorView& pane() {
        InspectorViewServices services;
        // The pane gets a function and not the store itself, so the store is built when the pane
        // first asks for it.
        services.tagStore = [this]() -> TagManager& { return store(); };
        view = std::make_unique<InspectorView>(*model, nullptr, std::move(services));
        view->resize(340, 900);
        view->show();
        QCoreApplication::processEvents(); // laid out, as a pane is before anyone clicks it
        return *view;
    }
    TagsSection& section() { return *view->tagsSection(); }
    // Reads the titles from the chips on screen and not from the model, in the order shown. It
    // relies on each chip being a TagView.
    std::vector<QString> chipTitles() {
        std::vector<QString> out;
        for (QWidget* chip : section().chips()) out.push_back(qobject_cast<TagView*>(chip)->tag().title);
        return out;
    }
    // isVisibleTo asks whether the notice would show if the section did, so the answer does not
    // depend on the state of the window around it.
    bool showsNoTags() { return section().emptyNotice()->isVisibleTo(&section()); }
    // The mark is an area within the chip, so the click is sent to the chip at the centre of that
    // area. The area is worked out from the chip's current size, which is why the pane must be
    // laid out first.
    void clickDeleteMark(QWidget* chip) {
        const QPoint mark = TagView::deleteButtonRect(QRectF(chip->rect())).center().toPoint();
        QTest::mouseClick(chip, Qt::LeftButton, {}, mark);
    }
    // Runs the event loop until the condition holds, for at most 60 seconds, and then once more
    // for events queued by the last step. On a timeout the ASSERT leaves this helper only, and the
    // calling test goes on with a failure recorded.
    template <typename Predicate>
    static void waitUntil(Predicate done) {
        ASSERT_TRUE(QTest::qWaitFor(done, 60000));
        QCoreApplication::processEvents();
    }
    // The row lies in the search model's results, which a refresh may replace, so conditions that
    // wait look it up anew each time. An id that is not shown gives nullptr.
    const SearchResultFile* rowIn(int64_t id) {
        for (const auto& row : search->results())
            if (row.id == id) return &row;
        return nullptr;
    }

    // The store keeps a function that returns this object by reference. Being declared before the
    // store, it is also destroyed after it.
    UnusedEmbedder embedder;
    std::unique_ptr<TagManager> tags;
    std::unique_ptr<InspectorView> view;
};

// The header and the list follow the mode: one file shows its own tags, several show what they
// share.
TEST_F(InspectorTagsView, ChipsInAttachOrderOrNoTagsWithTheHeaderOfTheMode) {
    const int64_t a = addAsset(QStringLiteral("a.wav")), b = addAsset(QStringLiteral("b.wav"));
    // Snare is created first but Kick is attached first, so the expected order cannot come from
    // the order in which the tags were created.
    const int64_t snare = addTag(QStringLiteral("Snare")), kick = addTag(QStringLiteral("Kick"));
    attach(a, kick);
    attach(a, snare);
    select(a, {a});
    pane();
    EXPECT_EQ(section().header()->text(), "Tags");
    EXPECT_EQ(chipTitles(), (std::vector<QString>{"Kick", "Snare"}));
    EXPECT_FALSE(showsNoTags());
    for (QWidget* chip : section().chips()) EXPECT_TRUE(qobject_cast<TagView*>(chip)->hasDeleteButton());
    EXPECT_TRUE(section().addButton()->isVisibleTo(&section()));

    // Below the tab content, above the locations.
    const int tagsTop = section().mapTo(view.get(), QPoint()).y();
    // The two widgets have different parents, so both positions are mapped into the view before
    // they are compared.
    EXPECT_GT(tagsTop, view->ucsSection()->parentWidget()->mapTo(view.get(), QPoint()).y());

    select(a, {a, b}); // b has no tags: nothing is common
    EXPECT_EQ(section().header()->text(), "Common Tags");
    EXPECT_TRUE(section().chips().empty());
    EXPECT_TRUE(showsNoTags());
    // The plus must stay when nothing is listed, as a tag can still be added to both files.
    EXPECT_TRUE(section().addButton()->isVisibleTo(&section()));
}

// The notice takes its colour from a palette role, but the plus is a drawn icon and has to be
// drawn again when the palette changes. The test therefore looks at the icon's pixels.
TEST_F(InspectorTagsView, TheNoticeAndThePlusTakeTheSecondaryColourOfANewTheme) {
    const int64_t a = addAsset(QStringLiteral("a.wav"));
    select(a, {a});
    pane();
    // The palette belongs to the whole application, so it is saved here and put back at the end
    // for the tests that follow.
    const QPalette saved = QApplication::palette();
    QPalette dark = saved;
    dark.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::PlaceholderText, QColor(0xb1, 0xb1, 0xb1));
    QApplication::setPalette(dark);
    // Gives the widgets a chance to handle the palette change before their colours are read.
    QCoreApplication::processEvents();
    QLabel* notice = section().emptyNotice();
    EXPECT_EQ(notice->palette().color(notice->foregroundRole()), QColor(0xb1, 0xb1, 0xb1));
    QToolButton* plus = section().addButton();
    // ARGB32 stores colours not multiplied by alpha, so half-covered edge pixels keep comparable
    // values.
    const QImage icon = plus->icon().pixmap(QSize(28, 28)).toImage().convertToFormat(QImage::Format_ARGB32);
    int solid = 0, other = 0;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x) {
            const QRgb c = icon.pixel(x, y);
            // Pixels less than about half opaque are left out. For the rest, red and blue may
            // differ from 0xb1 (177) by up to 6, so 171 to 183 passes.
            if (qAlpha(c) < 128) continue;
            ++solid;
            if (std::abs(qRed(c) - 0xb1) > 6 || std::abs(qBlue(c) - 0xb1) > 6) ++other;
        }
    // Without a minimum of solid pixels, an empty icon would pass the colour check.
    EXPECT_GT(solid, 4);
    EXPECT_EQ(other, 0) << "the plus keeps the old theme's colour";
    QApplication::setPalette(saved);
}

// The same click has two reaches: with one file shown it takes the tag off that file, and with a
// selection it takes it off each target.
TEST_F(InspectorTagsView, TheRemoveMarkOfAChipActsOnTheShownFileOrOnEveryTarget) {
    const int64_t a = addAsset(QStringLiteral("a.wav")), b = addAsset(QStringLiteral("b.wav")), c = addAsset(QStringLiteral("c.wav"));
    const int64_t loud = addTag(QStringLiteral("Loud")), dry = addTag(QStringLiteral("Dry"));
    for (int64_t id : {a, b, c}) attach(id, loud);
    // Dry is on a alone and attached last, which makes it the second chip below; Loud is on all
    // three files.
    attach(a, dry);
    showResults({a, b, c});
    select(a, {a});
    pane();
    ASSERT_EQ(chipTitles(), (std::vector<QString>{"Loud", "Dry"}));
    clickDeleteMark(section().chips()[1]);
    // The click only starts the removal, so the test waits for the chip to vanish before it reads
    // the database.
    waitUntil([&] { return chipTitles() == std::vector<QString>{"Loud"}; });
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAssetTag WHERE audioTagId = " + std::to_string(dry)), 0);

    select(a, {a, b, c});
    ASSERT_EQ(chipTitles(), (std::vector<QString>{"Loud"}));
    clickDeleteMark(section().chips()[0]);
    // The pane and the result rows are separate outcomes, so both are awaited. The join table must
    // then be empty, as its three remaining rows were all Loud.
    waitUntil([&] { return showsNoTags() && rowIn(c)->tags.empty(); });
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAssetTag"), 0);
    EXPECT_EQ(ftsText("SELECT tags FROM fts_audioAsset WHERE rowid = ?", b), "");
    EXPECT_TRUE(presenter->alerts.empty());
}

// The model's flag and the popover frame must agree in both directions: closing the frame clears
// the flag, and clearing the flag closes the frame.
TEST_F(InspectorTagsView, ThePlusButtonOpensThePopoverForTheTargetsAndItsClosingEndsThePresentation) {
    const int64_t a = addAsset(QStringLiteral("a.wav")), b = addAsset(QStringLiteral("b.wav"));
    select(b, {b, a});
    pane();
    EXPECT_FALSE(model->isShowingAddTagPopover());
    EXPECT_EQ(section().popover(), nullptr);

    section().addButton()->click();
    EXPECT_TRUE(model->isShowingAddTagPopover());
    ASSERT_NE(section().popover(), nullptr);
    TagPopoverFrame* frame = section().popoverFrame();
    EXPECT_TRUE(frame->isVisible());
    // The Popup window type is what makes a click elsewhere close the frame.
    EXPECT_TRUE(frame->windowFlags().testFlag(Qt::Popup));
    // Under the button, centred on it as far as the screen allows (the offscreen platform gives
    // windows a frame of a few pixels).
    QToolButton* plus = section().addButton();
    // The middle of the button's lower edge, in screen coordinates. The frame's top must be within
    // 4 pixels of it, while sideways the frame need only span the point.
    const QPoint buttonBottom = plus->mapToGlobal(QPoint(plus->width() / 2, plus->height()));
    EXPECT_NEAR(frame->geometry().top(), buttonBottom.y(), 4);
    EXPECT_LE(frame->geometry().left(), buttonBottom.x());
    EXPECT_GE(frame->geometry().right(), buttonBottom.x());

    // Dismissed from outside (a click elsewhere hides the popup frame).
    frame->hide();
    // The flag drops as soon as the frame is hidden, but the frame itself goes later, hence the
    // wait that follows.
    EXPECT_FALSE(model->isShowingAddTagPopover());
    waitUntil([&] { return section().popoverFrame() == nullptr; });

    // The model closing it takes the frame down too.
    section().addButton()->click();
    ASSERT_NE(section().popoverFrame(), nullptr);
    // A QPointer turns null when its widget is destroyed, so the wait below proves that the frame
    // was deleted and not just hidden.
    QPointer<TagPopoverFrame> open = section().popoverFrame();
    model->setShowingAddTagPopover(false);
    waitUntil([&] { return open.isNull(); });
}

// Goes the whole way from the plus button to the database: choosing a tag attaches it to both
// targets, refreshes chips and rows, and closes the popover.
TEST_F(InspectorTagsView, AttachingThroughThePopoverRefreshesThePaneAndTheRowsAndCloses) {
    // The third file is among the results but not selected, so its row must stay without tags.
    const int64_t a = addAsset(QStringLiteral("a.wav")), b = addAsset(QStringLiteral("b.wav")), other = addAsset(QStringLiteral("o.wav"));
    const int64_t impact = addTag(QStringLiteral("Impact"));
    showResults({a, b, other});
    select(a, {a, b});
    pane();
    int folderTriggers = 0;
    QObject::connect(hub.get(), &LibraryManager::folderTreeChangeRequested, [&] { ++folderTriggers; });

    section().addButton()->click();
    AddTagPopoverView* popover = section().popover();
    ASSERT_NE(popover, nullptr);
    // The popover may fill its list after it opens, so at(0) has to wait. Impact is the one tag in
    // the database, which makes the first entry certain.
    waitUntil([&] { return !popover->listedTags().isEmpty(); });
    popover->chooseTag(popover->listedTags().at(0));
    waitUntil([&] { return chipTitles() == std::vector<QString>{"Impact"} && !rowIn(b)->tags.empty(); });
    EXPECT_EQ(rowIn(a)->tags.at(0).id, impact);
    EXPECT_TRUE(rowIn(other)->tags.empty());
    EXPECT_FALSE(model->isShowingAddTagPopover());
    waitUntil([&] { return section().popoverFrame() == nullptr; });
    // The folder signal is awaited separately, as it need not come with the chips. At least one is
    // required; more are accepted.
    waitUntil([&] { return folderTriggers >= 1; });
    EXPECT_EQ(ftsText("SELECT tags FROM fts_audioAsset WHERE rowid = ?", b), "Impact");
    EXPECT_TRUE(presenter->alerts.empty());
}

// The sheet is opened twice: the first is cancelled and must leave no trace, the second ends with
// a pick that is stored.
TEST_F(InspectorTagsView, TheAssignButtonOpensTheCategorySheetAndAPickSavesTheRecord) {
    const int64_t a = addAsset(QStringLiteral("a.wav"));
    select(a, {a});
    // Set before the pane is built, so the view must take its starting tab from the model.
    model->setSelectedMetadataTab(MetadataTab::ucs);
    pane();
    // The sheet is a window of its own, so it is looked for among the application's top-level
    // widgets. Hidden ones are passed over, since a closed sheet may still exist for a while. The
    // cast on the last return gives both returns of the lambda the same type.
    const auto openSheet = [] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* sheet = qobject_cast<UCSBrowserSheet*>(top); sheet && sheet->isVisible()) return sheet;
        return static_cast<UCSBrowserSheet*>(nullptr);
    };

    // Cancel: closed, nothing stored, the presentation over.
    view->ucsSection()->assignButton()->click();
    EXPECT_TRUE(model->isShowingUCSSelection());
    UCSBrowserSheet* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    // A window-modal sheet blocks its parent window without stopping the code that opened it, so
    // the test can go on to drive it.
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(sheet->browser()->isSheetMode());
    sheet->browser()->cancelButton()->click();
    EXPECT_FALSE(model->isShowingUCSSelection());
    EXPECT_EQ(stored(a).ucsCatID, std::nullopt);

    // A category only opens; a sub-category is stored on the record and closes the sheet.
    view->ucsSection()->assignButton()->click();
    // The sheet is looked up again, because the earlier pointer belongs to the one that was
    // cancelled.
    sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->browser()->pick(QStringLiteral("CAT_DOORS"));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(model->isShowingUCSSelection());
    sheet->browser()->pick(QStringLiteral("DOORAntq"));
    // The flag drops within the pick itself, while the stored value and the closing of the sheet
    // are awaited below.
    EXPECT_FALSE(model->isShowingUCSSelection());
    waitUntil([&] { return stored(a).ucsCatID == QStringLiteral("DOORAntq"); });
    waitUntil([&] { return openSheet() == nullptr; });
    // The stored id is DOORAntq; the row shows DOORS, the category it belongs to in the catalogue.
    EXPECT_EQ(view->ucsSection()->categoryRow()->valueView()->text(), "DOORS");
    EXPECT_TRUE(presenter->alerts.empty());
}

} // namespace
} // namespace vessa::test
