/*
 * Implements the desktop operations over Xlib, on a connection of its own that open() creates on
 * first use and the destructor closes; only the clipboard and the XTEST query go through Qt.
 * Processes and windows are matched by the _NET_WM_PID property, which windowsOf uses to find a
 * window to activate and frontmostProcess to tell who has the focus. paste() repeats that focus
 * check before every key event. Requests that name other clients' windows run under QuietErrors,
 * since such windows can vanish at any time.
 */
#include "Services/DAWInsertion/X11Desktop.h"

#include "Extensions/Diagnostics.h"
#include "Services/DAWInsertion/RunningProcess.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>

#include <xcb/xcb.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstring>

namespace vessa {

namespace {

Display* dpy(void* d) { return static_cast<Display*>(d); }

// One property of 32-bit items (windows, cardinals); empty when absent or of another format.
std::vector<unsigned long> property(Display* display, Window window, const char* name, Atom type) {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const Atom atom = XInternAtom(display, name, False);
    std::vector<unsigned long> out;
    // Reads at most 65536 items from the start of the property.
    if (XGetWindowProperty(display, window, atom, 0, 1 << 16, False, type, &actualType, &format, &count, &remaining, &data) ==
            Success &&
        data && format == 32 && actualType == type) {
        // Xlib hands 32-bit items as longs.
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        out.assign(items, items + count);
    }
    // Data can also have been returned when the type or format was rejected above, so it is freed
    // in either case.
    if (data) XFree(data);
    return out;
}

// Errors about windows that vanished between two requests are expected; they must not end the
// process (Xlib's default handler exits). Xlib's handler is process-wide, so ours is set only
// while our requests run.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// Errors arrive asynchronously. The XSync in the destructor makes the server answer everything
// still pending while our handler is installed; without it a late error would reach the previous
// one. Nested instances restore their handlers in reverse order.
struct QuietErrors {
    Display* display;
    int (*previous)(Display*, XErrorEvent*);
    explicit QuietErrors(Display* d) : display(d), previous(XSetErrorHandler(&ignoreErrors)) {}
    ~QuietErrors() {
        XSync(display, False);
        XSetErrorHandler(previous);
    }
};

} // namespace

DesktopPlatform& DesktopPlatform::shared() {
    static X11Desktop desktop;
    return desktop;
}

X11Desktop::X11Desktop() = default;

X11Desktop::~X11Desktop() {
    if (display_) {
        // The window must go first, as it is destroyed through the connection closed next.
        if (timeWindow_) XDestroyWindow(dpy(display_), timeWindow_);
        XCloseDisplay(dpy(display_));
    }
}

bool X11Desktop::open() {
    if (display_) return true;
    // On another Qt platform no connection is opened, even if an X server could be reached.
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb")) return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    display_ = display;
    return true;
}

bool X11Desktop::canSynthesizeInput() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return false;
    // Asked on Qt's own connection: the extension is a property of the server.
    auto* c = x11->connection();
    const char name[] = "XTEST";
    auto cookie = xcb_query_extension(c, std::strlen(name), name);
    // The reply is allocated for the caller and must be freed. It is null on an error, which
    // counts as no extension.
    xcb_query_extension_reply_t* reply = xcb_query_extension_reply(c, cookie, nullptr);
    const bool present = reply && reply->present;
    std::free(reply);
    // The connection of our own is opened only once the extension is known to be there.
    return present && open();
}

// Offers the same files in three forms, so the receiving program can take the one it knows. For
// two files the GNOME form is "copy", then one encoded URL per line, without a final line break;
// the plain text holds local paths instead. The clipboard takes ownership of the mime data.
bool X11Desktop::writeFileURLsToClipboard(const QList<QUrl>& urls) {
    auto* data = new QMimeData;
    data->setUrls(urls); // text/uri-list
    QStringList encoded, paths;
    for (const QUrl& url : urls) {
        encoded << QString::fromUtf8(url.toEncoded());
        paths << url.toLocalFile();
    }
    // GNOME-style file managers and editors look for this one.
    data->setData(QStringLiteral("x-special/gnome-copied-files"), (QStringLiteral("copy\n") + encoded.join(u'\n')).toUtf8());
    data->setText(paths.join(u'\n'));
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(data, QClipboard::Clipboard);
    return clipboard->ownsClipboard();
}

std::optional<qint64> X11Desktop::runningProcess(const QString& programPath) {
    return RunningProcess::find(programPath, QCoreApplication::applicationPid());
}

std::vector<unsigned long> X11Desktop::windowsOf(qint64 pid) {
    std::vector<unsigned long> out;
    if (!open()) return out;
    Display* d = dpy(display_);
    QuietErrors quiet(d);
    for (unsigned long window : property(d, DefaultRootWindow(d), "_NET_CLIENT_LIST", XA_WINDOW)) {
        const auto pids = property(d, window, "_NET_WM_PID", XA_CARDINAL);
        // Windows that do not state a pid are left out, so a process with only such windows counts
        // as having none.
        if (!pids.empty() && qint64(pids.front()) == pid) out.push_back(window);
    }
    return out;
}

unsigned long X11Desktop::serverTime() {
    // The current server time: a zero-length property append on a window of our own comes back
    // as a PropertyNotify carrying it.
    Display* d = dpy(display_);
    // Created at the first call and kept for later ones. It is never mapped, and its event mask is
    // what makes the PropertyNotify arrive.
    if (!timeWindow_) {
        XSetWindowAttributes attributes{};
        attributes.event_mask = PropertyChangeMask;
        timeWindow_ = XCreateWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, CWEventMask,
                                    &attributes);
    }
    const Atom atom = XInternAtom(d, "VESSA_TIMESTAMP", False);
    XChangeProperty(d, timeWindow_, atom, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    // Blocks until the event for this window is there; other events stay in the queue.
    XWindowEvent(d, timeWindow_, PropertyChangeMask, &event);
    return event.xproperty.time;
}

bool X11Desktop::activate(qint64 pid) {
    const auto windows = windowsOf(pid);
    if (windows.empty()) return false;
    // A non-empty list means that open() has succeeded, so display_ is set.
    Display* d = dpy(display_);
    QuietErrors quiet(d);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = windows.front();
    event.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2; // source: a pager, acting for the user
    // Window managers may compare this time with the user's last action and refuse the focus to a
    // request that looks old.
    event.xclient.data.l[1] = long(serverTime());
    event.xclient.data.l[2] = 0;
    const bool sent = XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    // Without the flush the request could stay in Xlib's output buffer during the caller's wait.
    // `sent` says nothing about whether the window manager complies.
    XFlush(d);
    return sent;
}

std::optional<qint64> X11Desktop::frontmostProcess() {
    if (!open()) return std::nullopt;
    Display* d = dpy(display_);
    QuietErrors quiet(d);
    const auto active = property(d, DefaultRootWindow(d), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    // Window 0 is None: no window is active.
    if (active.empty() || active.front() == 0) return std::nullopt;
    const auto pids = property(d, active.front(), "_NET_WM_PID", XA_CARDINAL);
    if (pids.empty()) return std::nullopt;
    return qint64(pids.front());
}

DesktopPlatform::PasteResult X11Desktop::paste(qint64 pid) {
    // No key has been sent in this case, and focusLost is the result that tells the caller so.
    if (!open()) return PasteResult::focusLost;
    Display* d = dpy(display_);
    // Modifiers still held from the trigger (Ctrl+Alt+I) would turn Ctrl+V into Ctrl+Alt+V.
    char keys[32];
    XQueryKeymap(d, keys);
    for (KeySym sym : {XK_Control_L, XK_Control_R, XK_Alt_L, XK_Alt_R, XK_Shift_L, XK_Shift_R, XK_Super_L, XK_Super_R,
                       XK_Meta_L, XK_Meta_R, XK_ISO_Level3_Shift}) {
        const KeyCode code = XKeysymToKeycode(d, sym);
        // The keymap holds one bit per keycode: code 37 is bit 5 of byte 4. Code 0 means that the
        // keyboard has no such key.
        if (code && (keys[code / 8] & (1 << (code % 8)))) XTestFakeKeyEvent(d, code, False, CurrentTime);
    }
    XSync(d, False);
    const KeyCode control = XKeysymToKeycode(d, XK_Control_L);
    const KeyCode v = XKeysymToKeycode(d, XK_v);
    const struct { KeyCode code; bool down; } events[] = {{control, true}, {v, true}, {v, false}, {control, false}};
    bool controlDown = false;
    for (const auto& e : events) {
        // Only into the editor: a window of ours or of anyone else in front stops the paste.
        if (frontmostProcess() != pid) {
            // Control was pressed by an earlier round; left down, it would turn the user's next
            // keys into shortcuts in the window now in front.
            if (controlDown) XTestFakeKeyEvent(d, control, False, CurrentTime);
            XSync(d, False);
            return PasteResult::focusLost;
        }
        XTestFakeKeyEvent(d, e.code, e.down, CurrentTime);
        // The server must have handled this event before the next round asks which window is in
        // front.
        XSync(d, False);
        if (e.code == control) controlDown = e.down;
    }
    return PasteResult::sent;
}

} // namespace vessa
