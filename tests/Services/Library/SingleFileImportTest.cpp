/*
 * Imports one file at a time into a folder row and checks the resulting asset, its folder link,
 * the change signals and any alert. The fixture's import() calls the hub's core import and hands
 * back its typed result. Later tests go through addSingleLocalFile, which turns failures into an
 * empty id and sometimes an alert, and through an external drop. The recorded events show whether
 * a vector run was started. No folder scan runs here, so the rows counted come from the imports
 * themselves.
 */
#include "Extensions/StringTokenText.h"
#include "tests/Services/Library/ScanFixture.h"

namespace vessa::test {
namespace {

class SingleFileImport : public ScanTest {
protected:
    void SetUp() override {
        ScanTest::SetUp();
        root = addRoot(at("Lib"));
        wav("Lib/kick.wav");
    }
    // The order of the flags differs from the hub's: here reject comes before trigger, while
    // performSingleFileImport takes trigger first. Both are bools, so the compiler would not
    // notice a swap.
    Result<int64_t> import(const QString& relative, int64_t folder, bool reject = false, bool trigger = false,
                           std::function<void(AudioAsset&)> mutate = {}) {
        const auto done = hub->performSingleFileImport(at(relative), folder, trigger, reject, std::move(mutate));
        EXPECT_TRUE(waitFor(done));
        return done.result();
    }
    int64_t root = 0;
};

TEST_F(SingleFileImport, DuplicatesAreRejectedOnlyWhenAskedAndOnlyInTheSameFolder) {
    for (const bool reject : {true, false}) {
        SCOPED_TRACE(reject);
        // Each pass starts without assets, otherwise the first import of the second pass would
        // meet the row left by the first. The folder link count of 2 further down also relies on
        // the old links going away with their assets.
        write([](Connection& db) { db.execute("DELETE FROM audioAsset"); });
        const auto first = import("Lib/kick.wav", root, reject);
        ASSERT_TRUE(first) << first.error().description();
        // Connected after the first import, so the counters see the second one alone.
        const auto seen = watchSignals();
        const auto second = import("Lib/kick.wav", root, reject);
        if (reject) {
            ASSERT_FALSE(second);
            EXPECT_EQ(second.error().kind(), VessaError::Kind::duplicateAsset);
            EXPECT_EQ(second.error().description(),
                      "An identical file (same fingerprint) already exists in the target folder (asset id: " +
                          std::to_string(*first) + ").");
            EXPECT_EQ(count("SELECT COUNT(*) FROM audioAsset"), 1);
            EXPECT_EQ(seen->database, 0);
        } else {
            ASSERT_TRUE(second);
            // Two folder links with a single distinct hash show that the second import was stored
            // and got the same fingerprint.
            EXPECT_EQ(count("SELECT COUNT(DISTINCT fileHash) FROM audioAsset"), 1);
            EXPECT_EQ(count("SELECT COUNT(*) FROM folderAsset"), 2);
        }
    }
    // The same content in another folder is never a duplicate.
    mkdir("Lib/Copy");
    // A byte for byte copy, made while the root still holds the asset from the last pass, so only
    // the folder differs when rejection is switched on.
    ASSERT_TRUE(QFile::copy(at("Lib/kick.wav"), at("Lib/Copy/kick.wav")));
    const int64_t copy = addFolder("Copy", root);
    EXPECT_TRUE(import("Lib/Copy/kick.wav", copy, true));
}

TEST_F(SingleFileImport, UcsFieldsComeFromTheNameThenTheBextThenTheCaller) {
    wav("Lib/" + ucsName, 0.5);
    bext("Lib/" + ucsName, {"DOORWood Slam JD2 LIB2 take 2", "JD2", "LIB2"});
    // The callback changes the asset after the name and description have been read, so its
    // ucsUserData replaces whatever they supplied. The fields it leaves alone show the name
    // winning: the creator is JD, not the description's JD2.
    const auto id = import("Lib/" + ucsName, root, false, false, [](AudioAsset& asset) {
        asset.ucsUserData = QStringLiteral("mine");
        asset.title = QStringLiteral("From the caller");
    });
    ASSERT_TRUE(id) << id.error().description();
    const auto asset = read([&](Connection& db) { return AssetTable::fetchOne(db, *id); });
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->ucsCatID, QStringLiteral("DOORWood"));
    EXPECT_EQ(asset->ucsFxName, QStringLiteral("Creak Open"));
    EXPECT_EQ(asset->ucsCreatorID, QStringLiteral("JD"));
    EXPECT_EQ(asset->ucsUserData, QStringLiteral("mine"));
    EXPECT_EQ(asset->title, QStringLiteral("From the caller"));
    EXPECT_FALSE(asset->isVectorized);
    EXPECT_EQ(count("SELECT COUNT(*) FROM folderAsset WHERE folderId = " + std::to_string(root)), 1);
}

TEST_F(SingleFileImport, TheNewAssetIsFoundByFileNameSearchAtOnce) {
    const auto seen = watchSignals();
    const auto id = import("Lib/kick.wav", root);
    ASSERT_TRUE(id);
    const auto found = read([](Connection& db) {
        // The search term goes through formattedForFTS and is then quoted as one phrase. The rowid
        // that comes back is compared with the asset id, so the index must use the same key as
        // audioAsset.
        return db.scalarInt("SELECT rowid FROM fts_fileNameSearch WHERE fts_fileNameSearch MATCH ?",
                            QString("\"") + formattedForFTS(QStringLiteral("kick"), true) + "\"");
    });
    EXPECT_EQ(found, *id);
    // One import announces itself exactly once on each signal.
    EXPECT_EQ(seen->database, 1);
    EXPECT_EQ(seen->folders, 1);
}

TEST_F(SingleFileImport, BadFilesAndBadTargetsAreTypedErrorsAndWriteNothing) {
    mkdir("Lib/Sub");
    // Has an audio extension but no valid header, so the failure must come from reading the
    // content.
    text("Lib/garbage.wav", QByteArray(2000, 'x'));
    text("Lib/empty.wav", QByteArray());
    const int64_t sub = addFolder("Sub", root);
    const int64_t collection = addFolder("Favourites", std::nullopt, FolderType::collection);
    struct Case {
        const char* label;
        QString file;
        int64_t folder;
        VessaError::Kind kind;
    };
    // The first four rows fail on the file and the last three on the target. In the last one
    // kick.wav lies in Lib while the target row stands for Lib/Sub, so a file in a parent
    // directory does not count as inside.
    const Case cases[] = {
        {"missing file", "Lib/none.wav", root, VessaError::Kind::unreadableAudioFile},
        {"garbage", "Lib/garbage.wav", root, VessaError::Kind::unreadableAudioFile},
        {"zero bytes", "Lib/empty.wav", root, VessaError::Kind::unreadableAudioFile},
        {"a directory", "Lib/Sub", root, VessaError::Kind::unreadableAudioFile},
        {"a collection", "Lib/kick.wav", collection, VessaError::Kind::importTargetInvalid},
        {"no such folder", "Lib/kick.wav", 9999, VessaError::Kind::importTargetInvalid},
        {"another folder's directory", "Lib/kick.wav", sub, VessaError::Kind::importTargetInvalid},
    };
    const auto seen = watchSignals();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto result = import(c.file, c.folder);
        // Stops here if a case is accepted, because the next line needs an error to read.
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind(), c.kind);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAsset"), 0);
    EXPECT_EQ(seen->database, 0);
    EXPECT_TRUE(events.empty());
    // Both refusals have the kind importTargetInvalid, so the description is what tells them
    // apart.
    const auto notLocal = import("Lib/kick.wav", collection);
    EXPECT_EQ(notLocal.error().description(), "The target folder is not a local library folder.");
    const auto elsewhere = import("Lib/kick.wav", sub);
    EXPECT_EQ(elsewhere.error().description(), "The file does not lie in the target folder.");
}

TEST_F(SingleFileImport, AddSingleLocalFileAlertsOnlyForFailuresOtherThanAnUnreadableFile) {
    text("Lib/garbage.wav", QByteArray(2000, 'x'));
    // A vector run is requested here and in the refused import below, yet the final check expects
    // no event: a failed import must not start one.
    const auto unreadable = hub->addSingleLocalFile(at("Lib/garbage.wav"), root, true);
    ASSERT_TRUE(waitFor(unreadable));
    EXPECT_EQ(unreadable.result(), std::nullopt);
    EXPECT_TRUE(alerts.empty());
    const int64_t collection = addFolder("Favourites", std::nullopt, FolderType::collection);
    const auto refused = hub->addSingleLocalFile(at("Lib/kick.wav"), collection, true);
    ASSERT_TRUE(waitFor(refused));
    EXPECT_EQ(refused.result(), std::nullopt);
    // Asserted rather than expected, since the lines below index the first alert.
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].first, QStringLiteral("Failed to Add File"));
    EXPECT_EQ(alerts[0].second, QStringLiteral("An unexpected error occurred: The target folder is not a local library folder."));
    EXPECT_TRUE(events.empty());
}

TEST_F(SingleFileImport, TheVectorRunStartsOnlyWhenAskedAndNotSuppressed) {
    struct Case {
        bool trigger, suppress, starts;
    };
    // Read as trigger, suppress, starts: a run needs the first true and the second false.
    const Case cases[] = {{true, false, true}, {false, false, false}, {true, true, false}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        events.clear();
        const QString name = "Lib/take" + QString::number(n) + ".wav";
        ++n;
        // n has already been raised, so take0, take1 and take2 get 300, 400 and 500 Hz and differ
        // in content.
        wav(name, 0.25, 200 + 100 * n);
        hub->suppressPendingVectorAutoStart = c.suppress;
        const auto imported = hub->addSingleLocalFile(at(name), root, c.trigger);
        ASSERT_TRUE(waitFor(imported));
        EXPECT_TRUE(imported.result());
        // Lets a start that was queued on this thread arrive before events is compared; without
        // it, the cases expecting none could pass too early.
        QCoreApplication::processEvents();
        EXPECT_EQ(events, c.starts ? std::vector<std::string>{"start"} : std::vector<std::string>{});
    }
}

TEST_F(SingleFileImport, DropsOfOutsideFilesImportThroughTheInstalledImport) {
    // Has to precede the drop, which imports through whatever has been installed on the hub.
    hub->installSingleFileImport();
    wav("Outside/drop.wav");
    const auto dropped = hub->processExternalDrop({QUrl::fromLocalFile(at("Outside/drop.wav"))}, root, true);
    ASSERT_TRUE(waitFor(dropped));
    const auto asset = assetNamed("drop.wav");
    ASSERT_TRUE(asset);
    // The file started outside Lib, so this checks that the drop left it linked to one folder.
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM folderAsset WHERE audioAssetId = ?", *asset->id), 1);
    EXPECT_EQ(events, std::vector<std::string>{"start"}); // once, by the drop
}

} // namespace
} // namespace vessa::test
