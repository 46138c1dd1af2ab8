// The staged restore: recorded while running, applied at the next launch, rolled back on failure.
#include <QElapsedTimer>
#include <QFileInfo>

#include <sqlite3.h>

#include "BackupTestSupport.h"

namespace vessa::test {
namespace {

// Runs a restore in its two halves: restoreBackup checks a chosen backup and records its path in
// the settings, and applyPendingRestore, called through apply() as if at launch, takes that path,
// sets the live files aside and copies the backup in. Several tests write the pending path
// straight into the settings, which skips the first half and its check. The outcome is read back
// from the names and bytes in the support folder, the pending key, and the notice or failure
// message left behind. Tests work on the fixture's settings, file operations, clock and exit
// counter, and release the library before apply() touches its files.
class Restore : public BackupFixture {
protected:
    // A real backup of a small library, made by the service itself.
    QString makeBackup() {
        makeLibrary();
        useBackupFolder();
        auto manager = makeManager();
        EXPECT_TRUE(waitFor(manager->performBackupNow(false)));
        // Lets go of the library so that callers can delete and replace the files in the support
        // folder.
        library.reset();
        EXPECT_EQ(manager->backups().size(), 1);
        // The EXPECT above does not stop the test, so an empty list gives an empty path here
        // instead of calling front() on nothing.
        return manager->backups().isEmpty() ? QString() : manager->backups().front().path;
    }

    // The suffix picks a companion file: none gives db.sqlite itself, "-wal" gives db.sqlite-wal.
    // Adding stampSuffix() to the result gives the name that file has once it is set aside.
    QString db(const QString& suffix = {}) const { return support + QStringLiteral("/db.sqlite") + suffix; }
    // Hidden entries are listed too, so a leftover temporary file shows up in the counts below.
    // Sorting by name lets a test compare the whole list.
    QStringList supportNames() const {
        return QDir(support).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    // Passes the test's own clock, so the stamp on files set aside equals stampSuffix() as long as
    // now is not changed in between.
    void apply() { BackupManager::applyPendingRestore(*settings, support, *files, now); }
    QString stampSuffix() const { return QStringLiteral(".pre-restore-") + QString::number(now.toSecsSinceEpoch()); }
};

TEST_F(Restore, SetsAsideWhatExistsAndCopiesTheBackupIn) {
    const QString backup = makeBackup();
    ASSERT_FALSE(backup.isEmpty());
    const QByteArray backupBytes = readFile(backup);
    // Three starting states: no database at all, a database alone, and a database with its log and
    // shared-memory file.
    const QStringList companions[] = {{}, {QStringLiteral("")}, {QStringLiteral(""), QStringLiteral("-wal"), QStringLiteral("-shm")}};
    for (const QStringList& present : companions) {
        // The size is part of the trace because an empty list and a list holding one empty suffix
        // both join to an empty string: they read "|0" and "|1".
        SCOPED_TRACE(present.join(',').toStdString() + "|" + std::to_string(present.size()));
        // Clears the files of the round before, including those it set aside, so that the count
        // below belongs to this round alone.
        for (const QString& name : supportNames()) QFile::remove(QDir(support).filePath(name));
        for (const QString& suffix : present) writeFile(db(suffix), "old" + suffix.toUtf8());
        settings->setValue(SettingsKeys::backupPendingRestorePath.name, backup);
        apply();
        EXPECT_EQ(readFile(db()), backupBytes) << "byte for byte";
        // The old log must not stay beside the restored file, because it belongs to another
        // database.
        EXPECT_FALSE(QFileInfo::exists(db(QStringLiteral("-wal"))));
        EXPECT_FALSE(QFileInfo::exists(db(QStringLiteral("-shm"))));
        for (const QString& suffix : present) EXPECT_EQ(readFile(db(suffix) + stampSuffix()), "old" + suffix.toUtf8());
        // The restored database plus one set-aside file for each that was present: 1, 2 and 4
        // names in the three rounds. A leftover temporary would raise the count.
        EXPECT_EQ(supportNames().size(), 1 + present.size()) << supportNames().join(' ').toStdString();
        EXPECT_FALSE(settings->persistentValue(SettingsKeys::backupPendingRestorePath.name).isValid());
        // The notice holds the bare file name, not the path; consumeRestoreNotice later reads the
        // date out of that name.
        EXPECT_EQ(settings->stringValue(SettingsKeys::backupRestoreNotice.name), QFileInfo(backup).fileName());
        EXPECT_TRUE(QFileInfo::exists(backup)) << "copied, not moved";
        // The stamp counts whole seconds, so one second more gives the next round a suffix of its
        // own.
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
    // Moves still work and every copy fails, so the restore breaks after the old files have been
    // set aside and all three have to come back.
    files->failCopy = [](const QString&, const QString&) { return VessaError::io("Input/output error"); };
    settings->setValue(SettingsKeys::backupPendingRestorePath.name, backup);
    apply();
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        EXPECT_EQ(readFile(db(suffix)), "old" + suffix.toUtf8());
    // Exactly the three old names: no stamped file and no partial copy remains.
    EXPECT_EQ(supportNames().size(), 3);
    EXPECT_FALSE(settings->persistentValue(SettingsKeys::backupPendingRestorePath.name).isValid()) << "not tried again";
    EXPECT_FALSE(settings->persistentValue(SettingsKeys::backupRestoreNotice.name).isValid());
}

TEST_F(Restore, FailedSetAsideMovesTheFirstBack) {
    const QString backup = makeBackup();
    for (const QString& name : supportNames()) QFile::remove(QDir(support).filePath(name));
    writeFile(db(), "old");
    // The database is set aside, then setting the log aside fails.
    writeFile(db(QStringLiteral("-wal")), "log");
    // Matches on the end of the source name. Moving the database back starts from a name that ends
    // in the stamp, so the hook lets the rollback through.
    files->failMove = [](const QString& from, const QString&) -> std::optional<VessaError> {
        if (from.endsWith(QStringLiteral("-wal"))) return VessaError::io("Device or resource busy");
        return std::nullopt;
    };
    settings->setValue(SettingsKeys::backupPendingRestorePath.name, backup);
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
    // The first half still begins with a valid SQLite header, so looking at the header alone would
    // not reveal the cut.
    writeFile(candidates + QStringLiteral("/truncated.sqlite"), good.left(good.size() / 2));
    QDir().mkpath(candidates + QStringLiteral("/directory.sqlite"));
    {
        // A sound SQLite database whose one table is not the library's. The inner scope closes the
        // pool before the file is offered as a backup.
        auto other = ConnectionPool::open(candidates + QStringLiteral("/other.sqlite"));
        ASSERT_TRUE(other);
        expectValue((*other)->write([](Connection& c) { c.execute("CREATE TABLE notes (text)"); }));
        ASSERT_TRUE((*other)->checkpoint());
    }
    for (const char* name : {"text.sqlite", "truncated.sqlite", "directory.sqlite", "other.sqlite"}) {
        SCOPED_TRACE(name);
        const QString path = candidates + QLatin1Char('/') + QLatin1String(name);
        EXPECT_FALSE(BackupManager::validateLibraryBackup(path));
        settings->setValue(SettingsKeys::backupPendingRestorePath.name, path);
        apply();
        // The live file keeps its bytes because the candidate is refused before anything is set
        // aside.
        EXPECT_EQ(readFile(db()), good) << "nothing moved";
        EXPECT_FALSE(settings->persistentValue(SettingsKeys::backupPendingRestorePath.name).isValid());
        EXPECT_FALSE(settings->persistentValue(SettingsKeys::backupRestoreNotice.name).isValid());

        auto manager = makeManager();
        manager->restoreBackup({path, now, 1});
        EXPECT_EQ(manager->lastError(), QStringLiteral("Backup file is not a valid library database"));
        EXPECT_FALSE(settings->persistentValue(SettingsKeys::backupPendingRestorePath.name).isValid());
    }
    // Checking a candidate must leave no log beside it.
    EXPECT_FALSE(QFileInfo::exists(candidates + QStringLiteral("/other.sqlite-wal")));
    // A missing backup at launch: the key goes, nothing else happens.
    settings->setValue(SettingsKeys::backupPendingRestorePath.name, candidates + QStringLiteral("/gone.sqlite"));
    apply();
    EXPECT_EQ(readFile(db()), good);
    EXPECT_FALSE(settings->persistentValue(SettingsKeys::backupPendingRestorePath.name).isValid());
    // An empty value is left in place and ignored.
    settings->setValue(SettingsKeys::backupPendingRestorePath.name, QString());
    apply();
    EXPECT_TRUE(settings->persistentValue(SettingsKeys::backupPendingRestorePath.name).isValid());
    EXPECT_TRUE(openLibrary(db()));
    // Waits past the exit delay with the event loop running, so an exit scheduled by one of the
    // refused restores would have been counted by now.
    QTest::qWait(BackupManager::kRestoreExitDelayMs + 100);
    EXPECT_EQ(exitRequests, 0);
}

// Opens a file with SQLite alone (no module of ours, no foreign keys) to damage it on purpose.
class RawDatabase {
public:
    // Without the create flag a wrong path fails instead of becoming a new, empty database. SQLite
    // can hand out a handle even when opening fails, so the destructor closes it either way;
    // closing null does nothing.
    explicit RawDatabase(const QString& path) { sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READWRITE, nullptr); }
    ~RawDatabase() { sqlite3_close_v2(db_); }
    bool exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    // Gives the first column of the first row, or an empty array when the statement does not
    // compile or has no row. The text is copied before finalize, which ends the life of SQLite's
    // pointer; finalizing null does nothing.
    QByteArray firstText(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        QByteArray text;
        if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
            text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
        return text;
    }

private:
    sqlite3* db_ = nullptr;
};

// Flips one bit in the last digit of `count` file names stored on the index's leaf pages (page
// type 0x0A): the pages stay well formed, but the index no longer matches its table. The page
// size is read from the header (1 stands for 65536).
int flipIndexedNameBits(QByteArray& bytes, int count) {
    // The size is stored with the high byte first: 0x10 0x00 gives 4096. The casts keep a byte
    // above 0x7F from turning negative.
    const int stored = (uchar(bytes[16]) << 8) | uchar(bytes[17]);
    const qsizetype pageSize = stored == 1 ? 65536 : stored;
    int flipped = 0;
    // The search goes on behind the match just seen and ends when indexOf returns -1. Requiring a
    // position above 0 also keeps at - 1 inside the array.
    for (qsizetype at = bytes.indexOf(".wav"); at > 0 && flipped < count; at = bytes.indexOf(".wav", at + 4)) {
        const qsizetype page = at / pageSize;
        // Pages count from 0 here: with 4096-byte pages, position 9000 lies on page 2, whose type
        // byte is at 8192. Page 0 starts with the file header instead of a type byte. The table's
        // own leaf pages have another type and are skipped, so the table keeps the true names.
        if (page == 0 || bytes[page * pageSize] != char(0x0A)) continue;
        // Flipping the lowest bit turns a digit into its neighbour, so the length stays the same:
        // sound-0006.wav becomes sound-0007.wav in the index while the table still says 0006.
        bytes[at - 1] = char(bytes[at - 1] ^ 0x01);
        ++flipped;
    }
    return flipped;
}

// The three copies break different rules: index entries that differ from the table, an index
// definition that differs from its entries, and a row that refers to a missing parent. Each is
// tried through validateLibraryBackup, restoreBackup and apply().
TEST_F(Restore, DamagedBackupsAreRefusedWhenChosenAndAgainAtLaunch) {
    makeLibrary();
    expectValue(library->dbPool().write([](Connection& c) {
        // Gives the index far more than the 40 names damaged later. Padding to four digits makes
        // each name end in a digit before ".wav", which flipIndexedNameBits relies on.
        for (int i = 0; i < 400; ++i)
            c.run("INSERT INTO audioAsset (fileName, fileHash, format, duration, sampleRate, channels, bitrate, fileSize, "
                  "dateAdded) VALUES (?, ?, 'WAVE', 1.5, 48000, 2, 1536000, 288044, '2025-01-01 00:00:00')",
                  QStringLiteral("sound-%1.wav").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("h%1").arg(i));
    }));
    useBackupFolder();
    {
        auto manager = makeManager();
        ASSERT_TRUE(waitFor(manager->performBackupNow(false)));
        ASSERT_EQ(manager->backups().size(), 1);
    }
    // With no match, value(0) gives an empty entry and so an empty path, which the assertion below
    // catches.
    const QString good = QDir(backupFolder).entryInfoList({QStringLiteral("Vessa-Backup-*.sqlite")}).value(0).filePath();
    ASSERT_TRUE(BackupManager::validateLibraryBackup(good));
    library.reset();
    const QByteArray live = readFile(db());
    ASSERT_FALSE(live.isEmpty());

    const QString candidates = dir.filePath(QStringLiteral("damaged"));
    QDir().mkpath(candidates);
    // Uses EXPECT because the lambda returns a path, and a fatal ASSERT works only in functions
    // returning void.
    const auto copyOfGood = [&](const char* name) {
        const QString path = candidates + QLatin1Char('/') + QLatin1String(name);
        EXPECT_TRUE(QFile::copy(good, path));
        return path;
    };
    // 40 flipped bits in the pages of the file-name index.
    const QString rotted = copyOfGood("rotted.sqlite");
    {
        QByteArray bytes = readFile(rotted);
        ASSERT_EQ(flipIndexedNameBits(bytes, 40), 40);
        writeFile(rotted, bytes);
    }
    // An index whose definition says another column than the one its entries hold.
    const QString redefined = copyOfGood("redefined.sqlite");
    {
        RawDatabase raw(redefined);
        // SQLite refuses direct changes to sqlite_master unless this is on.
        ASSERT_TRUE(raw.exec("PRAGMA writable_schema = ON"));
        // Rewrites the definition alone. The stored entries still hold file names, while the
        // schema now says they are hashes.
        ASSERT_TRUE(raw.exec("UPDATE sqlite_master SET sql = 'CREATE INDEX \"audioAsset_on_fileName\" ON "
                             "\"audioAsset\"(\"fileHash\")' WHERE name = 'audioAsset_on_fileName'"));
    }
    // A link to a folder that does not exist.
    const QString orphaned = copyOfGood("orphaned.sqlite");
    {
        RawDatabase raw(orphaned);
        // The insert goes through because a plain SQLite connection does not enforce foreign keys
        // unless told to.
        ASSERT_TRUE(raw.exec("INSERT INTO folderAsset (folderId, audioAssetId) VALUES (987654, 1)"));
    }
    // What the old check let through: the first two pass quick_check.
    for (const QString& path : {rotted, redefined}) EXPECT_EQ(RawDatabase(path).firstText("PRAGMA quick_check"), "ok");

    for (const QString& path : {rotted, redefined, orphaned}) {
        SCOPED_TRACE(QFileInfo(path).fileName().toStdString());
        const auto checked = BackupManager::validateLibraryBackup(path);
        ASSERT_FALSE(checked);
        EXPECT_TRUE(QString::fromStdString(checked.error().description()).startsWith("Backup file is damaged ("))
            << checked.error().description();

        // When chosen: refused, nothing recorded, the app keeps running.
        auto manager = makeManager();
        manager->restoreBackup({path, now, 1});
        EXPECT_EQ(manager->lastError(), QString::fromStdString(checked.error().description()));
        EXPECT_FALSE(settings->persistentValue(SettingsKeys::backupPendingRestorePath.name).isValid());

        // At launch (it rotted after it was chosen): refused again, the live library untouched,
        // and a sentence waiting for the main window.
        (void)BackupManager::consumeRestoreFailure();
        settings->setValue(SettingsKeys::backupPendingRestorePath.name, path);
        apply();
        EXPECT_EQ(readFile(db()), live);
        // A single name shows that the check comes before the set-aside: a later refusal would
        // have to undo moves.
        EXPECT_EQ(supportNames(), QStringList{QStringLiteral("db.sqlite")});
        EXPECT_FALSE(settings->persistentValue(SettingsKeys::backupPendingRestorePath.name).isValid());
        EXPECT_FALSE(settings->persistentValue(SettingsKeys::backupRestoreNotice.name).isValid());
        const auto told = BackupManager::consumeRestoreFailure();
        ASSERT_TRUE(told);
        EXPECT_TRUE(told->contains(QFileInfo(path).fileName())) << told->toStdString();
        EXPECT_TRUE(told->contains("was not restored")) << told->toStdString();
        EXPECT_FALSE(BackupManager::consumeRestoreFailure()) << "told once";
    }
    QTest::qWait(BackupManager::kRestoreExitDelayMs + 100);
    EXPECT_EQ(exitRequests, 0);
    // The good backup still goes through both checks.
    settings->setValue(SettingsKeys::backupPendingRestorePath.name, good);
    apply();
    EXPECT_EQ(readFile(db()), readFile(good));
    EXPECT_FALSE(BackupManager::consumeRestoreFailure());
}

// Uses the real file operations in place of the fixture's, whose failures are staged. The refusals
// cover a target that exists and a source that is a folder; the last copy shows that a free target
// works.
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
    // A stored name gives a date only if it has the backup pattern and names a real moment: 29
    // February 2024 passes, month 13 does not. The invalid QVariant stands for a key that was
    // never set.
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
        if (c.stored.isValid()) settings->setValue(SettingsKeys::backupRestoreNotice.name, c.stored);
        const auto date = manager->consumeRestoreNotice();
        EXPECT_EQ(date, c.expected);
        // Comparing two QDateTime values compares moments in time, so the check above would also
        // accept the same moment in UTC.
        if (date) { EXPECT_EQ(date->timeSpec(), Qt::LocalTime); }
        // The key goes even when no date could be read from it, so an unreadable notice does not
        // come back.
        EXPECT_FALSE(settings->persistentValue(SettingsKeys::backupRestoreNotice.name).isValid());
        EXPECT_FALSE(manager->consumeRestoreNotice());
    }
}

TEST_F(Restore, RecordingEndsTheProcessAfterAPause) {
    const QString backup = makeBackup();
    // makeBackup released the library, so it is opened again for the manager that records the
    // restore.
    makeLibrary();
    auto manager = makeManager();
    QElapsedTimer clock;
    clock.start();
    manager->restoreBackup({backup, now, 1});
    EXPECT_EQ(exitRequests, 0);
    // Written to the file before returning.
    Settings reread(settings->filePath());
    EXPECT_EQ(reread.stringValue(SettingsKeys::backupPendingRestorePath.name), backup);
    // Meanwhile nothing is backed up.
    now = now.addSecs(10);
    auto attempt = manager->performBackupNow(true);
    // The attempt is turned away at once, yet its result still completes, so a caller waiting on
    // it does not hang.
    EXPECT_FALSE(manager->isBackingUp());
    ASSERT_TRUE(waitFor(attempt));
    // This manager has not listed the folder, where the first backup still lies. A finished backup
    // would have filled the list, as it does in makeBackup, so 0 means that none was made.
    EXPECT_EQ(manager->backups().size(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return exitRequests > 0; }, 5000));
    // The clock started before the call, so it covers the whole pause; 20 ms are allowed for a
    // timer that fires a little early.
    EXPECT_GE(clock.elapsed(), BackupManager::kRestoreExitDelayMs - 20);
    EXPECT_EQ(exitRequests, 1);
}

TEST_F(Restore, MissingBackupIsReportedAndTheListRefreshed) {
    const QString backup = makeBackup();
    auto manager = makeManager();
    manager->refreshBackupList();
    ASSERT_EQ(manager->backups().size(), 1);
    // A copy, not a reference: restoreBackup refreshes the list when the file is missing, which
    // would leave a reference into it dangling.
    const BackupEntry entry = manager->backups().front();
    QFile::remove(backup);
    manager->restoreBackup(entry);
    EXPECT_EQ(manager->lastError(), QStringLiteral("Backup file is missing"));
    // The test does not refresh the list after deleting the file, so its being empty shows that
    // restoreBackup did.
    EXPECT_TRUE(manager->backups().isEmpty());
    EXPECT_FALSE(settings->persistentValue(SettingsKeys::backupPendingRestorePath.name).isValid());
    QTest::qWait(BackupManager::kRestoreExitDelayMs + 100);
    EXPECT_EQ(exitRequests, 0);
}

} // namespace
} // namespace vessa::test
