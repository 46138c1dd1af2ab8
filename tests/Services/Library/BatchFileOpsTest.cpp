/*
 * Runs the batch operations that write metadata into files or rename them, and checks what the
 * user sees as well as what ends up on disk. A run collects the assets of a scope, asks the
 * presenter for confirmation, works through the files, and reports by progress, toast and, after
 * failures, one alert. The fixture records the indexing and progress signals in order, so tests
 * can compare whole sequences. The texts are also tested on their own, without files. Rows must
 * follow the files: a new fingerprint after a write, a new name after a rename.
 */
#include <fcntl.h>
#include <stdio.h>

#include "Extensions/FileOps.h"
#include "Services/Metadata/FileFingerprint.h"
#include "tests/Services/Library/LibraryOpsFixture.h"
#include "tests/Services/Preprocess/AudioFixtures.h"

namespace vessa::test {
namespace {

using Op = BatchFileOperation;
namespace Texts = BatchFileTexts;

// The root row stands for Library and sub for Library/Sub. Running on the root's folder scope
// takes in the files of the subfolder too.
class BatchFileOps : public LibraryOpsTest {
protected:
    void SetUp() override {
        LibraryOpsTest::SetUp();
        root = addRoot(pathOf(QStringLiteral("Library")));
        QDir().mkpath(pathOf(QStringLiteral("Library/Sub")));
        sub = addFolder(QStringLiteral("Sub"), root);
        // Each change appends the value read at that moment. The connections name no receiver, so
        // they last as long as their senders; they can only be made after the base SetUp has
        // provided the hub.
        QObject::connect(hub.get(), &LibraryManager::isIndexingChanged, [this] { indexing.push_back(hub->isIndexing()); });
        QObject::connect(hub->progressState(), &IndexingProgressState::indexedFileCountChanged,
                         [this] { progress.push_back(hub->progressState()->indexedFileCount()); });
    }
    void TearDown() override {
        // Cleared even when a test stopped early, because the hook captures the test's local
        // variables by reference.
        FileOps::setRenameForTesting({});
        LibraryOpsTest::TearDown();
    }
    // A short WAV (or, with `audio` false, bytes that are no audio file) and its asset.
    int64_t fileAsset(const QString& name, bool withUCS, int64_t folder = 0, bool audio = true) {
        // Only sub changes the directory; other values, 0 included, put the file directly into
        // Library. A different folder id would therefore give the asset a link that does not match
        // its file.
        const QString path = pathOf(QStringLiteral("Library/") + (folder == sub ? QStringLiteral("Sub/") : QString()) + name);
        if (audio) EXPECT_TRUE(writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 800, sine(440, 8000)));
        else makeFile(path, "not a wave file at all");
        // Folder 0 means the root, matching the path chosen above.
        const int64_t id = addAsset(name, {folder ? folder : root});
        // Artist and comment are set on each asset, so a metadata write has something to put into
        // the file. With UCS fields, the name built from them is DOORWood_Creak_VSA_LIB, which the
        // rename tests expect.
        write([&](Connection& db) {
            db.run("UPDATE audioAsset SET artist = 'Vessa Tester', comment = 'batch' WHERE id = ?", id);
            if (withUCS)
                db.run("UPDATE audioAsset SET ucsCatID = 'DOORWood', ucsFxName = 'Creak', ucsCreatorID = 'VSA', "
                       "ucsSourceID = 'LIB' WHERE id = ?",
                       id);
        });
        return id;
    }
    // Waits until the whole operation is over, confirmation included. A failed ASSERT leaves only
    // this helper, not the test.
    void run(Op op, SidebarNavigation scope) { ASSERT_TRUE(waitFor(hub->runBatchFileOperation(op, scope))); }
    QString file(const QString& relative) const { return pathOf(QStringLiteral("Library/") + relative); }
    AudioAsset assetRow(int64_t id) {
        return read([&](Connection& db) { return AssetTable::fetchOne(db, id).value_or(AudioAsset()); });
    }

    int64_t root = 0, sub = 0;
    std::vector<bool> indexing;
    std::vector<int> progress;
};

TEST_F(BatchFileOps, ToastsCarryTheCountsThatAreThere) {
    struct Case {
        Op op;
        int success, skipped, failed;
        QString expected;
    };
    // Skipped and failed counts are left out at zero, but the success count is given even then:
    // "Renamed 0 files. 4 skipped." Only the count 1 takes the singular, as in "Renamed 1 file."
    const std::vector<Case> cases = {
        {Op::writeUCSToBEXT, 7, 3, 2, "UCS metadata written to 7 files. 3 skipped. 2 failed."},
        {Op::writeMetadata, 12, 0, 0, "Metadata written to 12 files."},
        {Op::renameByUCS, 0, 4, 0, "Renamed 0 files. 4 skipped."},
        {Op::renameByUCS, 1, 0, 5, "Renamed 1 file. 5 failed."},
    };
    for (const Case& c : cases) EXPECT_EQ(Texts::toast(c.op, c.success, c.skipped, c.failed), c.expected);
}

TEST_F(BatchFileOps, TheSummaryListsTwentyFailuresAndCountsTheRest) {
    // The first entry has an empty location, and its line is dropped from the summary instead of
    // being left blank; a blank line separates entries.
    const std::vector<BatchFileOpFailure> few = {
        {"Asset #4", "", "disk I/O error"},
        {"gone.wav", "Path unavailable", "Could not resolve the file location (no local folder or folder unavailable)."},
    };
    EXPECT_EQ(Texts::failureSummary(Op::writeUCSToBEXT, 7, few),
              "7 files succeeded. 2 files failed.\n\nAsset #4\ndisk I/O error\n\ngone.wav\nPath unavailable\n"
              "Could not resolve the file location (no local folder or folder unavailable).");
    std::vector<BatchFileOpFailure> many;
    // Of f1 to f25 the first twenty are listed, so f20 is the last name shown, f21 the first one
    // missing, and 25 - 20 = 5 are counted in the closing line.
    for (int i = 1; i <= 25; ++i) many.push_back({QStringLiteral("f%1.wav").arg(i), "/lib", "bad"});
    const QStringList lines = Texts::failureSummary(Op::writeMetadata, 0, many).split(u'\n');
    EXPECT_EQ(lines.first(), "0 files succeeded. 25 files failed.");
    // Counts lines that are exactly "bad", so it gives the number of entries listed.
    EXPECT_EQ(lines.count("bad"), 20);
    EXPECT_TRUE(lines.contains("f20.wav"));
    EXPECT_FALSE(lines.contains("f21.wav"));
    EXPECT_EQ(lines.last(), QStringLiteral("… and 5 more."));
}

TEST_F(BatchFileOps, TextsOfTheOperationsAndScopes) {
    EXPECT_EQ(Texts::taskName(Op::renameByUCS), "Renaming Files by UCS...");
    EXPECT_EQ(Texts::confirmTitle(Op::writeUCSToBEXT), "Write UCS to Metadata?");
    EXPECT_EQ(Texts::confirmMessage(Op::writeMetadata, "Foley", 3),
              "The metadata fields (artist, album, genre, grouping, comment) of 3 files in “Foley” will be overwritten on "
              "disk. This cannot be undone.");
    // Scopes without a fixed name give an empty text. A folder's name is not known from its id
    // alone; a run on the root shows “Library” in its confirmation, as a later test checks.
    const std::vector<std::pair<SidebarNavigation, QString>> scopes = {
        {SidebarNavigation::all(), "All"},
        {SidebarNavigation::smartGroup(SmartGroup::sfx), "SFX"},
        {SidebarNavigation::smartGroup(SmartGroup::recents), "Recently Added"},
        {SidebarNavigation::smartGroup(SmartGroup::unassignedUCS), "Unassigned UCS"},
        {SidebarNavigation::folder(3), ""},
        {SidebarNavigation::ucsManagement(), ""},
    };
    for (const auto& [scope, name] : scopes) EXPECT_EQ(Texts::displayScopeName(scope), name);
}

TEST_F(BatchFileOps, NoFilesGiveTheToastWithoutAConfirmation) {
    const int64_t empty = addFolder(QStringLiteral("Empty"), std::nullopt, FolderType::collection);
    addAsset(QStringLiteral("unlinked.wav")); // reached by "all" only
    // The library holds an asset, so these scopes are empty by themselves and not because there is
    // nothing at all.
    for (const SidebarNavigation scope : {SidebarNavigation::folder(empty), SidebarNavigation::tagManagement(),
                                          SidebarNavigation::ucsManagement(),
                                          SidebarNavigation::smartGroup(SmartGroup::favorites)}) {
        // Resets the toast before each run. The text is the same for all scopes, so otherwise one
        // left from the round before would pass the check.
        ToastManager::shared().show(QString(), 0);
        run(Op::writeMetadata, scope);
        EXPECT_EQ(toast(), QStringLiteral("No files to process."));
    }
    // With nothing to process, the run ends before the question is asked and before indexing is
    // switched on.
    EXPECT_TRUE(presenter->confirmations.empty());
    EXPECT_TRUE(indexing.empty());
}

TEST_F(BatchFileOps, CancellingLeavesEveryStateAlone) {
    const int64_t id = fileAsset(QStringLiteral("a.wav"), true);
    // Bytes and row are kept from before the run, to prove that a refused run writes to neither.
    const QByteArray before = contentOf(file("a.wav"));
    const AudioAsset row = assetRow(id);
    // The answer is the index of the chosen button: 0 is Continue and 1 is Cancel, as the button
    // titles below show.
    presenter->answer = 1;
    run(Op::writeMetadata, SidebarNavigation::all());
    ASSERT_EQ(presenter->confirmations.size(), 1u);
    const ConfirmationRequest& asked = presenter->confirmations[0];
    EXPECT_EQ(asked.title, QStringLiteral("Write Metadata to Files?"));
    EXPECT_EQ(asked.message, Texts::confirmMessage(Op::writeMetadata, QStringLiteral("All"), 1));
    EXPECT_EQ(asked.style, AlertStyle::warning);
    ASSERT_EQ(asked.buttons.size(), 2);
    EXPECT_EQ(asked.buttons[0].title, QStringLiteral("Continue"));
    EXPECT_EQ(asked.buttons[1].title, QStringLiteral("Cancel"));
    // Neither list has an entry, so the states were not even switched on and off again.
    EXPECT_TRUE(indexing.empty());
    EXPECT_TRUE(progress.empty());
    EXPECT_TRUE(hub->progressState()->currentTaskName().isEmpty());
    EXPECT_TRUE(toast().isEmpty());
    EXPECT_EQ(contentOf(file("a.wav")), before);
    EXPECT_EQ(assetRow(id), row);
}

TEST_F(BatchFileOps, BextWritesWavsWithADescriptionAndStoresTheirNewFingerprint) {
    const int64_t written = fileAsset(QStringLiteral("door.wav"), true);
    const int64_t upper = fileAsset(QStringLiteral("door2.WAV"), true, sub);
    const int64_t noDescription = fileAsset(QStringLiteral("plain.wav"), false, sub);
    makeFile(file("Sub/door.flac"), "flac bytes");
    // The flac has a row and a file like the others. Its content is no real audio and must stay
    // untouched, since the file is skipped.
    const int64_t notWav = addAsset(QStringLiteral("door.flac"), {sub});
    // Gives the flac a UCS id, so that it does not differ from the WAVs by having no UCS data at
    // all.
    write([&](Connection& db) { db.run("UPDATE audioAsset SET ucsCatID = 'DOORWood' WHERE id = ?", notWav); });
    // A .wav by name but not by content: it passes the extension check and then fails when it is
    // written, which gives the one failure.
    const int64_t broken = fileAsset(QStringLiteral("broken.wav"), true, sub, false);
    const int64_t collection = addFolder(QStringLiteral("Coll"), std::nullopt, FolderType::collection);
    const QByteArray untouched = contentOf(file("Sub/plain.wav"));
    run(Op::writeUCSToBEXT, SidebarNavigation::folder(root));
    ASSERT_EQ(presenter->confirmations.size(), 1u);
    // The number covers all five assets under the root, including those that are skipped later.
    EXPECT_TRUE(presenter->confirmations[0].message.contains(QStringLiteral("of 5 WAV files in “Library”")));
    // Written: door.wav and door2.WAV, whose upper-case extension counts as WAV too. Skipped:
    // plain.wav, which has no UCS data, and door.flac. Failed: broken.wav.
    EXPECT_EQ(toast(), QStringLiteral("UCS metadata written to 2 files. 2 skipped. 1 failed."));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].first, QStringLiteral("Batch Operation Finished with Errors"));
    const QStringList lines = alerts[0].second.split(u'\n');
    EXPECT_EQ(lines[0], QStringLiteral("2 files succeeded. 1 file failed."));
    EXPECT_EQ(lines[2], QStringLiteral("broken.wav"));
    EXPECT_EQ(lines[3], pathOf(QStringLiteral("Library/Sub")));
    EXPECT_EQ(contentOf(file("Sub/plain.wav")), untouched);
    EXPECT_EQ(contentOf(file("Sub/door.flac")), "flac bytes");
    // The rewritten files' identity is in their rows, so a rescan sees them unchanged.
    for (const auto& [id, path] : {std::pair{written, file("door.wav")}, std::pair{upper, file("Sub/door2.WAV")}}) {
        // The expected hash is computed from the file as it is now, so a fingerprint taken before
        // the write would not match.
        const AudioAsset row = assetRow(id);
        EXPECT_EQ(row.fileHash.toStdString(), *FileFingerprint::generate(QFile::encodeName(path).toStdString()));
        EXPECT_EQ(row.fileSize, QFileInfo(path).size());
        EXPECT_TRUE(contentOf(path).contains("DOORWood"));
    }
    // A skipped file keeps the hash its row was given at setup; no new fingerprint is stored for
    // it.
    EXPECT_EQ(assetRow(noDescription).fileHash, QStringLiteral("hash-plain.wav"));
    EXPECT_EQ(indexing, (std::vector<bool>{true, false}));
    EXPECT_TRUE(hub->progressState()->currentTaskName().isEmpty());
    EXPECT_TRUE(triggersRenewed(0)); // only a rename renews them
    (void)broken;
    (void)collection;
}

TEST_F(BatchFileOps, ARescanAfterWritingMetadataKeepsTheAssets) {
    // Rows made by a rescan carry the files' real fingerprints.
    for (const char* name : {"Sub/one.wav", "two.wav"})
        ASSERT_TRUE(writeSound(file(name), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 800, sine(440, 8000)));
    // The first rescan makes the rows from the files, unlike fileAsset, whose rows have made-up
    // hashes that a rescan could not match.
    ASSERT_TRUE(waitFor(hub->rescanFolder(root)));
    // Ordered by file name, so the ids of both queries stand in the same order and can be compared
    // as lists.
    const std::string byName = "SELECT id FROM audioAsset WHERE fileName IN ('one.wav', 'two.wav') ORDER BY fileName";
    const std::vector<int64_t> scanned = ids(byName);
    ASSERT_EQ(scanned.size(), 2u);
    // The rows must differ from the files, or the write might leave the bytes unchanged and the
    // rescan would prove nothing.
    write([](Connection& db) { db.run("UPDATE audioAsset SET artist = 'Someone New', grouping = 'Batch'"); });
    run(Op::writeMetadata, SidebarNavigation::folder(root));
    EXPECT_EQ(toast(), QStringLiteral("Metadata written to 2 files."));
    ASSERT_TRUE(waitFor(hub->rescanFolder(root)));
    // The same ids show that the rescan took the rewritten files for the known ones and did not
    // replace their rows.
    EXPECT_EQ(ids(byName), scanned);
    // The value set in the row is still there after the second rescan.
    EXPECT_EQ(text("SELECT artist FROM audioAsset WHERE fileName = 'one.wav'"), QStringLiteral("Someone New"));
}

TEST_F(BatchFileOps, MetadataWritesReportProgressEveryFiveAndAtTheLast) {
    std::vector<int64_t> assets;
    // 17 is not a multiple of five, so the last report, 17, is clearly separate from those at 5,
    // 10 and 15.
    for (int i = 0; i < 17; ++i) assets.push_back(fileAsset(QStringLiteral("f%1.wav").arg(i), false));
    QStringList names;
    QObject listener; // dies before the locals its slot fills, and takes the connection with it
    QObject::connect(hub->progressState(), &IndexingProgressState::currentTaskNameChanged, &listener,
                     [&] { names.push_back(hub->progressState()->currentTaskName()); });
    run(Op::writeMetadata, SidebarNavigation::all());
    EXPECT_EQ(progress, (std::vector<int>{5, 10, 15, 17}));
    // Two changes in all: the name is set once at the start and cleared at the end, not set again
    // for each file.
    EXPECT_EQ(names, (QStringList{"Writing Metadata to Files...", ""}));
    EXPECT_EQ(hub->progressState()->totalFileCount(), 17);
    EXPECT_EQ(toast(), QStringLiteral("Metadata written to 17 files."));
    EXPECT_TRUE(alerts.empty());
    for (const int64_t id : assets) {
        const AudioAsset row = assetRow(id);
        EXPECT_EQ(row.fileHash.toStdString(),
                  *FileFingerprint::generate(QFile::encodeName(file(row.fileName)).toStdString()));
    }
}

TEST_F(BatchFileOps, RenamingByUCSKeepsTheExtensionAndSkipsWhatItCannotName) {
    const int64_t upper = fileAsset(QStringLiteral("take 1.WAV"), true);
    const int64_t caseOnly = fileAsset(QStringLiteral("doorwood_creak_vsa_lib.wav"), true, sub);
    // This one already has its target name and has to be skipped. It lies in the root and the
    // case-only file in Sub, so the two do not meet when that one is renamed.
    const int64_t same = fileAsset(QStringLiteral("DOORWood_Creak_VSA_LIB.wav"), true);
    const int64_t incomplete = fileAsset(QStringLiteral("incomplete.wav"), false);
    // Occupies the name that clash.aif would get, so that rename has to fail without overwriting
    // this file.
    makeFile(file("Sub/DOORWood_Creak_VSA_LIB.aif"), "someone else");
    const int64_t clash = addAsset(QStringLiteral("clash.aif"), {sub});
    makeFile(file("Sub/clash.aif"), "clash");
    write([&](Connection& db) {
        db.run("UPDATE audioAsset SET ucsCatID = 'DOORWood', ucsFxName = 'Creak', ucsCreatorID = 'VSA', ucsSourceID = 'LIB' "
               "WHERE id = ?",
               clash);
    });
    // Without a folder link no path can be formed. Only the "all" scope reaches this asset, which
    // is why the run uses it.
    const int64_t unlocated = addAsset(QStringLiteral("virtual.wav"));
    QStringList steps;
    // Records the destination of each rename and then carries it out, so the steps can be checked
    // without changing the outcome.
    FileOps::setRenameForTesting([&](const char* from, const char* to) {
        steps.push_back(QFileInfo(QFile::decodeName(to)).fileName());
        return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
    });
    run(Op::renameByUCS, SidebarNavigation::all());
    // The extension keeps its case: "take 1.WAV" becomes DOORWood_Creak_VSA_LIB.WAV, not .wav.
    EXPECT_EQ(assetRow(upper).fileName, QStringLiteral("DOORWood_Creak_VSA_LIB.WAV"));
    EXPECT_TRUE(QFile::exists(file("DOORWood_Creak_VSA_LIB.WAV")));
    EXPECT_EQ(assetRow(caseOnly).fileName, QStringLiteral("DOORWood_Creak_VSA_LIB.wav"));
    EXPECT_TRUE(QFile::exists(file("Sub/DOORWood_Creak_VSA_LIB.wav")));
    EXPECT_EQ(assetRow(same).fileName, QStringLiteral("DOORWood_Creak_VSA_LIB.wav"));
    EXPECT_EQ(assetRow(incomplete).fileName, QStringLiteral("incomplete.wav"));
    EXPECT_EQ(contentOf(file("Sub/DOORWood_Creak_VSA_LIB.aif")), "someone else");
    EXPECT_EQ(contentOf(file("Sub/clash.aif")), "clash");
    // One direct rename, two steps for the case-only one through a hidden temporary name.
    ASSERT_EQ(steps.size(), 3);
    // Looked up instead of expected at an index, since the order in which the assets are processed
    // is not part of this test.
    EXPECT_TRUE(steps.contains(QStringLiteral("DOORWood_Creak_VSA_LIB.WAV")));
    const qsizetype hidden = steps.indexOf(QRegularExpression(QStringLiteral("^\\.[0-9A-F-]{36}\\.rename-tmp$")));
    ASSERT_GE(hidden, 0);
    // The step right after the hidden name must lead to the final one. If there were no such step,
    // value() would give an empty string and the check would fail without reading past the end.
    EXPECT_EQ(steps.value(hidden + 1), QStringLiteral("DOORWood_Creak_VSA_LIB.wav"));
    EXPECT_EQ(QDir(file("Sub")).entryList({"*.rename-tmp"}, QDir::Hidden | QDir::Files), QStringList());
    // The full-text rows follow the new names.
    EXPECT_EQ(count("SELECT rowid FROM fts_fileNameSearch WHERE fts_fileNameSearch MATCH 'creak' AND rowid = " +
                    std::to_string(upper)),
              upper);
    // Renamed: take 1.WAV and the case-only file. Skipped: the one already named right and the one
    // without UCS data. Failed: clash.aif and virtual.wav.
    EXPECT_EQ(toast(), QStringLiteral("Renamed 2 files. 2 skipped. 2 failed."));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_TRUE(alerts[0].second.contains(QStringLiteral("A file with the target name already exists.")));
    // With no directory to show, the location line says "Path unavailable".
    EXPECT_TRUE(alerts[0].second.contains(QStringLiteral("virtual.wav\nPath unavailable\n")));
    // One renewal for the whole batch, not one for each renamed file.
    EXPECT_TRUE(triggersRenewed(1));
    (void)unlocated;
}

TEST_F(BatchFileOps, ARenameWhoseRowUpdateFailsIsTakenBack) {
    const int64_t id = fileAsset(QStringLiteral("keep.wav"), true);
    // The disk rename itself is free to succeed; only the row cannot follow, so the file has to
    // get its old name back.
    failOn("UPDATE ON audioAsset");
    run(Op::renameByUCS, SidebarNavigation::folder(root));
    EXPECT_TRUE(QFile::exists(file("keep.wav")));
    EXPECT_FALSE(QFile::exists(file("DOORWood_Creak_VSA_LIB.wav")));
    EXPECT_EQ(assetRow(id).fileName, QStringLiteral("keep.wav"));
    // A rename that was taken back counts as failed, not as skipped.
    EXPECT_EQ(toast(), QStringLiteral("Renamed 0 files. 1 failed."));
    // With no file renamed in the end, there is nothing to refresh, unlike in the test above,
    // where two renames succeeded beside the failures.
    EXPECT_TRUE(triggersRenewed(0));
}

} // namespace
} // namespace vessa::test
