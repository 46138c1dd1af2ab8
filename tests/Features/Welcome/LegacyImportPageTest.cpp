// The store-edition import on the first welcome page, against store-edition containers built
// under the test's home folder: nothing there, a library there, a copy that fails and then
// works, and a copy that takes its time while the window keeps answering.
#include "WelcomeTestSupport.h"

#include "../../Services/Database/PlistTestSupport.h"
#include "Features/Welcome/LegacyMigrationPage.h"
#include "Features/Welcome/WelcomeClipFolderReminder.h"
#include "Features/Welcome/WelcomeStyle.h"
#include "Services/Database/BackupFileOperations.h"
#include "Services/Database/DatabaseManager.h"
#include "Services/Database/LegacyDatabaseMigration.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QTimer>

#include <atomic>

using namespace vessa;
using namespace vessa::test;

namespace {

// The real file operations, with copies that fail a number of times or wait to be let through.
struct ScriptedFiles : BackupFileOperations {
    // The counters are atomic because the test sets them on the window's thread while the copies
    // run on another.
    std::atomic<int> failuresLeft{0};
    std::atomic<bool> gated{false};
    // Starts without permits, so with gated set the first copy blocks until the test releases
    // some.
    QSemaphore gate;
    Result<void> copyFile(const QString& from, const QString& to) override {
        // Waiting comes before the failure check, so a copy that is both gated and due to fail
        // fails only after it is let through.
        if (gated) gate.acquire();
        if (failuresLeft > 0) {
            // One failure is used up per call, and the return comes before the real copy, so a
            // failing call writes nothing to the target.
            --failuresLeft;
            return std::unexpected(VessaError::io("No space left on the device while copying \"" +
                                                  QFileInfo(from).fileName().toStdString() + "\""));
        }
        return BackupFileOperations::copyFile(from, to);
    }
};

struct LegacyImportPage : WelcomeFixture {
    ScriptedFiles files;

    // Starts a carousel whose import copies through the scripted files. They are passed by
    // pointer, so a test can still open the gate while an import is running.
    WelcomeCarouselView& makeWithFiles() {
        WelcomeEnvironment env = environment();
        env.migration.files = &files;
        return make(std::move(env));
    }
    // Opening a database at the store edition's path is what creates the library; the handle is
    // dropped again on return. Call this before the click, since the import looks for the file
    // when it runs.
    void makeStoreLibrary() {
        const QString legacy = LegacyDatabaseMigration::legacyAppSupportDirectory(home);
        // The folder comes first, because SQLite creates a missing file but not a missing
        // directory.
        QDir().mkpath(legacy);
        auto opened = DatabaseManager::open(legacy + "/db.sqlite");
        ASSERT_TRUE(opened.has_value());
    }
    // Reads the full text rather than the displayed one, which may be shortened to fit two lines.
    static QString status(WelcomeCarouselView& view) { return view.migrationPage()->statusText()->fullText(); }
    static void click(WelcomeCarouselView& view) { QTest::mouseClick(view.migrationPage()->importButton(), Qt::LeftButton); }
    // Waits for any state other than migrating. This works right after a click because the click
    // sets migrating at once, so the state from before can't be taken for the end.
    bool waitForEnd(WelcomeCarouselView& view) {
        return waitUntil([&] { return view.migrationState().kind != LegacyMigrationState::Case::migrating; });
    }
    // Away to the first tutorial page and back: the page is built anew from the carousel's state.
    void roundTrip(WelcomeCarouselView& view) {
        // A QPointer turns null when the old page is deleted. A plain pointer could hold the same
        // address as the new page, if the memory were reused, and make the two look equal.
        QPointer<LegacyMigrationPage> before = view.migrationPage();
        view.goToNextPage();
        view.goToPreviousPage();
        // Completes the page change, so the checks that follow do not run in the middle of a
        // transition.
        view.finishTransition();
        ASSERT_NE(view.migrationPage(), nullptr);
        EXPECT_NE(view.migrationPage(), before.data()) << "a new page";
    }
};

} // namespace

TEST_F(LegacyImportPage, AHomeWithoutTheStoreEditionEndsAtNotFoundAndMayTryAgain) {
    auto& view = make();
    auto* page = view.migrationPage();
    EXPECT_EQ(status(view), "You can skip this step if you are new to Vessa.");
    EXPECT_TRUE(page->importButton()->isEnabled());
    EXPECT_EQ(page->importButton()->text(), "Migrate from App Store Version");

    click(view);
    ASSERT_TRUE(waitForEnd(view));
    EXPECT_EQ(view.migrationState(), LegacyMigrationState::notFound());
    // Fetched again after the import, so the checks do not rely on the page from before still
    // being the current one.
    page = view.migrationPage();
    EXPECT_EQ(status(view), "No App Store version data was found.");
    EXPECT_EQ(page->statusIcon()->property("symbol").toString(), "info.circle");
    EXPECT_TRUE(page->importButton()->isEnabled()) << "nothing found is no reason to stop trying";
    roundTrip(view);
    EXPECT_EQ(view.migrationState(), LegacyMigrationState::notFound());
    EXPECT_EQ(status(view), "No App Store version data was found.");
    EXPECT_FALSE(QFileInfo::exists(xdgDatabase())) << "nothing may make a library during the welcome flow";

    // A second click takes the same path to the end, which shows that the button is not just
    // enabled but works.
    click(view);
    ASSERT_TRUE(waitForEnd(view));
    EXPECT_EQ(view.migrationState(), LegacyMigrationState::notFound());
}

TEST_F(LegacyImportPage, AStoreLibraryIsBroughtInOnceAndTheSuccessOutlivesThePage) {
    makeStoreLibrary();
    auto& view = make();
    click(view);
    ASSERT_TRUE(waitForEnd(view));
    ASSERT_EQ(view.migrationState(), LegacyMigrationState::succeeded()) << status(view).toStdString();
    EXPECT_TRUE(QFileInfo::exists(xdgDatabase())) << "the store edition's library is now this edition's";
    // The first visit sees the page on which the import ran, the second a page built after the
    // round trip. Both must show the success, so it has to be kept in the carousel and not in the
    // page.
    for (int visit = 0; visit < 2; ++visit) {
        SCOPED_TRACE(visit);
        auto* page = view.migrationPage();
        EXPECT_EQ(status(view), "Migration completed. Continue to finish setup.");
        EXPECT_EQ(page->statusIcon()->property("symbol").toString(), "checkmark.circle.fill");
        // The colour is compared in the #AARRGGBB form that HexArgb writes, here #ff34c759, so the
        // style sheet has to use the same form.
        EXPECT_TRUE(page->statusText()->styleSheet().contains(QColor(52, 199, 89).name(QColor::HexArgb)));
        EXPECT_FALSE(page->importButton()->isEnabled()) << "a success is final";
        roundTrip(view);
    }
    // A disabled button does nothing, also when clicked from code.
    view.migrationPage()->importButton()->click();
    EXPECT_EQ(view.migrationState(), LegacyMigrationState::succeeded());
}

TEST_F(LegacyImportPage, AFailedCopyShowsItsErrorInRedAndASecondClickTriesAgain) {
    makeStoreLibrary();
    // Exactly one failure: the first click uses it up, and the second click goes through without
    // further setup.
    files.failuresLeft = 1;
    auto& view = makeWithFiles();
    click(view);
    ASSERT_TRUE(waitForEnd(view));
    ASSERT_EQ(view.migrationState().kind, LegacyMigrationState::Case::failed);
    const QString message = view.migrationState().message;
    // The file name in the message also shows that the database is the first file to be copied.
    EXPECT_EQ(message, "No space left on the device while copying \"db.sqlite\"");
    EXPECT_FALSE(QFileInfo::exists(xdgDatabase())) << "a failed import leaves no library behind";
    roundTrip(view);
    auto* page = view.migrationPage();
    EXPECT_EQ(view.migrationState(), LegacyMigrationState::failed(message));
    EXPECT_EQ(status(view), message) << "the error's words, as they stand";
    EXPECT_TRUE(page->statusText()->styleSheet().contains(QColor(255, 59, 48).name(QColor::HexArgb)));
    // A failure is told by the red text alone; the icon belongs to the other outcomes.
    EXPECT_FALSE(page->statusIcon()->isVisible());
    EXPECT_TRUE(page->importButton()->isEnabled());

    click(view);
    ASSERT_TRUE(waitForEnd(view));
    EXPECT_EQ(view.migrationState(), LegacyMigrationState::succeeded());
    EXPECT_TRUE(QFileInfo::exists(xdgDatabase()));
}

TEST_F(LegacyImportPage, TheImportRunsOffTheWindowWhichStaysLiveAndMayMoveOn) {
    makeStoreLibrary();
    // Set before the click, or the copy could finish before the busy state is looked at.
    files.gated = true;
    auto& view = makeWithFiles();
    click(view);
    EXPECT_EQ(view.migrationState(), LegacyMigrationState::migrating()) << "at once";
    auto* page = view.migrationPage();
    EXPECT_FALSE(page->importButton()->isEnabled());
    EXPECT_TRUE(page->busyIndicator()->isVisible());
    EXPECT_TRUE(page->importButton()->text().isEmpty()) << "the busy bar is the label";
    EXPECT_EQ(status(view), "Migrating...");

    // While the copy waits, the window answers: a timer fires and the pages move.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(1);
    // The timer fires only if the event loop keeps turning, so three ticks while the copy is
    // blocked show that the import does not hold up the window's thread.
    ASSERT_TRUE(waitUntil([&] { return ticks >= 3; }));
    view.goToNextPage();
    EXPECT_EQ(view.pageIndex(), 1);
    view.goToPreviousPage();
    EXPECT_EQ(status(view), "Migrating...") << "still busy on a new page";
    EXPECT_EQ(view.migrationState(), LegacyMigrationState::migrating());

    // Each copy takes one permit and none is given back, so the release has to cover every file
    // the import copies. Ten permits let up to ten copies through; spare ones do no harm.
    files.gate.release(10);
    ASSERT_TRUE(waitForEnd(view));
    EXPECT_EQ(view.migrationState(), LegacyMigrationState::succeeded());
    EXPECT_FALSE(view.migrationPage()->busyIndicator()->isVisible());
    EXPECT_EQ(status(view), "Migration completed. Continue to finish setup.");
}

TEST_F(LegacyImportPage, ImportedClipFolderSettingsLetTheFlowEndWithoutALibrary) {
    // Only preferences in the container: a success without a database, and the imported clip
    // folder counts on the last page like one chosen there.
    const QString clips = folder("Imported Clips");
    const QByteArray bookmark = *makeBookmark(clips);
    const QString plist = LegacyDatabaseMigration::legacyPreferencesPath(home);
    QDir().mkpath(QFileInfo(plist).absolutePath());
    // The content is written as a Python expression: the bookmark travels as hex and becomes bytes
    // there. The path is put between single quotes, so the folder's name must not contain one.
    writePlist(plist,
               QStringLiteral("{'customClipDirectoryBookmark': bytes.fromhex('%1'), 'customClipDirectory': '%2'}")
                   .arg(QString::fromLatin1(bookmark.toHex()), clips),
               true);
    auto& view = make();
    click(view);
    ASSERT_TRUE(waitForEnd(view));
    EXPECT_EQ(view.migrationState(), LegacyMigrationState::succeeded()) << status(view).toStdString();
    goTo(3);
    EXPECT_FALSE(view.reminder()->isVisible());
    // The row shows the folder from the imported settings, although nothing was chosen on this
    // page.
    EXPECT_EQ(view.clipDirectoryRow()->currentClipPath(), clips);
    view.getStarted();
    // The flow ends with a single write of the settings, and the next check shows that finishing
    // creates no database either.
    EXPECT_EQ(seenWrites, 1);
    EXPECT_FALSE(QFileInfo::exists(xdgDatabase()));
}

TEST_F(LegacyImportPage, EachStateHasItsStatusLineInABoxFortyHigh) {
    // 40 characters repeated 8 times make 320, too long for two lines, so the text has to be
    // shortened.
    const QString longMessage = QString("The folder could not be created because ").repeated(8);
    struct Case {
        LegacyMigrationState state;
        // A null text skips the comparison, leaving the long message to the checks on height and
        // line count.
        const char* text;
        bool buttonEnabled;
    };
    const Case cases[] = {
        {LegacyMigrationState::idle(), "You can skip this step if you are new to Vessa.", true},
        {LegacyMigrationState::migrating(), "Migrating...", false},
        {LegacyMigrationState::succeeded(), "Migration completed. Continue to finish setup.", false},
        {LegacyMigrationState::notFound(), "No App Store version data was found.", true},
        {LegacyMigrationState::failed("Short"), "Short", true},
        {LegacyMigrationState::failed(longMessage), nullptr, true},
    };
    int runs = 0;
    for (const auto& c : cases) {
        // The page is built straight from a state, without a carousel or an import, so a click can
        // do no more than call the counting function.
        LegacyMigrationPage page(c.state, [&] { ++runs; });
        page.resize(760, 500);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        SCOPED_TRACE(page.statusText()->fullText().toStdString());
        // The box keeps the same height whatever the text, so a change of state does not shift the
        // rest of the page.
        EXPECT_EQ(page.statusBox()->height(), LegacyMigrationPage::kStatusHeight);
        if (c.text) { EXPECT_EQ(page.statusText()->fullText(), c.text); }
        EXPECT_EQ(page.importButton()->isEnabled(), c.buttonEnabled);
        // The displayed text has its line breaks put in already, so the number of breaks plus one
        // is the number of lines.
        EXPECT_LE(page.statusText()->text().count('\n') + 1, 2) << "at most two lines";
        page.importButton()->click();
    }
    // Idle, not found and the two failures each run the action once. Migrating and succeeded have
    // a disabled button, and click() does nothing on those.
    EXPECT_EQ(runs, 4) << "the action runs only where a new import may start";
    // Needed for its font alone, with which the shortening is checked at a width of 300.
    const LegacyMigrationPage probe(LegacyMigrationState::failed(longMessage), {});
    EXPECT_EQ(LegacyMigrationState::failed("a"), LegacyMigrationState::failed("a"));
    EXPECT_NE(LegacyMigrationState::failed("a"), LegacyMigrationState::failed("b"));
    // One break means that both lines are used, and the ellipsis at the end marks the text that
    // was cut.
    EXPECT_EQ(WelcomeStyle::elidedToLines(longMessage, probe.font(), 300, 2).count('\n'), 1);
    EXPECT_TRUE(WelcomeStyle::elidedToLines(longMessage, probe.font(), 300, 2).endsWith(QChar(0x2026)));
}
