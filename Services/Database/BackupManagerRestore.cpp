// The restore half of the backup service: recorded while the app runs, applied at the next
// launch before anything opens the database.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QScopeGuard>

#include <sqlite3.h>

#include <utility>
#include <vector>

#include "Extensions/Diagnostics.h"
#include "Extensions/Settings.h"
#include "Extensions/SettingsKeys.h"
#include "Extensions/VessaDirectory.h"
#include "Services/Database/BackupManager.h"

namespace vessa {

namespace {

VessaError invalidBackup() {
    return VessaError::invalidArgument(
        QCoreApplication::translate("BackupManager", "Backup file is not a valid library database").toStdString());
}

VessaError damagedBackup(const QString& problem) {
    return VessaError::invalidArgument(
        QCoreApplication::translate("BackupManager", "Backup file is damaged (%1) and cannot be restored")
            .arg(problem)
            .toStdString());
}

// The refusal of the restore applied at this launch, for the main window to tell once.
std::optional<QString>& launchRestoreFailure() {
    static std::optional<QString> failure;
    return failure;
}

} // namespace

Result<void> BackupManager::validateLibraryBackup(const QString& path) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) return std::unexpected(invalidBackup());
    if (file.read(16) != QByteArray("SQLite format 3\0", 16)) return std::unexpected(invalidBackup());
    file.close();

    // immutable=1: no lock, no journal, no "-wal" or "-shm" beside the user's backup.
    const QByteArray uri = (QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) + QStringLiteral("?immutable=1")).toUtf8();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return std::unexpected(invalidBackup());
    }
    struct Rows {
        bool ran = false;
        std::vector<QByteArray> firstColumn;
    };
    const auto rows = [db](const char* sql) {
        Rows result;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
            int step;
            while ((step = sqlite3_step(statement)) == SQLITE_ROW)
                result.firstColumn.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
            result.ran = step == SQLITE_DONE;
        }
        sqlite3_finalize(statement);
        return result;
    };
    const auto close = qScopeGuard([db] { sqlite3_close_v2(db); });
    // A file whose schema cannot be read is no library at all; one that reads but fails a check is damaged.
    const Rows table = rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'audioAsset'");
    if (!table.ran || table.firstColumn.size() != 1) return std::unexpected(invalidBackup());
    // The full check, not quick_check: it also compares every index with its table, so rotted
    // index pages and an index that disagrees with its definition are caught.
    const Rows integrity = rows("PRAGMA integrity_check");
    if (!integrity.ran || integrity.firstColumn.empty())
        return std::unexpected(damagedBackup(QCoreApplication::translate("BackupManager", "the integrity check could not run")));
    if (integrity.firstColumn.size() != 1 || integrity.firstColumn.front() != "ok")
        return std::unexpected(damagedBackup(QString::fromUtf8(integrity.firstColumn.front())));
    const Rows foreignKeys = rows("PRAGMA foreign_key_check");
    if (!foreignKeys.ran)
        return std::unexpected(damagedBackup(QCoreApplication::translate("BackupManager", "the link check could not run")));
    if (!foreignKeys.firstColumn.empty())
        return std::unexpected(damagedBackup(
            QCoreApplication::translate("BackupManager", "rows of table %1 point to rows that do not exist")
                .arg(QString::fromUtf8(foreignKeys.firstColumn.front()))));
    return {};
}

void BackupManager::restoreBackup(const BackupEntry& entry) {
    if (!QFileInfo::exists(entry.path)) {
        setLastError(tr("Backup file is missing"));
        refreshBackupList();
        return;
    }
    if (auto valid = validateLibraryBackup(entry.path); !valid) {
        setLastError(QString::fromStdString(valid.error().description()));
        refreshBackupList();
        return;
    }
    // The settings file is written before this returns; when it cannot be, the restore would be
    // lost with the process, so it is reported instead of ending the app.
    if (auto stored = env_.settings->set(SettingsKeys::backupPendingRestorePath, entry.path); !stored) {
        env_.settings->remove(SettingsKeys::backupPendingRestorePath);
        setLastError(QString::fromStdString(stored.error().description()));
        return;
    }
    QTimer::singleShot(kRestoreExitDelayMs, this, [exit = env_.exitProcess] { exit(); });
}

void BackupManager::applyPendingRestoreIfNeeded() {
    applyPendingRestore(Settings::shared(), VessaDirectory::appSupportDirectory(), *BackupFileOperations::real(),
                        QDateTime::currentDateTime());
}

void BackupManager::applyPendingRestore(Settings& settings, const QString& supportFolder, BackupFileOperations& files,
                                        const QDateTime& now) {
    launchRestoreFailure().reset();
    const auto backupPath = settings.find(SettingsKeys::backupPendingRestorePath);
    if (!backupPath || backupPath->isEmpty()) return;
    if (!QFileInfo::exists(*backupPath)) {
        settings.remove(SettingsKeys::backupPendingRestorePath);
        return;
    }
    const QString backupName = QFileInfo(*backupPath).fileName();
    const auto fail = [&](const VessaError& error, const QString& told) {
        settings.remove(SettingsKeys::backupPendingRestorePath);
        diag::failure("Restoring the backup failed, the database was rolled back: " + error.description());
        launchRestoreFailure() = told;
    };
    // Checked again here: the file may have rotted or been replaced since it was chosen.
    if (auto valid = validateLibraryBackup(*backupPath); !valid) {
        fail(valid.error(), QCoreApplication::translate("BackupManager",
                                                        "The backup “%1” was not restored: %2. Your current library "
                                                        "was kept as it was.")
                                .arg(backupName, QString::fromStdString(valid.error().description())));
        return;
    }

    const QString database = supportFolder + QStringLiteral("/db.sqlite");
    const QString setAsideSuffix = QStringLiteral(".pre-restore-") + QString::number(now.toSecsSinceEpoch());
    std::vector<std::pair<QString, QString>> pairs;
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        const QString path = database + suffix;
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) pairs.emplace_back(path, path + setAsideSuffix);
    }

    Result<void> outcome;
    for (const auto& [path, setAside] : pairs) {
        outcome = files.moveFile(path, setAside);
        if (!outcome) break;
    }
    // The copy lands under a temporary name and is renamed in only when complete, so a failed
    // copy never leaves a partial "db.sqlite" in the way of the roll-back.
    if (outcome) outcome = files.copyFile(*backupPath, database);

    if (outcome) {
        settings.remove(SettingsKeys::backupPendingRestorePath);
        settings.set(SettingsKeys::backupRestoreNotice, backupName);
        diag::success("Database restored from backup: " + backupPath->toStdString());
        return;
    }
    for (const auto& [path, setAside] : pairs) {
        if (QFileInfo::exists(setAside)) (void)files.moveFile(setAside, path);
    }
    fail(outcome.error(), QCoreApplication::translate("BackupManager",
                                                      "The backup “%1” could not be put in place: %2. Your current "
                                                      "library was kept.")
                              .arg(backupName, QString::fromStdString(outcome.error().description())));
}

std::optional<QString> BackupManager::consumeRestoreFailure() { return std::exchange(launchRestoreFailure(), std::nullopt); }

std::optional<QDateTime> BackupManager::consumeRestoreNotice() {
    if (!env_.settings->persistentValue(SettingsKeys::backupRestoreNotice).isValid()) return std::nullopt;
    const auto name = env_.settings->find(SettingsKeys::backupRestoreNotice);
    env_.settings->remove(SettingsKeys::backupRestoreNotice);
    if (!name) return std::nullopt;
    QString text = *name;
    text.remove(kFilePrefix);
    text.remove(kFileSuffix);
    return parseStamp(text);
}

} // namespace vessa
