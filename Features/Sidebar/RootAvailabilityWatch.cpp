#include "Features/Sidebar/RootAvailabilityWatch.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace vessa {

namespace {

bool isDirectory(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

// The closest folder at or above `path` that exists: where a new entry (the drive's mount point,
// the folder moved back) shows up.
QString nearestExisting(const QString& path) {
    QString current = QDir::cleanPath(path);
    while (!current.isEmpty() && !isDirectory(current)) {
        const QString up = QFileInfo(current).path();
        if (up == current) return {};
        current = up;
    }
    return current;
}

} // namespace

RootAvailabilityWatch::RootAvailabilityWatch(QObject* parent) : QObject(parent), watcher_(this), poll_(this) {
    poll_.setInterval(kPollIntervalMs);
    connect(&poll_, &QTimer::timeout, this, &RootAvailabilityWatch::checkNow);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &RootAvailabilityWatch::checkNow);
}

void RootAvailabilityWatch::track(std::vector<Root> roots) {
    roots_ = std::move(roots);
    reported_ = false;
    QSet<QString> wanted;
    for (const Root& root : roots_) {
        if (root.path.isEmpty()) continue;
        if (root.available) {
            // The root itself for its unmount, and the two folders above it: a watched folder
            // that is itself moved away reports nothing, the folder it left does.
            QString path = QDir::cleanPath(root.path);
            for (int level = 0; level < 3 && isDirectory(path); ++level) {
                wanted.insert(path);
                const QString up = QFileInfo(path).path();
                if (up == path) break;
                path = up;
            }
        } else if (const QString up = nearestExisting(root.path); !up.isEmpty()) {
            wanted.insert(up);
        }
    }
    const QStringList current = watcher_.directories();
    QStringList stale;
    for (const QString& path : current)
        if (!wanted.contains(path)) stale.push_back(path);
    if (!stale.isEmpty()) watcher_.removePaths(stale);
    QStringList added;
    for (const QString& path : wanted)
        if (!current.contains(path)) added.push_back(path);
    if (!added.isEmpty()) watcher_.addPaths(added); // a path it cannot watch is left to the periodic look
    updatePolling();
}

void RootAvailabilityWatch::setApplicationActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    updatePolling();
    if (active_) checkNow();
}

bool RootAvailabilityWatch::checkNow() {
    if (reported_) return false;
    for (const Root& root : roots_) {
        if (root.path.isEmpty() || isDirectory(root.path) == root.available) continue;
        // Once per tracked set: the reload that follows tracks the new state.
        reported_ = true;
        poll_.stop();
        emit availabilityChanged();
        return true;
    }
    return false;
}

void RootAvailabilityWatch::updatePolling() {
    bool missing = false;
    for (const Root& root : roots_) missing = missing || (!root.available && !root.path.isEmpty());
    if (missing && active_ && !reported_) {
        if (!poll_.isActive()) poll_.start();
    } else {
        poll_.stop();
    }
}

} // namespace vessa
