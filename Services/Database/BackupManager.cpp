/*
 * Copies the library database into a backup folder on a schedule, on request and at quit, then
 * prunes old copies. Timer ticks, activation and quit go through checkAndBackupIfDue, which
 * decides whether a backup is due; performBackupNow starts the copy on a single worker thread, and
 * finishBackup records the outcome back on the manager's thread. The isBackingUp_ flag spans that
 * whole path and turns away a second backup. Ticks and activation do nothing until start() has
 * been called.
 */
#include "Services/Database/BackupManager.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include "Extensions/Bookmark.h"
#include "Extensions/Diagnostics.h"
#include "Extensions/FinishedFuture.h"
#include "Extensions/Settings.h"
#include "Extensions/SettingsKeys.h"
#include "Extensions/VessaDirectory.h"
#include "Services/Database/ConnectionPool.h"
#include "Services/Database/DatabaseManager.h"
#include "Services/Database/LibraryIndexingHook.h"

namespace vessa {

namespace {

// A function-local static is built on first use, so a hook can be set during start-up whatever the
// order of static initialisation.
std::function<bool()>& indexingHook() {
    static std::function<bool()> hook;
    return hook;
}


// Counts from boot and ignores changes to the wall clock, so setting the date can't move the
// scheduler's deadline. For example, 5 s and 250,000,000 ns give 5,250.
int64_t bootTimeMilliseconds() {
    timespec now {};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

} // namespace

// Without a hook the library counts as idle, so backups are not held up.
bool isLibraryIndexing() {
    const auto& hook = indexingHook();
    return hook ? hook() : false;
}

void setLibraryIndexingHook(std::function<bool()> hook) { indexingHook() = std::move(hook); }

// In seconds, to match the secsTo() comparison in checkAndBackupIfDue; three days are 3 × 86,400 =
// 259,200. The 0 for off does not mean "always due", because that caller returns on off before it
// asks for an interval.
int64_t backupInterval(BackupFrequency frequency) {
    switch (frequency) {
    case BackupFrequency::off: return 0;
    case BackupFrequency::daily: return 86'400;
    case BackupFrequency::every3Days: return 259'200;
    case BackupFrequency::weekly: return 604'800;
    }
    return 0;
}

BackupEnvironment BackupEnvironment::standard() {
    BackupEnvironment environment;
    // A function rather than a reference, so building the environment does not yet touch the
    // database manager.
    environment.pool = []() -> ConnectionPool& { return DatabaseManager::shared().dbPool(); };
    environment.settings = &Settings::shared();
    environment.supportFolder = VessaDirectory::appSupportDirectory();
    environment.now = [] { return QDateTime::currentDateTime(); };
    environment.continuousMilliseconds = bootTimeMilliseconds;
    environment.files = BackupFileOperations::real();
    environment.exitProcess = [] {
        // Straight out: no quit sequence, no static destructors. WAL keeps the database whole.
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(0);
    };
    return environment;
}

BackupManager::BackupManager(BackupEnvironment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {
    scheduler_.setInterval(kTickIntervalMs);
    connect(&scheduler_, &QTimer::timeout, this, &BackupManager::schedulerTick);
    // One thread means one copy at a time, and low priority lets the rest of the application go
    // first.
    workers_.setMaxThreadCount(1);
    workers_.setThreadPriority(QThread::LowPriority);
}

// Blocks until a copy still running on the worker thread has ended.
BackupManager::~BackupManager() { workers_.waitForDone(); }

BackupManager& BackupManager::shared() {
    // Never deleted, so its destructor does not run during static destruction at exit.
    static BackupManager* const instance = new BackupManager(BackupEnvironment::standard());
    return *instance;
}

QDateTime BackupManager::distantPast() { return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC); }

// The C locale keeps the digits the same in every user locale, and the fields run from year to
// second so names sort by local time. 14:07:09 on 5 March 2024 gives 2024-03-05-140709.
QString BackupManager::stamp(const QDateTime& moment) {
    return QLocale::c().toString(moment.toLocalTime(), QStringLiteral("yyyy-MM-dd-HHmmss"));
}

std::optional<QDateTime> BackupManager::parseStamp(const QString& text) {
    const QDateTime parsed = QLocale::c().toDateTime(text, QStringLiteral("yyyy-MM-dd-HHmmss"));
    if (!parsed.isValid()) return std::nullopt;
    return parsed;
}

// MARK: - State

void BackupManager::setBackingUp(bool value) {
    // The setters here emit only on a real change, so listeners get no repeated signals for the
    // same value.
    if (isBackingUp_ == value) return;
    isBackingUp_ = value;
    emit isBackingUpChanged(value);
}

void BackupManager::setAutomaticBackup(bool value) {
    if (isAutomaticBackup_ == value) return;
    isAutomaticBackup_ = value;
    emit isAutomaticBackupChanged(value);
}

void BackupManager::setBackups(QList<BackupEntry> value) {
    if (backups_ == value) return;
    backups_ = std::move(value);
    emit backupsChanged();
}

void BackupManager::setLastError(std::optional<QString> value) {
    if (lastError_ == value) return;
    lastError_ = std::move(value);
    emit lastErrorChanged();
}

std::optional<QDateTime> BackupManager::lastSuccessDate() const {
    return env_.settings->find(SettingsKeys::backupLastSuccessDate);
}

// An unknown or missing value reads as off, so a damaged setting starts no automatic backups.
BackupFrequency BackupManager::frequency() const {
    const QString stored = env_.settings->get(SettingsKeys::backupFrequency);
    if (stored == QLatin1String("daily")) return BackupFrequency::daily;
    if (stored == QLatin1String("every3Days")) return BackupFrequency::every3Days;
    if (stored == QLatin1String("weekly")) return BackupFrequency::weekly;
    return BackupFrequency::off;
}

int BackupManager::keepCount() const {
    const qint64 stored = env_.settings->get(SettingsKeys::backupKeepCount);
    // Values outside 1 to 20 fall back to 3 instead of being clamped: 0 and 21 both give 3. The
    // result is at least 1, so pruning by count spares the newest backup.
    return stored >= 1 && stored <= 20 ? int(stored) : 3;
}

QString BackupManager::databasePath() const { return env_.supportFolder + QStringLiteral("/db.sqlite"); }

bool BackupManager::databaseExists() const { return QFileInfo::exists(databasePath()); }

// MARK: - Scheduler

void BackupManager::start() {
    if (started_) return;
    started_ = true;
    // The deadline is set before the timer runs, so the first tick already has something to
    // compare with. A second start() returns above and does not push it back.
    nextCheckMs_ = env_.continuousMilliseconds() + kFirstCheckDelayMs;
    scheduler_.start();
}

void BackupManager::schedulerTick() {
    if (!started_) return;
    // Compared with a clock that counts suspended time, so a laptop that slept through the
    // deadline checks at its first tick after waking.
    const int64_t now = env_.continuousMilliseconds();
    if (now < nextCheckMs_) return;
    // Counted from now, not from the missed deadline, so a long sleep leads to one check instead
    // of a burst of overdue ones.
    nextCheckMs_ = now + kCheckPeriodMs;
    checkAndBackupIfDue(false);
}

void BackupManager::applicationActivated() {
    if (started_) checkAndBackupIfDue(false);
}

// `force` skips the quiet period only; indexing, a schedule of off, a missing folder and a recent
// success still stop the backup.
QFuture<void> BackupManager::checkAndBackupIfDue(bool force) {
    if (isLibraryIndexing()) return finishedFuture();
    const QDateTime now = env_.now();
    if (!force && lastTriggerDate_.isValid() && lastTriggerDate_.msecsTo(now) <= kQuietPeriodMs) return finishedFuture();
    // Noted before the remaining tests, so a check that finds nothing to do also starts a quiet
    // period. This keeps repeated activations from looking up the folder each time.
    lastTriggerDate_ = now;
    const BackupFrequency schedule = frequency();
    if (schedule == BackupFrequency::off) return finishedFuture();
    if (!resolvedBackupDirectory()) return finishedFuture();
    // With a daily schedule, a success 82,800 s ago is too recent, while one exactly 86,400 s ago
    // is due. With no recorded success the backup goes ahead at once.
    if (const auto last = lastSuccessDate(); last && last->secsTo(now) < backupInterval(schedule)) return finishedFuture();
    return performBackupNow(false);
}

// MARK: - Backup

Result<void> BackupManager::writeLibraryCopy(ConnectionPool& pool, const QString& path) {
    // VACUUM can't run inside a transaction, hence this way into the writer connection.
    return pool.writeWithoutTransaction([&](Connection& connection) {
        // VACUUM INTO writes its file at the main database's synchronous level. The caller syncs
        // the finished copy once before naming it, so syncs inside would only repeat that.
        // The copy is written in larger pages (a page size set on a WAL database only applies
        // to what VACUUM writes): the vector blobs fill long overflow chains, and the copy costs
        // one write call per page. The writer's large page cache and in-memory temporaries are
        // set back to SQLite's defaults for the copy: VACUUM gives its target the main cache
        // size, and with the writer's the copy measured dozens of times slower. All the settings
        // come back afterwards, also when the copy fails.
        const int64_t level = connection.scalarInt("PRAGMA synchronous").value_or(1);
        const int64_t pageSize = connection.scalarInt("PRAGMA page_size").value_or(4096);
        const int64_t cache = connection.scalarInt("PRAGMA cache_size").value_or(-2000);
        const int64_t tempStore = connection.scalarInt("PRAGMA temp_store").value_or(0);
        connection.execute("PRAGMA synchronous = OFF");
        connection.execute("PRAGMA page_size = " + std::to_string(kCopyPageSize));
        connection.execute("PRAGMA cache_size = -2000");
        connection.execute("PRAGMA temp_store = DEFAULT");
        std::optional<VessaError> failure;
        try {
            connection.run("VACUUM INTO ?", path);
        } catch (const VessaException& error) {
            // Held back until the settings are restored below, then raised again; leaving from
            // here would keep the writer on synchronous OFF.
            failure = error;
        }
        connection.execute("PRAGMA page_size = " + std::to_string(pageSize));
        connection.execute("PRAGMA synchronous = " + std::to_string(level));
        connection.execute("PRAGMA cache_size = " + std::to_string(cache));
        connection.execute("PRAGMA temp_store = " + std::to_string(tempStore));
        if (failure) raise(std::move(*failure));
    });
}

// `manual` decides what the user is told: a missing database is reported only on request, and
// toasts appear only for manual runs. A missing folder sets the last error in both cases.
QFuture<void> BackupManager::performBackupNow(bool manual) {
    if (isBackingUp_) return finishedFuture();
    // While a restore is waiting to be applied, no backup is made, neither scheduled nor manual.
    if (env_.settings->value(SettingsKeys::backupPendingRestorePath.name).isValid()) return finishedFuture();
    if (!databaseExists()) {
        if (manual) setLastError(tr("There is no library database to back up yet"));
        return finishedFuture();
    }
    const auto folder = resolvedBackupDirectory();
    if (!folder) {
        setLastError(tr("Backup folder is not available"));
        return finishedFuture();
    }
    // Set before the worker starts and cleared at the end of finishBackup, so a second call in
    // between returns at the top.
    setBackingUp(true);
    setAutomaticBackup(!manual);

    const QString base = *folder + QLatin1Char('/') + kFilePrefix + stamp(env_.now());
    // The temporary file sits in the same folder as the final one, which lets the move be a rename
    // within one file system. Its ".tmp-" part is what pruneBackups looks for.
    const QString finalPath = base + kFileSuffix;
    const QString temporaryPath =
        base + QStringLiteral(".tmp-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(8);
    // Copied into locals so that the worker uses its own handles and not the manager's members.
    auto files = env_.files;
    auto poolOf = env_.pool;
    const QString directory = *folder;

    QFuture<Result<void>> copy = QtConcurrent::run(&workers_, [=]() -> Result<void> {
        // VACUUM INTO refuses a target that already has content.
        files->removeFile(temporaryPath);
        if (auto copied = writeLibraryCopy(poolOf(), temporaryPath); !copied) return copied;
        // Synced before the move, so the final name never stands for data that has not reached the
        // disk. A failed step returns its error and skips the rest.
        if (auto synced = files->syncFile(temporaryPath); !synced) return synced;
        if (auto moved = files->moveFile(temporaryPath, finalPath); !moved) return moved;
        // The new name is only durable once the folder itself is on disk.
        return files->syncDirectory(directory);
    });
    // Runs on the manager's thread through its event loop, so properties and signals are touched
    // there only. Blocking that thread on the returned future would therefore wait for ever.
    return copy.then(this, [=, this](Result<void> outcome) {
        finishBackup(outcome, manual, directory, finalPath, temporaryPath);
    });
}

void BackupManager::finishBackup(const Result<void>& outcome, bool manual, const QString& folder,
                                 const QString& finalPath, const QString& temporaryPath) {
    if (outcome) {
        // Written on success only: after a failure the old date stands, and a later check can try
        // again. It is the time of finishing, so the next interval counts from here.
        env_.settings->set(SettingsKeys::backupLastSuccessDate, env_.now());
        setLastError(std::nullopt);
        diag::success("Database backup finished: " + finalPath.toStdString());
        // Pruned before the list is refreshed, so the list does not show files that were just
        // removed.
        pruneBackups(folder);
        refreshBackupList();
        if (manual && env_.toast) env_.toast(tr("Backup completed"), 3);
    } else {
        env_.files->removeFile(temporaryPath);
        const QString description = QString::fromStdString(outcome.error().description());
        setLastError(description);
        diag::failure("Database backup failed: " + outcome.error().description());
        if (manual && env_.toast) env_.toast(tr("Backup failed") + QStringLiteral(": ") + description, 3);
    }
    setBackingUp(false);
    setAutomaticBackup(false);
}

// The bookmark comes first; when it is absent or doesn't resolve to a directory, the plain path is
// tried. None means neither names an existing directory.
std::optional<QString> BackupManager::resolvedBackupDirectory() const {
    if (const auto bookmark = env_.settings->find(SettingsKeys::backupDirectoryBookmark);
        bookmark && !bookmark->isEmpty()) {
        // Used as it resolves; a stale one is not renewed here.
        if (const auto resolved = resolveBookmark(*bookmark); resolved && QFileInfo(resolved->path).isDir())
            return resolved->path;
    }
    const QString path = env_.settings->get(SettingsKeys::backupDirectoryPath);
    if (!path.isEmpty() && QFileInfo(path).isDir()) return path;
    return std::nullopt;
}

// MARK: - Listing and pruning

std::vector<BackupEntry> BackupManager::backupEntries(const QString& folder) const {
    QDir directory(folder);
    if (!directory.exists()) return {};
    const QStringList names =
        directory.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    std::vector<BackupEntry> entries;
    for (const QString& name : names) {
        if (!name.startsWith(kFilePrefix) || !name.endsWith(kFileSuffix)) continue;
        const QString path = directory.filePath(name);
        const auto attributes = env_.files->attributes(path);
        if (!attributes || !attributes->isRegularFile) continue;
        // The date comes from the file's attributes, not from the stamp in its name. A file
        // without one gets the year 1 and sorts as the oldest, so it is pruned first.
        entries.push_back({path, attributes->creationDate.value_or(distantPast()), attributes->size});
    }
    // Newest first, the order pruneBackups relies on; equal dates keep their listing order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const BackupEntry& a, const BackupEntry& b) { return a.date > b.date; });
    return entries;
}

void BackupManager::refreshBackupList() {
    const auto folder = resolvedBackupDirectory();
    if (!folder) {
        setBackups({});
        return;
    }
    const auto entries = backupEntries(*folder);
    setBackups(QList<BackupEntry>(entries.begin(), entries.end()));
}

void BackupManager::pruneBackups(const QString& folder) {
    const auto entries = backupEntries(folder);
    const size_t keep = size_t(keepCount());
    // With five backups and a count of 3, indices 3 and 4 go, the two oldest. With fewer than
    // three the loop does not run.
    for (size_t i = keep; i < entries.size(); ++i) env_.files->removeFile(entries[i].path);

    // Leftovers of interrupted backups, whatever their age; regular files only, so a directory
    // or a symlink's target named like one is never touched.
    QDir directory(folder);
    if (!directory.exists()) return;
    const QStringList names =
        directory.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    // finishBackup calls this after its own temporary has been renamed, and isBackingUp_ is still
    // set, so this manager has no copy in progress that could be taken for a leftover.
    for (const QString& name : names) {
        if (!name.startsWith(kFilePrefix) || !name.contains(QStringLiteral(".tmp-"))) continue;
        const QString path = directory.filePath(name);
        if (const auto attributes = env_.files->attributes(path); attributes && attributes->isRegularFile)
            env_.files->removeFile(path);
    }
}

// MARK: - Quit

int64_t BackupManager::databaseFileSize() const {
    // Adds the write-ahead log and shared-memory files to the main one; a file that doesn't exist
    // adds nothing.
    int64_t total = 0;
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (const auto attributes = env_.files->attributes(databasePath() + suffix)) total += attributes->size;
    }
    return total;
}

QFuture<void> BackupManager::handleAppTermination() {
    if (!databaseExists()) return finishedFuture();
    // A checkpoint that readers keep busy reports SQLITE_BUSY, which counts as a failure.
    if (auto checkpointed = env_.pool().checkpoint(); !checkpointed)
        diag::warning("The WAL checkpoint (TRUNCATE) at quit did not complete: " + checkpointed.error().description());
    // Measured after the checkpoint, which moves the log into the main file and truncates it, so
    // pages are not counted twice. A failed checkpoint is only logged, and a library over the
    // limit is left to the scheduled backups.
    if (databaseFileSize() > kLargestQuitBackupBytes) return finishedFuture();
    // Forced, since a check shortly before quitting would otherwise suppress this one; the
    // schedule still has to be due.
    return checkAndBackupIfDue(true);
}

} // namespace vessa
