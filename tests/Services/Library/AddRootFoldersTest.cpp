#include <thread>

#include "tests/Services/Library/ScanFixture.h"

namespace vessa::test {
namespace {

class AddRootFolders : public ScanTest {
protected:
    void SetUp() override {
        ScanTest::SetUp();
        QObject::connect(hub->progressState(), &IndexingProgressState::pendingFoldersChanged,
                         [this] { pendingSnapshots.push_back(hub->progressState()->pendingFolders()); });
        QObject::connect(hub->progressState(), &IndexingProgressState::currentTaskNameChanged,
                         [this] { taskNames.push_back(hub->progressState()->currentTaskName()); });
    }
    void add(const QStringList& relatives) {
        QStringList paths;
        for (const QString& relative : relatives) paths.push_back(at(relative));
        picker->answers.push_back(paths);
        jobs.push_back(hub->addRootFolderAndScan());
    }
    void finish() {
        // By index: a job may be queued while an earlier one is awaited.
        for (size_t i = 0; i < jobs.size(); ++i) {
            const QFuture<void> job = jobs[i];
            ASSERT_TRUE(waitFor(job));
        }
        QCoreApplication::processEvents();
    }
    std::vector<Folder> roots() {
        return read([](Connection& db) { return FolderTable::fetchAll(db, "WHERE parentId IS NULL ORDER BY id"); });
    }

    std::vector<QStringList> pendingSnapshots;
    QStringList taskNames;
    std::deque<QFuture<void>> jobs;
};

TEST_F(AddRootFolders, FoldersAreScannedInTurnAndTheRunStartsOnce) {
    for (const char* name : {"A", "B", "C"}) wav(QString(name) + "/one.wav");
    add({"A", "B", "C"});
    // Shown at once, before the job starts.
    EXPECT_EQ(hub->progressState()->pendingFolders(), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(picker->messages, QStringList{"Please select the audio folders to import"});
    finish();
    EXPECT_EQ(pendingSnapshots, (std::vector<QStringList>{{"A", "B", "C"}, {"B", "C"}, {"C"}, {}}));
    // Each folder's name shows before the scan's own texts replace it.
    QStringList folderNames;
    for (const QString& name : taskNames)
        if (name == u"A" || name == u"B" || name == u"C") folderNames.push_back(name);
    EXPECT_EQ(folderNames, (QStringList{"A", "B", "C"}));
    const auto rows = roots();
    ASSERT_EQ(rows.size(), 3u);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].sortOrder, int64_t(i));
        EXPECT_EQ(rows[i].type, FolderType::local);
        EXPECT_TRUE(rows[i].bookmarkData);
        EXPECT_FALSE(rows[i].fileSystemId);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAsset WHERE isVectorized = 0"), 3);
    EXPECT_EQ(events, std::vector<std::string>{"start"});
}

TEST_F(AddRootFolders, NothingChosenChangesNothing) {
    jobs.push_back(hub->addRootFolderAndScan()); // the fake answers nothing: cancelled
    picker->answers.push_back({});
    jobs.push_back(hub->addRootFolderAndScan());
    finish();
    EXPECT_TRUE(pendingSnapshots.empty());
    EXPECT_TRUE(roots().empty());
    EXPECT_FALSE(hub->isIndexing());
    EXPECT_TRUE(events.empty());
}

TEST_F(AddRootFolders, ARootRowIsReusedOnlyWhereItStands) {
    wav("X/Kit/a.wav");
    wav("Y/Kit/b.wav");
    add({"X/Kit", "Y/Kit"});
    EXPECT_EQ(hub->progressState()->pendingFolders(), (QStringList{"Kit", "Kit"}));
    finish();
    // Starting the first removed both entries of the name.
    EXPECT_EQ(pendingSnapshots, (std::vector<QStringList>{{"Kit", "Kit"}, {}}));
    // Two folders of one name on different paths: two roots, each with its own file.
    ASSERT_EQ(roots().size(), 2u);
    const auto ids = assetIds();
    EXPECT_TRUE(ids.contains("a.wav") && ids.contains("b.wav"));

    // Adding X/Kit again rescans it into its row: unchanged files keep their assets.
    add({"X/Kit"});
    finish();
    EXPECT_EQ(roots().size(), 2u);
    EXPECT_EQ(assetIds(), ids);
    EXPECT_EQ(roots()[1].sortOrder, 1);
}

TEST_F(AddRootFolders, AFolderThatFailsGivesOneAlertAndTheNextIsStillScanned) {
    wav("B/two.wav");
    add({"Gone", "B"});
    finish();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].first, QStringLiteral("Failed to Import Folder"));
    EXPECT_TRUE(alerts[0].second.startsWith("An unexpected error occurred: ")) << alerts[0].second.toStdString();
    EXPECT_TRUE(assetIds().contains("two.wav"));
    EXPECT_EQ(roots().size(), 1u);
}

TEST_F(AddRootFolders, ARemovalDuringTheJobDropsTheRemainingNamesAndStartsNoRun) {
    wav("A/one.wav");
    wav("B/two.wav");
    mkdir("C"); // nothing to embed there
    const int64_t collection = addFolder("Favourites", std::nullopt, FolderType::collection);
    beforeMetadata = [this, collection](const QString&) {
        // A folder removal queued while A is being read.
        onGuiThread([this, collection] { jobs.push_back(hub->removeFolder(collection)); });
        for (int i = 0; i < 500 && !hub->stopCurrentLibraryTaskRequested; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    add({"A", "B"});
    add({"C"});
    finish(); // the removal's job was queued last
    EXPECT_EQ(jobs.size(), 3u);
    // B was never started, its name left; the other job's name stayed until that job started.
    EXPECT_EQ(pendingSnapshots, (std::vector<QStringList>{{"A", "B"}, {"A", "B", "C"}, {"B", "C"}, {"C"}, {}}));
    EXPECT_FALSE(folderNamed("B"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAsset"), 0);
    EXPECT_EQ(events, std::vector<std::string>{"stop"});
    EXPECT_FALSE(hub->isIndexing());
}

} // namespace
} // namespace vessa::test
