// The launch checks with their reads and runs behind the named seams (and the count on a real
// library): the texts, the order of the queued alerts, the buttons, and the progress sheet that
// only the end of the rebuild closes.
#include "App/FilenameSearchMigrationProgressView.h"
#include "App/LaunchChecks.h"
#include "DataModels/AssetStore.h"
#include "Services/Library/LibraryState.h"
#include "Services/Preprocess/AppModelFiles.h"
#include "tests/App/ContentTestSupport.h"
#include "tests/DataModels/RecordsFixture.h"

#include <QKeyEvent>
#include <QLocale>
#include <QProgressBar>
#include <QLabel>
#include <QThreadPool>

// The suite shares the class's name, so the namespace is not pulled in whole.
using namespace vessa::test;
using vessa::AssetTable;
using vessa::AudioAsset;
using vessa::Connection;
using vessa::FilenameSearchMigrationProgressView;
using vessa::FilenameSearchMigrationState;
using vessa::LaunchCheckServices;
using vessa::Result;
using vessa::VessaError;
using vessa::setAlertPresenter;

namespace {

// The registration runs while globals are being initialised, before main starts any test, so HOME
// and the XDG folders are redirected before a fixture is set up. The framework owns the
// environment object and deletes it; the pointer is kept only so that the call has somewhere to
// stand.
auto* const home = ::testing::AddGlobalTestEnvironment(new PrivateHomeEnvironment);

// Puts every service of the launch checks on members a test can set. A test fills in the members,
// calls make() to build the checks, then appear() to run them, and reads the outcome from
// presenter->seen. The lambdas capture this and read the members when called, so a value changed
// after make() still counts for the next call.
class LaunchChecks : public RecordsFixture {
protected:
    void SetUp() override {
        RecordsFixture::SetUp();
        presenter = std::make_shared<RecordingPresenter>();
        // The presenter is shared with the alert system, and the fixture's own pointer lets tests
        // script answers and read the record.
        setAlertPresenter(presenter);
        host.resize(800, 600);
        host.show();
        // The progress sheet is window modal over this host and tests wait for it to be visible,
        // so the host has to be on screen first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    }
    void TearDown() override {
        // The checks go first: their services hold this fixture's address and pointers to state
        // and progress. Work left on the global pool is then waited for, and only after that is
        // the presenter taken away.
        checks.reset();
        QThreadPool::globalInstance()->waitForDone();
        setAlertPresenter(nullptr);
        // Undoes the German default one test sets, so number and date texts in later tests do not
        // depend on test order.
        QLocale::setDefault(QLocale::c());
    }

    // May be called again within a test: the new object replaces the old one and starts with none
    // of its checks done.
    void make() {
        LaunchCheckServices s;
        // The exchange hands the value over and leaves the member empty, so a second read finds
        // nothing. A test that needs the value afterwards has to copy it beforehand.
        s.consumeRestoreNotice = [this] { return std::exchange(notice, std::nullopt); };
        s.consumeRestoreFailure = [this] { return std::exchange(restoreFailure, std::nullopt); };
        s.countPendingVectors = [this] { return pending(); };
        s.filenameSearchRebuildCount = [this] { return rebuildCount(); };
        // Returns a future that stays open until the test adds a result to `rebuild` and finishes
        // it, which lets a test look at the sheet in mid-run. Each call makes a new promise, so
        // `rebuild` belongs to the latest run.
        s.rebuildFilenameSearchIndex = [this] {
            ++rebuilds;
            rebuild = std::make_shared<QPromise<Result<void>>>();
            rebuild->start();
            return rebuild->future();
        };
        // Ends at once with whatever vectorRun holds at the time of the call: success unless the
        // test has stored an error.
        s.processPendingVectors = [this] {
            ++vectorRuns;
            return readyFuture(vectorRun);
        };
        // Only the address is passed, as with progress below, so both objects must outlive the
        // checks.
        s.migrationState = &state;
        s.isSoundModelInstalled = [this] { return modelInstalled; };
        s.progressState = &progress;
        checks = std::make_unique<vessa::LaunchChecks>(&host, std::move(s));
    }
    // Runs the appearance's three steps and waits until every alert has been answered.
    void appear() {
        // The restore check comes first so that its alert is queued ahead of the other two. Those
        // are both started before either is waited for, so their alerts may come in either order.
        checks->checkRestoreNotice();
        auto a = checks->checkPendingIndexingOnLaunch();
        auto b = checks->checkFilenameSearchMigrationOnLaunch();
        ASSERT_TRUE(QTest::qWaitFor([&] { return a.isFinished() && b.isFinished(); }, 30000));
        // The futures alone are not enough, since alerts may still be queued when they end.
        // settle() waits for the queue as well.
        settle();
    }
    // Waits until the checks report themselves idle. Events are run inside the condition so that
    // calls already queued are delivered before the first look. A timeout here fails the test but
    // returns only from this helper, not from the test body.
    void settle() {
        ASSERT_TRUE(QTest::qWaitFor([&] {
            QCoreApplication::processEvents();
            return checks->isIdle();
        }, 30000));
    }

    std::shared_ptr<RecordingPresenter> presenter;
    QWidget host;
    std::optional<QDateTime> notice;
    std::optional<QString> restoreFailure;
    // By default nothing waits, no rebuild is due and the model is installed, so a test that
    // changes none of these sees no alert from them.
    std::function<QFuture<Result<int64_t>>()> pending = [] { return readyFuture(Result<int64_t>(0)); };
    std::function<QFuture<std::optional<int64_t>>()> rebuildCount = [] { return readyFuture(std::optional<int64_t>()); };
    std::shared_ptr<QPromise<Result<void>>> rebuild;
    Result<void> vectorRun;
    int rebuilds = 0;
    int vectorRuns = 0;
    FilenameSearchMigrationState state;
    bool modelInstalled = true;
    vessa::IndexingProgressState progress;
    // Declared last, so even without TearDown it would be destroyed before the members its
    // services point to.
    std::unique_ptr<vessa::LaunchChecks> checks;
};

} // namespace

TEST_F(LaunchChecks, TheRestoreNoticeShowsOnceWithTheBackupTime) {
    notice = QDateTime(QDate(2026, 3, 7), QTime(14, 5));
    make();
    appear();
    ASSERT_EQ(presenter->titles(), QStringList{"Database Restored"});
    // The date is formatted by the same function the checks use, so this line holds in any locale.
    // The three checks below pin the parts of the sentence that are known in advance.
    EXPECT_EQ(presenter->seen[0].message, vessa::LaunchChecks::restoreNoticeMessage(*checks->restoreNoticeDate()));
    EXPECT_TRUE(presenter->seen[0].message.startsWith("Your library has been restored from the backup created on "));
    EXPECT_TRUE(presenter->seen[0].message.contains("2026"));
    EXPECT_TRUE(presenter->seen[0].message.endsWith(u'.'));
    // The notice was consumed: asking again shows nothing.
    checks->checkRestoreNotice();
    settle();
    EXPECT_EQ(presenter->seen.size(), 1u);
}

TEST_F(LaunchChecks, ARestoreRefusedAtThisLaunchIsToldOnceBeforeTheOtherAlerts) {
    restoreFailure = QStringLiteral("The backup “Vessa-Backup-2026-01-02-030405.sqlite” was not restored: Backup file is "
                                    "damaged (row 12 missing from index audioAsset_on_fileName) and cannot be restored. "
                                    "Your current library was kept as it was.");
    // Copied before make(), because the check empties restoreFailure when it reads it.
    const QString told = *restoreFailure;
    rebuildCount = [] { return readyFuture(std::optional<int64_t>(5)); };
    make();
    appear();
    ASSERT_EQ(presenter->titles(), (QStringList{"Backup Not Restored", "Improve Search"}));
    EXPECT_EQ(presenter->seen[0].message, told);
    EXPECT_EQ(checks->restoreFailure(), told);
    // A refused restore and a completed one are kept apart: the failure text is set while the
    // notice date stays empty.
    EXPECT_FALSE(checks->restoreNoticeDate());
    checks->checkRestoreNotice();
    settle();
    EXPECT_EQ(presenter->seen.size(), 2u);
}

TEST_F(LaunchChecks, AllThreeAlertsAreQueuedRestoreFirstAndNoneIsDropped) {
    notice = QDateTime(QDate(2026, 1, 2), QTime(3, 4));
    pending = [] { return readyFuture(Result<int64_t>(3)); };
    rebuildCount = [] { return readyFuture(std::optional<int64_t>(12000)); };
    make();
    // A request that arrives while the first alert is open waits for its turn.
    bool nested = false;
    // Runs inside the presenter's call, while the first alert still counts as open. The run
    // started here fails with the error set below, so its alert has to wait behind the open one
    // instead of being lost.
    presenter->during = [&](const QString& title) {
        if (title == "Database Restored" && !nested) {
            nested = true;
            checks->continueIndexing();
        }
    };
    vectorRun = std::unexpected(VessaError::io("the model is busy"));
    appear();
    // Three alerts come from the launch checks and the fourth from the failed nested run.
    ASSERT_TRUE(QTest::qWaitFor([&] { QCoreApplication::processEvents(); return presenter->seen.size() == 4u; }, 30000));
    const QStringList titles = presenter->titles();
    EXPECT_EQ(titles[0], "Database Restored");
    // Only the first place is fixed. The other three depend on which future ends first, so they
    // are looked for anywhere in the list.
    EXPECT_TRUE(titles.contains("Incomplete Indexing Found"));
    EXPECT_TRUE(titles.contains("Improve Search"));
    EXPECT_TRUE(titles.contains("Failed to Resume Indexing"));
}

TEST_F(LaunchChecks, PendingAssetsOnARealLibraryAreCounted) {
    write([](Connection& db) {
        for (int i = 0; i < 5; ++i) {
            AudioAsset a = minimalAsset(QStringLiteral("a%1.wav").arg(i));
            // Indexes 0, 1 and 2 are left unvectorized, 3 and 4 are done, so the count below must
            // be 3.
            a.isVectorized = i >= 3; // three wait
            AssetTable::insert(db, a);
        }
    });
    auto count = manager->dbPool().asyncRead([](Connection& db) { return vessa::AssetStore::pendingVectorCount(db); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return count.isFinished(); }, 30000));
    ASSERT_TRUE(count.result().has_value());
    const int64_t found = *count.result();
    EXPECT_EQ(found, 3);

    // The same query now feeds the launch check, so the 3 in the message comes from the database
    // and not from a scripted number.
    pending = [&] { return manager->dbPool().asyncRead([](Connection& db) { return vessa::AssetStore::pendingVectorCount(db); }); };
    make();
    appear();
    ASSERT_EQ(presenter->titles(), QStringList{"Incomplete Indexing Found"});
    EXPECT_EQ(presenter->seen[0].message,
              "Vessa found 3 files that were not fully indexed, possibly because the app quit unexpectedly. You can "
              "continue indexing now, or manually start it later by right-clicking a folder and choosing Rescan.");
    // No answer is scripted for this title, so the presenter picks the reject button.
    EXPECT_EQ(vectorRuns, 0) << "\"Not Now\" does nothing";
}

TEST_F(LaunchChecks, NothingPendingOrAFailedReadShowsNothing) {
    for (auto source : std::vector<std::function<QFuture<Result<int64_t>>()>>{
             [] { return readyFuture(Result<int64_t>(0)); },
             [] { return readyFuture(Result<int64_t>(std::unexpected(VessaError::io("locked")))); }}) {
        pending = source;
        rebuildCount = [] { return readyFuture(std::optional<int64_t>(0)); };
        // A new object for each source, since a check that has already run would skip the second
        // one. The presenter is kept, so its list must still be empty after both rounds.
        make();
        appear();
        EXPECT_TRUE(presenter->seen.empty());
        // A failed read also counts as the check having been made.
        EXPECT_TRUE(checks->hasCheckedPendingIndexing());
    }
}

TEST_F(LaunchChecks, ContinueIndexingDuringARunGivesNoAlertAndAFailureDoes) {
    pending = [] { return readyFuture(Result<int64_t>(2)); };
    make();
    presenter->answers["Incomplete Indexing Found"] = "Continue Indexing";
    // A run already going: the indexer returns at once without an error.
    vectorRun = {};
    appear();
    // The run follows from the answer to the prompt, so it is waited for by its count, there being
    // no future to hold.
    ASSERT_TRUE(QTest::qWaitFor([&] { QCoreApplication::processEvents(); return vectorRuns == 1; }, 30000));
    settle();
    EXPECT_EQ(presenter->titles(), QStringList{"Incomplete Indexing Found"});

    vectorRun = std::unexpected(VessaError::io("the encoder failed"));
    // Called directly, without a prompt, so the second entry in the record can only be the failure
    // alert.
    auto run = checks->continueIndexing();
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.isFinished(); }, 30000));
    settle();
    ASSERT_EQ(presenter->seen.size(), 2u);
    EXPECT_EQ(presenter->seen[1].title, "Failed to Resume Indexing");
    EXPECT_EQ(presenter->seen[1].message, "An unexpected error occurred: the encoder failed");
    EXPECT_FALSE(presenter->seen[1].confirmation);
}

TEST_F(LaunchChecks, WithoutTheModelWaitingFilesAreExplainedNotOfferedAsACrash) {
    pending = [] { return readyFuture(Result<int64_t>(3)); };
    modelInstalled = false;
    make();
    appear();
    ASSERT_EQ(presenter->titles(), QStringList{"Sound Model Not Installed"});
    EXPECT_FALSE(presenter->seen[0].confirmation) << "no Continue Indexing that could only fail";
    const QString message = presenter->seen[0].message;
    EXPECT_TRUE(message.startsWith("3 files are waiting to be indexed. The sound model is not installed. Put its files into "))
        << message.toStdString();
    EXPECT_FALSE(message.contains("quit unexpectedly"));
    EXPECT_TRUE(message.contains(vessa::soundModelFolder())) << message.toStdString();
    // The alert is gone once answered, but the blocker text stays in the progress state.
    EXPECT_EQ(progress.vectorIndexingBlocker(), vessa::soundModelNotInstalledMessage()) << "the sidebar row keeps it";
    EXPECT_EQ(vectorRuns, 0);

    // A run that meets the missing model says the same, not "Failed to Resume Indexing".
    vectorRun = std::unexpected(VessaError::modelNotInstalled());
    auto run = checks->continueIndexing();
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.isFinished(); }, 30000));
    settle();
    ASSERT_EQ(presenter->seen.size(), 2u);
    EXPECT_EQ(presenter->seen[1].title, "Sound Model Not Installed");
    EXPECT_EQ(presenter->seen[1].message, vessa::soundModelNotInstalledMessage());
}

// The model arrives while the app runs: the files waiting then (and those scanned since) are
// offered in one prompt, once, and the sidebar's row stops saying the model is missing.
TEST_F(LaunchChecks, AModelInstalledLaterOffersTheWaitingFilesOnce) {
    int64_t waiting = 3;
    // Holds a reference to the local, so raising it to 5 below changes what the next count
    // returns.
    pending = [&waiting] { return readyFuture(Result<int64_t>(waiting)); };
    modelInstalled = false;
    make();
    appear();
    ASSERT_EQ(presenter->titles(), QStringList{"Sound Model Not Installed"});
    // Makes sure there is a blocker to clear, or the later check for an empty one would prove
    // nothing.
    ASSERT_FALSE(progress.vectorIndexingBlocker().isEmpty());

    waiting = 5; // two more scanned meanwhile
    modelInstalled = true;
    presenter->answers["Incomplete Indexing Found"] = "Continue Indexing";
    auto offered = checks->modelBecameUsable();
    ASSERT_TRUE(QTest::qWaitFor([&] { return offered.isFinished(); }, 30000));
    settle();
    EXPECT_TRUE(progress.vectorIndexingBlocker().isEmpty());
    ASSERT_EQ(presenter->seen.size(), 2u);
    EXPECT_EQ(presenter->seen[1].title, "Incomplete Indexing Found");
    EXPECT_TRUE(presenter->seen[1].confirmation);
    EXPECT_EQ(presenter->seen[1].message, vessa::LaunchChecks::pendingWithModelArrivedMessage(5));
    EXPECT_TRUE(presenter->seen[1].message.startsWith("The sound model is now installed, and 5 files are waiting"));
    ASSERT_TRUE(QTest::qWaitFor([&] { QCoreApplication::processEvents(); return vectorRuns == 1; }, 30000));

    // The count still gives 5 here, so the silence comes from the offer having been made and not
    // from an empty queue.
    auto again = checks->modelBecameUsable();
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.isFinished(); }, 30000));
    settle();
    EXPECT_EQ(presenter->seen.size(), 2u) << "one offer per session";
}

// With the model there at launch, the launch prompt was the offer: the model's readiness adds none.
TEST_F(LaunchChecks, AModelUsableAtLaunchAddsNoSecondOffer) {
    pending = [] { return readyFuture(Result<int64_t>(2)); };
    make();
    appear();
    // Two files still wait and the launch prompt was declined by default: a refused offer counts
    // as made.
    auto offered = checks->modelBecameUsable();
    ASSERT_TRUE(QTest::qWaitFor([&] { return offered.isFinished(); }, 30000));
    settle();
    EXPECT_EQ(presenter->titles(), QStringList{"Incomplete Indexing Found"});
}

TEST_F(LaunchChecks, TwelveThousandIsWrittenWithoutGrouping) {
    // German groups digits, so a count formatted with the default locale would read 12.000 and
    // miss the expected text.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    rebuildCount = [] { return readyFuture(std::optional<int64_t>(12000)); };
    make();
    appear();
    ASSERT_EQ(presenter->titles(), QStringList{"Improve Search"});
    EXPECT_EQ(presenter->seen[0].message,
              "Vessa needs to rebuild the search index for 12000 files. This enables consistent Chinese and Japanese "
              "Han-character search, preserves characters such as - and _, and prevents mixed-language metadata from "
              "being omitted. The rebuild may take a while for large libraries.");
    EXPECT_EQ(rebuilds, 0) << "\"Not Now\" leaves the rebuild pending";
    // Each check runs once per view.
    auto again = checks->checkFilenameSearchMigrationOnLaunch();
    // A repeated check returns a future that is already finished, so a caller waiting on it does
    // not hang.
    EXPECT_TRUE(again.isFinished());
    settle();
    EXPECT_EQ(presenter->seen.size(), 1u);
}

TEST_F(LaunchChecks, AFailedRebuildClosesTheSheetThenAlerts) {
    rebuildCount = [] { return readyFuture(std::optional<int64_t>(40)); };
    presenter->answers["Improve Search"] = "Rebuild Search Index";
    make();
    // Starts as true so that the test also fails if the failure alert never shows; only the
    // callback can clear it.
    bool sheetOpenAtAlert = true;
    presenter->during = [&](const QString& title) {
        if (title == "Search Index Rebuild Failed") sheetOpenAtAlert = checks->progressSheet() != nullptr;
    };
    // Returns although the rebuild is still open: the promise is finished further down, so the
    // running rebuild must not keep the checks from being idle.
    appear();
    ASSERT_EQ(rebuilds, 1);
    // The guarded pointer turns null if the sheet is deleted, which is why the last line accepts
    // either a missing or a hidden sheet.
    QPointer<FilenameSearchMigrationProgressView> sheet = checks->progressSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet->isVisible(); }, 30000));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);

    rebuild->addResult(Result<void>(std::unexpected(VessaError::io("database disk image is malformed"))));
    rebuild->finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { QCoreApplication::processEvents(); return presenter->seen.size() == 2u; }, 30000));
    EXPECT_EQ(presenter->seen[1].title, "Search Index Rebuild Failed");
    // The error text stands alone here, without the "An unexpected error occurred" lead-in that a
    // failed indexing run gets.
    EXPECT_EQ(presenter->seen[1].message, "database disk image is malformed");
    EXPECT_FALSE(sheetOpenAtAlert);
    EXPECT_TRUE(!sheet || !sheet->isVisible());
}

TEST_F(LaunchChecks, EscapeAndCloseLeaveTheSheetOnlyTheEndClosesIt) {
    make();
    // Started directly, so no prompt comes first and the record can be checked for being empty at
    // the end.
    auto done = checks->rebuildFilenameSearchIndex();
    QPointer<FilenameSearchMigrationProgressView> sheet = checks->progressSheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->isVisible(); }, 30000));
    // Tries the three ways a dialog is usually dismissed: the key, the reject call and closing the
    // window. Events are then run so that anything they queued takes effect before the sheet is
    // checked.
    QTest::keyClick(sheet.data(), Qt::Key_Escape);
    sheet->reject();
    sheet->close();
    QCoreApplication::processEvents();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());

    // Until a total is known the bar is indeterminate; then it shows the counts.
    EXPECT_FALSE(sheet->progress());
    // A maximum of 0, with the minimum also 0, is how QProgressBar shows a busy bar without a
    // percentage.
    EXPECT_EQ(sheet->progressBar()->maximum(), 0);
    EXPECT_FALSE(sheet->captionLabel()->isVisible());
    state.setTotalFileCount(10);
    state.setProcessedFileCount(3);
    // 3 of 10 files gives 0.3. No events are run after the two setters, so the sheet must reflect
    // them without waiting for the event loop.
    EXPECT_DOUBLE_EQ(*sheet->progress(), 0.3);
    EXPECT_GT(sheet->progressBar()->maximum(), 0);
    EXPECT_EQ(sheet->captionLabel()->text(), "3 / 10");
    EXPECT_TRUE(sheet->captionLabel()->isVisible());

    rebuild->addResult(Result<void>());
    rebuild->finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }, 30000));
    // The sheet may close a little after the future ends, so this is a wait of its own, satisfied
    // by a hidden or a deleted sheet.
    ASSERT_TRUE(QTest::qWaitFor([&] { QCoreApplication::processEvents(); return !sheet || !sheet->isVisible(); }, 30000));
    settle();
    EXPECT_TRUE(presenter->seen.empty()) << "a rebuild that succeeded says nothing";
}

namespace vessa::test {

// A count of one reads in the singular, every other count in the plural, without digit grouping.
TEST(LaunchCheckTexts, CountsTakeTheirPluralForm) {
    struct Case {
        QString text, starts;
    };
    // Each expected start runs past the noun and, where there is one, its verb, so "1 file that
    // was" and "2 files that were" are both pinned. Zero takes the plural, and 12000 has no
    // separator.
    const Case cases[] = {
        {vessa::LaunchChecks::pendingIndexingMessage(1), "Vessa found 1 file that was not fully indexed, possibly"},
        {vessa::LaunchChecks::pendingIndexingMessage(2), "Vessa found 2 files that were not fully indexed, possibly"},
        {vessa::LaunchChecks::pendingWithoutModelMessage(1), "1 file is waiting to be indexed. The sound model"},
        {vessa::LaunchChecks::pendingWithoutModelMessage(0), "0 files are waiting to be indexed. The sound model"},
        {vessa::LaunchChecks::filenameSearchMigrationMessage(1), "Vessa needs to rebuild the search index for 1 file. This"},
        {vessa::LaunchChecks::filenameSearchMigrationMessage(12000),
         "Vessa needs to rebuild the search index for 12000 files. This"},
    };
    // Compares only the beginnings, leaving the rest of each text free, and prints the whole text
    // when one does not match.
    for (const Case& c : cases) EXPECT_TRUE(c.text.startsWith(c.starts)) << c.text.toStdString();
}

} // namespace vessa::test
