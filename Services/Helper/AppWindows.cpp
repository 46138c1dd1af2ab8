/*
 * Keeps a process-wide table from id to window and brings a window to the front by its id. The
 * table holds QPointers, so a destroyed window reads back as null and open() treats it like an id
 * that was never registered.
 */
#include "Services/Helper/AppWindows.h"

#include "Extensions/Diagnostics.h"


namespace vessa {

namespace {
QHash<QString, QPointer<QWidget>>& registry() {
    static QHash<QString, QPointer<QWidget>> windows;
    return windows;
}
} // namespace

void AppWindows::registerWindow(const QString& id, QWidget* window) { registry().insert(id, window); }

void AppWindows::unregisterWindow(const QString& id) { registry().remove(id); }

QWidget* AppWindows::window(const QString& id) { return registry().value(id).data(); }

bool AppWindows::open(const QString& id) {
    QWidget* window = AppWindows::window(id);
    if (!window) {
        diag::warning(QStringLiteral("No window with the id %1").arg(id).toStdString());
        return false;
    }
    if (window->isMinimized()) window->showNormal();
    else window->show();
    window->raise();
    window->activateWindow();
    return true;
}

} // namespace vessa
