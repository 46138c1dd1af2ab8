// The vessa program itself, started offscreen on a fresh home: how it ends on SIGTERM, what a
// start past the welcome flow does with the library, and a second start on the same library.
#include "tests/App/AppTestSupport.h"

#include "Extensions/Bookmark.h"
#include "Extensions/Settings.h"
#include "Services/Database/Connection.h"
#include "Services/Database/Migrator.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <sched.h>

#include <algorithm>
#include <csignal>
#include <optional>

namespace {

class AppLifecycle : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(home.isValid()); }

    QString path(const QString& relative) const { return home.filePath(relative); }
    QString library() const { return path("d/Vessa/db.sqlite"); }

    // What the welcome flow leaves behind: the flag and a clip folder.
    void finishWelcome(const QVariantMap& more = {}) {
        ASSERT_TRUE(QDir().mkpath(path("Clips")));
        vessa::Settings settings(path("c/Vessa/settings.json"));
        ASSERT_TRUE(settings.setValue("hasSeenWelcome", true));
        ASSERT_TRUE(settings.setValue("customClipDirectoryBookmark", *vessa::makeBookmark(path("Clips"))));
        for (auto it = more.begin(); it != more.end(); ++it) ASSERT_TRUE(settings.setValue(it.key(), it.value()));
    }

    void start() { start(app); }
    void start(QProcess& process) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", path("c"));
        env.insert("XDG_DATA_HOME", path("d"));
        env.insert("XDG_CACHE_HOME", path("cache"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        for (const QString& name : unsetVariables) env.remove(name);
        for (auto it = setVariables.begin(); it != setVariables.end(); ++it) env.insert(it.key(), it.value());
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(VESSA_EXECUTABLE), {});
        ASSERT_TRUE(process.waitForStarted(60'000)) << process.errorString().toStdString();
    }

    // Its first words, or its support folder, come after the quit handlers are in place.
    void waitUntilRunning() {
        ASSERT_TRUE(vessa::test::waitFor(
            [&] {
                output += app.readAllStandardOutput();
                return !output.isEmpty() || QFileInfo::exists(path("d/Vessa")) || app.state() != QProcess::Running;
            },
            120'000));
        ASSERT_EQ(app.state(), QProcess::Running) << app.readAllStandardError().toStdString();
    }

    // The schema identifiers of the library, read without writing (none while it cannot be read).
    std::vector<std::string> migrations() const {
        if (!QFileInfo::exists(library())) return {};
        auto db = vessa::Connection::open(library(), true);
        if (!db) return {};
        try {
            return vessa::Migrator::appliedIdentifiers(**db);
        } catch (...) {
            return {};
        }
    }

    void finish() {
        ASSERT_TRUE(app.waitForFinished(120'000));
        output += app.readAllStandardOutput();
    }

    void terminateCleanly() {
        ::kill(pid_t(app.processId()), SIGTERM);
        finish();
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), 0) << output.toStdString() << app.readAllStandardError().toStdString();
    }

    // The pid written into the instance lock, none while there is no lock file.
    std::optional<qint64> lockHolder() const {
        const QByteArray first = vessa::test::readBytes(path("d/Vessa/Vessa.lock")).split('\n').value(0);
        bool ok = false;
        const qint64 pid = first.toLongLong(&ok);
        return ok ? std::optional<qint64>(pid) : std::nullopt;
    }

    QTemporaryDir home;
    QProcess app;
    QByteArray output;
    QStringList unsetVariables;
    QMap<QString, QString> setVariables;
};

} // namespace

TEST_F(AppLifecycle, TwoSigtermsOnAFreshHomeMakeOneCleanupAndNoLibrary) {
    start();
    waitUntilRunning();
    ::kill(pid_t(app.processId()), SIGTERM);
    ::kill(pid_t(app.processId()), SIGTERM);
    finish();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0) << app.readAllStandardError().toStdString();

    std::vector<std::string> steps;
    int requests = 0;
    for (const std::string& line : vessa::test::stopLines(output.toStdString())) {
        if (line == "Termination requested") ++requests;
        else steps.push_back(line);
    }
    EXPECT_GE(requests, 1);
    EXPECT_EQ(steps, (std::vector<std::string>{"Audio indexer drained", "WAL checkpoint and make-up backup finished",
                                               "Sending termination confirmation"}))
        << output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(library()));
}

TEST_F(AppLifecycle, TheModelsThreadsSleepWhenIdleAndLeaveACoreWithoutAnythingInTheEnvironment) {
    cpu_set_t usable;
    CPU_ZERO(&usable);
    ASSERT_EQ(sched_getaffinity(0, sizeof usable, &usable), 0);
    const int cores = CPU_COUNT(&usable);
    // The runtime prints PASSIVE also when no policy was given (and then spins 300000 times
    // before it sleeps), so the spin count is what tells a sleeping thread from a spinning one.
    struct Case {
        const char* label;
        QMap<QString, QString> given;
        QString policy, spinCount, threads;
    };
    const Case cases[] = {
        {"nothing set", {}, "PASSIVE", "0", QString::number(std::max(1, cores - 1))},
        {"the user's values win", {{"OMP_WAIT_POLICY", "ACTIVE"}, {"OMP_NUM_THREADS", "3"}}, "ACTIVE", "30000000000", "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        app.close();
        output.clear();
        ASSERT_TRUE(QDir(path("d")).removeRecursively() && QDir(path("c")).removeRecursively());
        unsetVariables = {"OMP_WAIT_POLICY", "OMP_NUM_THREADS", "GOMP_SPINCOUNT"};
        setVariables = c.given;
        // The OpenMP runtime prints the settings it started with.
        setVariables.insert("OMP_DISPLAY_ENV", "VERBOSE");
        start();
        waitUntilRunning();
        terminateCleanly();
        const QString printed = QString::fromLocal8Bit(app.readAllStandardError());
        // What the runtime of the program that ran started with (a first start may have printed
        // its own before it started again).
        const QString settings = printed.mid(printed.lastIndexOf("OPENMP DISPLAY ENVIRONMENT BEGIN"));
        EXPECT_TRUE(settings.contains("OMP_WAIT_POLICY = '" + c.policy + "'")) << settings.toStdString();
        EXPECT_TRUE(settings.contains("GOMP_SPINCOUNT = '" + c.spinCount + "'")) << settings.toStdString();
        if (cores > 1 || !c.given.isEmpty()) {
            EXPECT_TRUE(settings.contains("OMP_NUM_THREADS = '" + c.threads + "'")) << settings.toStdString();
        }
    }
}

TEST_F(AppLifecycle, AStartPastTheWelcomeCreatesTheLibraryAndWritesADueBackup) {
    ASSERT_TRUE(QDir().mkpath(path("Backups")));
    finishWelcome({{"Backup.Frequency", "daily"}, {"Backup.DirectoryPath", path("Backups")}});
    start();
    // Migrated to the current schema by the main view's first read.
    ASSERT_TRUE(vessa::test::waitFor([&] { return migrations().size() == vessa::Migrator::library().migrations().size() || app.state() != QProcess::Running; },
                                     120'000));
    ASSERT_EQ(app.state(), QProcess::Running) << app.readAllStandardOutput().toStdString();
    terminateCleanly();

    auto db = vessa::Connection::open(library(), true);
    ASSERT_TRUE(db);
    EXPECT_EQ((*db)->column("PRAGMA journal_mode").at(0), QStringLiteral("wal"));
    EXPECT_EQ(vessa::Migrator::appliedIdentifiers(**db).size(), vessa::Migrator::library().migrations().size());
    // Never backed up before, so the quit-time check found one due.
    const QStringList backups = QDir(path("Backups")).entryList({"Vessa-Backup-*.sqlite"}, QDir::Files);
    EXPECT_EQ(backups.size(), 1) << output.toStdString();
}

TEST_F(AppLifecycle, AJunkLibraryEndsTheStartWithItsErrorAndStaysUnchanged) {
    finishWelcome();
    vessa::test::writeBytes(library(), QByteArray("this is no database"));
    start();
    finish();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 1);
    EXPECT_TRUE(output.contains("❌ Initialize Database Error: ")) << output.toStdString();
    EXPECT_EQ(vessa::test::readBytes(library()), QByteArray("this is no database"));
}

TEST_F(AppLifecycle, ASecondStartOnTheSameLibrarySaysSoAndEndsWithZero) {
    finishWelcome();
    start();
    ASSERT_TRUE(vessa::test::waitFor([&] { return lockHolder() == app.processId() || app.state() != QProcess::Running; },
                                     120'000));
    ASSERT_EQ(app.state(), QProcess::Running);

    QProcess second;
    start(second);
    ASSERT_TRUE(second.waitForFinished(120'000)) << "a headless second start must not wait for a click";
    const QByteArray said = second.readAllStandardOutput();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(said.contains("Vessa is already running")) << said.toStdString();
    // It stopped before the library: no database line of its own, and the first keeps its lock.
    EXPECT_FALSE(said.contains("SQLite database path")) << said.toStdString();
    EXPECT_EQ(app.state(), QProcess::Running);
    EXPECT_EQ(lockHolder(), app.processId());

    terminateCleanly();
    EXPECT_FALSE(QFileInfo::exists(path("d/Vessa/Vessa.lock"))) << "a clean end removes its lock";
}

TEST_F(AppLifecycle, TheLockOfAKilledInstanceDoesNotBlockTheNextStart) {
    finishWelcome();
    start();
    ASSERT_TRUE(vessa::test::waitFor([&] { return lockHolder() == app.processId() || app.state() != QProcess::Running; },
                                     120'000));
    const qint64 killed = app.processId();
    ::kill(pid_t(killed), SIGKILL);
    ASSERT_TRUE(app.waitForFinished(60'000));
    ASSERT_EQ(lockHolder(), killed) << "SIGKILL leaves the lock file behind";

    output.clear();
    start();
    ASSERT_TRUE(vessa::test::waitFor([&] { return lockHolder() == app.processId() || app.state() != QProcess::Running; },
                                     120'000))
        << app.readAllStandardOutput().toStdString();
    ASSERT_EQ(app.state(), QProcess::Running);
    terminateCleanly();
    EXPECT_FALSE(output.contains("already running")) << output.toStdString();
}
