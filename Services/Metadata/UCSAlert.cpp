#include "Services/Metadata/UCSAlert.h"

#include "Extensions/Diagnostics.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace vessa {

UCSManager::AlertSink guiThreadAlertSink() {
    return [](const QString& title, const QString& message) {
        // Loading may run on any thread; the alert is always raised from the GUI thread.
        QCoreApplication* app = QCoreApplication::instance();
        auto show = [title, message] {
            diag::warning("Alert: " + title.toStdString() + ": " + message.toStdString());
        };
        if (app) QMetaObject::invokeMethod(app, show, Qt::QueuedConnection);
        else show();
    };
}

} // namespace vessa
