// The application's two notifications, as signals of one process-wide object on the GUI thread.
// Posting from any thread is fine: delivery is always queued to the GUI thread, never inside the
// poster's call.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

namespace vessa {

class Notifications : public QObject {
    Q_OBJECT
public:
    // The notification names and the user-info key, as the rest of the app spells them.
    static inline const QString audioAssetsUpdatedName = QStringLiteral("audioAssetsUpdated");
    static inline const QString updatedIdsKey = QStringLiteral("updatedIds");
    static inline const QString searchFieldFocusDismissedName = QStringLiteral("searchFieldFocusDismissed");

    explicit Notifications(QObject* parent = nullptr);
    // Lives on the thread of the application object; created on first use, never freed.
    static Notifications& shared();

    void postAudioAssetsUpdated(const QList<qint64>& updatedIds);
    void postSearchFieldFocusDismissed();

signals:
    void audioAssetsUpdated(const QList<qint64>& updatedIds);
    void searchFieldFocusDismissed();
};

} // namespace vessa
