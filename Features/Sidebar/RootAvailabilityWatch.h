// Notices, while the app runs, when a local root folder's directory comes back (its drive plugged
// in again) or goes away, so the sidebar and the results follow without a manual rescan. A file
// system watcher on the nearest existing folder above each missing root (and on each present root
// and the two folders above it) answers at once for the usual cases; a mount onto an existing empty folder sends
// no such event, so a cheap periodic look at the missing roots runs too, only while the app is in
// front. A look is one stat per root; the folder model's reload decides afresh from the bookmarks.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <vector>

namespace vessa {

class RootAvailabilityWatch : public QObject {
    Q_OBJECT
public:
    struct Root {
        qint64 id = 0;
        QString path;   // where the directory is (present) or was bookmarked (missing)
        bool available = false;
    };
    static constexpr int kPollIntervalMs = 3000;

    explicit RootAvailabilityWatch(QObject* parent = nullptr);

    // The roots as the last reload found them; replaces the previous set.
    void track(std::vector<Root> roots);
    // The periodic look runs only while the app is in front; coming to the front looks at once.
    void setApplicationActive(bool active);
    // Looks at every tracked root now; true (and availabilityChanged, once per tracked set) when
    // one of them is present where it was missing or missing where it was present.
    bool checkNow();

    const std::vector<Root>& roots() const { return roots_; }
    QStringList watchedPaths() const { return watcher_.directories(); }
    bool isPolling() const { return poll_.isActive(); }

signals:
    void availabilityChanged();

private:
    void updatePolling();

    QFileSystemWatcher watcher_;
    QTimer poll_;
    std::vector<Root> roots_;
    bool active_ = true;
    bool reported_ = false;
};

} // namespace vessa
