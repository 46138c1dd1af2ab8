// The vessa program on a real X display under openbox, on a home of the test's own that is past
// the welcome flow: started as a child process, watched until its main window is active and holds
// the keyboard. Include last (it brings in Xlib through the X11 input helper).
#pragma once

#include "tests/App/AppTestSupport.h"

#include "Extensions/Bookmark.h"
#include "Extensions/Settings.h"
#include "Services/DAWInsertion/X11Desktop.h"

#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>

// Last: Xlib's macros would break the headers above.
#include "tests/Services/Helper/X11TestInput.h"

namespace vessa::test {

class AppOnX11 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run with QT_QPA_PLATFORM=xcb";
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(input.ok());
        const QString windowManager = openbox.start();
        ASSERT_TRUE(windowManager.isEmpty()) << windowManager.toStdString();

        // Past the welcome flow.
        ASSERT_TRUE(QDir().mkpath(path("Clips")));
        vessa::Settings settings(settingsPath());
        ASSERT_TRUE(settings.setValue("hasSeenWelcome", true));
        ASSERT_TRUE(settings.setValue("customClipDirectoryBookmark", *vessa::makeBookmark(path("Clips"))));
    }

    void TearDown() override {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(30'000);
        }
        openbox.stop();
    }

    QString path(const QString& relative) const { return home.filePath(relative); }
    // The app's settings file in the test's home.
    QString settingsPath() const { return path("c/Vessa/settings.json"); }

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
    OpenboxSession openbox;
    QProcess app;
    X11TestInput input;
    vessa::X11Desktop desktop;
};

} // namespace vessa::test
