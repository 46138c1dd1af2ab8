// The restore half of the backup service: recorded while the app runs, applied at the next
// launch before anything opens the database.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <sqlite3.h>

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

} // namespace

Result<void> BackupManager::validateLibraryBackup(const QString& path) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) return std::unexpected(invalidBackup());
    if (file.read(16) != QByteArray("SQLite format 3\0", 16)) return std::unexpected(invalidBackup());
    file.close();

    // immutable=1: no lock, no journal, no "-wal" or "-shm" beside the user's backup.
    const QByteArray uri = (QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) + QStringLiteral("?immutable=1")).toUtf8();
    sqlite3* db = nullptr;
    const int opened = sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    bool valid = opened == SQLITE_OK;
    const auto firstText = [db](const char* sql) -> QByteArray {
        sqlite3_stmt* statement = nullptr;
        QByteArray text;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
            text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
        return text;
    };
    valid = valid && firstText("PRAGMA quick_check") == "ok";
    valid = valid && firstText("SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'audioAsset'") == "audioAsset";
    sqlite3_close_v2(db);
    if (!valid) return std::unexpected(invalidBackup());
    return {};
}

void BackupManager::restoreBackup(const BackupEntry& entry) {
    if (!QFileInfo::exists(entry.path)) {
        setLastError(tr("Backup file is missing"));
        refreshBackupList();
        return;
    }
    if (!validateLibraryBackup(entry.path)) {
        setLastError(tr("Backup file is not a valid library database"));
        refreshBackupList();
        return;
    }
    // The settings file is written before this returns; when it cannot be, the restore would be
    // lost with the process, so it is reported instead of ending the app.
    if (auto stored = env_.settings->setValue(SettingsKeys::backupPendingRestorePath, entry.path); !stored) {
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
    const auto backupPath = settings.stringValue(SettingsKeys::backupPendingRestorePath);
    if (!backupPath || backupPath->isEmpty()) return;
    if (!QFileInfo::exists(*backupPath)) {
        settings.remove(SettingsKeys::backupPendingRestorePath);
        return;
    }
    const auto fail = [&](const VessaError& error) {
        settings.remove(SettingsKeys::backupPendingRestorePath);
        diag::failure("Restoring the backup failed, the database was rolled back: " + error.description());
    };
    if (auto valid = validateLibraryBackup(*backupPath); !valid) {
        fail(valid.error());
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
        settings.setValue(SettingsKeys::backupRestoreNotice, QFileInfo(*backupPath).fileName());
        diag::success("Database restored from backup: " + backupPath->toStdString());
        return;
    }
    for (const auto& [path, setAside] : pairs) {
        if (QFileInfo::exists(setAside)) (void)files.moveFile(setAside, path);
    }
    fail(outcome.error());
}

std::optional<QDateTime> BackupManager::consumeRestoreNotice() {
    if (!env_.settings->persistentValue(SettingsKeys::backupRestoreNotice).isValid()) return std::nullopt;
    const auto name = env_.settings->stringValue(SettingsKeys::backupRestoreNotice);
    env_.settings->remove(SettingsKeys::backupRestoreNotice);
    if (!name) return std::nullopt;
    QString text = *name;
    text.remove(kFilePrefix);
    text.remove(kFileSuffix);
    return parseStamp(text);
}

} // namespace vessa
