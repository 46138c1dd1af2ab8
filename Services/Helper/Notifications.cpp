/*
 * Turns each post into a queued call on the shared object, so the signal is emitted later, from
 * the event loop of the thread that object lives on.
 */
#include "Services/Helper/Notifications.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace vessa {

Notifications::Notifications(QObject* parent) : QObject(parent) {}

Notifications& Notifications::shared() {
    static Notifications* instance = [] {
        auto* n = new Notifications();
        // Without an application object the instance stays on the thread that made the first call.
        if (auto* app = QCoreApplication::instance()) n->moveToThread(app->thread());
        return n;
    }();
    return *instance;
}

void Notifications::postAudioAssetsUpdated(const QList<qint64>& updatedIds) {
    QMetaObject::invokeMethod(this, [this, updatedIds] { emit audioAssetsUpdated(updatedIds); }, Qt::QueuedConnection);
}

void Notifications::postSearchFieldFocusDismissed() {
    QMetaObject::invokeMethod(this, [this] { emit searchFieldFocusDismissed(); }, Qt::QueuedConnection);
}

} // namespace vessa
