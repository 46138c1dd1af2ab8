// The staged restore: recorded while running, applied at the next launch, rolled back on failure.
#include <QElapsedTimer>
#include <QFileInfo>

#include "BackupTestSupport.h"

namespace vessa::test {
namespace {

class Restore : public BackupFixture {
protected:
    // A real backup of a small library, made by the service itself.
    QString makeBackup() {
        makeLibrary();
        useBackupFolder();
        auto manager = makeManager();
        EXPECT_TRUE(waitFor(manager->performBackupNow(false)));
        library.reset();
        EXPECT_EQ(manager->backups().size(), 1);
        return manager->backups().isEmpty() ? QString() : manager->backups().front().path;
    }

    QString db(const QString& suffix = {}) const { return support + QStringLiteral("/db.sqlite") + suffix; }
    QStringList supportNames() const {
        return QDir(support).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    void apply() { BackupManager::applyPendingRestore(*settings, support, *files, now); }
    QString stampSuffix() const { return QStringLiteral(".pre-restore-") + QString::number(now.toSecsSinceEpoch()); }
};

TEST_F(Restore, SetsAsideWhatExistsAndCopiesTheBackupIn) {
    const QString backup = makeBackup();
    ASSERT_FALSE(backup.isEmpty());
    const QByteArray backupBytes = readFile(backup);
    const QStringList companions[] = {{}, {QStringLiteral("")}, {QStringLiteral(""), QStringLiteral("-wal"), QStringLiteral("-shm")}};
    for (const QStringList& present : companions) {
        SCOPED_TRACE(present.join(',').toStdString() + "|" + std::to_string(present.size()));
        for (const QString& name : supportNames()) QFile::remove(QDir(support).filePath(name));
        for (const QString& suffix : present) writeFile(db(suffix), "old" + suffix.toUtf8());
        settings->setValue(SettingsKeys::backupPendingRestorePath, backup);
        apply();
        EXPECT_EQ(readFile(db()), backupBytes) << "byte for byte";
        EXPECT_FALSE(QFileInfo::exists(db(QStringLiteral("-wal"))));
        EXPECT_FALSE(QFileInfo::exists(db(QStringLiteral("-shm"))));
        for (const QString& suffix : present) EXPECT_EQ(readFile(db(suffix) + stampSuffix()), "old" + suffix.toUtf8());
        EXPECT_EQ(supportNames().size(), 1 + present.size()) << supportNames().join(' ').toStdString();
        EXPECT_FALSE(settings->persistentValue(SettingsKeys::backupPendingRestorePath).isValid());
        EXPECT_EQ(settings->stringValue(SettingsKeys::backupRestoreNotice), QFileInfo(backup).fileName());
        EXPECT_TRUE(QFileInfo::exists(backup)) << "copied, not moved";
        now = now.addSecs(1);
    }
    // The restored file opens as the library.
    EXPECT_TRUE(openLibrary(db()));
}

TEST_F(Restore, FailedCopyPutsTheOldFilesBack) {
    const QString backup = makeBackup();
    for (const QString& name : supportNames()) QFile::remove(QDir(support).filePath(name));
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        writeFile(db(suffix), "old" + suffix.toUtf8());
    files->failCopy = [](const QString&, const QString&) { return VessaError::io("Input/output error"); };
    settings->setValue(SettingsKeys::backupPendingRestorePath, backup);
    apply();
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        EXPECT_EQ(readFile(db(suffix)), "old" + suffix.toUtf8());
    EXPECT_EQ(supportNames().size(), 3);
    EXPECT_FALSE(settings->persistentValue(SettingsKeys::backupPendingRestorePath).isValid()) << "not tried again";
    EXPECT_FALSE(settings->persistentValue(SettingsKeys::backupRestoreNotice).isValid());
}

TEST_F(Restore, FailedSetAsideMovesTheFirstBack) {
    const QString backup = makeBackup();
    for (const QString& name : supportNames()) QFile::remove(QDir(support).filePath(name));
    writeFile(db(), "old");
    // The database is set aside, then setting the log aside fails.
    writeFile(db(QStringLiteral("-wal")), "log");
    files->failMove = [](const QString& from, const QString&) -> std::optional<VessaError> {
        if (from.endsWith(QStringLiteral("-wal"))) return VessaError::io("Device or resource busy");
        return std::nullopt;
    };
    settings->setValue(SettingsKeys::backupPendingRestorePath, backup);
    apply();
    files->failMove = nullptr;
    EXPECT_EQ(readFile(db()), "old");
    EXPECT_EQ(readFile(db(QStringLiteral("-wal"))), "log");
    EXPECT_EQ(supportNames().size(), 2);
}

TEST_F(Restore, InvalidBackupsAreRefused) {
    makeLibrary();
    library.reset();
    const QByteArray good = readFile(db());
    const QString candidates = dir.filePath(QStringLiteral("candidates"));
    QDir().mkpath(candidates);
    writeFile(candidates + QStringLiteral("/text.sqlite"), "just some text, not a database at all");
    writeFile(candidates + QStringLiteral("/truncated.sqlite"), good.left(good.size() / 2));
    QDir().mkpath(candidates + QStringLiteral("/directory.sqlite"));
    {
        auto other = ConnectionPool::open(candidates + QStringLiteral("/other.sqlite"));
        ASSERT_TRUE(other);
        expectValue((*other)->write([](Connection& c) { c.execute("CREATE TABLE notes (text)"); }));
        ASSERT_TRUE((*other)->checkpoint());
    }
    for (const char* name : {"text.sqlite", "truncated.sqlite", "directory.sqlite", "other.sqlite"}) {
        SCOPED_TRACE(name);
        const QString path = candidates + QLatin1Char('/') + QLatin1String(name);
        EXPECT_FALSE(BackupManager::validateLibraryBackup(path));
        settings->setValue(SettingsKeys::backupPendingRestorePath, path);
        apply();
        EXPECT_EQ(readFile(db()), good) << "nothing moved";
        EXPECT_FALSE(settings->persistentValue(SettingsKeys::backupPendingRestorePath).isValid());
        EXPECT_FALSE(settings->persistentValue(SettingsKeys::backupRestoreNotice).isValid());

        auto manager = makeManager();
        manager->restoreBackup({path, now, 1});
        EXPECT_EQ(manager->lastError(), QStringLiteral("Backup file is not a valid library database"));
        EXPECT_FALSE(settings->persistentValue(SettingsKeys::backupPendingRestorePath).isValid());
    }
    EXPECT_FALSE(QFileInfo::exists(candidates + QStringLiteral("/other.sqlite-wal")));
    // A missing backup at launch: the key goes, nothing else happens.
    settings->setValue(SettingsKeys::backupPendingRestorePath, candidates + QStringLiteral("/gone.sqlite"));
    apply();
    EXPECT_EQ(readFile(db()), good);
    EXPECT_FALSE(settings->persistentValue(SettingsKeys::backupPendingRestorePath).isValid());
    // An empty value is left in place and ignored.
    settings->setValue(SettingsKeys::backupPendingRestorePath, QString());
    apply();
    EXPECT_TRUE(settings->persistentValue(SettingsKeys::backupPendingRestorePath).isValid());
    EXPECT_TRUE(openLibrary(db()));
    QTest::qWait(BackupManager::kRestoreExitDelayMs + 100);
    EXPECT_EQ(exitRequests, 0);
}

TEST_F(Restore, RealCopyNeverReplacesNorLeavesATemporary) {
    writeFile(db(), "current");
    writeFile(dir.filePath(QStringLiteral("source")), "new");
    EXPECT_FALSE(BackupFileOperations::real()->copyFile(dir.filePath(QStringLiteral("source")), db()));
    EXPECT_FALSE(BackupFileOperations::real()->copyFile(support, db(QStringLiteral("-x"))));
    EXPECT_EQ(readFile(db()), "current");
    EXPECT_EQ(supportNames(), QStringList{QStringLiteral("db.sqlite")});
    EXPECT_TRUE(BackupFileOperations::real()->copyFile(dir.filePath(QStringLiteral("source")), db(QStringLiteral("-y"))));
    EXPECT_EQ(readFile(db(QStringLiteral("-y"))), "new");
}

TEST_F(Restore, NoticeGivesTheStampOnce) {
    auto manager = makeManager();
    struct Case {
        QVariant stored;
        std::optional<QDateTime> expected;
    } cases[] = {
        {QStringLiteral("Vessa-Backup-2025-01-31-235959.sqlite"), QDateTime(QDate(2025, 1, 31), QTime(23, 59, 59))},
        {QStringLiteral("Vessa-Backup-2024-02-29-000000.sqlite"), QDateTime(QDate(2024, 2, 29), QTime(0, 0))},
        {QStringLiteral("My renamed backup.sqlite"), std::nullopt},
        {QStringLiteral("Vessa-Backup-2025-13-01-000000.sqlite"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QVariant(qlonglong(7)), std::nullopt},
        {QVariant(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        if (c.stored.isValid()) settings->setValue(SettingsKeys::backupRestoreNotice, c.stored);
        const auto date = manager->consumeRestoreNotice();
        EXPECT_EQ(date, c.expected);
        if (date) { EXPECT_EQ(date->timeSpec(), Qt::LocalTime); }
        EXPECT_FALSE(settings->persistentValue(SettingsKeys::backupRestoreNotice).isValid());
        EXPECT_FALSE(manager->consumeRestoreNotice());
    }
}

TEST_F(Restore, RecordingEndsTheProcessAfterAPause) {
    const QString backup = makeBackup();
    makeLibrary();
    auto manager = makeManager();
    QElapsedTimer clock;
    clock.start();
    manager->restoreBackup({backup, now, 1});
    EXPECT_EQ(exitRequests, 0);
    // Written to the file before returning.
    Settings reread(settings->filePath());
    EXPECT_EQ(reread.stringValue(SettingsKeys::backupPendingRestorePath), backup);
    // Meanwhile nothing is backed up.
    now = now.addSecs(10);
    auto attempt = manager->performBackupNow(true);
    EXPECT_FALSE(manager->isBackingUp());
    ASSERT_TRUE(waitFor(attempt));
    EXPECT_EQ(manager->backups().size(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return exitRequests > 0; }, 5000));
    EXPECT_GE(clock.elapsed(), BackupManager::kRestoreExitDelayMs - 20);
    EXPECT_EQ(exitRequests, 1);
}

TEST_F(Restore, MissingBackupIsReportedAndTheListRefreshed) {
    const QString backup = makeBackup();
    auto manager = makeManager();
    manager->refreshBackupList();
    ASSERT_EQ(manager->backups().size(), 1);
    const BackupEntry entry = manager->backups().front();
    QFile::remove(backup);
    manager->restoreBackup(entry);
    EXPECT_EQ(manager->lastError(), QStringLiteral("Backup file is missing"));
    EXPECT_TRUE(manager->backups().isEmpty());
    EXPECT_FALSE(settings->persistentValue(SettingsKeys::backupPendingRestorePath).isValid());
    QTest::qWait(BackupManager::kRestoreExitDelayMs + 100);
    EXPECT_EQ(exitRequests, 0);
}

} // namespace
} // namespace vessa::test
