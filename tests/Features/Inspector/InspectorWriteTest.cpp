// The write button's flows: one file (saved and renamed first), several files with a failure summary,
// targets that are not loaded, failing drafts, a second press, a long write that keeps the event
// loop running, and the stored fingerprint that keeps the asset through a rescan.
#include "tests/Features/Inspector/InspectorFixture.h"

#include "Services/Helper/ToastManager.h"
#include "Services/Metadata/FileFingerprint.h"
#include "Services/Metadata/SafeMetadataWrite.h"
#include "Services/Metadata/TagFileSniffer.h"
#include "tests/Services/Metadata/MetadataTestSupport.h"

#include <sndfile.h>
#include <taglib/tpropertymap.h>

#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

namespace vessa::test {
namespace {

// Both directions of a check must name the same file, so the path is built from the bytes Qt
// itself uses for file names.
std::filesystem::path fsPath(const QString& path) { return std::filesystem::path(QFile::encodeName(path).toStdString()); }

// Reads the tag back from disk, not from the library. The two marker texts keep a file that cannot
// be opened apart from a tag that is absent or empty, and a failed comparison prints which it was.
// Of a property with several values the first one counts.
std::string tagOf(const QString& path, const char* key) {
    auto handle = TagFileSniffer::open(fsPath(path), true);
    if (!handle) return "<unreadable>";
    const auto properties = handle->file->properties();
    return properties.contains(key) && !properties[key].isEmpty() ? properties[key].front().to8Bit(true) : "<none>";
}

// Each test gets a library root in a real folder, with audio files that TagLib can open. The toast
// manager and the write hook are shared by the whole process, so SetUp blanks the one and TearDown
// clears the other.
class InspectorWrite : public InspectorTest {
protected:
    void SetUp() override {
        InspectorTest::SetUp();
        rootPath = pathOf(QStringLiteral("Lib"));
        root = addRoot(rootPath);
        ToastManager::shared().show(QString(), 0);
    }
    void TearDown() override {
        // The hooks capture locals of the test body by reference. Those are gone by now, so the
        // hook must not stay installed for a later write.
        SafeMetadataWrite::setHookWhileLocked(nullptr);
        InspectorTest::TearDown();
    }
    // Adds the library row and the matching file on disk. An inRoot of 0 means the fixture's root
    // and an empty inPath its folder; a file in another root needs both arguments, or row and file
    // end up in different places.
    int64_t addWav(const QString& name, int64_t inRoot = 0, const QString& inPath = {}) {
        const QString folder = inPath.isEmpty() ? rootPath : inPath;
        const int64_t id = addFileAsset(inRoot ? inRoot : root, folder, name);
        // An empty text means success. ASSERT would not compile here, because the method returns a
        // value.
        EXPECT_EQ(writeSndfile(fsPath(folder + u'/' + name), SF_FORMAT_WAV | SF_FORMAT_PCM_16), "");
        return id;
    }
    std::vector<AlertRequest> writeAlerts() {
        std::vector<AlertRequest> found;
        for (const auto& a : presenter->alerts)
            if (a.title == "Write Failed") found.push_back(a);
        return found;
    }
    QString rootPath;
    int64_t root = 0;
};

// The edits (and the rename) are in the library before the file is touched, so a crash during
// the write cannot lose them.
TEST_F(InspectorWrite, OneFileIsSavedAndRenamedBeforeItIsWritten) {
    // The upper-case extension is deliberate: the draft below gives a bare name, and the rename
    // must keep ".WAV" as it stands.
    const int64_t id = addWav(QStringLiteral("Door.WAV"));
    select(id, {id});
    model->editableStringBinding(BatchInspectorField::comment).write(QStringLiteral("Unsaved comment"));
    model->editableStringBinding(BatchInspectorField::genre).write(QString());
    model->fileNameBinding().write(QStringLiteral("Door Slam"));
    std::vector<std::string> written;
    std::optional<AudioAsset> duringWrite;
    // The hook runs in the middle of the write, so the row it reads shows what the library held at
    // that moment, not what it held after the write.
    SafeMetadataWrite::setHookWhileLocked([&](const std::filesystem::path& p) {
        written.push_back(p.filename().string());
        duringWrite = stored(id);
    });
    await(model->saveAndWriteToFile());
    // One entry means a single write, and its name shows that the rename on disk came first.
    EXPECT_EQ(written, std::vector<std::string>{"Door Slam.WAV"});
    ASSERT_TRUE(duringWrite);
    EXPECT_EQ(duringWrite->comment, "Unsaved comment");
    EXPECT_EQ(duringWrite->fileName, "Door Slam.WAV");
    // The text after << is evaluated only when the check fails, so alerts[0] is not touched while
    // the list is empty.
    EXPECT_TRUE(presenter->alerts.empty()) << presenter->alerts[0].message.toStdString();
    EXPECT_FALSE(QFile::exists(rootPath + "/Door.WAV"));
    EXPECT_EQ(tagOf(rootPath + "/Door Slam.WAV", "COMMENT"), "Unsaved comment");
    EXPECT_EQ(tagOf(rootPath + "/Door Slam.WAV", "GENRE"), "<none>");
    const AudioAsset row = stored(id);
    EXPECT_EQ(row.fileName, "Door Slam.WAV");
    EXPECT_EQ(row.comment, "Unsaved comment");
    // Writing tags changes the bytes, so the stored hash and size must be those of the file after
    // the write.
    EXPECT_EQ(row.fileHash.toStdString(), *FileFingerprint::generate(fsPath(rootPath + "/Door Slam.WAV")));
    EXPECT_EQ(row.fileSize, QFileInfo(rootPath + "/Door Slam.WAV").size());
    EXPECT_EQ(ToastManager::shared().message(), "Metadata successfully written to file.");
    EXPECT_FALSE(model->isWritingToFile());
}

TEST_F(InspectorWrite, WithoutARecordNothingIsWrittenOrShown) {
    const int64_t id = addWav(QStringLiteral("a.wav"));
    // Set directly instead of through select(), so that the press comes while the load is still
    // pending.
    model->setInputs(rowOf(id), {id}); // the record has not loaded yet
    std::atomic<int> writes{0};
    SafeMetadataWrite::setHookWhileLocked([&](const std::filesystem::path&) { ++writes; });
    await(model->saveAndWriteToFile());
    // The load ends before the checks, so a write that waited for the record would be counted too.
    awaitLoad();
    EXPECT_EQ(writes, 0);
    EXPECT_TRUE(presenter->alerts.empty());
    EXPECT_FALSE(model->isWritingToFile());
}

TEST_F(InspectorWrite, ThreeFilesWithAnUnresolvableSecondRootGiveTheSummary) {
    const QString gonePath = pathOf(QStringLiteral("Gone"));
    const int64_t goneRoot = addRoot(gonePath);
    const int64_t a = addWav(QStringLiteral("a.wav"));
    const int64_t b = addWav(QStringLiteral("b.wav"), goneRoot, gonePath);
    const int64_t c = addWav(QStringLiteral("c.wav"));
    showResults({a, b, c});
    // Removed after the file was made and the results were shown: b.wav is still a known target,
    // but its folder can no longer be reached.
    QDir(gonePath).removeRecursively();
    select(a, {a, b, c});
    // The change goes straight to the library and not through a draft, so the artist found in
    // a.wav and c.wav must come from the stored rows.
    write([&](Connection& db) { db.run("UPDATE audioAsset SET artist = 'Batch Artist'"); });
    await(model->saveAndWriteToFiles());
    const auto alerts = writeAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    // The failure in the middle does not stop the run: 3 targets less 1 failure gives "2 files
    // written". Below the counts come the name, path and reason of the failed file.
    EXPECT_EQ(alerts[0].message, "2 files written. 1 file failed.\n\nb.wav\n" + gonePath + "/b.wav\n" +
                                     InspectorModel::sourceFolderAccessDeniedText());
    EXPECT_EQ(tagOf(rootPath + "/a.wav", "ARTIST"), "Batch Artist");
    EXPECT_EQ(tagOf(rootPath + "/c.wav", "ARTIST"), "Batch Artist");
    // One failure is enough to suppress the success toast, even though two files were written.
    EXPECT_TRUE(ToastManager::shared().message().isEmpty());
}

TEST_F(InspectorWrite, ATargetNotAmongTheLoadedResultsFailsWithPathUnavailable) {
    const int64_t a = addWav(QStringLiteral("a.wav")), b = addWav(QStringLiteral("b.wav"));
    // The selection below holds both ids but the results hold just a, so b has a name and no known
    // path.
    showResults({a});
    select(a, {a, b});
    await(model->saveAndWriteToFiles());
    const auto alerts = writeAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "1 file written. 1 file failed.\n\nb.wav\nPath unavailable\n"
                                 "Could not resolve the file location from the current selection.");
}

TEST_F(InspectorWrite, AFailingDraftSaveShowsOnlyItsAlertAndWritesNothing) {
    const int64_t a = addWav(QStringLiteral("a.wav")), b = addWav(QStringLiteral("b.wav"));
    showResults({a, b});
    write([&](Connection& db) {
        // Aborts an update that sets the genre to 'boom' and lets others pass, so the draft's save
        // fails while the rest of the database keeps working.
        db.execute("CREATE TRIGGER failing BEFORE UPDATE OF genre ON audioAsset WHEN NEW.genre = 'boom' "
                   "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
    });
    select(a, {a, b});
    model->editableStringBinding(BatchInspectorField::genre).write(QStringLiteral("boom"));
    std::atomic<int> writes{0};
    SafeMetadataWrite::setHookWhileLocked([&](const std::filesystem::path&) { ++writes; });
    await(model->saveAndWriteToFiles());
    EXPECT_EQ(writes, 0);
    // Counts the whole list and not writeAlerts(), so an additional failure summary would be
    // noticed.
    ASSERT_EQ(presenter->alerts.size(), 1u);
    EXPECT_EQ(presenter->alerts[0].title, "Failed to Save Data");
    EXPECT_TRUE(ToastManager::shared().message().isEmpty());
    EXPECT_FALSE(model->isWritingToFile());
}

TEST_F(InspectorWrite, ASecondPressWhileDraftsAreStoredDoesNothing) {
    const int64_t a = addWav(QStringLiteral("a.wav")), b = addWav(QStringLiteral("b.wav"));
    showResults({a, b});
    select(a, {a, b});
    model->editableStringBinding(BatchInspectorField::artist).write(QStringLiteral("Drafted"));
    std::atomic<int> writes{0};
    SafeMetadataWrite::setHookWhileLocked([&](const std::filesystem::path&) { ++writes; });
    auto first = model->saveAndWriteToFiles();
    // Checked without running the event loop: the flag is already set when the call returns, and
    // that is what turns the second press away.
    EXPECT_TRUE(model->isWritingToFile());
    auto second = model->saveAndWriteToFiles();
    EXPECT_TRUE(second.isFinished());
    await(first);
    // One call for each of the two files; a second run would have made it 4.
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(tagOf(rootPath + "/b.wav", "ARTIST"), "Drafted");
    EXPECT_EQ(ToastManager::shared().message(), "Metadata successfully written to 2 files.");
}

TEST_F(InspectorWrite, TheEventLoopRunsDuringALongWrite) {
    // A 200 MB WAV: a canonical header and sparse silence.
    const QString path = rootPath + "/long.wav";
    const int64_t id = addFileAsset(root, rootPath, QStringLiteral("long.wav"));
    // The RIFF size is this plus 36: 4 bytes for "WAVE", 24 for the format chunk and 8 for the
    // data chunk's head. With the 44-byte header the file is 200,000,044 bytes long.
    const uint32_t dataBytes = 200u * 1000u * 1000u;
    std::string header = "RIFF" + le32(36 + dataBytes) + "WAVE" + "fmt " + le32(16) + le16(1) + le16(2) + le32(48000) +
                         le32(48000 * 4) + le16(4) + le16(16) + "data" + le32(dataBytes);
    writeFile(fsPath(path), header);
    // Extending a file this way writes no data. The new range reads as zeros, which is silence in
    // 16-bit PCM.
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), static_cast<off_t>(header.size() + dataBytes)), 0);
    select(id, {id});
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);
    // The worker holds the write until the GUI thread has shown three ticks: were the write on
    // the GUI thread, the ticks could not come and the wait would time out.
    std::atomic<int> ticksSeen{0};
    // Slots run in the order they were connected, so this copies the count after it was raised.
    // The plain counter stays on the GUI thread, and the worker reads the atomic copy.
    QObject::connect(&timer, &QTimer::timeout, [&] { ticksSeen = ticks; });
    std::atomic<bool> sawTicks{false};
    SafeMetadataWrite::setHookWhileLocked([&](const std::filesystem::path&) {
        // Ticks from before the write prove nothing, so the count starts at the value found here.
        const int start = ticksSeen;
        // At most 12000 rounds of 10 ms, or 120 seconds, so a blocked event loop ends as a failed
        // check and not as a hang.
        for (int i = 0; i < 12000 && ticksSeen < start + 3; ++i) ::usleep(10000);
        sawTicks = ticksSeen >= start + 3;
    });
    auto done = model->saveAndWriteToFile();
    await(done);
    EXPECT_TRUE(sawTicks);
    EXPECT_TRUE(presenter->alerts.empty()) << presenter->alerts[0].message.toStdString();
    EXPECT_EQ(stored(id).fileSize, QFileInfo(path).size());
}

TEST_F(InspectorWrite, TheStoredFingerprintKeepsTheAssetThroughARescan) {
    const QString sub = rootPath;
    ASSERT_EQ(writeSndfile(fsPath(sub + "/kept.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16), "");
    // This row is made by the scan and not by addFileAsset, so the second scan meets a row with a
    // fingerprint of the library's own making.
    ASSERT_TRUE(waitFor(hub->rescanFolder(root)));
    const int64_t id = read([&](Connection& db) { return db.scalarInt("SELECT id FROM audioAsset WHERE fileName = 'kept.wav'"); }).value_or(0);
    ASSERT_NE(id, 0);
    // The fixture did not add this asset itself, so its path and the bookmark of its root are
    // entered by hand before the selection.
    filePaths[id] = sub + "/kept.wav";
    rootBookmarks[id] = *read([&](Connection& db) { return FolderTable::fetchOne(db, root); })->bookmarkData;
    const int64_t tag = addTag(QStringLiteral("Keep"));
    attach(id, tag);
    // The favorite mark and the tag are set in the library alone. Had the rescan replaced the row
    // with a new one, they would be lost.
    write([&](Connection& db) { db.run("UPDATE audioAsset SET isFavorite = 1 WHERE id = ?", id); });
    select(id, {id});
    model->editableStringBinding(BatchInspectorField::artist).write(QStringLiteral("Changed the bytes"));
    await(model->saveAndWriteToFile());
    ASSERT_TRUE(presenter->alerts.empty()) << presenter->alerts[0].message.toStdString();
    ASSERT_TRUE(waitFor(hub->rescanFolder(root)));
    const auto ids = read([&](Connection& db) { return db.column("SELECT id FROM audioAsset WHERE fileName = 'kept.wav'"); });
    // One row with the old id means the changed file was neither added a second time nor taken for
    // a new one.
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0].toLongLong(), id);
    EXPECT_TRUE(stored(id).isFavorite);
    EXPECT_EQ(read([&](Connection& db) { return AssetTable::fetchTags(db, id, TagOrder::attachment); }).size(), 1u);
}

TEST(InspectorWriteMessage, FailureSummaryText) {
    // The first argument counts the written files and not all targets, so the 2 failures are not
    // taken off the 3. A blank line parts the blocks, and none follows the last.
    EXPECT_EQ(InspectorModel::metadataWriteFailureMessage(3, {{"a.wav", "/x/a.wav", "Broken."}, {"b.wav", "Path unavailable", "Gone."}}),
              "3 files written. 2 files failed.\n\na.wav\n/x/a.wav\nBroken.\n\nb.wav\nPath unavailable\nGone.");
}

} // namespace
} // namespace vessa::test
