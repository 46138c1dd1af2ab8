// Library jobs as values: a job's way through its states on the real chain (queued behind
// another, running, stopping when a removal cancels it, done, failed with its error), the texts
// its typed progress shows, and failures kept as the job's state beside the alert they raise.
#include "tests/Services/Library/ScanFixture.h"

#include <thread>

namespace vessa::test {
namespace {

using State = LibraryJobState;
using Step = LibraryJobStep;

// What one job went through: its states in order and every text its progress showed.
struct JobRecord {
    std::vector<State> states;
    QStringList texts;
};

class LibraryJobs : public ScanTest {
protected:
    // The job the hub queued last, observed from now on.
    std::shared_ptr<LibraryJob> observeLast(JobRecord& record) {
        EXPECT_FALSE(hub->activeJobs().empty());
        if (hub->activeJobs().empty()) return nullptr;
        std::shared_ptr<LibraryJob> job = hub->activeJobs().back();
        QObject::connect(job.get(), &LibraryJob::stateChanged, &listener, [&record](State s) { record.states.push_back(s); });
        QObject::connect(job.get(), &LibraryJob::progressChanged, &listener, [&record, raw = job.get()] {
            if (record.texts.isEmpty() || record.texts.back() != raw->text()) record.texts.push_back(raw->text());
        });
        return job;
    }
    QObject listener;
};

TEST_F(LibraryJobs, AJobIsQueuedRunsStopsOnARemovalAndTheNextFailsWithItsError) {
    wav("Lib/one.wav");
    wav("Lib/two.wav");
    mkdir("Gone");
    const int64_t gone = addFolder("Gone", std::nullopt, FolderType::local, testBookmark(at("Gone")));
    ASSERT_TRUE(QDir(at("Gone")).removeRecursively());
    const int64_t collection = addFolder("Favourites", std::nullopt, FolderType::collection);

    // The scan waits in its metadata step until the removal's stop reaches it.
    std::atomic<bool> reading = false;
    beforeMetadata = [this, &reading](const QString&) {
        reading = true;
        for (int i = 0; i < 3000 && !hub->stopCurrentLibraryTaskRequested; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    JobRecord scanRecord, rescanRecord, removalRecord;
    picker->answers.push_back({at("Lib")});
    const QFuture<void> scanDone = hub->addRootFolderAndScan();
    const auto scan = observeLast(scanRecord);
    const QFuture<void> rescanDone = hub->rescanFolder(gone);
    const auto rescan = observeLast(rescanRecord);
    ASSERT_TRUE(scan && rescan);
    EXPECT_EQ(scan->kind(), LibraryJobKind::addFolders);
    EXPECT_EQ(rescan->state(), State::queued);

    ASSERT_TRUE(QTest::qWaitFor([&] { return reading.load(); }, 30000));
    QCoreApplication::processEvents(); // the step's text, posted before the first read
    EXPECT_EQ(scan->state(), State::running);
    EXPECT_EQ(rescan->state(), State::queued) << "queued behind the running scan";
    EXPECT_EQ(scan->text(), QStringLiteral("Reading metadata..."));
    EXPECT_EQ(scan->progress().total, 2);
    EXPECT_EQ(hub->progressState()->currentTaskName(), QStringLiteral("Reading metadata..."));
    EXPECT_EQ(hub->progressState()->totalFileCount(), 2);

    const QFuture<void> removalDone = hub->removeFolder(collection);
    const auto removal = observeLast(removalRecord);
    ASSERT_TRUE(removal);
    // The stop is asked for before the removal waits its turn.
    EXPECT_EQ(scan->state(), State::stopping);
    EXPECT_TRUE(scan->stopRequested());
    EXPECT_EQ(removal->state(), State::queued);
    EXPECT_EQ(hub->activeJobs().size(), 3u);

    ASSERT_TRUE(waitFor(scanDone));
    ASSERT_TRUE(waitFor(rescanDone));
    ASSERT_TRUE(waitFor(removalDone));
    QCoreApplication::processEvents();

    EXPECT_EQ(scanRecord.states, (std::vector<State>{State::running, State::stopping, State::done}));
    EXPECT_FALSE(scan->error());
    // The found counts come as fast as the disk answers; the steps around them always show.
    QStringList steps = scanRecord.texts;
    steps.removeIf([](const QString& text) { return text.startsWith("Scanning files: "); });
    EXPECT_EQ(steps, (QStringList{"Lib", "Scanning files...", "Building directory tree...", "Reading metadata...", ""}))
        << scanRecord.texts.join(" | ").toStdString();

    EXPECT_EQ(rescanRecord.states, (std::vector<State>{State::running, State::failed}));
    ASSERT_TRUE(rescan->error());
    EXPECT_TRUE(rescan->error()->is(VessaError::Kind::notFound)) << rescan->error()->description();
    // The failure is shown the way a rescan shows it: one alert naming the folder.
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].first, QStringLiteral("Cannot Rescan “Gone”"));

    EXPECT_EQ(removalRecord.states, (std::vector<State>{State::running, State::done}));
    EXPECT_EQ(removalRecord.texts, (QStringList{"Removing collection...", ""}));
    EXPECT_FALSE(folderNamed("Favourites"));

    // Every job has ended and left the list; the row is at rest.
    EXPECT_TRUE(hub->activeJobs().empty());
    EXPECT_FALSE(hub->isIndexing());
    EXPECT_EQ(hub->progressState()->currentTaskName(), QString());
}

TEST_F(LibraryJobs, AFailureIsTheJobsStateBesideWhatTheAppShowsForIt) {
    const int64_t offline = addFolder("Nowhere", std::nullopt); // no bookmark: no directory to drop into
    struct Case {
        const char* name;
        std::function<QFuture<void>()> start;
        LibraryJobKind kind;
        VessaError::Kind error;
        QString alertTitle; // empty: the failure is a log line only, as for a drop
    };
    const std::vector<Case> cases = {
        {"a chosen folder that is missing",
         [this] {
             picker->answers.push_back({at("Missing")});
             return hub->addRootFolderAndScan();
         },
         LibraryJobKind::addFolders, VessaError::Kind::io, QStringLiteral("Failed to Import Folder")},
        {"a drop onto a folder without a directory",
         [&] { return hub->processExternalDrop({QUrl::fromLocalFile(at("x.wav"))}, offline, true); },
         LibraryJobKind::externalDrop, VessaError::Kind::notFound, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        alerts.clear();
        JobRecord record;
        const QFuture<void> done = c.start();
        const auto job = observeLast(record);
        ASSERT_TRUE(job);
        EXPECT_EQ(job->kind(), c.kind);
        ASSERT_TRUE(waitFor(done));
        QCoreApplication::processEvents();
        EXPECT_EQ(job->state(), State::failed);
        ASSERT_TRUE(job->error());
        EXPECT_TRUE(job->error()->is(c.error)) << job->error()->description();
        if (c.alertTitle.isEmpty()) {
            EXPECT_TRUE(alerts.empty());
        } else {
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_EQ(alerts[0].first, c.alertTitle);
            EXPECT_EQ(alerts[0].second, QStringLiteral("An unexpected error occurred: ") +
                                            QString::fromStdString(job->error()->description()));
        }
        EXPECT_FALSE(hub->isIndexing());
        EXPECT_EQ(hub->progressState()->currentTaskName(), QString());
        EXPECT_TRUE(hub->activeJobs().empty());
    }
}

TEST(LibraryJobTexts, EachStepShowsItsText) {
    const auto with = [](LibraryJobProgress p, auto change) {
        change(p);
        return p;
    };
    LibraryJobProgress rename = progressAt(Step::batchFileOperation);
    rename.operation = BatchFileOperation::renameByUCS;
    const std::vector<std::pair<LibraryJobProgress, QString>> cases = {
        {progressAt(Step::idle, 3, 9), ""},
        {progressAt(Step::folder, "Drums"), "Drums"},
        {progressAt(Step::scanning), "Scanning files..."},
        {with(progressAt(Step::scanningFound), [](auto& p) { p.found = 1; }), "Scanning files: 1 item found..."},
        {with(progressAt(Step::scanningFound), [](auto& p) { p.found = 12; }), "Scanning files: 12 items found..."},
        {progressAt(Step::buildingTree), "Building directory tree..."},
        {progressAt(Step::readingMetadata, 1, 4), "Reading metadata..."},
        {progressAt(Step::writingDatabase), "Writing to database..."},
        {progressAt(Step::comparing, "Foley"), "Comparing: Foley"},
        {progressAt(Step::removingCollection, 1, 1), "Removing collection..."},
        {progressAt(Step::preparingCleanup), "Preparing to clean library..."},
        {progressAt(Step::erasingVectors), "Erasing AI vector data..."},
        {progressAt(Step::cleaningRecords), "Cleaning file records..."},
        {progressAt(Step::copyingFiles), "Copying files..."},
        {progressAt(Step::movingFiles), "Moving files..."},
        {progressAt(Step::indexingNewFiles), "Indexing new files..."},
        {rename, BatchFileTexts::taskName(BatchFileOperation::renameByUCS)},
        {progressAt(Step::rebuildingFileNames), ""},
        {progressAt(Step::vectorIndexing), "Generating AI semantic index..."},
        {progressAt(Step::vectorIndexingPaused), "AI semantic indexing paused"},
        {progressAt(Step::inferringUCS), "AI Inferring UCS Categories..."},
        {progressAt(Step::inferringTags), "AI Inferring Tags..."},
    };
    for (const auto& [progress, text] : cases) EXPECT_EQ(taskText(progress), text) << text.toStdString();
    EXPECT_EQ(progressCountText(0, 0), QStringLiteral("Scanning directory structure..."));
    EXPECT_EQ(progressCountText(45, 180), QStringLiteral("45 / 180"));
}

} // namespace
} // namespace vessa::test
