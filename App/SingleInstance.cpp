/*
 * Uses a lock file in the app support directory to let one process at a time work with the
 * library. acquire() decides whether this process may go on, and tellAlreadyRunning() explains a
 * refusal to the user.
 */
#include "App/SingleInstance.h"

#include "Extensions/Diagnostics.h"
#include "Extensions/VessaDirectory.h"
#include "Services/Helper/MessageBoxAlertPresenter.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace vessa {

QString SingleInstance::lockFilePath() { return VessaDirectory::appSupportDirectory() + QStringLiteral("/Vessa.lock"); }

bool SingleInstance::acquire(const QString& path) {
    // Held as a member because destroying the QLockFile releases the lock.
    lock_ = std::make_unique<QLockFile>(path);
    // Never stale by age: the lock lives as long as the app, which may run for days. A dead
    // holder is still found by its pid.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0)) return true;
    // Only a lock held by another process refuses the start. Other errors, such as a folder
    // without write permission, let the app run unprotected rather than not at all.
    if (lock_->error() == QLockFile::LockFailedError) return false;
    diag::warning("The instance lock " + path.toStdString() + " cannot be written; starting without it");
    return true;
}

QString SingleInstance::alreadyRunningTitle() { return QCoreApplication::translate("Vessa", "Vessa Is Already Running"); }

QString SingleInstance::alreadyRunningMessage() {
    return QCoreApplication::translate("Vessa",
                                       "Vessa is already running with this library. Switch to its window instead of "
                                       "starting it again.");
}

void SingleInstance::tellAlreadyRunning() {
    diag::warning((alreadyRunningTitle() + QStringLiteral(": ") + alreadyRunningMessage()).toStdString());
    const QString platform = QGuiApplication::platformName();
    // These platforms show no windows, so nobody could dismiss a message box; the logged warning
    // has to do.
    if (platform == QStringLiteral("offscreen") || platform == QStringLiteral("minimal")) return;
    setAlertPresenter(std::make_shared<MessageBoxAlertPresenter>());
    showSystemAlert(alreadyRunningTitle(), AlertStyle::informational, alreadyRunningMessage());
}

} // namespace vessa
