// The vessa program on a real X display under openbox, quit with Ctrl+Q while the search field has
// focus, after its history was opened and closed. The window is torn down with the field still
// focused, which once let its focus-out handler rebuild the drop-down inside a half-destroyed
// window: some quits ended in SIGSEGV after the clean-up had answered.
#include "tests/App/AppTestSupport.h"

#include "Extensions/Bookmark.h"
#include "Extensions/Settings.h"
#include "Features/SearchBar/SearchHistoryManager.h"
#include "Services/DAWInsertion/X11Desktop.h"

#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>

// Last: Xlib's macros would break the headers above.
#include "tests/Services/Helper/X11TestInput.h"

namespace {

class QuitX11 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run with QT_QPA_PLATFORM=xcb";
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(input.ok());
        clearWindowManagerCheck();
        openbox.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        ASSERT_TRUE(openbox.waitForStarted(30'000)) << "openbox is missing: " << openbox.errorString().toStdString();
        ASSERT_TRUE(vessa::test::waitFor(windowManagerRuns, 30'000));

        // Past the welcome flow, with one search in the history for the field's Down key to open.
        ASSERT_TRUE(QDir().mkpath(path("Clips")));
        vessa::Settings settings(path("c/Vessa/settings.json"));
        ASSERT_TRUE(settings.setValue("hasSeenWelcome", true));
        ASSERT_TRUE(settings.setValue("customClipDirectoryBookmark", *vessa::makeBookmark(path("Clips"))));
        vessa::SearchHistoryManager history(settings);
        vessa::SearchCriteria rain;
        rain.text = QStringLiteral("rain");
        history.add(rain);
        ASSERT_EQ(history.entries().size(), 1);
    }

    void TearDown() override {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(30'000);
        }
        openbox.terminate();
        if (!openbox.waitForFinished(30'000)) openbox.kill();
        openbox.waitForFinished(30'000);
        clearWindowManagerCheck();
    }

    QString path(const QString& relative) const { return home.filePath(relative); }

    void start() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", path("c"));
        env.insert("XDG_DATA_HOME", path("d"));
        env.insert("XDG_CACHE_HOME", path("cache"));
        env.insert("QT_QPA_PLATFORM", "xcb");
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(QStringLiteral(VESSA_EXECUTABLE), {});
        ASSERT_TRUE(app.waitForStarted(60'000)) << app.errorString().toStdString();
    }

    // Whether the server's input focus is on one of the app's windows or inside one.
    bool holdsInputFocus() {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(input.display(), &focus, &revert);
        const auto windows = desktop.windowsOf(app.processId());
        for (Window w = focus; w > 1;) {
            if (std::find(windows.begin(), windows.end(), w) != windows.end()) return true;
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(input.display(), w, &root, &parent, &children, &count)) return false;
            if (children) XFree(children);
            if (parent == root) return false;
            w = parent;
        }
        return false;
    }

    // The main window is up, active and holds the keyboard: the search field has focus from its
    // first show. The short wait lets the app take in the activation before the keys come.
    bool waitUntilActive() {
        const bool active = vessa::test::waitFor(
            [&] {
                return app.state() != QProcess::Running ||
                       (desktop.frontmostProcess() == app.processId() && holdsInputFocus());
            },
            120'000);
        settle(500);
        return active && app.state() == QProcess::Running;
    }

    QTemporaryDir home;
    QProcess openbox;
    QProcess app;
    X11TestInput input;
    vessa::X11Desktop desktop;
};

} // namespace

TEST_F(QuitX11, CtrlQWithTheSearchFieldFocusedEndsWithZeroThirtyTimesInARow) {
    constexpr int kQuits = 30;
    for (int run = 1; run <= kQuits; ++run) {
        SCOPED_TRACE(testing::Message() << "quit " << run << " of " << kQuits);
        start();
        ASSERT_TRUE(waitUntilActive()) << (app.state() == QProcess::NotRunning
                                               ? (app.exitStatus() == QProcess::CrashExit ? "crashed before it was active; "
                                                                                          : "ended before it was active with " +
                                                                                                std::to_string(app.exitCode()) + "; ")
                                               : std::string("still running but never active; "))
                                       << app.readAll().toStdString();
        // Ctrl+F focuses the field; Down on the empty field opens the history, Escape closes it,
        // and Down opens it again, so the window goes with the drop-down showing its rows.
        input.chord({XK_Control_L}, XK_f);
        input.tap(XK_Down);
        input.tap(XK_Escape);
        input.tap(XK_Down);
        settle(100);
        input.chord({XK_Control_L}, XK_q);
        ASSERT_TRUE(app.waitForFinished(60'000)) << "no exit after Ctrl+Q: " << app.readAll().toStdString();
        const std::string output = app.readAll().toStdString();
        ASSERT_EQ(app.exitStatus(), QProcess::NormalExit) << output;
        ASSERT_EQ(app.exitCode(), 0) << output;
        // Ctrl+Q reached the app and ran its clean-up, not a signal or the watchdog.
        EXPECT_EQ(vessa::test::stopLines(output), vessa::test::cleanQuitLines()) << output;
    }
}
