// Writes into users' files through the hub: the note of the coming change is in the library
// exactly while the file is replaced, a failed replace leaves nothing noted, and what a crash
// leaves (a note, a file at its path or moved away, stale temporaries) is settled by the next
// start and rescan without losing the asset.
#include "Services/Metadata/FileFingerprint.h"
#include "Services/Metadata/SafeFileReplace.h"
#include "tests/Services/Library/ScanFixture.h"

namespace vessa::test {
namespace {

std::filesystem::path fsPath(const QString& path) { return std::filesystem::path(QFile::encodeName(path).toStdString()); }

QString fingerprintOf(const QString& path) { return QString::fromStdString(FileFingerprint::generate(fsPath(path)).value_or("")); }

QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The system's calls, with a look at the library right before the rename, or a failing rename.
struct WatchedIO : UserFileIO {
    int rename(const char* from, const char* to) override {
        if (beforeRename) beforeRename(from, to);
        if (failRename) {
            errno = EIO;
            return -1;
        }
        return UserFileIO::rename(from, to);
    }
    std::function<void(const char*, const char*)> beforeRename;
    bool failRename = false;
};

class WriteBack : public ScanTest {
protected:
    struct Note {
        int64_t assetId = 0;
        QString path, oldHash, newHash;
        int64_t newSize = 0;
    };
    std::vector<Note> notes() {
        return read([](Connection& db) {
            std::vector<Note> all;
            auto statement = db.cached("SELECT audioAssetId, targetPath, oldFileHash, newFileHash, newFileSize FROM pendingFileWrite ORDER BY id");
            while (statement->step()) {
                const Row row = statement->row();
                all.push_back({row.int64At(0), row.textAt(1), row.textAt(2), row.textAt(3), row.int64At(4)});
            }
            return all;
        });
    }
    void note(int64_t assetId, const QString& path, const QString& oldHash, const QString& newHash, int64_t newSize) {
        write([&](Connection& db) {
            db.run("INSERT INTO pendingFileWrite (audioAssetId, targetPath, oldFileHash, newFileHash, newFileSize, dateRecorded)"
                   " VALUES (?, ?, ?, ?, ?, '2026-01-01 00:00:00.000')",
                   assetId, path, oldHash, newHash, newSize);
        });
    }
    // A crash after the replace and before the fingerprint was stored: the file carries the new
    // artist, the row its old identity, the library the note. The new fingerprint.
    QString crashAfterReplace(int64_t id, const QString& path) {
        const QString old = fingerprintOf(path);
        AudioAsset record = *read([&](Connection& db) { return AssetTable::fetchOne(db, id); });
        record.artist = QStringLiteral("Written");
        const auto written = SafeMetadataWrite::write(record, fsPath(path), {.basicTags = true, .bextWhenDue = false});
        EXPECT_TRUE(written) << written.error().description();
        note(id, path, old, QString::fromStdString(written->fingerprint), written->fileSize);
        return QString::fromStdString(written->fingerprint);
    }
};

TEST_F(WriteBack, TheNoteIsThereWhileTheFileIsReplacedAndGoesWithTheNewFingerprint) {
    wav("Lib/Door.wav");
    const int64_t root = scannedRoot("Lib");
    const QString path = at("Lib/Door.wav");
    const int64_t id = assetIds().at("Door.wav");
    const QString old = fingerprintOf(path);
    AudioAsset record = *assetNamed("Door.wav");
    record.artist = QStringLiteral("New Artist");

    WatchedIO io;
    std::vector<Note> duringRename;
    QString tempFingerprint;
    io.beforeRename = [&](const char* from, const char*) {
        duringRename = notes();
        tempFingerprint = fingerprintOf(QFile::decodeName(from));
    };
    const auto written = hub->writeMetadataIntoFile(id, record, fsPath(path), {.basicTags = true, .bextWhenDue = false}, io);
    ASSERT_TRUE(written) << written.error().description();
    ASSERT_EQ(duringRename.size(), 1u);
    EXPECT_EQ(duringRename[0].assetId, id);
    EXPECT_EQ(duringRename[0].path, QFileInfo(path).canonicalFilePath());
    EXPECT_EQ(duringRename[0].oldHash, old);
    EXPECT_EQ(duringRename[0].newHash, tempFingerprint);
    EXPECT_EQ(duringRename[0].newSize, QFileInfo(path).size());
    EXPECT_TRUE(notes().empty());
    const AudioAsset row = *assetNamed("Door.wav");
    EXPECT_EQ(row.fileHash, fingerprintOf(path));
    EXPECT_EQ(row.fileSize, QFileInfo(path).size());
    EXPECT_NE(row.fileHash, old);

    ASSERT_TRUE(scan(root, at("Lib")));
    EXPECT_EQ(assetIds().at("Door.wav"), id);
}

TEST_F(WriteBack, AFailedReplaceLeavesTheFileTheRowAndNoNote) {
    wav("Lib/Door.wav");
    scannedRoot("Lib");
    const QString path = at("Lib/Door.wav");
    const int64_t id = assetIds().at("Door.wav");
    const QByteArray before = bytesOf(path);
    const AudioAsset stored = *assetNamed("Door.wav");
    AudioAsset record = stored;
    record.artist = QStringLiteral("New Artist");
    WatchedIO io;
    io.failRename = true;
    EXPECT_FALSE(hub->writeMetadataIntoFile(id, record, fsPath(path), {.basicTags = true, .bextWhenDue = false}, io));
    EXPECT_TRUE(notes().empty());
    EXPECT_EQ(bytesOf(path), before);
    EXPECT_EQ(assetNamed("Door.wav")->fileHash, stored.fileHash);
    EXPECT_EQ(QDir(at("Lib")).entryList(QDir::Files | QDir::Hidden), QStringList{"Door.wav"});
}

// A note and what the file at its path now holds.
TEST_F(WriteBack, SettlingTakesTheExpectedFingerprintKeepsMovedFilesNotedAndDropsTheRest) {
    wav("Lib/Replaced.wav", 0.25, 200);
    wav("Lib/Untouched.wav", 0.25, 300);
    wav("Lib/Gone.wav", 0.25, 400);
    scannedRoot("Lib");
    const auto ids = assetIds();
    const QString untouchedHash = assetNamed("Untouched.wav")->fileHash;
    const QString goneHash = assetNamed("Gone.wav")->fileHash;

    const QString replaced = crashAfterReplace(ids.at("Replaced.wav"), at("Lib/Replaced.wav"));
    // Killed before the replace: the file kept its old bytes.
    note(ids.at("Untouched.wav"), at("Lib/Untouched.wav"), untouchedHash, "123_never", 123);
    // Moved away since: only a scan can tell.
    note(ids.at("Gone.wav"), at("Lib/Gone.wav"), goneHash, "456_elsewhere", 456);
    ASSERT_TRUE(QFile::rename(at("Lib/Gone.wav"), at("Gone.wav")));

    const auto settled = hub->settlePendingFileWrites();
    ASSERT_TRUE(settled) << settled.error().description();
    EXPECT_EQ(*settled, 2);
    EXPECT_EQ(assetNamed("Replaced.wav")->fileHash, replaced);
    EXPECT_EQ(assetNamed("Replaced.wav")->fileSize, QFileInfo(at("Lib/Replaced.wav")).size());
    EXPECT_EQ(assetNamed("Untouched.wav")->fileHash, untouchedHash);
    const auto left = notes();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].assetId, ids.at("Gone.wav"));
}

// The crash left a note, then the file was renamed or moved before the next start: the scan
// pairs the file by its expected fingerprint and the asset keeps what the user gave it.
TEST_F(WriteBack, ARenamedOrMovedWriteTargetIsTheSameAssetAfterARescan) {
    struct Case {
        QString root;
        QString movedTo; // below the root
    };
    for (const Case& c : {Case{"Renamed", "Door Renamed.wav"}, Case{"Moved", "Sub/Door.wav"}}) {
        SCOPED_TRACE(c.root.toStdString());
        wav(c.root + "/Door.wav");
        mkdir(c.root + "/Sub");
        wav(c.root + "/Sub/Other.wav", 0.25, 900);
        const int64_t root = scannedRoot(c.root);
        const int64_t id = *assetNamed("Door.wav")->id;
        tagAsset(id, "Creaky " + c.root);
        const QString expected = crashAfterReplace(id, at(c.root + "/Door.wav"));
        ASSERT_TRUE(QFile::rename(at(c.root + "/Door.wav"), at(c.root + u'/' + c.movedTo)));

        ASSERT_TRUE(scan(root, at(c.root)));
        const auto moved = read([&](Connection& db) { return AssetTable::fetchOne(db, id); });
        ASSERT_TRUE(moved) << "the asset was lost";
        EXPECT_EQ(moved->fileName, QFileInfo(c.movedTo).fileName());
        EXPECT_EQ(moved->fileHash, expected);
        EXPECT_EQ(moved->fileSize, QFileInfo(at(c.root + u'/' + c.movedTo)).size());
        EXPECT_EQ(countOf("SELECT COUNT(*) FROM audioAssetTag WHERE audioAssetId = ?", id), 1);
        EXPECT_TRUE(notes().empty());
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAsset"), 4);
}

TEST_F(WriteBack, StaleTemporariesGoFromTheLibrarysFoldersOnly) {
    wav("Lib/Door.wav");
    mkdir("Lib/Sub");
    wav("Lib/Sub/Bell.wav", 0.25, 900);
    mkdir("Elsewhere");
    scannedRoot("Lib");
    const QString stale = QStringLiteral(".vessa-0f8fad5b-d9cb-469f-a165-70867728950e.tags-tmp");
    for (const QString folder : {"Lib", "Lib/Sub", "Elsewhere"}) {
        QFile file(at(folder + u'/' + stale));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("left by a crash");
    }
    EXPECT_EQ(hub->removeStaleTemporaryFiles(), 2);
    EXPECT_FALSE(QFile::exists(at("Lib/" + stale)));
    EXPECT_FALSE(QFile::exists(at("Lib/Sub/" + stale)));
    EXPECT_TRUE(QFile::exists(at("Elsewhere/" + stale)));
    EXPECT_TRUE(QFile::exists(at("Lib/Door.wav")));
}

} // namespace
} // namespace vessa::test
