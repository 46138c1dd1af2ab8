// Include last. Synthesised input for the X11 tests: XTest on a connection of its own, as another program's
// keyboard and mouse would arrive.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <initializer_list>
#include <vector>

// Whether a window manager has announced itself on the root window.
inline bool windowManagerRuns() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    const bool found = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, AnyPropertyType, &type, &format, &count,
                                          &remaining, &data) == Success &&
                       count > 0;
    if (data) XFree(data);
    XCloseDisplay(d);
    return found;
}

// The root keeps the property after a window manager ends; cleared, it tells when the next one is up.
inline void clearWindowManagerCheck() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    XDeleteProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False));
    XSync(d, False);
    XCloseDisplay(d);
}

#undef None
#undef Bool
#undef Status
#undef KeyPress
#undef KeyRelease
#undef FocusIn
#undef FocusOut
#undef Unsorted
#undef Always

// openbox on the test's display, started and stopped alike by every x11 test that needs a window
// manager.
class OpenboxSession {
public:
    ~OpenboxSession() { stop(); }

    // Empty once openbox runs and has announced itself on the root window; else why not.
    QString start() {
        clearWindowManagerCheck();
        process_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!process_.waitForStarted(30'000)) return QStringLiteral("openbox is missing: ") + process_.errorString();
        const QDeadlineTimer deadline(30'000);
        while (!windowManagerRuns()) {
            if (deadline.hasExpired()) return QStringLiteral("openbox never announced itself");
            QTest::qWait(20);
        }
        return {};
    }

    void stop() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(30'000)) process_.kill();
        process_.waitForFinished(30'000);
        clearWindowManagerCheck();
    }

private:
    QProcess process_;
};

class X11TestInput {
public:
    X11TestInput() : display_(XOpenDisplay(nullptr)) {}
    ~X11TestInput() {
        if (display_) XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }
    Display* display() const { return display_; }

    void key(KeySym sym, bool down) {
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, sym), down, 0);
        XSync(display_, False);
    }
    void chord(std::initializer_list<KeySym> modifiers, KeySym sym) {
        for (KeySym m : modifiers) key(m, true);
        key(sym, true);
        key(sym, false);
        std::vector<KeySym> reversed(modifiers);
        for (auto it = reversed.rbegin(); it != reversed.rend(); ++it) key(*it, false);
    }
    void tap(KeySym sym) {
        key(sym, true);
        key(sym, false);
    }
    void moveTo(int x, int y) {
        XTestFakeMotionEvent(display_, -1, x, y, 0);
        XSync(display_, False);
    }
    // The server's modifier and lock state, as XQueryPointer reports it.
    unsigned modifierState() {
        Window root, child;
        int rx, ry, wx, wy;
        unsigned mask = 0;
        XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rx, &ry, &wx, &wy, &mask);
        return mask;
    }
    void button(bool down) {
        XTestFakeButtonEvent(display_, 1, down, 0);
        XSync(display_, False);
    }

private:
    Display* display_;
};

// Lets the app handle whatever arrived for a while (to see that nothing more comes).
inline void settle(int ms = 300) { QTest::qWait(ms); }
