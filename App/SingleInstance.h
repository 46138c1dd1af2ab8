// One running Vessa per library: the first start holds a lock file in the support folder for its
// whole life; a second start on the same library finds it, tells the user and ends. A lock left by
// a process that died without cleaning up (killed, crashed) is taken over: QLockFile checks
// whether the pid written in it still runs.
#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

namespace vessa {

class SingleInstance {
public:
    // The lock file beside the library database.
    static QString lockFilePath();

    // Tries to take the lock at once; true when this process holds it now. A lock that cannot be
    // made at all (a read-only support folder) is reported and counts as held: it must not stop
    // the only instance from starting.
    bool acquire(const QString& path = lockFilePath());
    bool isHeld() const { return lock_ && lock_->isLocked(); }

    // The text of the second start's message.
    static QString alreadyRunningTitle();
    static QString alreadyRunningMessage();
    // Tells the user that another Vessa runs: a message box, or only the ⚠️ line on a platform with
    // no one to click it (offscreen, minimal), so a headless second start ends by itself.
    static void tellAlreadyRunning();

private:
    std::unique_ptr<QLockFile> lock_;
};

} // namespace vessa
