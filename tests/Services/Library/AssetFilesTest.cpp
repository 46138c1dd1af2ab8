/*
 * Runs moves, copies and renames of asset files against real directories and a database, then
 * compares both sides. A test puts files and rows into folder A, lets the hub do the work, waits
 * for its future, and reads back the files, links, chunks, alerts, sounds and triggers. Database
 * failures come from failOn, disk failures from the rename hook in FileOps; the hook lives outside
 * the fixture and has to be cleared after use. Files hold their original name as content, so the
 * tests can tell whose bytes ended up where.
 */
#include <random>

#include <fcntl.h>
#include <stdio.h>

#include <QRegularExpression>

#include "DataModels/AudioChunk.h"
#include "Extensions/FileOps.h"
#include "tests/Services/Library/LibraryOpsFixture.h"

namespace vessa::test {
namespace {

// Folder rows a and b stand for the directories Library/A and Library/B. An asset linked to a is
// found on disk as Library/A plus its file name, so row and file must be made with the same name.
class AssetFiles : public LibraryOpsTest {
protected:
    // Rows and directories are made in pairs: the row gives links a folder id, the directory gives
    // files a place. B starts empty, as the target of the drops.
    void SetUp() override {
        LibraryOpsTest::SetUp();
        root = addRoot(pathOf(QStringLiteral("Library")));
        QDir().mkpath(pathOf(QStringLiteral("Library/A")));
        QDir().mkpath(pathOf(QStringLiteral("Library/B")));
        a = addFolder(QStringLiteral("A"), root);
        b = addFolder(QStringLiteral("B"), root);
    }
    // The rename hook is cleared here as well, because a failed ASSERT leaves a test before its
    // own reset. The hooks capture locals by reference, so one left behind would reach into a
    // stack frame that is gone.
    void TearDown() override {
        FileOps::setRenameForTesting({});
        LibraryOpsTest::TearDown();
    }
    // An asset whose file lies in folder A, with distinct random vectors.
    int64_t fileAsset(const QString& name, int chunks = 0, std::vector<int64_t> extraLinks = {}) {
        // The content is derived from the first name and does not change with a rename, so "bytes
        // of old.wav" under a new name proves that the same file was moved.
        makeFile(pathOf(QStringLiteral("Library/A/") + name), "bytes of " + name.toUtf8());
        // The list was passed by value, so putting the local folder in front does not touch the
        // caller's copy.
        extraLinks.insert(extraLinks.begin(), a);
        const int64_t id = addAsset(name, extraLinks);
        write([&](Connection& db) { addChunks(db, id, chunks); });
        return id;
    }
    // The asset's chunks, each with random vectors seeded by the asset's id.
    static void addChunks(Connection& db, int64_t id, int chunks) {
        // Seeding with the asset's id gives different assets different vectors, so a copy holding
        // another asset's vectors would not compare equal.
        std::mt19937 random{unsigned(id)};
        std::uniform_real_distribution<float> value(-1, 1);
        for (int c = 0; c < chunks; ++c) {
            std::vector<float> v(1024);
            for (float& x : v) x = value(random);
            // The segments overlap and differ for each chunk: [[0,10]], [[5,15]], [[10,20]] and so
            // on. That makes a lost or swapped chunk visible in the text alone.
            db.run("INSERT INTO audioChunk (audioAssetId, segments) VALUES (?, ?)", id,
                   QStringLiteral("[[%1,%2]]").arg(c * 5).arg(c * 5 + 10));
            // A vector belongs to its chunk by rowid alone, so lastInsertRowId must be read right
            // after the chunk's insert, with no other insert between. The blob is 1024 floats of 4
            // bytes, hence 4096.
            db.run("INSERT INTO vec_chunks (rowid, embedding) VALUES (?, ?)", db.lastInsertRowId(),
                   QByteArray(reinterpret_cast<const char*>(v.data()), 4096));
        }
    }
    // Many assets as fileAsset makes them, chunks(i) for the i-th: the rows in one transaction,
    // since a commit per asset made the setup of a drop of hundreds most of the test's time.
    QList<qint64> fileAssets(const QStringList& names, const std::function<int(int)>& chunks) {
        // The files are written before the transaction opens, so it covers the rows only.
        for (const QString& name : names) makeFile(pathOf(QStringLiteral("Library/A/") + name), "bytes of " + name.toUtf8());
        return write([&](Connection& db) {
            QList<qint64> ids;
            for (int i = 0; i < int(names.size()); ++i) {
                AudioAsset row = asset(names[i]);
                row.isVectorized = true;
                AssetTable::insert(db, row);
                const int64_t id = *row.id;
                db.run("INSERT INTO folderAsset (folderId, audioAssetId) VALUES (?, ?)", a, id);
                // The rows are inserted directly here instead of through addAsset, so the folder
                // link and the full-text rows have to be written by hand as well.
                LibraryManager::syncFTS(row, {}, db);
                addChunks(db, id, chunks(i));
                ids.push_back(id);
            }
            return ids;
        });
    }
    // Returns once the hub's job has ended, so callers can check disk and rows at once. A failed
    // ASSERT leaves only this helper; the calling test goes on.
    void drop(const QList<qint64>& assets, std::optional<int64_t> target, bool copy) {
        ASSERT_TRUE(waitFor(hub->processLocalDrop(assets, target, copy)));
    }
    // Sorted by folder id, so expected lists must be in ascending order. The tests list a or b
    // first, since SetUp makes them before a test adds its collections.
    std::vector<int64_t> links(int64_t asset) {
        return ids("SELECT folderId FROM folderAsset WHERE audioAssetId = " + std::to_string(asset) + " ORDER BY folderId");
    }
    // (segments, vector bytes) of each chunk, in chunk order.
    std::vector<std::pair<QString, QByteArray>> chunksOf(int64_t asset) {
        return read([&](Connection& db) {
            std::vector<std::pair<QString, QByteArray>> out;
            // The LEFT JOIN keeps a chunk that has no vector, so the number of pairs is still the
            // number of chunks and the gap shows in the pair.
            auto statement = db.cached("SELECT c.segments, v.embedding FROM audioChunk c LEFT JOIN vec_chunks v ON v.rowid = c.id "
                                       "WHERE c.audioAssetId = ? ORDER BY c.id");
            statement->bindAll(asset);
            while (statement->step()) out.emplace_back(statement->row().textAt(0), statement->row().blobAt(1));
            return out;
        });
    }
    AudioAsset assetRow(int64_t id) {
        // A missing row becomes a default AudioAsset, so a comparison fails with a readable
        // difference instead of dereferencing an empty optional.
        return read([&](Connection& db) { return AssetTable::fetchOne(db, id).value_or(AudioAsset()); });
    }
    QString file(const QString& relative) const { return pathOf(QStringLiteral("Library/") + relative); }
    // The copy of each sources[i] (files named names[i]) is in folder B only, with the source's
    // chunks, vectors and bytes.
    void expectCopiesInB(const QList<qint64>& sources, const QStringList& names, std::initializer_list<int> indices) {
        for (const int i : indices) {
            SCOPED_TRACE(i);
            // Source and copy share the file name, so the source's id is excluded to find the
            // copy. The name goes into the SQL text as it is and must not contain a quote.
            const int64_t copy = count("SELECT id FROM audioAsset WHERE fileName = '" + names[i].toStdString() + "' AND id != " +
                                       std::to_string(sources[i]));
            EXPECT_EQ(links(copy), (std::vector<int64_t>{b}));
            EXPECT_EQ(chunksOf(copy), chunksOf(sources[i]));
            EXPECT_EQ(contentOf(file("B/" + names[i])), "bytes of " + names[i].toUtf8());
        }
    }
    int64_t root = 0, a = 0, b = 0;
};

using AssetMoveCopy = AssetFiles;
using AssetRename = AssetFiles;

TEST_F(AssetMoveCopy, ACopyTakesOverTagsChunksVectorsAndGetsItsFullTextRows) {
    const int64_t collection = addFolder(QStringLiteral("Coll"), std::nullopt, FolderType::collection);
    const int64_t source = fileAsset(QStringLiteral("door.wav"), 4, {collection});
    for (const char* title : {"Wood", "Creak", "Slow Door"}) attach(source, addTag(title));
    const AudioAsset before = assetRow(source);
    // Taken before the drop and compared with both assets afterwards, so a change to the source
    // cannot hide behind an equal change in the copy.
    const auto sourceChunks = chunksOf(source);
    drop({source}, b, true);
    // The copy's row is the newest, so it has the highest id. If no copy was made, this yields the
    // source itself, which the next line catches.
    const int64_t copy = ids("SELECT MAX(id) FROM audioAsset").front();
    ASSERT_NE(copy, source);
    // The expected row is the source's row with only the id and the date taken from the copy. A
    // field that the copying forgets therefore fails the comparison without being named here.
    AudioAsset expected = before;
    const AudioAsset copied = assetRow(copy);
    expected.id = copy;
    expected.dateAdded = copied.dateAdded;
    EXPECT_EQ(copied, expected);
    EXPECT_GT(copied.dateAdded, before.dateAdded);
    // The source is also in a collection, but the copy is linked to the target folder alone:
    // collection links are not inherited.
    EXPECT_EQ(links(copy), (std::vector<int64_t>{b}));
    // Ordering by rowid compares the order in which the tags were attached, not just the set of
    // tags.
    EXPECT_EQ(ids("SELECT audioTagId FROM audioAssetTag WHERE audioAssetId = " + std::to_string(copy) + " ORDER BY rowid"),
              ids("SELECT audioTagId FROM audioAssetTag WHERE audioAssetId = " + std::to_string(source) + " ORDER BY rowid"));
    EXPECT_EQ(chunksOf(copy), sourceChunks);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioChunk WHERE audioAssetId = " + std::to_string(copy) + " AND id IN (SELECT id FROM "
                    "audioChunk WHERE audioAssetId = " + std::to_string(source) + ")"),
              0);
    // The tag titles are joined by spaces in the order they were attached: Wood, Creak, Slow Door.
    EXPECT_EQ(text("SELECT tags FROM fts_audioAsset WHERE rowid = " + std::to_string(copy)), QStringLiteral("Wood Creak Slow Door"));
    // The source matches 'door' too, so the rowid condition limits the search to the copy. The
    // query selects the rowid, so a hit gives the copy's own id.
    EXPECT_EQ(count("SELECT rowid FROM fts_fileNameSearch WHERE fts_fileNameSearch MATCH 'door' AND rowid = " +
                    std::to_string(copy)),
              copy);
    // The source keeps its file, rows and links.
    EXPECT_EQ(contentOf(file("A/door.wav")), "bytes of door.wav");
    EXPECT_EQ(contentOf(file("B/door.wav")), "bytes of door.wav");
    EXPECT_EQ(assetRow(source), before);
    EXPECT_EQ(links(source), (std::vector<int64_t>{a, collection}));
    EXPECT_EQ(chunksOf(source), sourceChunks);
    EXPECT_EQ(sounds->played.size(), 1u);
    EXPECT_TRUE(triggersRenewed(1));
}

TEST_F(AssetMoveCopy, AMoveReplacesTheLocalLinkAndKeepsCollectionLinks) {
    const int64_t c1 = addFolder(QStringLiteral("C1"), std::nullopt, FolderType::collection);
    const int64_t c2 = addFolder(QStringLiteral("C2"), std::nullopt, FolderType::collection);
    const int64_t moved = fileAsset(QStringLiteral("hit.wav"), 2, {c1, c2});
    const int64_t plain = fileAsset(QStringLiteral("plain.wav"));
    const auto chunks = chunksOf(moved);
    // One drop takes an asset with collection links and one without, so both kinds go through the
    // same run.
    drop({moved, plain}, b, false);
    // The links go from {a, c1, c2} to {b, c1, c2}: only the local folder is exchanged.
    EXPECT_EQ(links(moved), (std::vector<int64_t>{b, c1, c2}));
    EXPECT_EQ(links(plain), (std::vector<int64_t>{b}));
    EXPECT_EQ(contentOf(file("B/hit.wav")), "bytes of hit.wav");
    EXPECT_FALSE(QFile::exists(file("A/hit.wav")));
    EXPECT_EQ(chunksOf(moved), chunks);
    // Still the two rows from the setup: a move keeps the asset's row and id and makes no new one.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAsset"), 2);
    EXPECT_TRUE(triggersRenewed(1));
}

TEST_F(AssetMoveCopy, UnlocatableAssetsAndDropsOnTheOwnFolderAreSkipped) {
    const int64_t collection = addFolder(QStringLiteral("Coll"), std::nullopt, FolderType::collection);
    // Linked to a collection only, this asset has no local folder from which a path could be
    // formed.
    const int64_t collectionOnly = addAsset(QStringLiteral("virtual.wav"), {collection});
    const int64_t here = fileAsset(QStringLiteral("here.wav"));
    // This file has no asset row, so the clash can only be noticed on disk, not in the database.
    makeFile(file("B/clash.wav"), "the other file");
    const int64_t clash = fileAsset(QStringLiteral("clash.wav"));
    // Both modes can run on the same assets because neither may change anything; the second round
    // starts from the state the first one found.
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy);
        // The id 55555 has no row. It stands last in the list, after two other assets that are
        // skipped for different reasons.
        drop({collectionOnly, here, 55555}, a, copy); // "here" lies in A already
        drop({clash}, b, copy);                        // B holds another clash.wav
        EXPECT_EQ(contentOf(file("A/here.wav")), "bytes of here.wav");
        EXPECT_EQ(contentOf(file("B/clash.wav")), "the other file");
        EXPECT_EQ(contentOf(file("A/clash.wav")), "bytes of clash.wav");
        EXPECT_EQ(links(here), (std::vector<int64_t>{a}));
        EXPECT_EQ(links(clash), (std::vector<int64_t>{a}));
        EXPECT_EQ(links(collectionOnly), (std::vector<int64_t>{collection}));
        EXPECT_EQ(count("SELECT COUNT(*) FROM audioAsset"), 3);
    }
    // Every drop ran to its end: the sound and the triggers, no alert.
    EXPECT_EQ(sounds->played.size(), 4u);
    EXPECT_TRUE(triggersRenewed(4));
    EXPECT_TRUE(alerts.empty());
    // The temporary names start with a dot, so without QDir::Hidden a leftover would not be listed
    // and the check would prove nothing.
    EXPECT_TRUE(QDir(file("B")).entryList({".vessa-transfer-*"}, QDir::Hidden | QDir::Files).isEmpty());
}

TEST_F(AssetMoveCopy, AFailedWriteUndoesTheDiskStepAndEndsTheDrop) {
    struct Case {
        bool copy;
        std::string failingStatement;
    };
    // The move fails at its new folder link. The copies fail at a chunk: once at the second, with
    // part of the rows already written, and once at the first.
    for (const Case& c : {Case{false, "INSERT ON folderAsset"}, Case{true, "the second chunk"}, Case{true, "INSERT ON audioChunk"}}) {
        SCOPED_TRACE(c.failingStatement);
        alerts.clear();
        sounds->played.clear();
        // These two chunks are the only ones in the table when the drop starts, as each round
        // deletes its assets. The copy's first chunk insert therefore sees a count of 2 and
        // passes; the second sees 3, meets the condition and fails.
        const int64_t first = fileAsset(QStringLiteral("first.wav"), 2);
        const int64_t second = fileAsset(QStringLiteral("second.wav"));
        const int64_t assets = count("SELECT COUNT(*) FROM audioAsset");
        // "the second chunk": the copy fails midway, after its first chunk and vector were written.
        if (c.failingStatement != "the second chunk") failOn(c.failingStatement);
        else failOn("INSERT ON audioChunk", "(SELECT COUNT(*) FROM audioChunk) >= 3");
        drop({first, second}, b, c.copy);
        stopFailing();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].first, QStringLiteral("Failed to Move or Copy Files"));
        EXPECT_TRUE(alerts[0].second.contains(QStringLiteral("injected failure"))) << alerts[0].second.toStdString();
        EXPECT_EQ(contentOf(file("A/first.wav")), "bytes of first.wav");
        EXPECT_FALSE(QFile::exists(file("B/first.wav")));
        EXPECT_FALSE(QFile::exists(file("B/second.wav"))); // not reached
        EXPECT_EQ(links(first), (std::vector<int64_t>{a}));
        // The count is back at its value before the drop, so a half-written copy leaves no asset
        // row behind.
        EXPECT_EQ(count("SELECT COUNT(*) FROM audioAsset"), assets);
        EXPECT_TRUE(sounds->played.isEmpty());
        // Rows and files are removed so that the next round can use the same names, and so that
        // its chunk count starts from zero again.
        write([&](Connection& db) {
            LibraryManager::deleteFileWithVectors(first, db);
            LibraryManager::deleteFileWithVectors(second, db);
        });
        QFile::remove(file("A/first.wav"));
        QFile::remove(file("A/second.wav"));
    }
    // Checked after all three rounds: none of the failed drops renewed a trigger.
    EXPECT_TRUE(triggersRenewed(0));
}

// A copy of several batches: later batches are copied while the rows of one are written. A
// failing row in a later batch keeps the copies written before it, and takes back its own file,
// the later ones of its batch and every batch copied ahead, whose files were already in place.
TEST_F(AssetMoveCopy, AFailureInALaterBatchKeepsTheEarlierCopiesAndTakesBackEveryLaterFile) {
    QStringList names;
    // Padding to three digits (f000 to f599) makes name order equal number order. The sorted
    // directory listings and the SQL comparison with 'f300.wav' depend on that.
    for (int i = 0; i < 600; ++i) names.push_back(QStringLiteral("f%1.wav").arg(i, 3, 10, QChar(u'0')));
    const QList<qint64> sources = fileAssets(names, [](int) { return 1; });
    // Armed after the sources are in the table, so it can only hit the insert of the copy of
    // f300.wav.
    failOn("INSERT ON audioAsset", "new.fileName = 'f300.wav'");
    drop(sources, b, true);
    stopFailing();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].first, QStringLiteral("Failed to Move or Copy Files"));
    // Exactly f000 to f299 remain. Hidden files are listed too, so a leftover temporary would
    // break the comparison.
    EXPECT_EQ(QDir(file("B")).entryList(QDir::Files | QDir::Hidden, QDir::Name), names.mid(0, 300));
    EXPECT_EQ(QDir(file("A")).entryList(QDir::Files | QDir::Hidden, QDir::Name), names);
    // The comparison gives 1 for names before f300.wav and 0 for the others, and GROUP BY folds
    // equal values together. A single 1 means that no later copy kept its link.
    EXPECT_EQ(ids("SELECT a.fileName < 'f300.wav' FROM folderAsset l JOIN audioAsset a ON a.id = l.audioAssetId WHERE l.folderId = " +
                  std::to_string(b) + " GROUP BY 1"),
              (std::vector<int64_t>{1}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM folderAsset WHERE folderId = " + std::to_string(b)), 300);
    // 600 sources and the 300 copies that were kept.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAsset"), 900);
    // The picks include both ends of the kept range: 0, and 299, the last one before the failure.
    expectCopiesInB(sources, names, {0, 255, 256, 299});
    EXPECT_TRUE(sounds->played.isEmpty());
}

// Each batch of a copy is flushed and renamed into place on a thread of its own while the next
// is copied. A copy whose rename fails there is skipped like any other failed copy: no file under
// its name, no temporary, no row; the copies around it, in its batch and in the others, arrive.
TEST_F(AssetMoveCopy, ACopyFailingAtItsPlacementIsSkippedAndTheOthersArrive) {
    QStringList names;
    for (int i = 0; i < 400; ++i) names.push_back(QStringLiteral("p%1.wav").arg(i, 3, 10, QChar(u'0')));
    // Odd assets get one chunk and even ones none, so copies with and without vectors are mixed
    // within the batches.
    const QList<qint64> sources = fileAssets(names, [](int i) { return i % 2; });
    // One in the small first batch, two in the next (flushed while the third is copied), one in the last.
    const QStringList refused = {names[5], names[40], names[287], names[399]};
    // The hook may be called on the placing thread, so it only reads the list, which is const.
    FileOps::setRenameForTesting([&](const char* from, const char* to) {
        // The destination is compared because the rename into place gives the file its final name;
        // the name it comes from is a temporary one.
        if (refused.contains(QFileInfo(QFile::decodeName(to)).fileName())) {
            // The errno variable is per thread and is set on the thread that made the call, where
            // the caller can read it as after a real failed rename.
            errno = EIO;
            return -1;
        }
        // RENAME_NOREPLACE makes the call fail if the destination exists, so the hook cannot
        // overwrite a file either.
        return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
    });
    drop(sources, b, true);
    FileOps::setRenameForTesting({});
    // A failed placement only skips its file: no alert, and the sound still plays. A failed row
    // write, as in the test before, ends the drop with an alert and no sound.
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(sounds->played.size(), 1u);
    QStringList arrived = names;
    for (const QString& name : refused) arrived.removeAll(name);
    EXPECT_EQ(QDir(file("B")).entryList(QDir::Files | QDir::Hidden, QDir::Name), arrived);
    EXPECT_EQ(count("SELECT COUNT(*) FROM folderAsset WHERE folderId = " + std::to_string(b)), arrived.size());
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAsset a JOIN folderAsset l ON l.audioAssetId = a.id WHERE l.folderId = " +
                    std::to_string(b) + " AND a.fileName IN ('p005.wav', 'p040.wav', 'p287.wav', 'p399.wav')"),
              0);
    // Direct neighbours of the refused files: 4 and 6 around 5, 41 after 40, 286 and 288 around
    // 287, and 398 before 399.
    expectCopiesInB(sources, names, {4, 6, 41, 286, 288, 398});
}

TEST_F(AssetMoveCopy, ATargetWithoutDirectoryEndsBeforeAnyFile) {
    const int64_t asset = fileAsset(QStringLiteral("x.wav"));
    const int64_t collection = addFolder(QStringLiteral("Coll"), std::nullopt, FolderType::collection);
    // No target at all ends the drop silently. A collection, tried next, is a folder without a
    // directory and gives an alert.
    drop({asset}, std::nullopt, false);
    EXPECT_TRUE(alerts.empty());
    drop({asset}, collection, false);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].first, QStringLiteral("Failed to Resolve Path"));
    EXPECT_EQ(links(asset), (std::vector<int64_t>{a}));
    EXPECT_TRUE(sounds->played.isEmpty());
    // An empty list succeeds.
    drop({}, b, true);
    EXPECT_EQ(sounds->played.size(), 1u);
    // Only the empty drop renewed the triggers; the two that ended early did not.
    EXPECT_TRUE(triggersRenewed(1));
}

// Waits for the rename and hands back its result. EXPECT is used because ASSERT cannot be used in
// a function that returns a value; after a timeout, result() would still block until the job is
// done.
Result<void> renamed(LibraryManager& hub, int64_t id, const QString& name) {
    const QFuture<Result<void>> done = hub.renameAssetFile(id, name);
    EXPECT_TRUE(waitFor(done));
    return done.result();
}

TEST_F(AssetRename, TheFileAndItsNameChangeAndOnlyTheDatabaseTriggerIsRenewed) {
    const int64_t id = fileAsset(QStringLiteral("old.wav"));
    // Kept to show that the rename leaves the full-text row as it was.
    const QString ftsBefore = text("SELECT fileName FROM fts_audioAsset WHERE rowid = " + std::to_string(id));
    ASSERT_TRUE(renamed(*hub, id, QStringLiteral("new name.WAV")));
    EXPECT_EQ(assetRow(id).fileName, QStringLiteral("new name.WAV"));
    EXPECT_EQ(contentOf(file("A/new name.WAV")), "bytes of old.wav");
    EXPECT_FALSE(QFile::exists(file("A/old.wav")));
    // The inspector writes the full-text rows itself afterwards.
    EXPECT_EQ(text("SELECT fileName FROM fts_audioAsset WHERE rowid = " + std::to_string(id)), ftsBefore);
    // Gives late notifications time to arrive; without the wait, the zero for the folder trigger
    // could merely mean that it had not come yet.
    QTest::qWait(20);
    EXPECT_EQ(databaseTriggers, 1);
    EXPECT_EQ(folderTriggers, 0);
}

TEST_F(AssetRename, AnExistingNameOrAnUnsafeNameFailsWithNothingChanged) {
    const int64_t id = fileAsset(QStringLiteral("mine.wav"));
    fileAsset(QStringLiteral("theirs.wav"));
    const auto taken = renamed(*hub, id, QStringLiteral("theirs.wav"));
    ASSERT_FALSE(taken);
    // The error must say that the name is taken, which tells this failure from the invalidArgument
    // ones below.
    EXPECT_NE(taken.error().description().find("exists"), std::string::npos) << taken.error().description();
    // In order: empty, the parent directory, a hidden name, a path separator, a control character,
    // and a name of 252 + 4 = 256 bytes, one more than the 255 that common Linux file systems
    // allow.
    for (const QString& name : {QString(), QStringLiteral(".."), QStringLiteral(".mine.wav"), QStringLiteral("sub/mine.wav"),
                                QStringLiteral("new\nline.wav"), QString(252, u'n') + QStringLiteral(".wav")}) {
        SCOPED_TRACE(name.toStdString());
        const auto refused = renamed(*hub, id, name);
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().is(VessaError::Kind::invalidArgument));
    }
    EXPECT_EQ(assetRow(id).fileName, QStringLiteral("mine.wav"));
    EXPECT_EQ(contentOf(file("A/mine.wav")), "bytes of mine.wav");
    EXPECT_EQ(contentOf(file("A/theirs.wav")), "bytes of theirs.wav");
    // Hidden files count too, so the two originals are the only files and no temporary name was
    // left.
    EXPECT_EQ(QDir(file("A")).entryList(QDir::Files | QDir::Hidden).size(), 2);
    // Without a local folder the path cannot be formed.
    const int64_t collection = addFolder(QStringLiteral("Coll"), std::nullopt, FolderType::collection);
    const auto nowhere = renamed(*hub, addAsset(QStringLiteral("v.wav"), {collection}), QStringLiteral("w.wav"));
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error().description(), "无法解析文件的物理路径");
    // The zero below only means something after a wait, since a trigger might arrive late.
    QTest::qWait(20);
    EXPECT_EQ(databaseTriggers, 0);
}

TEST_F(AssetRename, ACaseOnlyChangeGoesThroughATemporaryName) {
    const int64_t id = fileAsset(QStringLiteral("door.wav"));
    QStringList steps;
    FileOps::setRenameForTesting([&](const char* from, const char* to) {
        // Each rename is recorded as "from>to", so the order and the link between the steps can be
        // checked.
        steps.push_back(QFileInfo(QFile::decodeName(from)).fileName() + u'>' + QFileInfo(QFile::decodeName(to)).fileName());
        return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
    });
    ASSERT_TRUE(renamed(*hub, id, QStringLiteral("DOOR.wav")));
    ASSERT_EQ(steps.size(), 2);
    // The temporary name has 36 characters of upper-case hex digits and dashes, as in a UUID, and
    // begins with a dot, which keeps it hidden.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^door\\.wav>\\.[0-9A-F-]{36}\\.rename-tmp$")).match(steps[0]).hasMatch()) << steps[0].toStdString();
    // Section 1 is the part after '>', the temporary name. The second step must start from exactly
    // the name that the first one produced.
    EXPECT_EQ(steps[1], steps[0].section(u'>', 1) + QStringLiteral(">DOOR.wav"));
    EXPECT_EQ(contentOf(file("A/DOOR.wav")), "bytes of door.wav");
    EXPECT_EQ(assetRow(id).fileName, QStringLiteral("DOOR.wav"));
    // A second step that fails moves the file back from its temporary name.
    int calls = 0;
    FileOps::setRenameForTesting([&](const char* from, const char* to) {
        // Call 1 moves DOOR.wav to the temporary name and passes. Call 2, to Door.wav, fails. Call
        // 3 is the way back and must pass, so the test is for equality with 2, not for 2 and
        // above.
        if (++calls == 2) {
            errno = EIO;
            return -1;
        }
        return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
    });
    ASSERT_FALSE(renamed(*hub, id, QStringLiteral("Door.wav")));
    // The list includes hidden files, so the single entry also proves that the temporary name is
    // gone.
    EXPECT_EQ(QDir(file("A")).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("DOOR.wav")});
    EXPECT_EQ(assetRow(id).fileName, QStringLiteral("DOOR.wav"));
}

TEST_F(AssetRename, AFailedRowUpdateRenamesTheFileBack) {
    const int64_t id = fileAsset(QStringLiteral("keep.wav"));
    // Only the row update is made to fail; the rename on disk has no obstacle, so file and row
    // could end up with different names if the file were not put back.
    failOn("UPDATE ON audioAsset");
    const auto result = renamed(*hub, id, QStringLiteral("lost.wav"));
    ASSERT_FALSE(result);
    // The caller gets the database's error, even though the file was renamed back in the meantime.
    EXPECT_TRUE(result.error().is(VessaError::Kind::database));
    EXPECT_EQ(contentOf(file("A/keep.wav")), "bytes of keep.wav");
    EXPECT_FALSE(QFile::exists(file("A/lost.wav")));
    EXPECT_EQ(assetRow(id).fileName, QStringLiteral("keep.wav"));
}

} // namespace
} // namespace vessa::test
