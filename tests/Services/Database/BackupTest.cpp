// Scheduled, manual and quit-time backups: the due rule, the copy, pruning and the 2 GiB rule.
#include <cstdio>

#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include "BackupTestSupport.h"
#include "Extensions/Bookmark.h"
#include "Services/Database/LibraryIndexingHook.h"
#include "Services/Helper/ToastManager.h"

namespace vessa::test {
namespace {

// Runs the backup manager against a real SQLite library in temporary folders, with the clocks,
// file dates and sync failures under the test's control. Tests set the schedule and folder through
// settings, make a manager, start a check, a manual backup or the quit-time work, and wait for it.
// They then compare the backup folder, the listing, the last error and the last success. The wall
// clock names backups and decides when one is due, while a separate millisecond count drives the
// scheduler, so a test often has to move both. Rows are counted through SQLite directly, with -1
// for a failed read, so that it differs from an empty table.
int64_t tagCount(const QString& path) {
    sqlite3* db = nullptr;
    int64_t count = -1;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM audioTag", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close_v2(db);
    return count;
}

// The stamp has a resolution of one second, so tests that want a second backup in the same folder
// move the clock by at least that much.
QString backupName(const QString& stamp) { return QStringLiteral("Vessa-Backup-") + stamp + QStringLiteral(".sqlite"); }

// MARK: - Due rule

struct DueCase {
    // The rows below fill these members by position, so a member added or moved here shifts the
    // meaning of every row.
    const char* name;
    const char* frequency;           // nullptr: key absent
    std::optional<int64_t> lastSuccessAgo; // seconds before now; nullopt: never
    bool force = false;
    bool indexing = false;
    bool folder = true;
    std::optional<int64_t> previousCheckAgo; // an earlier check that passed the quiet period
    bool expectBackup;
};

class BackupDue : public BackupFixture {
protected:
    // Empties the folder between cases, so that the number of files afterwards is the number the
    // case itself made.
    void clearBackupFolder() {
        for (const QString& name : backupFolderNames()) QFile::remove(QDir(backupFolder).filePath(name));
    }
};

TEST_F(BackupDue, FollowsTheRule) {
    // The ages sit on both sides of each limit. A day is 86,400 seconds, so 86,399 is not due and
    // 86,400 is; three days are 259,200; a week is 604,800, so 604,799 is not due even when
    // forced. The quiet period still holds at 60 seconds and is over at 61. Forcing skips only
    // that period, not the interval, the schedule being off, or indexing.
    const DueCase cases[] = {
        {"offNeverBacksUp", "off", std::nullopt, true, false, true, std::nullopt, false},
        {"absentFrequencyIsOff", nullptr, std::nullopt, true, false, true, std::nullopt, false},
        {"unknownFrequencyIsOff", "hourly", std::nullopt, false, false, true, std::nullopt, false},
        {"dailyNeverBackedUp", "daily", std::nullopt, false, false, true, std::nullopt, true},
        {"dailyRecent", "daily", 86'399, false, false, true, std::nullopt, false},
        {"dailyExactlyADay", "daily", 86'400, false, false, true, std::nullopt, true},
        {"every3DaysTwoDays", "every3Days", 172'800, false, false, true, std::nullopt, false},
        {"every3DaysDue", "every3Days", 259'200, false, false, true, std::nullopt, true},
        {"weeklyNotDueEvenForced", "weekly", 604'799, true, false, true, std::nullopt, false},
        {"weeklyDue", "weekly", 700'000, false, false, true, std::nullopt, true},
        {"quietAt60s", "daily", std::nullopt, false, false, true, 60, false},
        {"proceedsAt61s", "daily", std::nullopt, false, false, true, 61, true},
        {"forcedSkipsQuiet", "daily", std::nullopt, true, false, true, 1, true},
        {"indexingHoldsBack", "daily", std::nullopt, false, true, true, std::nullopt, false},
        {"indexingHoldsBackForced", "daily", std::nullopt, true, true, true, std::nullopt, false},
        {"noFolderIsSilent", "daily", std::nullopt, true, false, false, std::nullopt, false},
    };
    makeLibrary();
    for (const DueCase& c : cases) {
        SCOPED_TRACE(c.name);
        clearBackupFolder();
        // The folder path is removed too, because the last case needs it absent while the others
        // set it again through useBackupFolder.
        for (const QString& key : {SettingsKeys::backupFrequency.name, SettingsKeys::backupLastSuccessDate.name,
                                   SettingsKeys::backupDirectoryPath.name})
            settings->remove(key);
        if (c.folder) useBackupFolder();
        // A new manager for each case, as the quiet period belongs to the manager. Cases are only
        // one second apart on the clock, so a shared one would hold back the unforced checks.
        auto manager = makeManager();
        if (c.previousCheckAgo) {
            // An earlier check with the schedule off still opens the quiet period.
            const QDateTime later = now;
            // Turns the clock back, runs the earlier check, then restores the time. For quietAt60s
            // that check happens 60 seconds before now. The frequency is still unset at this
            // point, so the earlier check cannot make a backup of its own.
            now = later.addSecs(-*c.previousCheckAgo);
            ASSERT_TRUE(waitFor(manager->checkAndBackupIfDue(false)));
            now = later;
        }
        if (c.frequency) settings->setValue(SettingsKeys::backupFrequency.name, QString::fromLatin1(c.frequency));
        if (c.lastSuccessAgo) settings->setValue(SettingsKeys::backupLastSuccessDate.name, now.addSecs(-*c.lastSuccessAgo));
        if (c.indexing) setLibraryIndexingHook([] { return true; });
        auto check = manager->checkAndBackupIfDue(c.force);
        // Read before waiting: a check that decides to back up has already raised the flag when
        // the call returns. After the wait it is down again in either case and would tell nothing.
        const bool started = manager->isBackingUp();
        EXPECT_EQ(manager->isAutomaticBackup(), started);
        ASSERT_TRUE(waitFor(check));
        // The hook is set through a free function and outlives this manager, so it must be cleared
        // or the next case would also count as indexing.
        setLibraryIndexingHook({});
        EXPECT_EQ(started, c.expectBackup);
        EXPECT_EQ(backupFolderNames().size(), c.expectBackup ? 1 : 0);
        EXPECT_FALSE(manager->isBackingUp());
        EXPECT_FALSE(manager->isAutomaticBackup());
        EXPECT_FALSE(manager->lastError()) << "a due check never reports";
        now = now.addSecs(1); // a new stamp for the next case
    }
}

TEST_F(BackupDue, IndexingLeavesTheQuietPeriodClosed) {
    makeLibrary();
    useBackupFolder();
    settings->setValue(SettingsKeys::backupFrequency.name, QStringLiteral("daily"));
    auto manager = makeManager();
    setLibraryIndexingHook([] { return true; });
    ASSERT_TRUE(waitFor(manager->checkAndBackupIfDue(false)));
    // With indexing over, only an open quiet period could stop the next check. One second is far
    // inside its 60, so a backup starting now proves that the first check did not open it.
    setLibraryIndexingHook({});
    // The check ended at the indexing test, so one a second later is not held back.
    now = now.addSecs(1);
    auto check = manager->checkAndBackupIfDue(false);
    EXPECT_TRUE(manager->isBackingUp());
    ASSERT_TRUE(waitFor(check));
}

TEST_F(BackupDue, SchedulerChecksThirtySecondsAfterStartThenEveryHalfHour) {
    makeLibrary();
    useBackupFolder();
    settings->setValue(SettingsKeys::backupFrequency.name, QStringLiteral("daily"));
    auto manager = makeManager();
    manager->applicationActivated(); // before start(): not subscribed yet
    EXPECT_FALSE(manager->isBackingUp());
    manager->start();
    // The first check is due at 30,000 ms: at 29,999 the tick does nothing, and one millisecond
    // more starts the backup. Time passing is not enough by itself, as the deadline is only
    // examined in schedulerTick.
    continuousMs += 29'999;
    manager->schedulerTick();
    EXPECT_FALSE(manager->isBackingUp());
    continuousMs += 1;
    manager->schedulerTick();
    EXPECT_TRUE(manager->isBackingUp());
    // A tick returns no future to wait for, so the test keeps the event loop running until the
    // flag drops, for at most 30 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->isBackingUp(); }, 30'000));
    EXPECT_EQ(backupFolderNames().size(), 1);

    // Machine slept through the deadline: the next tick after waking checks (a day later, due).
    settings->remove(SettingsKeys::backupLastSuccessDate.name);
    // The hour takes the wall clock past the quiet period, and removing the last success makes a
    // backup due. The tick one millisecond before the period ends must therefore be held back by
    // the scheduler alone.
    now = now.addSecs(3600);
    continuousMs += BackupManager::kCheckPeriodMs - 1;
    manager->schedulerTick();
    EXPECT_FALSE(manager->isBackingUp());
    // The jump is far longer than what was left of the period. The deadline is compared with the
    // elapsed time, so a late tick still runs the check.
    continuousMs += 5'000'000;
    manager->schedulerTick();
    EXPECT_TRUE(manager->isBackingUp());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->isBackingUp(); }, 30'000));
}

TEST_F(BackupDue, ActivationAfterStartChecks) {
    makeLibrary();
    useBackupFolder();
    settings->setValue(SettingsKeys::backupFrequency.name, QStringLiteral("weekly"));
    auto manager = makeManager();
    manager->start();
    manager->applicationActivated();
    EXPECT_TRUE(manager->isBackingUp());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->isBackingUp(); }, 30'000));
    // The scheduler's first check falls inside the quiet period the activation opened.
    settings->remove(SettingsKeys::backupLastSuccessDate.name);
    now = now.addSecs(30);
    continuousMs += 30'000;
    manager->schedulerTick();
    EXPECT_FALSE(manager->isBackingUp());
}

// MARK: - Performing a backup

using BackupRun = BackupFixture;

TEST_F(BackupRun, ManualBackupIsACompleteLibraryAndLeavesNoTemporary) {
    makeLibrary();
    useBackupFolder();
    auto manager = makeManager();
    // The pool is asked for on demand, so a manager can exist before any library is open.
    EXPECT_EQ(poolRequests, 0) << "constructing the service never asks for the pool";
    int changes = 0;
    QObject::connect(manager.get(), &BackupManager::isBackingUpChanged, [&] { ++changes; });
    auto backup = manager->performBackupNow(true);
    EXPECT_TRUE(manager->isBackingUp());
    EXPECT_FALSE(manager->isAutomaticBackup());
    ASSERT_TRUE(waitFor(backup));
    // One change when the backup starts and one when it ends.
    EXPECT_EQ(changes, 2);

    const QString name = backupName(QStringLiteral("2025-01-31-235959"));
    EXPECT_EQ(backupFolderNames(), QStringList{name});
    const QString path = QDir(backupFolder).filePath(name);
    EXPECT_TRUE(BackupManager::validateLibraryBackup(path).has_value());
    EXPECT_EQ(tagCount(path), 5);
    // Checked a second time because validating and counting have opened the copy since, and
    // opening a database in WAL mode can create those files beside it.
    EXPECT_EQ(backupFolderNames(), QStringList{name}) << "no -wal or -shm beside the copy";
    EXPECT_FALSE(manager->lastError());
    EXPECT_EQ(manager->lastSuccessDate(), now);
    ASSERT_EQ(manager->backups().size(), 1);
    EXPECT_EQ(manager->backups().front().path, path);
    EXPECT_EQ(manager->backups().front().fileSize, QFileInfo(path).size());
    EXPECT_EQ(ToastManager::shared().message(), QStringLiteral("Backup completed"));
    // The copy is a library the manager can open as it is.
    auto reopened = openLibrary(path);
    EXPECT_TRUE(reopened);
}

TEST_F(BackupRun, SecondBackupInTheSameSecondFailsAtTheMove) {
    makeLibrary();
    useBackupFolder();
    auto manager = makeManager();
    ASSERT_TRUE(waitFor(manager->performBackupNow(true)));
    const QString first = QDir(backupFolder).filePath(backupName(QStringLiteral("2025-01-31-235959")));
    const QByteArray firstBytes = readFile(first);
    ASSERT_FALSE(firstBytes.isEmpty());
    const auto firstSuccess = manager->lastSuccessDate();

    // Changes the library between the two backups, so that a second copy written over the first
    // would show in the byte comparison below.
    expectValue(library->dbPool().write([](Connection& c) { c.run("INSERT INTO audioTag(title) VALUES ('late')"); }));
    // The clock goes from 23:59:59.000 to 23:59:59.500, which gives the same stamp and so the same
    // file name. The existing backup must win: its bytes and the last success stay as they were,
    // and the new one ends with an error.
    now = now.addMSecs(500); // same second, same stamp
    ASSERT_TRUE(waitFor(manager->performBackupNow(true)));
    ASSERT_TRUE(manager->lastError());
    EXPECT_TRUE(manager->lastError()->contains(QStringLiteral("File exists"))) << manager->lastError()->toStdString();
    EXPECT_TRUE(ToastManager::shared().message().startsWith(QStringLiteral("Backup failed: ")));
    EXPECT_EQ(readFile(first), firstBytes);
    EXPECT_EQ(backupFolderNames().size(), 1) << "the temporary of the failed backup is gone";
    EXPECT_EQ(manager->lastSuccessDate(), firstSuccess);

    // The next success clears the error.
    now = now.addSecs(1);
    ASSERT_TRUE(waitFor(manager->performBackupNow(true)));
    EXPECT_FALSE(manager->lastError());
}

TEST_F(BackupRun, FailingCopyKeepsEverythingElse) {
    makeLibrary();
    useBackupFolder();
    // With a count of 1, pruning would delete at least two of the three old files. All three still
    // being there shows that a failed backup never reaches that step.
    settings->setValue(SettingsKeys::backupKeepCount.name, 1);
    for (int day = 1; day <= 3; ++day)
        writeFile(QDir(backupFolder).filePath(backupName(QStringLiteral("2020-01-0%1-000000").arg(day))), "old");
    const QDateTime earlier = now.addDays(-10);
    settings->setValue(SettingsKeys::backupLastSuccessDate.name, earlier);
    // Makes the sync fail with a known message, which must arrive unchanged in lastError.
    files->failSync = [](const QString&) { return VessaError::io("No space left on device"); };
    auto manager = makeManager();
    ASSERT_TRUE(waitFor(manager->performBackupNow(false)));
    EXPECT_EQ(manager->lastError(), QStringLiteral("No space left on device"));
    EXPECT_EQ(manager->lastSuccessDate(), earlier);
    EXPECT_EQ(backupFolderNames().size(), 3) << "no pruning and the temporary removed";
    EXPECT_TRUE(manager->backups().isEmpty()) << "no new listing";
}

// The copy is written with its own page size and without syncs of its own; the writer keeps its
// settings afterwards, after a success and after a failure.
TEST_F(BackupRun, CopyStepLeavesTheWriterAsItWas) {
    makeLibrary();
    ConnectionPool& pool = library->dbPool();
    auto writerSettings = [&] {
        return pool
            .writeWithoutTransaction([](Connection& c) {
                return std::pair(c.scalarInt("PRAGMA synchronous").value_or(-1), c.scalarInt("PRAGMA page_size").value_or(-1));
            })
            .value_or(std::pair<int64_t, int64_t>(-1, -1));
    };
    const auto before = writerSettings();
    // The fallback for a failed read is -1, and two failed reads would compare equal. This makes
    // sure the comparisons below are about real settings.
    ASSERT_NE(before.first, -1);
    const QString copy = support + QStringLiteral("/copy.sqlite");
    // Called directly rather than through a whole backup, so the writer's settings can be read
    // right before and after the copy.
    ASSERT_TRUE(BackupManager::writeLibraryCopy(pool, copy));
    EXPECT_EQ(writerSettings(), before);
    EXPECT_TRUE(BackupManager::validateLibraryBackup(copy).has_value());
    EXPECT_EQ(tagCount(copy), 5);
    auto reopened = openLibrary(copy);
    ASSERT_TRUE(reopened);
    auto checked = reopened->dbPool().read([](Connection& c) {
        return std::pair(c.column("PRAGMA integrity_check"), c.scalarInt("PRAGMA page_size"));
    });
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->first, std::vector<QString>{QStringLiteral("ok")});
    EXPECT_EQ(checked->second, std::optional<int64_t>(BackupManager::kCopyPageSize));

    // VACUUM INTO refuses a file that is not empty.
    const QString taken = support + QStringLiteral("/taken.sqlite");
    writeFile(taken, "not empty");
    EXPECT_FALSE(BackupManager::writeLibraryCopy(pool, taken));
    EXPECT_EQ(writerSettings(), before);
}

TEST_F(BackupRun, NoUsableFolder) {
    makeLibrary();
    auto manager = makeManager();
    // The settings build up from call to call: nothing set, then a path to a plain file, then a
    // bad bookmark as well, then a path that is a number. Each must give the same error, and the
    // pool count staying at 0 shows that the folder is settled before the library is touched.
    const auto expectUnavailable = [&] {
        ASSERT_TRUE(waitFor(manager->performBackupNow(true)));
        EXPECT_EQ(manager->lastError(), QStringLiteral("Backup folder is not available"));
        EXPECT_EQ(poolRequests, 0);
    };
    expectUnavailable();
    writeFile(dir.filePath(QStringLiteral("plain file")), "x");
    settings->setValue(SettingsKeys::backupDirectoryPath.name, dir.filePath(QStringLiteral("plain file")));
    expectUnavailable();
    settings->setValue(SettingsKeys::backupDirectoryBookmark.name, QByteArray("not a bookmark"));
    expectUnavailable();
    settings->setValue(SettingsKeys::backupDirectoryPath.name, 42); // another kind
    expectUnavailable();

    // A bookmark that does not resolve with a good path still finds the folder.
    useBackupFolder();
    // The bad bookmark from above is still set; only the path has been replaced. So this success
    // comes from falling back to the path.
    ASSERT_TRUE(waitFor(manager->performBackupNow(true)));
    EXPECT_FALSE(manager->lastError());
    EXPECT_EQ(backupFolderNames().size(), 1);
}

// Bookmark and path name two different existing folders, so the result shows which one was used.
TEST_F(BackupRun, BookmarkComesFirst) {
    makeLibrary();
    const QString other = dir.filePath(QStringLiteral("chosen"));
    QDir().mkpath(other);
    settings->setValue(SettingsKeys::backupDirectoryBookmark.name, *makeBookmark(other));
    useBackupFolder();
    auto manager = makeManager();
    EXPECT_EQ(manager->resolvedBackupDirectory(), other);
}

// Without a library the due check and the quit-time work end silently, while a backup the user
// asked for reports an error. None of them may ask for the pool or leave a new db.sqlite behind.
TEST_F(BackupRun, NothingWithoutALibraryOrWithARestorePending) {
    useBackupFolder();
    settings->setValue(SettingsKeys::backupFrequency.name, QStringLiteral("daily"));
    auto manager = makeManager();
    ASSERT_TRUE(waitFor(manager->checkAndBackupIfDue(true)));
    ASSERT_TRUE(waitFor(manager->handleAppTermination()));
    EXPECT_FALSE(manager->lastError());
    ASSERT_TRUE(waitFor(manager->performBackupNow(true)));
    EXPECT_TRUE(manager->lastError());
    EXPECT_EQ(poolRequests, 0);
    EXPECT_FALSE(QFileInfo::exists(support + QStringLiteral("/db.sqlite")));

    makeLibrary();
    // The path need not exist: the setting alone stops the backup, before isBackingUp is ever
    // raised. The library is there by now, so its absence is no longer the reason.
    settings->setValue(SettingsKeys::backupPendingRestorePath.name, QStringLiteral("/somewhere/backup.sqlite"));
    auto backup = manager->performBackupNow(true);
    EXPECT_FALSE(manager->isBackingUp());
    ASSERT_TRUE(waitFor(backup));
    EXPECT_TRUE(backupFolderNames().isEmpty());
}

TEST_F(BackupRun, OneBackupAtATime) {
    makeLibrary();
    useBackupFolder();
    auto manager = makeManager();
    auto first = manager->performBackupNow(true);
    // Five seconds later the second backup would have a name of its own. If it ran, the folder
    // would hold two files instead of failing on a name already taken.
    now = now.addSecs(5);
    auto second = manager->performBackupNow(true);
    // The refused call returns a future that is already finished, so a caller waiting on it does
    // not wait for the first backup.
    EXPECT_TRUE(second.isFinished());
    ASSERT_TRUE(waitFor(first));
    EXPECT_EQ(backupFolderNames().size(), 1);
}

// MARK: - Listing and pruning

struct KeepCase {
    // An empty keepCount leaves the key out of the settings, which is a different case from a
    // stored 0.
    const char* name;
    std::optional<QVariant> keepCount;
    int expectedKept;
};

class BackupPrune : public BackupFixture {
protected:
    // `count` old backups, dated a day apart in 2020 (the highest number is the newest).
    QStringList makeOldBackups(int count) {
        QStringList names;
        for (int i = 0; i < count; ++i) {
            const QDateTime date = QDateTime(QDate(2020, 1, 1), QTime(0, 0)).addDays(i);
            const QString name = backupName(BackupManager::stamp(date));
            writeFile(QDir(backupFolder).filePath(name), "old");
            // The files are all written within moments of each other, so their real dates could
            // not order them. The fake file operations report this date instead.
            files->dates[name] = date;
            names.prepend(name);
        }
        return names; // newest first
    }
};

TEST_F(BackupPrune, KeepsTheNewest) {
    // Of these values 1 and 20 are used as they are, while 0, 25, a missing key and a string fall
    // back to 3. The count includes the backup just made: with 3 the new one and the two newest
    // old ones remain, and with 1 only the new one.
    const KeepCase cases[] = {{"zero", QVariant(0), 3},   {"absent", std::nullopt, 3},
                              {"tooMany", QVariant(25), 3}, {"one", QVariant(1), 1},
                              {"twenty", QVariant(20), 20}, {"otherKind", QVariant(QStringLiteral("5")), 3}};
    makeLibrary();
    useBackupFolder();
    for (const KeepCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& name : backupFolderNames()) QFile::remove(QDir(backupFolder).filePath(name));
        settings->remove(SettingsKeys::backupKeepCount.name);
        if (c.keepCount) settings->setValue(SettingsKeys::backupKeepCount.name, *c.keepCount);
        const QStringList old = makeOldBackups(25);
        auto manager = makeManager();
        ASSERT_TRUE(waitFor(manager->performBackupNow(false)));
        ASSERT_EQ(manager->backups().size(), c.expectedKept);
        // The new backup is first in the list, so entry i is matched with old[i - 1], both running
        // from newest to oldest.
        EXPECT_EQ(QFileInfo(manager->backups().front().path).fileName(), backupName(BackupManager::stamp(now)));
        for (int i = 1; i < c.expectedKept; ++i)
            EXPECT_EQ(QFileInfo(manager->backups()[i].path).fileName(), old[i - 1]);
        EXPECT_EQ(backupFolderNames().size(), c.expectedKept);
        now = now.addSecs(1);
    }
}

TEST_F(BackupPrune, UndatedLeftoversDirectoriesAndSymlinks) {
    makeLibrary();
    useBackupFolder();
    settings->setValue(SettingsKeys::backupKeepCount.name, 2);
    const QDir folder(backupFolder);
    makeOldBackups(2);
    // A user's copy without any date sorts as the oldest and goes first.
    writeFile(folder.filePath(backupName(QStringLiteral("my copy"))), "copy");
    // An entry without a value means the file has no date at all. The listing then gives it
    // distantPast, which puts it behind the backups of 2020.
    files->dates[backupName(QStringLiteral("my copy"))] = std::nullopt;
    // A fresh leftover of an interrupted backup, and a directory named like one.
    writeFile(folder.filePath(QStringLiteral("Vessa-Backup-2025-01-30-120000.tmp-ABCDEF12")), "partial");
    folder.mkdir(QStringLiteral("Vessa-Backup-2019-01-01-000000.tmp-DIRECTORY"));
    // A directory and a symlink named like backups are not backups.
    folder.mkdir(backupName(QStringLiteral("2000-01-01-000000")));
    const QString target = dir.filePath(QStringLiteral("precious.sqlite"));
    writeFile(target, "precious");
    QFile::link(target, folder.filePath(backupName(QStringLiteral("1999-01-01-000000"))));

    auto manager = makeManager();
    manager->refreshBackupList();
    // Three entries: the two dated backups and the undated copy. The leftover, the directories and
    // the symlink are not listed.
    ASSERT_EQ(manager->backups().size(), 3);
    EXPECT_EQ(manager->backups().back().date, BackupManager::distantPast());
    EXPECT_EQ(manager->backups().back().path, folder.filePath(backupName(QStringLiteral("my copy"))));

    // Four backups with a keep count of 2 leave the new one and that of 2 January 2020. The
    // leftover file goes as well, but directories and the symlink stay, even though their names
    // carry older dates.
    ASSERT_TRUE(waitFor(manager->performBackupNow(false)));
    const QStringList names = backupFolderNames();
    EXPECT_EQ(manager->backups().size(), 2);
    EXPECT_FALSE(names.contains(backupName(QStringLiteral("my copy"))));
    EXPECT_FALSE(names.contains(QStringLiteral("Vessa-Backup-2025-01-30-120000.tmp-ABCDEF12")));
    EXPECT_TRUE(names.contains(QStringLiteral("Vessa-Backup-2019-01-01-000000.tmp-DIRECTORY")));
    EXPECT_TRUE(names.contains(backupName(QStringLiteral("2000-01-01-000000"))));
    EXPECT_TRUE(names.contains(backupName(QStringLiteral("1999-01-01-000000"))));
    // The link's target must keep its contents, since it lies outside the backup folder.
    EXPECT_EQ(readFile(target), "precious");
}

// The other pruning tests set their own dates, so this one covers the real file operations. The
// 300 seconds leave room for a slow machine or coarse file times.
TEST_F(BackupPrune, RealDatesComeFromTheFileSystem) {
    writeFile(dir.filePath(QStringLiteral("f")), "x");
    const auto attributes = BackupFileOperations::real()->attributes(dir.filePath(QStringLiteral("f")));
    ASSERT_TRUE(attributes);
    EXPECT_TRUE(attributes->isRegularFile);
    ASSERT_TRUE(attributes->creationDate);
    EXPECT_LT(std::abs(attributes->creationDate->secsTo(QDateTime::currentDateTime())), 300);
    EXPECT_FALSE(BackupFileOperations::real()->attributes(dir.filePath(QStringLiteral("missing"))));
}

// MARK: - Quit

using BackupQuit = BackupFixture;

TEST_F(BackupQuit, CheckpointsThenMakesTheDueBackup) {
    makeLibrary();
    useBackupFolder();
    settings->setValue(SettingsKeys::backupFrequency.name, QStringLiteral("daily"));
    const QString wal = support + QStringLiteral("/db.sqlite-wal");
    // The log must hold something first, or finding it empty after quitting would prove nothing.
    ASSERT_GT(QFileInfo(wal).size(), 0);
    auto manager = makeManager();
    // A check just before quitting does not hold the quit-time one back.
    settings->setValue(SettingsKeys::backupLastSuccessDate.name, now);
    ASSERT_TRUE(waitFor(manager->checkAndBackupIfDue(false)));
    settings->remove(SettingsKeys::backupLastSuccessDate.name);
    ASSERT_TRUE(waitFor(manager->handleAppTermination()));
    EXPECT_EQ(QFileInfo(wal).size(), 0) << "the log was checkpointed and truncated";
    EXPECT_EQ(backupFolderNames().size(), 1);
}

TEST_F(BackupQuit, BusyCheckpointWarnsAndTheBackupStillRuns) {
    makeLibrary();
    useBackupFolder();
    settings->setValue(SettingsKeys::backupFrequency.name, QStringLiteral("daily"));
    // A reader of another process holds a snapshot that needs the log.
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2((support + QStringLiteral("/db.sqlite")).toUtf8().constData(), &reader,
                              SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // A plain BEGIN takes no snapshot until the first read, so the SELECT is what pins one. The
    // insert that follows adds to the log beyond that snapshot, and a TRUNCATE checkpoint cannot
    // finish while the reader stays on it.
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM audioTag;", nullptr, nullptr, nullptr), SQLITE_OK);
    expectValue(library->dbPool().write([](Connection& c) { c.run("INSERT INTO audioTag(title) VALUES ('after')"); }));
    auto manager = makeManager();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(waitFor(manager->handleAppTermination()));
    // Flushed before the capture ends, so that text still in the stdio buffer is part of the
    // output searched below.
    std::fflush(stdout);
    const std::string output = testing::internal::GetCapturedStdout();
    // The reader is released only after the quit work is over, so the checkpoint stays blocked for
    // the whole of it.
    sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close_v2(reader);
    EXPECT_NE(output.find("⚠️ The WAL checkpoint (TRUNCATE) at quit did not complete"), std::string::npos) << output;
    EXPECT_EQ(backupFolderNames().size(), 1);
}

TEST_F(BackupQuit, FrequencyOffMakesNoBackup) {
    makeLibrary();
    useBackupFolder();
    auto manager = makeManager();
    ASSERT_TRUE(waitFor(manager->handleAppTermination()));
    EXPECT_TRUE(backupFolderNames().isEmpty());
}

TEST_F(BackupQuit, TwoGibibytesIsTheLimit) {
    // The pool's library lives elsewhere; the support folder holds sparse files of the size asked.
    const QString elsewhere = dir.filePath(QStringLiteral("library"));
    QDir().mkpath(elsewhere);
    library = openLibrary(elsewhere + QStringLiteral("/db.sqlite"));
    ASSERT_TRUE(library);
    useBackupFolder();
    settings->setValue(SettingsKeys::backupFrequency.name, QStringLiteral("daily"));
    // Resizing sets the length without writing data, so on a file system with sparse files the 2
    // GiB take almost no space or time.
    const auto sparse = [](const QString& path, int64_t size) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size));
    };
    for (const int64_t total : {BackupManager::kLargestQuitBackupBytes, BackupManager::kLargestQuitBackupBytes + 1}) {
        SCOPED_TRACE(total);
        settings->remove(SettingsKeys::backupLastSuccessDate.name);
        // The clock does not move between the rounds, so a backup left from the first would have
        // the same name as one from the second and would also spoil the count.
        for (const QString& name : backupFolderNames()) QFile::remove(QDir(backupFolder).filePath(name));
        // The three files add up to the total: total - 2, plus 1 for the log and 1 for the shared
        // memory file. The limit therefore covers all three, and a total equal to it is still
        // backed up while one byte more is not.
        sparse(support + QStringLiteral("/db.sqlite"), total - 2);
        sparse(support + QStringLiteral("/db.sqlite-wal"), 1);
        sparse(support + QStringLiteral("/db.sqlite-shm"), 1);
        auto manager = makeManager();
        EXPECT_EQ(manager->databaseFileSize(), total);
        ASSERT_TRUE(waitFor(manager->handleAppTermination()));
        EXPECT_EQ(backupFolderNames().size(), total <= BackupManager::kLargestQuitBackupBytes ? 1 : 0);
    }
}

} // namespace
} // namespace vessa::test
