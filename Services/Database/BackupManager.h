// The backup service: complete copies of the library database ("VACUUM INTO") in a folder the
// user chose, made on a schedule, on request and at quit; the newest few kept, the rest pruned;
// and the staged restore of one of them at the next launch (BackupManagerRestore.cpp).
//
// Everything runs on the GUI thread except the copy itself, which runs on a worker through the
// pool's writer outside a transaction. The pool is asked for only when a copy or a checkpoint
// runs, so creating the service never opens the library database. While no library database
// exists yet, nothing is backed up or checkpointed: opening the pool would create an empty one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include "Extensions/VessaError.h"
#include "Services/Database/BackupFileOperations.h"

namespace vessa {

class ConnectionPool;
class Settings;

struct BackupEntry {
    QString path;
    QDateTime date;       // creation date; the distant past when the file system gives none
    int64_t fileSize = 0; // 0 when the file system gives none

    bool operator==(const BackupEntry&) const = default;
};

enum class BackupFrequency { off, daily, every3Days, weekly };

// Seconds between scheduled backups; 0 for off.
int64_t backupInterval(BackupFrequency frequency);

// What the service works on. shared() uses the real ones; tests pass their own.
struct BackupEnvironment {
    std::function<ConnectionPool&()> pool;
    Settings* settings = nullptr;
    QString supportFolder;
    std::function<QDateTime()> now;
    // Milliseconds of a clock that keeps counting while the machine sleeps (CLOCK_BOOTTIME).
    std::function<int64_t()> continuousMilliseconds;
    std::shared_ptr<BackupFileOperations> files;
    // Ends the process after a recorded restore.
    std::function<void()> exitProcess;
    // Shows a short notice (text, seconds) to the user; empty shows none. The toasts are the
    // application's, so the layer above wires them in (setToastPresenter on the shared service).
    std::function<void(const QString&, double)> toast;

    static BackupEnvironment standard();
};

class BackupManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isBackingUp READ isBackingUp NOTIFY isBackingUpChanged)
    Q_PROPERTY(bool isAutomaticBackup READ isAutomaticBackup NOTIFY isAutomaticBackupChanged)
    Q_PROPERTY(QList<vessa::BackupEntry> backups READ backups NOTIFY backupsChanged)
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)
public:
    static constexpr int64_t kFirstCheckDelayMs = 30'000;
    static constexpr int64_t kCheckPeriodMs = 1'800'000;
    static constexpr int kTickIntervalMs = 5'000;
    static constexpr int64_t kQuietPeriodMs = 60'000;
    static constexpr int64_t kLargestQuitBackupBytes = 2'147'483'648; // 2 GiB still counts as small
    static constexpr int kRestoreExitDelayMs = 300;
    static inline const QString kFilePrefix = QStringLiteral("Vessa-Backup-");
    static inline const QString kFileSuffix = QStringLiteral(".sqlite");

    explicit BackupManager(BackupEnvironment environment, QObject* parent = nullptr);
    ~BackupManager() override;

    // Created on first use, never freed.
    static BackupManager& shared();
    // Where the manual backup's outcome is announced (see BackupEnvironment::toast).
    void setToastPresenter(std::function<void(const QString&, double)> toast) { env_.toast = std::move(toast); }

    bool isBackingUp() const { return isBackingUp_; }
    bool isAutomaticBackup() const { return isAutomaticBackup_; }
    const QList<BackupEntry>& backups() const { return backups_; }
    const std::optional<QString>& lastError() const { return lastError_; }
    QString lastErrorText() const { return lastError_.value_or(QString()); }

    // Starts the scheduler: a due check 30 s after this call, then every 1800 s of continuous
    // time, and one at every application activation. Once only.
    void start();
    bool isStarted() const { return started_; }
    // What the application forwards when it becomes active.
    void applicationActivated();
    // One turn of the scheduler timer (tests call it after moving their clock).
    void schedulerTick();

    // An automatic backup when one is due; `force` skips the 60 s quiet period only.
    QFuture<void> checkAndBackupIfDue(bool force);
    // One backup now; `manual` means the user asked (announced by a toast).
    QFuture<void> performBackupNow(bool manual);
    // The quit-time checkpoint, then a forced due check unless the database files exceed 2 GiB.
    QFuture<void> handleAppTermination();

    std::optional<QString> resolvedBackupDirectory() const;
    void refreshBackupList();
    std::optional<QDateTime> lastSuccessDate() const;
    BackupFrequency frequency() const;
    // Sum of the sizes of "db.sqlite" and its two companions in the support folder.
    int64_t databaseFileSize() const;

    // Records `entry` for restore at the next launch and ends the process 0.3 s later; a missing,
    // invalid or damaged backup is refused with lastError and a fresh list instead.
    void restoreBackup(const BackupEntry& entry);
    // Applies a recorded restore to the support folder's database. Run at launch, before
    // anything opens the database; never creates the shared service or the database manager.
    static void applyPendingRestoreIfNeeded();
    static void applyPendingRestore(Settings& settings, const QString& supportFolder, BackupFileOperations& files,
                                    const QDateTime& now);
    // The date of the backup restored at this launch, once.
    std::optional<QDateTime> consumeRestoreNotice();
    // Why the restore recorded for this launch was refused or rolled back (a sentence for the
    // user), once; none when no restore failed in this process.
    static std::optional<QString> consumeRestoreFailure();

    // Writes a complete copy of the library into the new file `path` ("VACUUM INTO" on the
    // pool's writer). The copy is not durable yet: the caller syncs it before naming it.
    static Result<void> writeLibraryCopy(ConnectionPool& pool, const QString& path);
    static constexpr int kCopyPageSize = 32'768;

    // A file we would accept as the library: SQLite header, opens read-only without writing
    // beside it, has the asset table, and passes the full integrity check and the foreign-key
    // check. The error says which check failed.
    static Result<void> validateLibraryBackup(const QString& path);

    // "yyyy-MM-dd-HHmmss" in local time.
    static QString stamp(const QDateTime& moment);
    static std::optional<QDateTime> parseStamp(const QString& text);
    static QDateTime distantPast();

signals:
    void isBackingUpChanged(bool value);
    void isAutomaticBackupChanged(bool value);
    void backupsChanged();
    void lastErrorChanged();

private:
    std::vector<BackupEntry> backupEntries(const QString& folder) const;
    void pruneBackups(const QString& folder);
    int keepCount() const;
    bool databaseExists() const;
    QString databasePath() const;
    void setBackingUp(bool value);
    void setAutomaticBackup(bool value);
    void setBackups(QList<BackupEntry> value);
    void setLastError(std::optional<QString> value);
    void finishBackup(const Result<void>& outcome, bool manual, const QString& folder, const QString& finalPath,
                      const QString& temporaryPath);

    BackupEnvironment env_;
    bool isBackingUp_ = false;
    bool isAutomaticBackup_ = false;
    QList<BackupEntry> backups_;
    std::optional<QString> lastError_;
    bool started_ = false;
    int64_t nextCheckMs_ = 0;
    QDateTime lastTriggerDate_;
    QTimer scheduler_;
    QThreadPool workers_;
};

} // namespace vessa

Q_DECLARE_METATYPE(vessa::BackupEntry)
