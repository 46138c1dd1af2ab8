// The welcome carousel: what each page shows, how pages slide, when the clip folder reminder
// opens and closes, which stored clip folders let the flow end, and that the flow never makes a
// library database.
#include "WelcomeTestSupport.h"

#include "DesignSystem/AppIcon.h"
#include "Features/Welcome/LegacyMigrationPage.h"
#include "Features/Welcome/PageView.h"
#include "Features/Welcome/WelcomeClipFolderReminder.h"
#include "Features/Welcome/WelcomePageDots.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QWindow>

using namespace vessa;
using namespace vessa::test;

namespace {

using WelcomeFlow = WelcomeFixture;

// What one carousel page should show. The flags are the expected visibility of the controls, and a
// null title marks the import page, which sends expectPage down its other branch.
struct PageCase {
    int page;
    bool previous, next, getStarted, tutorialLink, clipRow;
    const char* title; // of the tutorial page; none for the import page
    const char* image;
};

// Fits only the four-page flow: it takes page 3 as the last page and expects the active dot to
// have the same number as the page. Without the import page the dots are one behind, so page 1
// lights dot 0.
void expectPage(WelcomeCarouselView& view, const PageCase& c) {
    SCOPED_TRACE(::testing::Message() << "page " << c.page);
    EXPECT_EQ(view.pageIndex(), c.page);
    EXPECT_EQ(view.isOnLastPage(), c.page == 3);
    EXPECT_EQ(view.previousButton()->isVisible(), c.previous);
    EXPECT_EQ(view.nextButton()->isVisible(), c.next);
    EXPECT_EQ(view.getStartedButton()->isVisible(), c.getStarted);
    EXPECT_EQ(view.tutorialLink()->isVisible(), c.tutorialLink);
    // The row is null away from the last page, so the pointer is tested first and a missing row
    // counts as not visible.
    EXPECT_EQ(view.clipDirectoryRow() != nullptr && view.clipDirectoryRow()->isVisible(), c.clipRow);
    EXPECT_EQ(view.dots()->activeIndex(), c.page);
    if (c.title) {
        // A failed ASSERT leaves only this helper. It keeps the lines below from using a null
        // page, while the calling test goes on.
        ASSERT_NE(view.tutorialPageView(), nullptr);
        EXPECT_EQ(view.tutorialPageView()->titleLabel()->text(), QString::fromUtf8(c.title));
        EXPECT_EQ(view.tutorialPageView()->page().imageName, QString::fromUtf8(c.image));
        EXPECT_TRUE(view.tutorialPageView()->hasPicture()) << "the picture is among the resources";
    } else {
        EXPECT_NE(view.migrationPage(), nullptr);
    }
}

// Indexed by page number, so entry k must describe page k: the tests pass kPages[k] after arriving
// at page k.
const PageCase kPages[] = {
    {0, false, true, false, false, false, nullptr, nullptr},
    {1, true, true, false, false, false, "Import Your Audio Library", "WelcomeImage/Add_local_folder"},
    {2, true, true, false, false, false, "Semantic Search", "WelcomeImage/Search"},
    {3, true, false, true, true, true, "Drag & Drop to DAW", "WelcomeImage/Drag_Clip_to_DAW"},
};

} // namespace

TEST_F(WelcomeFlow, FirstDisplayIsTheImportPageWithFourDotsAndOnlyNext) {
    auto& view = make();
    EXPECT_EQ(view.panel()->size(), QSize(800, 600));
    EXPECT_EQ(view.panel()->geometry().center(), view.rect().center()) << "centred in the space it has";
    expectPage(view, kPages[0]);
    ASSERT_EQ(view.dots()->count(), 4);
    EXPECT_EQ(view.dots()->dotColor(0), view.dots()->activeColor());
    for (int i = 1; i < 4; ++i) EXPECT_EQ(view.dots()->dotColor(i), view.dots()->inactiveColor());
    // The inactive dots take the placeholder text's alpha times 0.3. The tolerance is slightly
    // more than one 8-bit alpha step (1/255, about 0.0039), so rounding the colour does not fail
    // the test.
    EXPECT_NEAR(view.dots()->inactiveColor().alphaF(), view.palette().color(QPalette::PlaceholderText).alphaF() * 0.3, 0.005);
    EXPECT_FALSE(view.isClipFolderReminderShown());
    EXPECT_FALSE(view.reminder()->isVisible());
    EXPECT_EQ(view.migrationState(), LegacyMigrationState::idle());
}

TEST_F(WelcomeFlow, NextAndPreviousWalkThePagesWithTheirButtons) {
    auto& view = make();
    // Nothing waits for the slide here: the index, the buttons and the active dot must change with
    // the click itself. Three clicks lead from page 0 to 3, and the loop below takes three back to
    // 0.
    for (int k = 1; k <= 3; ++k) {
        QTest::mouseClick(view.nextButton(), Qt::LeftButton);
        expectPage(view, kPages[k]);
    }
    for (int k = 2; k >= 0; --k) {
        QTest::mouseClick(view.previousButton(), Qt::LeftButton);
        expectPage(view, kPages[k]);
    }
    // Each page has a fresh id; the three stay in order for the carousel's life.
    const auto pages = view.tutorialPages();
    // The import page is not among the tutorial pages, so a flow of four pages has three of them.
    ASSERT_EQ(pages.size(), 3);
    EXPECT_NE(pages[0].id, pages[1].id);
    EXPECT_NE(pages[1].id, pages[2].id);
}

TEST_F(WelcomeFlow, TheDotsFollowThePageAndTheNewPageAlwaysEntersFromTheTrailingEdge) {
    auto& view = make();
    // The position checks below need a page that layout has already given a real width; on one
    // still near zero, the start of a slide could not be told from its end.
    ASSERT_TRUE(waitUntil([&] { return view.currentPageWidget()->width() > 100; }));
    // A QPointer turns null when its widget is deleted, which is how the test sees the old page go
    // without touching a dangling pointer.
    QPointer<QWidget> first = view.currentPageWidget();
    view.goToNextPage();
    ASSERT_TRUE(view.isTransitionRunning());
    // Read straight after the move, before the event loop runs again, so the slide is still at its
    // start.
    EXPECT_GT(view.currentPageWidget()->x(), 0) << "the arriving page starts at the trailing edge";
    EXPECT_NE(view.currentPageWidget(), first.data());
    ASSERT_TRUE(waitUntil([&] { return !view.isTransitionRunning(); }));
    EXPECT_EQ(view.currentPageWidget()->pos(), QPoint(0, 0));
    // The deletion may need a turn of the event loop, so it is waited for rather than expected at
    // once.
    EXPECT_TRUE(waitUntil([&] { return first.isNull(); })) << "the old page goes when the slide ends";
    // The dots have an animation of their own that may outlast the slide, and their colours are
    // compared only once it has stopped.
    ASSERT_TRUE(waitUntil([&] { return !view.dots()->isAnimating(); }));
    EXPECT_EQ(view.dots()->dotColor(1), view.dots()->activeColor());
    EXPECT_EQ(view.dots()->dotColor(0), view.dots()->inactiveColor());

    QPointer<QWidget> second = view.currentPageWidget();
    view.goToPreviousPage();
    ASSERT_TRUE(view.isTransitionRunning());
    EXPECT_GT(view.currentPageWidget()->x(), 0) << "going back enters from the same edge";
    // The leaving page starts at 0 and may only move left, so 0 itself is accepted. It still
    // exists here because its slide is running.
    EXPECT_LE(second->x(), 0);
    // A move during a slide ends the running one first: one page on the card once it settles.
    view.goToNextPage();
    // Settles the slide at once instead of waiting for it. The moves went 0, 1, 0, 1, so the page
    // left on the card must be a tutorial page.
    view.finishTransition();
    EXPECT_EQ(view.currentPageWidget()->pos(), QPoint(0, 0));
    EXPECT_NE(view.tutorialPageView(), nullptr);
}

TEST_F(WelcomeFlow, TheReminderOpensOnTheLastPageAndClosesWhenAFolderIsChosen) {
    auto& view = make();
    // The fixture's settings start without a clip folder, so arriving here is enough to open the
    // reminder.
    goTo(3);
    ASSERT_TRUE(view.isClipFolderReminderShown());
    ASSERT_TRUE(view.reminder()->isVisible());
    EXPECT_TRUE(view.reminder()->windowFlags().testFlag(Qt::Popup));
    EXPECT_EQ(view.reminder()->width(), 300);
    // Its arrow sits on the middle of the button's bottom edge.
    const QPoint anchor = view.getStartedButton()->mapToGlobal(
        QPoint(view.getStartedButton()->width() / 2, view.getStartedButton()->height()));
    // (The offscreen platform gives even a frameless popup a frame of its own.)
    EXPECT_EQ(view.reminder()->geometry().top() - view.reminder()->windowHandle()->frameMargins().top(), anchor.y());
    // The tip's position is compared, not the popup's left edge: the popup may sit off centre as
    // long as its arrow points at the middle of the button.
    EXPECT_EQ(view.reminder()->mapToGlobal(QPoint(view.reminder()->arrowTipX(), 0)).x(), anchor.x());
    auto labels = view.reminder()->findChildren<QLabel*>();
    QStringList texts;
    for (auto* label : labels) texts << label->text();
    EXPECT_TRUE(texts.contains("Choose a Clip Folder First"));
    EXPECT_TRUE(texts.contains("Select a folder for exported clips before continuing. Vessa uses it when you drag "
                               "waveform clips into your DAW."));

    // Set before the click because the scripted chooser returns whatever nextChoice holds when it
    // is called; left unset, it would hand back no folder.
    nextChoice = folder("Clips");
    view.clipDirectoryRow()->changeButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !view.reminder()->isVisible(); })) << "the stored path re-decides it";
    EXPECT_FALSE(view.isClipFolderReminderShown());
    EXPECT_EQ(view.clipDirectoryRow()->currentClipPath(), nextChoice);

    // Choosing a folder closes the reminder but does not end the flow. The binding's setter counts
    // its calls, so the checks below also catch a flag written twice.
    EXPECT_EQ(seenWrites, 0);
    QTest::mouseClick(view.getStartedButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return seenWrites > 0; }));
    EXPECT_EQ(seenWrites, 1);
    EXPECT_TRUE(seen);
    EXPECT_FALSE(view.reminder()->isVisible());
    EXPECT_FALSE(QFileInfo::exists(xdgDatabase())) << "the flow leaves the library to the main view";
}

TEST_F(WelcomeFlow, PreviousAndAClickElsewhereCloseTheReminderAndGetStartedOpensItAgain) {
    auto& view = make();
    goTo(3);
    ASSERT_TRUE(view.reminder()->isVisible());
    QPointer<ClipDirectorySetting> row = view.clipDirectoryRow();
    view.goToPreviousPage();
    EXPECT_FALSE(view.reminder()->isVisible());
    EXPECT_FALSE(view.isClipFolderReminderShown());
    // The accessor gives null as soon as the page is left, while the widget itself may be deleted
    // a little later; hence the separate wait on the QPointer below.
    EXPECT_EQ(view.clipDirectoryRow(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return row.isNull(); })) << "the row belongs to the last page";

    view.goToNextPage();
    ASSERT_TRUE(view.reminder()->isVisible());
    EXPECT_NE(view.clipDirectoryRow(), nullptr) << "each arrival makes the row afresh";
    // A click outside the popup closes it, and the carousel learns of it.
    QTest::mouseClick(view.window()->windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(waitUntil([&] { return !view.reminder()->isVisible(); }));
    EXPECT_FALSE(view.isClipFolderReminderShown());

    // With no usable folder, getStarted shows the reminder again instead of writing the flag.
    view.getStarted();
    EXPECT_TRUE(view.reminder()->isVisible());
    EXPECT_TRUE(view.isClipFolderReminderShown());
    EXPECT_EQ(seenWrites, 0) << "no way past the flow without a clip folder";
}

namespace {

// The states the two clip folder settings, path and bookmark, can be in when the carousel is made.
// The switch in the test below builds each of them.
enum class Stored { nothing, pathOnly, bookmarkAsText, garbage, deletedFolder, staleBookmark, bookmark };

// One stored state and whether the carousel should accept it as a chosen folder.
struct ClipCase {
    const char* name;
    Stored stored;
    bool counts;
};

} // namespace

// Each round stores one state, builds a new carousel over it and asks the same question three
// ways: hasSelectedClipDirectory, the reminder on arrival at the last page, and whether getStarted
// writes the flag or shows the reminder.
TEST_F(WelcomeFlow, OnlyABookmarkThatResolvesCountsAsAChosenClipFolder) {
    const ClipCase cases[] = {
        {"nothing stored", Stored::nothing, false},
        {"a path without a bookmark", Stored::pathOnly, false},
        {"a bookmark stored as text", Stored::bookmarkAsText, false},
        {"bytes that are no bookmark", Stored::garbage, false},
        {"the bookmark of a deleted folder", Stored::deletedFolder, false},
        {"a stale bookmark", Stored::staleBookmark, true},
        {"a bookmark", Stored::bookmark, true},
    };
    int round = 0;
    std::optional<QByteArray> storedBookmark;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rounds share one settings file, so both keys are cleared first; otherwise a bookmark
        // from an earlier round could decide a later one.
        settings.remove(SettingsKeys::customClipDirectoryBookmark.name);
        settings.remove(SettingsKeys::customClipDirectory.name);
        const QString parent = folder(QStringLiteral("case%1").arg(round++));
        // folder() takes names relative to the temporary folder, so its path and the slash are cut
        // off: "<temp>/case0" becomes "case0", and the new folder is "case0/Clips".
        const QString clips = folder(parent.mid(dir.path().size() + 1) + "/Clips");
        switch (c.stored) {
        case Stored::nothing:
            break;
        case Stored::pathOnly:
            settings.setValue(SettingsKeys::customClipDirectory.name, clips);
            break;
        case Stored::bookmarkAsText:
            // The bookmark itself is good, but it is stored as a string and not as bytes, so the
            // case turns on the type of the value alone.
            settings.setValue(SettingsKeys::customClipDirectoryBookmark.name, QString::fromLatin1(makeBookmark(clips)->toBase64()));
            break;
        case Stored::garbage:
            settings.setValue(SettingsKeys::customClipDirectoryBookmark.name, QByteArray("not a bookmark at all"));
            break;
        case Stored::deletedFolder:
            storeBookmark(clips);
            // Deleted only after the bookmark was made from it, so the stored bytes are well
            // formed but lead nowhere.
            ASSERT_TRUE(QDir(clips).removeRecursively());
            break;
        case Stored::staleBookmark: {
            storeBookmark(clips);
            storedBookmark = settings.bytesValue(SettingsKeys::customClipDirectoryBookmark.name);
            // The rename comes after the bookmark is stored, which makes it stale: the folder can
            // still be found, but no longer under the path it had.
            ASSERT_TRUE(QDir().rename(clips, parent + "/Renamed Clips"));
            // Checks the setup itself. If the bookmark resolved as current, this round would only
            // repeat the plain bookmark case.
            const auto resolved = resolveBookmark(*settings.bytesValue(SettingsKeys::customClipDirectoryBookmark.name));
            ASSERT_TRUE(resolved);
            ASSERT_EQ(resolved->state, BookmarkState::stale) << "the fixture makes a stale bookmark";
            break;
        }
        case Stored::bookmark:
            storeBookmark(clips);
            break;
        }
        // The fixture's counter runs on across carousels, so it is reset to count this round's
        // writes alone.
        seenWrites = 0;
        auto& view = make();
        EXPECT_EQ(view.hasSelectedClipDirectory(), c.counts);
        goTo(3);
        EXPECT_EQ(view.reminder()->isVisible(), !c.counts) << "on arrival at the last page";
        view.getStarted();
        EXPECT_EQ(seenWrites, c.counts ? 1 : 0);
        EXPECT_EQ(view.reminder()->isVisible(), !c.counts);
        if (c.stored == Stored::staleBookmark) {
            // Accepting a stale bookmark must leave the stored bytes as they were before the
            // carousel was made.
            EXPECT_EQ(settings.bytesValue(SettingsKeys::customClipDirectoryBookmark.name), storedBookmark) << "never re-created here";
        }
        // Closes a popup still open in the rejected cases before the next round replaces the
        // carousel it belongs to.
        view.reminder()->hide();
    }
}

TEST_F(WelcomeFlow, ReadFullTutorialOpensTheTutorialsPage) {
    auto& view = make();
    goTo(3);
    view.reminder()->hide();
    view.tutorialLink()->click();
    ASSERT_EQ(openedUrls.size(), 1);
    // The fixture's siteBase followed by "/tutorials", caught by the scripted openUrl instead of
    // reaching a browser.
    EXPECT_EQ(openedUrls.front(), QUrl("https://site.test/tutorials"));
}

TEST_F(WelcomeFlow, AChosenFolderWithoutABookmarkKeepsTheReminderOpen) {
    // The row stores the path even when no bookmark can be made; the path alone must not count.
    auto& view = make();
    goTo(3);
    // The click on the row's button closes the popup before the chooser opens.
    view.reminder()->hide();
    // Hiding the popup must also clear the carousel's own flag, so that the reappearance below is
    // a new opening.
    ASSERT_FALSE(view.isClipFolderReminderShown());
    // Writes the path alone, as the row would leave it when no bookmark could be made. The
    // carousel hears of the change through the settings, hence the wait.
    settings.setValue(SettingsKeys::customClipDirectory.name, folder("Elsewhere"));
    EXPECT_TRUE(waitUntil([&] { return view.reminder()->isVisible(); })) << "the new path opens it again";
    view.getStarted();
    EXPECT_EQ(seenWrites, 0);
}

TEST(AppIcon, TheIconInTheResourcesDrawsAtEverySize) {
    const QIcon icon = appIcon();
    ASSERT_FALSE(icon.isNull());
    for (int size : {16, 32, 64, 256}) {
        const QImage image = icon.pixmap(size, size).toImage();
        // The size must be exact before single pixels are read: at 16, the middle is pixel (8, 8)
        // and the corner (0, 0).
        ASSERT_EQ(image.size(), QSize(size, size));
        // Opaque in the middle, see-through in the corner outside the rounded tile.
        EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255) << size;
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << size;
    }
}


// The import page only where a store edition's library can be found: on a plain Linux home the
// flow starts with the first tutorial page, three pages and three dots, nothing before it.
TEST_F(WelcomeFlow, TheImportPageShowsOnlyWhenAStoreLibraryExists) {
    WelcomeEnvironment env = environment();
    // Drops the answer the fixture forces, so the carousel has to look in the home folder itself.
    env.offersImport.reset();
    WelcomeCarouselView& plain = make(env);
    EXPECT_FALSE(plain.offersImport());
    // Page numbers do not shift when the import page is missing: the tutorial pages remain 1 to 3,
    // while the dots count from 0. Page 1 lights dot 0 and page 2 dot 1.
    EXPECT_EQ(plain.pageIndex(), 1);
    EXPECT_EQ(plain.pageCount(), 3);
    EXPECT_EQ(plain.dots()->count(), 3);
    EXPECT_EQ(plain.dots()->activeIndex(), 0);
    EXPECT_EQ(plain.migrationPage(), nullptr);
    EXPECT_NE(plain.tutorialPageView(), nullptr);
    EXPECT_FALSE(plain.previousButton()->isVisible());
    plain.goToPreviousPage();
    EXPECT_EQ(plain.pageIndex(), 1) << "nothing before the first tutorial page";
    plain.goToNextPage();
    EXPECT_EQ(plain.pageIndex(), 2);
    EXPECT_EQ(plain.dots()->activeIndex(), 1);
    EXPECT_TRUE(plain.previousButton()->isVisible());
    plain.goToPreviousPage();
    EXPECT_EQ(plain.pageIndex(), 1);
    EXPECT_FALSE(plain.previousButton()->isVisible());

    // The store edition's library folder or its preferences: the import page comes first.
    for (const QString& found : {LegacyDatabaseMigration::legacyAppSupportDirectory(home),
                                 LegacyDatabaseMigration::legacyPreferencesPath(home)}) {
        SCOPED_TRACE(found.toStdString());
        // Clears the home folder so that each round has only one of the two traces, proving that
        // either is enough alone.
        QDir(home).removeRecursively();
        if (found.endsWith(QStringLiteral(".plist"))) {
            QDir().mkpath(QFileInfo(found).path());
            QFile plist(found);
            // Opening for writing creates the file. It stays empty, as its presence is all the
            // carousel needs.
            ASSERT_TRUE(plist.open(QIODevice::WriteOnly));
        } else {
            QDir().mkpath(found);
        }
        WelcomeCarouselView& store = make(env);
        EXPECT_TRUE(store.offersImport());
        EXPECT_EQ(store.pageIndex(), 0);
        EXPECT_EQ(store.pageCount(), 4);
        EXPECT_NE(store.migrationPage(), nullptr);
    }
}
