// The app's windows by id ("main", "settings", ...). open() shows, raises and activates one; on
// X11 the activation carries the time of the event that asked for it (Qt's xcb plugin sends the
// time of the last event it processed, and GlobalShortcuts lets the key press of a global
// shortcut pass through Qt for exactly that), so the window manager's focus-stealing guard lets
// the window come to the front.
#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace vessa {

class AppWindows {
public:
    static void registerWindow(const QString& id, QWidget* window);
    static void unregisterWindow(const QString& id);
    static QWidget* window(const QString& id);

    // Returns false (with a ⚠️ line) for an id nobody registered or whose window is gone.
    static bool open(const QString& id);
};

} // namespace vessa
