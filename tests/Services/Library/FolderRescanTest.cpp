#include "tests/Services/Library/ScanFixture.h"

namespace vessa::test {
namespace {

class FolderRescan : public ScanTest {
protected:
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
    EXPECT_TRUE(events.empty());
}

TEST_F(FolderRescan, ANewFileBecomesAnAssetAndStartsARun) {
    standardTree();
    scannedRoot("Lib");
    markAllVectorized();
    const int64_t drums = *folderNamed("Drums")->id;
    const auto before = assetIds();
    wav("Lib/Drums/Fresh.wav");
    QStringList names;
    QObject listener; // dies before the locals its slot fills, and takes the connection with it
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
    EXPECT_TRUE(assetNamed("Another.wav"));
}

TEST_F(FolderRescan, AScanFailureIsAnAlertAndTheRowsStay) {
    standardTree();
    const int64_t root = scannedRoot("Lib");
    markAllVectorized();
    const int64_t assets = count("SELECT COUNT(*) FROM audioAsset");
    mkdir("Empty");
    ASSERT_TRUE(QDir().rename(at("Lib"), at("Away")));
    ASSERT_TRUE(QDir().rename(at("Empty"), at("Lib")));
    rescan(root);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].first, QStringLiteral("Failed to Rescan Folder"));
    EXPECT_EQ(alerts[0].second, QStringLiteral("An unexpected error occurred: The folder's volume appears to be missing"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAsset"), assets);
    EXPECT_FALSE(hub->isIndexing());
}

} // namespace
} // namespace vessa::test
