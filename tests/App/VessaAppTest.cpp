// The application's start-up on a fresh home: windows, menus, theme, the way out, the staged
// restore before the library's first opening, and no library while the welcome flow shows.
#include "App/VessaApp.h"

#include "App/ContentView.h"

#include "Extensions/Bookmark.h"
#include "Extensions/Settings.h"
#include "Extensions/SettingsKeys.h"
#include "Features/ExternalEditor/ExternalEditorManager.h"
#include "Features/FileList/EditorListSource.h"
#include "Features/Settings/ExternalAppsSettingsTab.h"
#include "Features/Settings/SettingsWindow.h"
#include "Features/Welcome/WelcomeCarouselView.h"
#include "Features/Settings/GeneralSettingsTab.h"
#include "Features/Tags/TagManager.h"
#include "Services/DAWInsertionContext/DAWInsertionContext.h"
#include "Services/Database/BackupManager.h"
#include "Services/Database/DatabaseManager.h"
#include "Services/Helper/AppWindows.h"
#include "Services/Search/LocalAPIServer.h"
#include "tests/App/AppTestSupport.h"
#include "tests/Features/Effects/EffectTestSupport.h"

#include <QAction>
#include <QFileInfo>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QHash>
#include <QTabWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStyle>
#include <QTcpServer>
#include <QTcpSocket>

using vessa::LaunchGateView;
using vessa::QuitReply;
using vessa::Settings;
using vessa::VessaApp;
using vessa::test::supportPath;
using vessa::test::waitFor;

namespace {

// Registering from a static initialiser puts the environment in place before the tests run.
// googletest takes ownership of the object, so nothing here may delete it.
const auto* const freshHome = ::testing::AddGlobalTestEnvironment(new vessa::test::FreshHome);

class AppLifecycle : public ::testing::Test {
protected:
    // Keys are removed and not set to defaults, so the app meets them as unset. Files under the
    // home are left alone, and so are keys outside this list: a test that depends on the restore
    // notice being absent clears it itself.
    void SetUp() override {
        // The process's store: every test starts from the keys it sets itself.
        for (const QString& key : {vessa::SettingsKeys::hasSeenWelcome.name, vessa::SettingsKeys::customClipDirectoryBookmark.name,
                                   vessa::SettingsKeys::appTheme.name, vessa::SettingsKeys::backupFrequency.name,
                                   vessa::SettingsKeys::backupDirectoryBookmark.name, vessa::SettingsKeys::backupDirectoryPath.name,
                                   vessa::SettingsKeys::backupPendingRestorePath.name,
                                   vessa::SettingsKeys::layoutMainWindowGeometry.name, QStringLiteral("isAPIServerEnabled"),
                                   QStringLiteral("apiServerPort")})
            ASSERT_TRUE(settings().remove(key));
    }
    static Settings& settings() { return Settings::shared(); }

    // Stores what a finished welcome flow leaves behind, the seen flag and a clip folder, so that
    // the gate goes straight to its content. It must run before start(), because the gate has
    // already made its choice when start() returns. The folder is created first so that the
    // bookmark is made from a real directory.
    void finishWelcomeBeforeStart() {
        const QString clips = vessa::test::homePath(QStringLiteral("Clips"));
        ASSERT_TRUE(QDir().mkpath(clips));
        ASSERT_TRUE(settings().setValue(vessa::SettingsKeys::hasSeenWelcome.name, true));
        ASSERT_TRUE(settings().setValue(vessa::SettingsKeys::customClipDirectoryBookmark.name, *vessa::makeBookmark(clips)));
    }

    // The app on fake children and recorded replies; the quit steps are the real ones unless
    // the test swaps them.
    std::unique_ptr<VessaApp> start(vessa::QuitEnvironment quit = vessa::QuitEnvironment::standard()) {
        VessaApp::configureApplication();
        VessaApp::Options options;
        options.gate.welcome = [this](LaunchGateView&) {
            ++welcomeMade;
            return new QLabel(QStringLiteral("welcome"));
        };
        // The hook runs while the gate is asking for its content, before the label exists, so
        // whatever it reads is the state that the start-up left for the main view. A test has to
        // set it before start(); left empty, it is skipped.
        options.gate.content = [this](LaunchGateView& gate) {
            ++contentMade;
            if (onContent) onContent();
            return new QLabel(QStringLiteral("content"));
        };
        // Replaces the reply of whichever environment was passed in, a fake one included, so the
        // outcome of a quit lands in `replies` where the test can compare it.
        quit.reply = [this](QuitReply reply) { replies.push_back(reply); };
        options.quit = std::move(quit);
        // Links are recorded and not opened, which keeps the menu tests from launching a browser
        // or a mail program.
        options.openUrl = [this](const QUrl& url) { opened.push_back(url); };
        return std::make_unique<VessaApp>(std::move(options));
    }

    // Separators become "-", so one list comparison checks the wording, the order and the grouping
    // of a menu, as in "Tutorial", "-", "Contact Us".
    static QStringList titles(QMenu* menu) {
        QStringList list;
        for (QAction* action : menu->actions()) list << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return list;
    }
    // The text must match exactly, down to the ellipsis: "Settings…" ends in the single character,
    // "Check for Updates..." in three dots. The first match wins, and null means that no entry has
    // that title.
    static QAction* find(QMenu* menu, const QString& text) {
        for (QAction* action : menu->actions())
            if (action->text() == text) return action;
        return nullptr;
    }

    // The two counters tell which side of the gate the app took: 1 and 0 mean the welcome flow, 0
    // and 1 the main view. Real children from startStandard() are not counted.
    int welcomeMade = 0;
    int contentMade = 0;
    std::function<void()> onContent;
    // The replies are kept as a list so that a second answer to the same quit would show:
    // comparing with a list of one element checks both the value and that it came once.
    std::vector<QuitReply> replies;
    std::vector<QUrl> opened;

    // The app with the real gate children; with `labelWelcome` the welcome flow is a label.
    std::unique_ptr<VessaApp> startStandard(bool labelWelcome) {
        VessaApp::configureApplication();
        VessaApp::Options options;
        options.gate = VessaApp::standardChildren();
        if (labelWelcome)
            options.gate.welcome = [this](LaunchGateView&) {
                ++welcomeMade;
                return new QLabel(QStringLiteral("welcome"));
            };
        // Just the reply is redirected here; the other quit steps stay as Options sets them up,
        // and links are not recorded as they are in start().
        options.quit.reply = [this](QuitReply reply) { replies.push_back(reply); };
        return std::make_unique<VessaApp>(std::move(options));
    }
};

} // namespace

// No event loop runs between start() and the first checks, so the windows, the menus and the
// gate's first child must exist by the time the constructor returns.
TEST_F(AppLifecycle, BuildsTheWindowsAndMenus) {
    auto app = start();
    EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    EXPECT_EQ(QApplication::applicationName(), QStringLiteral("Vessa"));
    EXPECT_FALSE(QApplication::applicationVersion().isEmpty());
    // With this setting on, Qt would end the event loop once the last window closed, without
    // waiting for the clean-up that the quit controller runs.
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());

    QMainWindow* main = app->mainWindow();
    ASSERT_TRUE(main);
    EXPECT_EQ(vessa::AppWindows::window(QStringLiteral("main")), main);
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Vessa"));
    EXPECT_EQ(main->size(), QSize(1200, 800));
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(main->centralWidget(), app->gate());
    EXPECT_EQ(welcomeMade, 1); // a fresh home shows the welcome flow
    EXPECT_EQ(contentMade, 0);
    // The row menu's editors are served from the start, before any settings window.
    EXPECT_TRUE(vessa::sharedEditorListSource());

    EXPECT_EQ(titles(app->applicationMenu()),
              (QStringList{"About Vessa", "Check for Updates...", "Settings…", "-", "Quit"}));
    EXPECT_EQ(find(app->applicationMenu(), "Settings…")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    EXPECT_EQ(find(app->applicationMenu(), "Quit")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_EQ(titles(app->helpMenu()), (QStringList{"Tutorial", "-", "Contact Us"}));
    EXPECT_EQ(main->menuBar()->actions().size(), 2);

    find(app->helpMenu(), "Tutorial")->trigger();
    find(app->helpMenu(), "Contact Us")->trigger();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_TRUE(opened[0].isValid());
    EXPECT_TRUE(opened[0].path().endsWith(QStringLiteral("/tutorials"))) << opened[0].toString().toStdString();
    // A mailto URL has no host part: the address is its path, which is why the "@" is looked for
    // there.
    EXPECT_EQ(opened[1].scheme(), QStringLiteral("mailto"));
    EXPECT_TRUE(opened[1].path().contains(u'@'));

    // About: its own window, fixed to its content, centred on the screen the first time.
    find(app->applicationMenu(), "About Vessa")->trigger();
    QWidget* about = vessa::AppWindows::window(QStringLiteral("aboutWindow"));
    ASSERT_EQ(about, app->aboutWindow());
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(about->windowTitle(), QStringLiteral("About Vessa"));
    // Equal minimum and maximum sizes are how Qt expresses a window that the user cannot resize.
    EXPECT_EQ(about->minimumSize(), about->maximumSize());
    const QPoint centre = main->screen()->availableGeometry().center();
    // The distance is |dx| + |dy| in pixels: a window 15 across and 20 down from the centre gives
    // 35 and passes, one 30 across and 20 down gives 50 and fails.
    EXPECT_LE((about->frameGeometry().center() - centre).manhattanLength(), 40);
    // Closing About is only closing it.
    about->close();
    EXPECT_FALSE(app->quitController().isWaitingForCleanup());
}

// Closing the window starts the clean-up, and the Quit entry is triggered while that is still
// waiting. The fake steps let the test hold the clean-up open at that point and then walk it to
// the end, where a single reply must come out.
TEST_F(AppLifecycle, ClosingTheMainWindowAndQuitAreOneQuitRequest) {
    vessa::test::FakeQuit fake;
    auto app = start(fake.environment());
    QMainWindow* main = app->mainWindow();
    main->resize(1000, 700);
    // Lets the resize go through the event loop before the close, so that the geometry stored at
    // the quit is the new one.
    QCoreApplication::processEvents();
    EXPECT_FALSE(main->close()); // refused: the clean-up decides when the process ends
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(app->quitController().isWaitingForCleanup());
    // The window as it was quit at is kept for the next start.
    const auto geometry = settings().bytesValue(vessa::SettingsKeys::layoutMainWindowGeometry.name);
    ASSERT_TRUE(geometry);
    QMainWindow restored;
    ASSERT_TRUE(restored.restoreGeometry(*geometry));
    EXPECT_EQ(restored.size(), QSize(1000, 700));
    // The second request, made while the first is pending, must join it. If it started a clean-up
    // of its own, the indexer would be called twice or a second reply would arrive, and the checks
    // at the end would fail.
    for (QAction* action : app->applicationMenu()->actions())
        if (action->text() == QStringLiteral("Quit")) action->trigger();
    ASSERT_TRUE(waitFor([&] { return fake.indexer.calls == 1; }));
    // The test drives the clean-up by hand: it finishes the indexer, waits until the backup step
    // is called, finishes that too, and then waits for the reply.
    fake.indexer.finish();
    ASSERT_TRUE(waitFor([&] { return fake.backups.calls == 1; }));
    fake.backups.finish();
    ASSERT_TRUE(waitFor([&] { return !replies.empty(); }));
    EXPECT_EQ(fake.indexer.calls, 1);
    EXPECT_EQ(replies, std::vector<QuitReply>{QuitReply::cleanedUp});
}

TEST_F(AppLifecycle, TheThemeFollowsTheStoredSettingAfterTheChange) {
    auto app = start();
    QCoreApplication::processEvents();
    const auto windowColour = [] { return QApplication::palette().color(QPalette::Window); };
    // Unset: the default, dark.
    EXPECT_EQ(windowColour(), VessaApp::darkPalette().color(QPalette::Window));

    // The cases run in order on one app, so each starts from the colour the previous one left.
    // "Light" comes a second time for the sake of "purple": the unknown value must fall back to
    // dark, and starting from a dark window that would pass without anything having happened.
    struct Case {
        const char* stored;
        QColor expected;
    };
    const Case cases[] = {
        {"Light", VessaApp::lightPalette().color(QPalette::Window)},
        {"Dark", VessaApp::darkPalette().color(QPalette::Window)},
        {"System", app->paletteFor(vessa::AppTheme::system).color(QPalette::Window)},
        {"Light", VessaApp::lightPalette().color(QPalette::Window)},
        {"purple", VessaApp::darkPalette().color(QPalette::Window)},
    };
    // If the two palettes shared a window colour, the waits below would succeed without a theme
    // change.
    ASSERT_NE(VessaApp::lightPalette().color(QPalette::Window), VessaApp::darkPalette().color(QPalette::Window));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        const QColor before = windowColour();
        ASSERT_TRUE(settings().setValue(vessa::SettingsKeys::appTheme.name, QString::fromUtf8(c.stored)));
        EXPECT_EQ(windowColour(), before); // applied after the change, not inside it
        ASSERT_TRUE(waitFor([&] { return windowColour() == c.expected; }));
    }
}

// Pixels of a text darker than what is behind it: in a dark theme every text is lighter than its
// page, so a dark pixel under a label or a link is text left in the light theme's colour.
static int darkTextPixels(const QImage& shot, const QRect& area) {
    // The weights add up to 1, so the result stays on the 0 to 255 scale of the channels: white
    // gives 255, pure green about 182. The margin of 20 used below is on the same scale.
    const auto luminance = [](QRgb c) { return 0.2126 * qRed(c) + 0.7152 * qGreen(c) + 0.0722 * qBlue(c); };
    QHash<QRgb, int> counts;
    // QRect::bottom() and right() are the last row and column inside the rectangle, hence the <=.
    // For an empty area they lie before top() and left(), so the loops do nothing and the result
    // is 0.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) ++counts[shot.pixel(x, y)];
    // The commonest colour in the area is taken as the background: with 900 pixels of page and 60
    // of lettering, the page wins. A colour missing from the table counts as 0, so the starting
    // value gives way to the first colour found.
    QRgb background = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(background)) background = it.key();
    int dark = 0;
    // A pixel has to be more than 20 darker than the background to count. Against a background of
    // 50, a pixel of 29 counts and one of 31 does not, so slight shading is not taken for text.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (luminance(shot.pixel(x, y)) < luminance(background) - 20) ++dark;
    return dark;
}

TEST_F(AppLifecycle, TheWelcomeFlowsTextsTakeTheDarkThemeAppliedAfterItWasMade) {
    // The gate makes the welcome flow on the start-up palette; the stored theme (the default,
    // dark) lands one turn later.
    auto app = startStandard(false);
    auto* welcome = qobject_cast<vessa::WelcomeCarouselView*>(app->gate()->welcomeView());
    ASSERT_TRUE(welcome);
    ASSERT_TRUE(waitFor([] {
        return QApplication::palette().color(QPalette::Window) == VessaApp::darkPalette().color(QPalette::Window);
    }));
    // One more turn of the event loop lets work queued by the palette change run before the first
    // picture is taken.
    QCoreApplication::processEvents();
    // Walks the pages with the Next button. The check for the last page comes after the
    // measurement, so that page is measured too and the button is not clicked there; that check is
    // also the way out of the loop.
    for (int page = 0;; ++page) {
        welcome->finishTransition();
        QCoreApplication::processEvents();
        const QImage shot = welcome->grab().toImage();
        for (QWidget* widget : welcome->findChildren<QWidget*>()) {
            // Widgets on pages that are not showing are skipped, because the picture holds
            // something else at their place.
            if (!widget->isVisible()) continue;
            QString text;
            // Labels without text, such as those holding a picture, leave `text` empty and are
            // passed over. Push buttons are measured when they are flat, with no panel of their
            // own behind the words.
            if (auto* label = qobject_cast<QLabel*>(widget); label && !label->text().isEmpty()) text = label->text();
            if (auto* button = qobject_cast<QPushButton*>(widget); button && button->isFlat()) text = button->text();
            if (text.isEmpty()) continue;
            // The widget's rectangle is moved into the coordinates of the welcome view, which are
            // those of the picture, and clipped to it, since QImage::pixel() needs a position
            // inside the image.
            const QRect area = QRect(widget->mapTo(welcome, QPoint(0, 0)), widget->size()) & shot.rect();
            EXPECT_EQ(darkTextPixels(shot, area), 0) << "page " << page << ": " << text.toStdString();
        }
        if (welcome->isOnLastPage()) break;
        welcome->nextButton()->click();
    }
}

TEST_F(AppLifecycle, AQuitDuringTheWelcomeFlowCreatesNoLibrary) {
    // A due daily backup into a chosen folder: with no library there is nothing to copy.
    const QString backups = vessa::test::homePath(QStringLiteral("Backups"));
    ASSERT_TRUE(QDir().mkpath(backups));
    ASSERT_TRUE(settings().setValue(vessa::SettingsKeys::backupFrequency.name, QStringLiteral("daily")));
    ASSERT_TRUE(settings().setValue(vessa::SettingsKeys::backupDirectoryPath.name, backups));

    auto app = start();
    // That something does not happen cannot be waited for as a condition, so the event loop gets a
    // fixed time in which deferred start-up work could have created the library.
    QTest::qWait(100);
    EXPECT_TRUE(app->gate()->showsWelcome());
    EXPECT_FALSE(QFileInfo::exists(supportPath(QStringLiteral("db.sqlite"))));

    // start() was given no fake steps, so this is the real clean-up, which must complete without
    // creating the database as a side effect.
    EXPECT_EQ(vessa::test::quitByClosing(app->mainWindow(), replies), vessa::test::cleanQuitLines());
    EXPECT_EQ(replies, std::vector<QuitReply>{QuitReply::cleanedUp});
    EXPECT_FALSE(QFileInfo::exists(supportPath(QStringLiteral("db.sqlite"))));
    // Hidden files are listed too, so a partial copy under a dot name would also be found.
    EXPECT_TRUE(QDir(backups).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(contentMade, 0);
}

TEST_F(AppLifecycle, AStagedRestoreIsSwappedInBeforeTheLibraryFirstOpens) {
    // A backup that holds a marker, and a current library that does not.
    const QString staged = vessa::test::homePath(QStringLiteral("Backups/Vessa-Backup-2026-01-02-030405.sqlite"));
    QDir().mkpath(QFileInfo(staged).absolutePath());
    {
        // The inner scope closes this library before the app starts. The marker table exists in
        // this source and not in the current library, which makes it possible to tell afterwards
        // which file was opened.
        auto library = vessa::DatabaseManager::open(vessa::test::homePath(QStringLiteral("source.sqlite")));
        ASSERT_TRUE(library) << library.error().description();
        ASSERT_TRUE((*library)->dbPool().write([](vessa::Connection& db) { db.run("CREATE TABLE restoredMarker (x)"); }));
        ASSERT_TRUE(vessa::BackupManager::writeLibraryCopy((*library)->dbPool(), staged));
    }
    {
        QDir().mkpath(QFileInfo(supportPath(QStringLiteral("db.sqlite"))).absolutePath());
        auto current = vessa::DatabaseManager::open(supportPath(QStringLiteral("db.sqlite")));
        ASSERT_TRUE(current) << current.error().description();
    }
    // This key is the whole request for a restore: the next launch finds the path there and swaps
    // the file in.
    ASSERT_TRUE(settings().setValue(vessa::SettingsKeys::backupPendingRestorePath.name, staged));
    finishWelcomeBeforeStart();

    // The main view is the library's first user: what it reads is what the start-up left there.
    std::optional<bool> markerSeen;
    // The optional separates two outcomes: no value means that the main view has not been made
    // yet, false means that it was made but the marker was missing or the read failed.
    onContent = [&] {
        auto found = vessa::DatabaseManager::shared().dbPool().read([](vessa::Connection& db) {
            return db.scalarInt("SELECT COUNT(*) FROM sqlite_master WHERE name = 'restoredMarker'").value_or(0);
        });
        markerSeen = found && *found == 1;
    };
    auto app = start();
    ASSERT_TRUE(waitFor([&] { return markerSeen.has_value(); }));
    EXPECT_TRUE(*markerSeen);
    EXPECT_EQ(contentMade, 1);
    EXPECT_EQ(welcomeMade, 0);
    // The request must be gone once it has been carried out, or the following launch would restore
    // the same backup again. The notice keeps the bare file name, without the folder.
    EXPECT_FALSE(settings().persistentValue(vessa::SettingsKeys::backupPendingRestorePath.name).isValid());
    EXPECT_EQ(settings().stringValue(vessa::SettingsKeys::backupRestoreNotice.name), QFileInfo(staged).fileName());
    // The library that was replaced is not deleted but kept beside the new one under this prefix,
    // so one match is expected.
    const QStringList setAside = QDir(supportPath(QString())).entryList({QStringLiteral("db.sqlite.pre-restore-*")});
    EXPECT_EQ(setAside.size(), 1) << setAside.join(u' ').toStdString();
}

TEST_F(AppLifecycle, ADamagedStagedBackupIsRefusedAtLaunchAndTheLibraryKept) {
    // SetUp() does not clear this key, and a notice left by an earlier restore would fail the
    // check below that none was written.
    ASSERT_TRUE(settings().remove(vessa::SettingsKeys::backupRestoreNotice.name));
    // A backup that was whole when chosen and lost its second half since.
    const QString staged = vessa::test::homePath(QStringLiteral("Backups/Vessa-Backup-2026-02-03-040506.sqlite"));
    QDir().mkpath(QFileInfo(staged).absolutePath());
    QFile::remove(staged);
    {
        auto library = vessa::DatabaseManager::open(vessa::test::homePath(QStringLiteral("damaged-source.sqlite")));
        ASSERT_TRUE(library) << library.error().description();
        ASSERT_TRUE(vessa::BackupManager::writeLibraryCopy((*library)->dbPool(), staged));
    }
    {
        // Cutting off the end leaves the file's header in place, so it still begins like a SQLite
        // database and the damage lies in the missing pages.
        QFile file(staged);
        ASSERT_TRUE(file.resize(file.size() / 2));
    }
    const QString live = supportPath(QStringLiteral("db.sqlite"));
    // The pattern also takes in the -wal and -shm files, which must not be paired with a new
    // database, and earlier pre-restore copies, which would fail the check that nothing was set
    // aside.
    for (const QString& name : QDir(supportPath(QString())).entryList({QStringLiteral("db.sqlite*")}))
        QFile::remove(supportPath(name));
    {
        QDir().mkpath(QFileInfo(live).absolutePath());
        auto current = vessa::DatabaseManager::open(live);
        ASSERT_TRUE(current) << current.error().description();
        // Here the marker goes into the current library, so finding it later shows that the
        // damaged file did not take its place.
        ASSERT_TRUE((*current)->dbPool().write([](vessa::Connection& db) { db.run("CREATE TABLE keptMarker (x)"); }));
    }
    ASSERT_TRUE(settings().setValue(vessa::SettingsKeys::backupPendingRestorePath.name, staged));
    finishWelcomeBeforeStart();

    std::optional<bool> keptSeen;
    onContent = [&] {
        auto found = vessa::DatabaseManager::shared().dbPool().read([](vessa::Connection& db) {
            return db.scalarInt("SELECT COUNT(*) FROM sqlite_master WHERE name = 'keptMarker'").value_or(0);
        });
        keptSeen = found && *found == 1;
    };
    auto app = start();
    ASSERT_TRUE(waitFor([&] { return keptSeen.has_value(); }));
    EXPECT_TRUE(*keptSeen) << "the current library is the one that opened";
    // A refusal uses up the request as well, so the next launch does not try the same damaged
    // file. No success notice is stored and no library is set aside, because no swap took place.
    EXPECT_FALSE(settings().persistentValue(vessa::SettingsKeys::backupPendingRestorePath.name).isValid());
    EXPECT_FALSE(settings().persistentValue(vessa::SettingsKeys::backupRestoreNotice.name).isValid());
    EXPECT_TRUE(QDir(supportPath(QString())).entryList({QStringLiteral("db.sqlite.pre-restore-*")}).isEmpty());
    // What the main view tells the user once it shows.
    const auto told = vessa::BackupManager::consumeRestoreFailure();
    ASSERT_TRUE(told);
    EXPECT_TRUE(told->contains(QFileInfo(staged).fileName())) << told->toStdString();
    EXPECT_TRUE(told->contains("was not restored")) << told->toStdString();
}

TEST_F(AppLifecycle, TheAPIServerStartsOnlyWithTheMainView) {
    int port = 0;
    {
        // Listening on port 0 makes the system choose a free port. The probe is closed at the end
        // of the scope, which releases the port for the server to bind.
        QTcpServer probe; // a port nobody uses right now
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHostIPv6, 0));
        port = probe.serverPort();
    }
    ASSERT_TRUE(settings().setValue(QStringLiteral("isAPIServerEnabled"), true));
    ASSERT_TRUE(settings().setValue(QStringLiteral("apiServerPort"), port));

    // The real main view is needed here because the server starts with it; the welcome flow can be
    // a label.
    auto app = startStandard(true);
    // Asked from outside (the server object itself would open the library): nobody listens.
    const auto listening = [port] {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHostIPv6, quint16(port));
        return socket.waitForConnected(5'000);
    };
    QTest::qWait(200);
    EXPECT_TRUE(app->gate()->showsWelcome());
    EXPECT_FALSE(listening());
    EXPECT_FALSE(QFileInfo::exists(supportPath(QStringLiteral("db.sqlite"))));

    // The welcome flow ends with a clip folder chosen: the main view comes, and with it the server.
    const QString clips = vessa::test::homePath(QStringLiteral("Clips"));
    ASSERT_TRUE(QDir().mkpath(clips));
    ASSERT_TRUE(settings().setValue(vessa::SettingsKeys::customClipDirectoryBookmark.name, *vessa::makeBookmark(clips)));
    // The folder is stored before the flag is set. The content view is looked up directly
    // afterwards, with no turn of the event loop, so the gate has to switch within this call.
    app->gate()->setHasSeenWelcome(true);
    ASSERT_TRUE(qobject_cast<vessa::ContentView*>(app->gate()->contentView()));
    vessa::LocalAPIServer& server = vessa::LocalAPIServer::shared();
    EXPECT_TRUE(waitFor([&] { return server.state() == vessa::LocalAPIServer::State::running; }, 60'000));
    EXPECT_EQ(server.boundPort(), port);
    EXPECT_TRUE(listening());
    // The server is shared by the process, so the test stops it and waits for that to finish
    // before the app is destroyed.
    QFuture<void> stopped = server.stop();
    EXPECT_TRUE(waitFor([&] { return stopped.isFinished(); }, 60'000));
}

// The local API and the insertion clip holder sit below the tag store and the pane's clip export,
// so they reach them only through what the application installs at start-up.
TEST_F(AppLifecycle, TheStartUpGivesTheAPIItsTagStoreAndTheInsertionItsClipExport) {
    finishWelcomeBeforeStart();
    auto app = start();

    vessa::APITagStore* tags = vessa::sharedAPITagStore();
    ASSERT_TRUE(tags);
    QFuture<vessa::Result<int64_t>> created = tags->createTag(QStringLiteral("Door Slam"), QStringLiteral("#112233"));
    ASSERT_TRUE(waitFor([&] { return created.isFinished(); }, 60'000));
    ASSERT_TRUE(created.result()) << created.result().error().description();
    QFuture<void> refreshed = tags->refreshAll();
    ASSERT_TRUE(waitFor([&] { return refreshed.isFinished(); }, 60'000));
    // The tag was created through the API's interface and is looked for in TagManager, which shows
    // that both work on the same store.
    const QList<vessa::AudioTag>& all = vessa::TagManager::shared().allTags();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all.front().id, created.result().value());
    EXPECT_EQ(all.front().title, QStringLiteral("Door Slam"));
    EXPECT_EQ(tags->tagCount(), 1);

    vessa::DAWInsertionContext& insertion = vessa::DAWInsertionContext::shared();
    vessa::SearchResultFile file;
    file.id = 7;
    file.fileName = QStringLiteral("door.wav");
    const vessa::PcmBuffer buffer = vessa::test::sineBuffer(1, 4000, 1000, 50);
    // The numbers have to agree when one is changed: 4000 / 1000 gives the 4.0 passed here, and
    // the {1.0, 2.0} lies inside it.
    insertion.setWaveformClip(file, vessa::RawAudioBufferData{buffer, 1000, 4.0, 16, false}, {1.0, 2.0});
    QFuture<std::optional<QList<QUrl>>> urls = insertion.urlsToInsert();
    ASSERT_TRUE(waitFor([&] { return urls.isFinished(); }, 60'000));
    // An optional without a value and an empty list are different answers, so they are checked one
    // after the other before front() is used.
    ASSERT_TRUE(urls.result());
    ASSERT_EQ(urls.result()->size(), 1);
    const QFileInfo clip(urls.result()->front().toLocalFile());
    EXPECT_TRUE(clip.isFile());
    // <clip folder>/<new UUID folder>/<clip>.
    QDir uuidFolder = clip.dir();
    ASSERT_TRUE(uuidFolder.cdUp());
    // Canonical paths resolve symbolic links, so the comparison holds even if the test home is
    // reached through one.
    EXPECT_EQ(uuidFolder.canonicalPath(), QDir(vessa::test::homePath(QStringLiteral("Clips"))).canonicalPath());
    // The holder is shared by the process and would otherwise keep this clip after the test.
    insertion.clearWaveformClip();
}

TEST_F(AppLifecycle, TheSettingsDuringTheWelcomeFlowCreateNoLibrary) {
    auto app = startStandard(true);
    ASSERT_TRUE(app->gate()->showsWelcome());
    const QString library = supportPath(QStringLiteral("db.sqlite"));

    // Every tab of the settings, the editors' last, the way a user would look at them.
    find(app->applicationMenu(), QStringLiteral("Settings…"))->trigger();
    vessa::SettingsWindow& window = vessa::SettingsWindow::shared();
    ASSERT_TRUE(window.isVisible());
    for (const QString& tag : {QStringLiteral("general"), QStringLiteral("advanced"), QStringLiteral("backup"),
                               QStringLiteral("about"), QStringLiteral("editors")}) {
        // The window follows the stored key, so writing it switches the tab. The turn of the event
        // loop after the switch lets the new tab's queued work run before the library file is
        // looked for.
        ASSERT_TRUE(settings().setValue(vessa::SettingsKeys::settingsSelectedTab.name, tag));
        ASSERT_TRUE(waitFor([&] { return window.view()->currentTag() == tag; }));
        QCoreApplication::processEvents();
        EXPECT_FALSE(QFileInfo::exists(library)) << tag.toStdString();
    }
    auto* editorsTab = qobject_cast<vessa::ExternalAppsSettingsTab*>(window.view()->tab(QStringLiteral("editors")));
    ASSERT_TRUE(editorsTab);
    vessa::ExternalEditorManager& editors = vessa::ExternalEditorManager::shared();
    EXPECT_FALSE(editors.isAvailable());
    EXPECT_FALSE(editorsTab->addButton()->isEnabled());
    // Even asked directly, the registry neither asks for an application nor stores one.
    int picked = 0;
    // The picker counts its calls and answers like a user who cancels.
    editors.setPicker([&]() -> std::optional<QString> {
        ++picked;
        return std::nullopt;
    });
    // The file is a real executable, so the refusal cannot be put down to an unsuitable program;
    // the same path is accepted further down, once the library is open.
    const QString program = vessa::test::homePath(QStringLiteral("Apps/wave-editor"));
    vessa::test::writeBytes(program, "#!/bin/sh\n");
    ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Both futures are finished on return, so the refusal happens within the call and nothing is
    // left queued for later.
    EXPECT_TRUE(editors.addEditor().isFinished());
    EXPECT_TRUE(editors.addApplication(program).isFinished());
    EXPECT_EQ(picked, 0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFileInfo::exists(library));
    EXPECT_TRUE(editors.editors().empty());

    // Past the gate the main view opens the library, and the open tab works as before.
    const QString clips = vessa::test::homePath(QStringLiteral("Clips"));
    ASSERT_TRUE(QDir().mkpath(clips));
    ASSERT_TRUE(settings().setValue(vessa::SettingsKeys::customClipDirectoryBookmark.name, *vessa::makeBookmark(clips)));
    app->gate()->setHasSeenWelcome(true);
    ASSERT_TRUE(qobject_cast<vessa::ContentView*>(app->gate()->contentView()));
    ASSERT_TRUE(waitFor([&] { return editors.hasFetched(); }, 60'000));
    EXPECT_TRUE(QFileInfo::exists(library));
    // This is the tab fetched before the library existed. Nothing reopened the window, so it has
    // to notice by itself that editors can now be added.
    EXPECT_TRUE(editorsTab->addButton()->isEnabled());
    const QFuture<void> added = editors.addApplication(program);
    ASSERT_TRUE(waitFor([&] { return added.isFinished(); }, 60'000));
    ASSERT_EQ(editors.editors().size(), 1u);
    EXPECT_EQ(editors.editors()[0].name, QStringLiteral("wave-editor"));
    ASSERT_EQ(editorsTab->list()->count(), 1);
    EXPECT_NE(editorsTab->list()->itemWidget(editorsTab->list()->item(0)), nullptr); // a row, not the empty note
}
