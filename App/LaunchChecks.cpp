/*
 * Turns the conditions found at launch into one queue of alerts and carries out the answers. The
 * checks read through the services_ callbacks, and the slower ones continue on this object's
 * thread once their future ends. What they find goes through enqueue(), which schedules drain() on
 * a later event loop turn, and drain() shows the entries one by one. An accepted question starts
 * continueIndexing() or rebuildFilenameSearchIndex(), whose failure comes back as another queue
 * entry. The session flags keep a check or an offer from being repeated.
 */
#include "App/LaunchChecks.h"

#include "App/FilenameSearchMigrationProgressView.h"
#include "Services/Database/BackupManager.h"
#include "Services/Library/AudioIndexer.h"
#include "Services/Library/LibraryManager.h"
#include "Services/Library/LibraryState.h"
#include "Services/Preprocess/AppModelFiles.h"

#include <QCoreApplication>
#include <QLocale>
#include <QFuture>
#include <QTimer>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <limits>
#include <utility>

namespace vessa {

LaunchChecks::LaunchChecks(QWidget* host, LaunchCheckServices services, QObject* parent)
    : QObject(parent), host_(host), services_(std::move(services)) {
    // The callbacks look up the shared managers when they are called, not here. The two state
    // pointers below are fetched at once if the caller left them null.
    if (!services_.consumeRestoreNotice)
        services_.consumeRestoreNotice = [] { return BackupManager::shared().consumeRestoreNotice(); };
    if (!services_.consumeRestoreFailure) services_.consumeRestoreFailure = [] { return BackupManager::consumeRestoreFailure(); };
    if (!services_.countPendingVectors)
        services_.countPendingVectors = [] { return LibraryManager::shared().pendingVectorCount(); };
    if (!services_.filenameSearchRebuildCount)
        services_.filenameSearchRebuildCount = [] { return LibraryManager::shared().filenameSearchRebuildCount(); };
    if (!services_.rebuildFilenameSearchIndex)
        services_.rebuildFilenameSearchIndex = [] { return LibraryManager::shared().rebuildFilenameSearchIndex(); };
    if (!services_.processPendingVectors) {
        // The run goes to a thread pool thread, so the GUI thread only waits for its future.
        services_.processPendingVectors = [] {
            return QtConcurrent::run([] { return AudioIndexer::shared().processPendingVectors(); });
        };
    }
    if (!services_.migrationState) services_.migrationState = LibraryManager::shared().filenameSearchMigrationState();
    if (!services_.isSoundModelInstalled) services_.isSoundModelInstalled = [] { return isSoundModelInstalled(); };
    if (!services_.progressState) services_.progressState = LibraryManager::shared().progressState();
}

LaunchChecks::~LaunchChecks() {
    // The rebuild's continuation is bound to this object and will not run after it is gone, so the
    // sheet has to be closed here. The pointer is already null if the sheet went with its parent
    // window.
    if (sheet_) sheet_->finish();
}

QString LaunchChecks::restoreNoticeMessage(const QDateTime& date) {
    const QLocale locale;
    const QDateTime local = date.toLocalTime();
    // The date keeps a fixed order with the locale's month name, while the time follows the
    // locale's short format: with US English, 14:07 on 5 March 2024 gives "Mar 5, 2024, 2:07 PM".
    const QString when = locale.toString(local.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(", ") +
                         locale.toString(local.time(), QLocale::ShortFormat);
    return tr("Your library has been restored from the backup created on %1.").arg(when);
}

// The count is clamped because tr() takes an int: 3000000000 is shown as 2147483647 instead of
// wrapping to a negative number. Singular and plural are separate source texts, so the English is
// right even with no translation loaded.
QString LaunchChecks::pendingIndexingMessage(int64_t count) {
    // A plain integer: no digit grouping whatever the locale.
    const int n = int(std::min<int64_t>(count, std::numeric_limits<int>::max()));
    return (n == 1 ? tr("Vessa found %n file that was not fully indexed, possibly because the app quit unexpectedly.",
                        nullptr, n)
                   : tr("Vessa found %n files that were not fully indexed, possibly because the app quit unexpectedly.",
                        nullptr, n)) +
           u' ' +
           tr("You can continue indexing now, or manually start it later by right-clicking a folder and choosing "
              "Rescan.");
}

QString LaunchChecks::pendingWithoutModelMessage(int64_t count) {
    const int n = int(std::min<int64_t>(count, std::numeric_limits<int>::max()));
    return (n == 1 ? tr("%n file is waiting to be indexed. ", nullptr, n) : tr("%n files are waiting to be indexed. ", nullptr, n)) +
           soundModelNotInstalledMessage();
}

QString LaunchChecks::pendingWithModelArrivedMessage(int64_t count) {
    const int n = int(std::min<int64_t>(count, std::numeric_limits<int>::max()));
    return (n == 1 ? tr("The sound model is now installed, and %n file is waiting to be indexed.", nullptr, n)
                   : tr("The sound model is now installed, and %n files are waiting to be indexed.", nullptr, n)) +
           u' ' +
           tr("You can continue indexing now, or manually start it later by right-clicking a folder and choosing "
              "Rescan.");
}

QString LaunchChecks::filenameSearchMigrationMessage(int64_t count) {
    const int n = int(std::min<int64_t>(count, std::numeric_limits<int>::max()));
    return (n == 1 ? tr("Vessa needs to rebuild the search index for %n file.", nullptr, n)
                   : tr("Vessa needs to rebuild the search index for %n files.", nullptr, n)) +
           u' ' +
           tr("This enables consistent Chinese and Japanese Han-character search, preserves characters such as - and "
              "_, and prevents mixed-language metadata from being omitted. The rebuild may take a while for large "
              "libraries.");
}

// Both alerts can be queued by one call, the refused restore ahead of the notice.
void LaunchChecks::checkRestoreNotice() {
    if (const auto failure = services_.consumeRestoreFailure()) {
        restoreFailure_ = failure;
        enqueue({ConfirmationRequest{tr("Backup Not Restored"), *failure, AlertStyle::warning, {}}, {}, true});
    }
    const auto date = services_.consumeRestoreNotice();
    if (!date) return;
    restoreNoticeDate_ = date;
    enqueue({ConfirmationRequest{tr("Database Restored"), restoreNoticeMessage(*date), AlertStyle::informational,
                                 {AlertButton{tr("OK"), AlertButtonRole::reject}}},
             {}, false});
}

QFuture<void> LaunchChecks::checkPendingIndexingOnLaunch() {
    if (hasCheckedPendingIndexing_) return QtFuture::makeReadyFuture();
    hasCheckedPendingIndexing_ = true;
    // Noted before the count is read, so modelBecameUsable() can already rely on it if the model
    // arrives while the read is still running.
    modelMissingAtLaunch_ = !services_.isSoundModelInstalled();
    return services_.countPendingVectors().then(this, [this](Result<int64_t> count) {
        // A failed read shows nothing.
        if (!count || *count <= 0) return;
        pendingIndexingCount_ = *count;
        // Asked again because the model may have been installed during the read; in that case the
        // normal offer is made.
        if (!services_.isSoundModelInstalled()) {
            // Not a crash: the files wait for the model. Said once here, and kept in the sidebar's row.
            services_.progressState->setVectorIndexingBlocker(soundModelNotInstalledMessage());
            enqueue({ConfirmationRequest{soundModelNotInstalledTitle(), pendingWithoutModelMessage(*count),
                                         AlertStyle::informational, {}},
                     {}, true});
            return;
        }
        offerPendingIndexing(pendingIndexingMessage(*count));
    });
}

void LaunchChecks::offerPendingIndexing(const QString& message) {
    // The flag is set when the offer is queued, not when it is answered, so "Not Now" uses it up
    // too. It also settles the case where the launch check and modelBecameUsable() both have a
    // count under way: the first to finish makes the offer.
    if (std::exchange(offeredPendingIndexing_, true)) return; // one offer per session
    enqueue({ConfirmationRequest{tr("Incomplete Indexing Found"), message, AlertStyle::warning,
                                 {AlertButton{tr("Continue Indexing"), AlertButtonRole::accept},
                                  AlertButton{tr("Not Now"), AlertButtonRole::reject}}},
             [this](int chosen) {
                 // The answer is the button's position in the list above: 0 is "Continue
                 // Indexing", and any other value starts nothing.
                 if (chosen == 0) continueIndexing();
             },
             false});
}

QFuture<void> LaunchChecks::modelBecameUsable() {
    // The row no longer has a reason to say the model is missing.
    services_.progressState->setVectorIndexingBlocker(QString());
    // Without an earlier launch check there is nothing to follow up: that check will count the
    // files itself and find the model in place.
    if (!hasCheckedPendingIndexing_ || !modelMissingAtLaunch_ || offeredPendingIndexing_) return QtFuture::makeReadyFuture();
    // Counted afresh, since files may have been added or indexed since launch.
    return services_.countPendingVectors().then(this, [this](Result<int64_t> count) {
        if (!count || *count <= 0) return;
        pendingIndexingCount_ = *count;
        offerPendingIndexing(pendingWithModelArrivedMessage(*count));
    });
}

QFuture<void> LaunchChecks::continueIndexing() {
    return services_.processPendingVectors().then(this, [this](Result<void> run) {
        if (run) return;
        // A missing model is an expected state, so it gets the informational text rather than the
        // critical alert for unexpected errors.
        if (run.error().is(VessaError::Kind::modelNotInstalled)) {
            enqueue({ConfirmationRequest{soundModelNotInstalledTitle(), soundModelNotInstalledMessage(),
                                         AlertStyle::informational, {}},
                     {}, true});
            return;
        }
        enqueue({ConfirmationRequest{tr("Failed to Resume Indexing"),
                                     tr("An unexpected error occurred: ") + QString::fromStdString(run.error().description()),
                                     AlertStyle::critical, {}},
                 {}, true});
    });
}

QFuture<void> LaunchChecks::checkFilenameSearchMigrationOnLaunch() {
    if (hasCheckedFilenameSearchMigration_) return QtFuture::makeReadyFuture();
    hasCheckedFilenameSearchMigration_ = true;
    return services_.filenameSearchRebuildCount().then(this, [this](std::optional<int64_t> count) {
        // An absent count and a count of zero both end the check silently, and the flag set above
        // prevents another try by this object.
        if (!count || *count < 1) return;
        filenameSearchMigrationCount_ = *count;
        enqueue({ConfirmationRequest{tr("Improve Search"), filenameSearchMigrationMessage(*count), AlertStyle::informational,
                                     {AlertButton{tr("Rebuild Search Index"), AlertButtonRole::accept},
                                      AlertButton{tr("Not Now"), AlertButtonRole::reject}}},
                 [this](int chosen) {
                     // "Not Now" leaves the rebuild pending; the question returns at the next launch.
                     if (chosen == 0) rebuildFilenameSearchIndex();
                 },
                 false});
    });
}

QFuture<void> LaunchChecks::rebuildFilenameSearchIndex() {
    if (sheet_) return QtFuture::makeReadyFuture(); // one rebuild at a time
    // The sheet keeps a reference to the migration state, which must therefore outlive it. With
    // the host gone it opens without a parent.
    sheet_ = new FilenameSearchMigrationProgressView(*services_.migrationState, host_ ? host_->window() : nullptr);
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so the rebuild below starts with the sheet already up.
    sheet_->open();
    return services_.rebuildFilenameSearchIndex().then(this, [this](Result<void> rebuilt) {
        if (sheet_) sheet_->finish();
        // Cleared by hand because a widget deleted on close goes only on a later event loop turn;
        // until then the pointer would still block a new rebuild. The sheet is also gone before a
        // failure alert is queued.
        sheet_ = nullptr;
        if (rebuilt) return;
        enqueue({ConfirmationRequest{tr("Search Index Rebuild Failed"), QString::fromStdString(rebuilt.error().description()),
                                     AlertStyle::critical, {}},
                 {}, true});
    });
}

void LaunchChecks::enqueue(Queued item) {
    queue_.push_back(std::move(item));
    // One pending or running drain is enough: its loop runs until the queue is empty and so
    // reaches this item too.
    if (drainScheduled_ || presenting_) return;
    drainScheduled_ = true;
    // On a later turn: the caller (an appearance or a continuation) never waits on a modal loop.
    QTimer::singleShot(0, this, [this] {
        drainScheduled_ = false;
        drain();
    });
}

void LaunchChecks::drain() {
    if (presenting_) return;
    presenting_ = true;
    while (!queue_.empty()) {
        // Taken out of the queue before it is shown, because the modal loop may let other code
        // append to the queue meanwhile.
        Queued item = std::move(queue_.front());
        queue_.pop_front();
        if (item.plainAlert) {
            showSystemAlert(item.request.title, item.request.style, item.request.message);
            continue;
        }
        // Requests made while this one is open (from inside its modal loop) wait in the queue.
        const int chosen = showConfirmation(item.request).result();
        // Runs with presenting_ still set, so whatever the answer queues is shown by this same
        // loop instead of a nested one.
        if (item.answered) item.answered(chosen);
    }
    // Cleared before the signal, so a slot sees isIdle() as true and an alert it queues schedules
    // a new drain. Reads still under way are not counted: idle() can be emitted again after they
    // finish.
    presenting_ = false;
    emit idle();
}

} // namespace vessa
