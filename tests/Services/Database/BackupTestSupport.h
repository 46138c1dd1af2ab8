// Test helpers of the backup service: a throw-away support folder with a real library, a
// settings file of its own, clocks the test moves, and file operations that fail on request.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>

#include <QDir>
#include <QFile>
#include <QFuture>
#include <QTest>

#include "Extensions/Settings.h"
#include "Extensions/SettingsKeys.h"
#include "Services/Database/BackupFileOperations.h"
#include "Services/Database/BackupManager.h"
#include "Services/Helper/ToastManager.h"
#include "TestDatabase.h"

namespace vessa::test {

// The real operations, with failures and dates injected by file name.
class FakeFiles : public BackupFileOperations {
public:
    // Return an error to make the call fail.
    std::function<std::optional<VessaError>(const QString& from, const QString& to)> failMove;
    std::function<std::optional<VessaError>(const QString& from, const QString& to)> failCopy;
    std::function<std::optional<VessaError>(const QString& path)> failSync;
    // Dates by file name; a name mapped to nullopt has no date at all.
    std::map<QString, std::optional<QDateTime>> dates;

    // The hook runs before the real move, so an injected failure leaves both paths untouched. An
    // unset hook, or one that returns nullopt, lets the real operation run.
    Result<void> moveFile(const QString& from, const QString& to) override {
        if (failMove)
            if (auto error = failMove(from, to)) return std::unexpected(*error);
        return BackupFileOperations::moveFile(from, to);
    }
    Result<void> copyFile(const QString& from, const QString& to) override {
        if (failCopy)
            if (auto error = failCopy(from, to)) return std::unexpected(*error);
        return BackupFileOperations::copyFile(from, to);
    }
    Result<void> syncFile(const QString& path) override {
        if (failSync)
            if (auto error = failSync(path)) return std::unexpected(*error);
        return BackupFileOperations::syncFile(path);
    }
    // Takes the real attributes first and then replaces only the creation date. A name in `dates`
    // cannot conjure up attributes for a path that has none. The match ignores the folder, so
    // files of the same name in two folders get the same date.
    std::optional<FileAttributes> attributes(const QString& path) override {
        auto attributes = BackupFileOperations::attributes(path);
        if (const auto found = dates.find(QFileInfo(path).fileName()); attributes && found != dates.end())
            attributes->creationDate = found->second;
        return attributes;
    }
};

// WriteOnly truncates, so an existing file is replaced. The ASSERT leaves only this helper: after
// a failed open the calling test carries on unless it checks for fatal failures.
inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// A file that cannot be opened and an empty file both give an empty array; check existence
// separately where the difference matters.
inline QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// Keeps processing events while it waits, so work queued to this thread can still finish the
// future. False means 30 seconds passed; true says only that the future ended, not that its work
// succeeded.
inline bool waitFor(const QFuture<void>& future) {
    return QTest::qWaitFor([&] { return future.isFinished(); }, 30'000);
}

class BackupFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        support = dir.filePath(QStringLiteral("support"));
        backupFolder = dir.filePath(QStringLiteral("backups"));
        QDir().mkpath(support);
        QDir().mkpath(backupFolder);
        settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("settings.json")));
        files = std::make_shared<FakeFiles>();
        // The last second of a month: one second later it is 1 February 2025, so day and month
        // change together.
        now = QDateTime(QDate(2025, 1, 31), QTime(23, 59, 59));
    }

    // A library with a few rows at the support folder's "db.sqlite".
    void makeLibrary() {
        library = openLibrary(support + QStringLiteral("/db.sqlite"));
        ASSERT_TRUE(library);
        expectValue(library->dbPool().write([](Connection& connection) {
            for (int i = 0; i < 5; ++i) connection.run("INSERT INTO audioTag(title) VALUES (?)", QStringLiteral("tag %1").arg(i));
        }));
    }

    // The callbacks capture the fixture and read its members when called, so moving `now` or
    // `continuousMs` also reaches a manager already built. The fixture must outlive that manager.
    BackupEnvironment environment() {
        BackupEnvironment environment;
        // Needs makeLibrary() before the first call, not before the manager is built. The explicit
        // return type keeps this a reference to the pool.
        environment.pool = [this]() -> ConnectionPool& {
            ++poolRequests;
            return library->dbPool();
        };
        environment.settings = settings.get();
        environment.supportFolder = support;
        environment.now = [this] { return now; };
        environment.continuousMilliseconds = [this] { return continuousMs.load(); };
        environment.files = files;
        // Counted, so the test process survives a requested exit.
        environment.exitProcess = [this] { ++exitRequests; };
        environment.toast = [](const QString& text, double seconds) { ToastManager::shared().show(text, seconds); };
        return environment;
    }

    std::unique_ptr<BackupManager> makeManager() { return std::make_unique<BackupManager>(environment()); }

    void useBackupFolder() { settings->setValue(SettingsKeys::backupDirectoryPath.name, backupFolder); }

    // Hidden entries and folders are listed too, so leftovers show up in a comparison; sorting by
    // name makes the order predictable.
    QStringList backupFolderNames() const {
        return QDir(backupFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Declared first and so destroyed last: the library and settings are gone before their folder
    // is removed.
    QTemporaryDir dir;
    QString support;
    QString backupFolder;
    std::unique_ptr<Settings> settings;
    std::shared_ptr<FakeFiles> files;
    std::unique_ptr<DatabaseManager> library;
    QDateTime now;
    std::atomic<int64_t> continuousMs{1'000'000};
    std::atomic<int> poolRequests{0};
    int exitRequests = 0;
};

} // namespace vessa::test
