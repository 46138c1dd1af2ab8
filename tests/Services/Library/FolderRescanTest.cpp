/*
 * Runs folder rescans through the hub's job and checks what they leave behind: database rows,
 * alerts, progress text and whether a vector run started. A test typically builds files on disk,
 * imports them, changes the disk and calls rescan, which waits for the job and then delivers
 * pending events. Only after that are the alerts and events lists compared. The last test swaps in
 * its own alert presenter and file revealer, which have to be taken out again when it ends.
 */
#include "tests/Services/Library/ScanFixture.h"

#include <QScopeGuard>

#include "Services/Helper/SystemAlert.h"

namespace vessa::test {
namespace {

class FolderRescan : public ScanTest {
protected:
    // A failed ASSERT here leaves only this helper, not the calling test, so the test's later
    // checks still run. The events are processed after the wait because alerts and state changes
    // may still be queued when the job finishes.
    void rescan(int64_t id) {
        const auto job = hub->rescanFolder(id);
        ASSERT_TRUE(waitFor(job));
        QCoreApplication::processEvents();
    }
    // The fake vector run does not end the busy state; these tests want the library at rest.
    void markAllVectorized() { write([](Connection& db) { db.run("UPDATE audioAsset SET isVectorized = 1"); }); }
};

TEST_F(FolderRescan, AnOfflineFolderSaysWhyAndEndsIdle) {
    mkdir("Gone");
    const int64_t folder = addFolder("Gone", std::nullopt, FolderType::local, testBookmark(at("Gone")));
    ASSERT_TRUE(QDir(at("Gone")).removeRecursively());
    // This folder is added without a bookmark, while "Gone" has one whose directory was just
    // deleted. Both must end in the same offline alert.
    const int64_t bare = addFolder("Bare", std::nullopt);
    for (const auto& [id, name] : {std::pair<int64_t, QString>{folder, "Gone"}, {bare, "Bare"}}) {
        SCOPED_TRACE(name.toStdString());
        alerts.clear();
        rescan(id);
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].first, QStringLiteral("Cannot Rescan “%1”").arg(name));
        EXPECT_TRUE(alerts[0].second.startsWith("The folder is offline")) << alerts[0].second.toStdString();
        EXPECT_FALSE(hub->isIndexing());
    }
    // No such folder at all (removed meanwhile): nothing to say.
    alerts.clear();
    rescan(9999);
    EXPECT_TRUE(alerts.empty());
    // The events list is not cleared between the rescans, so this covers all three of them.
    EXPECT_TRUE(events.empty());
}

TEST_F(FolderRescan, ANewFileBecomesAnAssetAndStartsARun) {
    standardTree();
    scannedRoot("Lib");
    // With the imported assets marked as done, Fresh.wav is the only one left to embed, so the
    // start event below must come from it.
    markAllVectorized();
    const int64_t drums = *folderNamed("Drums")->id;
    const auto before = assetIds();
    wav("Lib/Drums/Fresh.wav");
    QStringList names;
    QObject listener; // dies before the locals its slot fills, and takes the connection with it
    // Connected after the first import, so the first name recorded belongs to the rescan.
    QObject::connect(hub->progressState(), &IndexingProgressState::currentTaskNameChanged, &listener,
                     [&] { names.push_back(hub->progressState()->currentTaskName()); });

    rescan(drums);
    const auto fresh = assetNamed("Fresh.wav");
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(fresh->isVectorized);
    EXPECT_EQ(countOf("SELECT folderId FROM folderAsset WHERE audioAssetId = ?", *fresh->id), drums);
    for (const auto& [name, id] : before) EXPECT_EQ(assetIds().at(name), id) << name.toStdString();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), QStringLiteral("Comparing: Drums"));
    EXPECT_EQ(events, std::vector<std::string>{"start"});
}

TEST_F(FolderRescan, NothingToEmbedOrASuppressedStartEndsIdle) {
    standardTree();
    const int64_t root = scannedRoot("Lib");
    // The first pass has nothing to embed. In the second, Another.wav is waiting for vectors, and
    // only the suppress flag keeps a run from starting.
    for (const bool suppress : {false, true}) {
        SCOPED_TRACE(suppress);
        if (!suppress) markAllVectorized();
        else wav("Lib/Another.wav");
        hub->suppressPendingVectorAutoStart = suppress;
        rescan(root);
        EXPECT_FALSE(hub->isIndexing());
        EXPECT_EQ(hub->progressState()->currentTaskName(), QString());
        EXPECT_TRUE(events.empty());
    }
    // Shows that the suppressed pass did import the file, so it did not end idle for lack of work.
    EXPECT_TRUE(assetNamed("Another.wav"));
}

TEST_F(FolderRescan, AScanFailureIsAnAlertAndTheRowsStay) {
    standardTree();
    const int64_t root = scannedRoot("Lib");
    markAllVectorized();
    const int64_t assets = count("SELECT COUNT(*) FROM audioAsset");
    mkdir("Empty");
    // An empty directory takes over Lib's path. It can be opened, but it is not the directory that
    // was imported, so the scan must fail instead of treating every file as deleted.
    ASSERT_TRUE(QDir().rename(at("Lib"), at("Away")));
    ASSERT_TRUE(QDir().rename(at("Empty"), at("Lib")));
    rescan(root);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].first, QStringLiteral("Failed to Rescan Folder"));
    EXPECT_EQ(alerts[0].second, QStringLiteral("An unexpected error occurred: The folder's volume appears to be missing"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAsset"), assets);
    EXPECT_FALSE(hub->isIndexing());
}

// Answers each confirmation with the button titled `answer` (else the last one) and records it.
struct AnsweringPresenter : AlertPresenter {
    // A plain alert is recorded without buttons, so it counts as a confirmation but fails the
    // test's check for two buttons.
    void present(const AlertRequest& request) override { confirmations.push_back({request.title, request.message, {}}); }
    int confirm(const ConfirmationRequest& request) override {
        confirmations.push_back(request);
        for (int i = 0; i < request.buttons.size(); ++i)
            if (request.buttons[i].title == answer) return i;
        // With two buttons and no matching title this gives 1, the second button. An empty button
        // list would give -1.
        return int(request.buttons.size()) - 1;
    }
    QString answer;
    std::vector<ConfirmationRequest> confirmations;
};

TEST_F(FolderRescan, FilesThatCannotBeReadAreCountedListedAndShownOnRequest) {
    // Shared ownership lets the test read the confirmations after handing the presenter over.
    auto presenter = std::make_shared<AnsweringPresenter>();
    presenter->answer = QStringLiteral("Show List");
    setAlertPresenter(presenter);
    QStringList revealed;
    LibraryManager::setFileRevealer([&](const QString& path) { revealed << path; });
    // The revealer holds a reference to the local list above. The guard is declared later, so it
    // runs before that list is destroyed, also when an ASSERT returns early.
    const auto cleanUp = qScopeGuard([] {
        setAlertPresenter(nullptr);
        LibraryManager::setFileRevealer({});
    });

    wav("Lib/Good.wav");
    flac("Lib/Good.flac");
    flac("Lib/Broken.flac");
    ASSERT_TRUE(damageFlacStreamInfo(at("Lib/Broken.flac")));
    text("Lib/Sub/Fake.wav", "RIFF but not really a wave file at all");
    text("Lib/Empty.wav", "");
    const QStringList bad{at("Lib/Broken.flac"), at("Lib/Empty.wav"), at("Lib/Sub/Fake.wav")};
    const QString list = pathOf(QStringLiteral("Unreadable Files.txt"));
    EXPECT_EQ(hub->unreadableListPath(), list);

    // Both ways a scan runs: adding the folder, and rescanning it.
    picker->answers = {{at("Lib")}};
    ASSERT_TRUE(waitFor(hub->addRootFolderAndScan()));
    const int64_t root = *folderNamed("Lib")->id;
    markAllVectorized();
    rescan(root);
    // The report may arrive after the job has ended, so this waits up to ten seconds for one
    // confirmation per scan. The rescan must name the same three files again although nothing
    // changed in between.
    ASSERT_TRUE(QTest::qWaitFor([&] { return presenter->confirmations.size() == 2u; }, 10'000));

    for (const ConfirmationRequest& told : presenter->confirmations) {
        EXPECT_EQ(told.title, "Some Files Could Not Be Read");
        EXPECT_TRUE(told.message.startsWith("3 files could not be read")) << told.message.toStdString();
        EXPECT_TRUE(told.message.contains(list)) << told.message.toStdString();
        ASSERT_EQ(told.buttons.size(), 2);
        EXPECT_EQ(told.buttons[0].title, "Show List");
    }
    // One entry for each confirmation answered with "Show List". The extra parentheses keep the
    // macro from splitting its arguments at the comma inside the braces.
    EXPECT_EQ(revealed, (QStringList{list, list}));
    QFile file(list);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(file.readAll());
    // The newline makes the match end where the path's line ends, so a longer path with the same
    // beginning would not pass.
    for (const QString& path : bad) EXPECT_TRUE(written.contains(path + u'\n')) << path.toStdString() << "\n" << written.toStdString();
    EXPECT_FALSE(written.contains("Good.")) << written.toStdString();
    // Each with its reason on the line below, the damaged header among them.
    EXPECT_TRUE(written.contains(at("Lib/Broken.flac") + "\n    “Broken.flac” looks damaged")) << written.toStdString();
    EXPECT_EQ((assetNames()), (std::set<QString>{"Good.flac", "Good.wav"}));

    // Nothing left to say: no alert, and the last list stays as it was.
    for (const QString& path : bad) QFile::remove(path);
    rescan(root);
    // A missing alert cannot be waited for, so a late one gets a short time to turn up before the
    // count is checked.
    QTest::qWait(50);
    QCoreApplication::processEvents();
    EXPECT_EQ(presenter->confirmations.size(), 2u);
}

} // namespace
} // namespace vessa::test
