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
    // first show. The app has taken in the activation before the keys come: its answer to a ping
    // leaves its GUI thread after every X event queued before it, the focus change among them.
    bool waitUntilActive() {
        const bool active = vessa::test::waitFor(
            [&] {
                return app.state() != QProcess::Running ||
                       (desktop.frontmostProcess() == app.processId() && holdsInputFocus());
            },
            120'000);
        if (!active || app.state() != QProcess::Running) return false;
        const auto windows = desktop.windowsOf(app.processId());
        return !windows.empty() && pingedBack(windows.front()) && app.state() == QProcess::Running;
    }

    // Sends the window manager's _NET_WM_PING to the app's window and waits for the answer the
    // app's event loop sends back to the root window.
    bool pingedBack(Window window, int timeoutMs = 60'000) {
        Display* d = input.display();
        const Window root = DefaultRootWindow(d);
        const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
        const Atom ping = XInternAtom(d, "_NET_WM_PING", False);
        // Told apart from the window manager's own pings by a stamp of our own.
        static long stamps = 0x7e570000;
        const long stamp = ++stamps;
        XSelectInput(d, root, StructureNotifyMask | SubstructureNotifyMask);
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(ping);
        event.xclient.data.l[1] = stamp;
        event.xclient.data.l[2] = long(window);
        XSendEvent(d, window, False, NoEventMask, &event);
        XFlush(d);
        bool answered = false;
        const QDeadlineTimer deadline(timeoutMs);
        while (!answered && !deadline.hasExpired() && app.state() == QProcess::Running) {
            while (!answered && XPending(d) > 0) {
                XEvent next;
                XNextEvent(d, &next);
                answered = next.type == ClientMessage && next.xclient.message_type == protocols &&
                           Atom(next.xclient.data.l[0]) == ping && next.xclient.data.l[1] == stamp;
            }
            if (!answered) QTest::qWait(2);
        }
        XSelectInput(d, root, NoEventMask);
        XSync(d, True); // drops the root's notifications that came meanwhile
        return answered;
    }

    QTemporaryDir home;
    OpenboxSession openbox;
    QProcess app;
    X11TestInput input;
    vessa::X11Desktop desktop;
};

} // namespace vessa::test
