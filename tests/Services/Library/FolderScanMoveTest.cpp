// A rescan after files were renamed, moved, edited or swapped by other programs: what the user
// gave an asset (tags, collections, favourite, date added, UCS edits, vectors) stays with its
// sound, and the change signals fire once per scan.
#include "Extensions/StringTokenText.h"
#include "Services/Library/LibraryOps.h"
#include "tests/Services/Library/ScanFixture.h"

namespace vessa::test {
namespace {

// What the user gave one asset, to find it again after a rescan.
struct UserData {
    int64_t id = 0;
    QString label;
    int64_t collection = 0;
    std::vector<int64_t> chunks;
    QDateTime dateAdded;
};

class FolderScanMove : public ScanTest {
protected:
    // A tag and a UCS vendor category named `label`, a collection, the favourite flag, an old
    // date added, a type, a row waveform and two vectors.
    UserData giveUserData(int64_t assetId, const QString& label) {
        UserData data{assetId, label, addFolder("Picks " + label, std::nullopt, FolderType::collection), {}, {}};
        tagAsset(assetId, label);
        write([&](Connection& db) { db.run("INSERT INTO folderAsset (folderId, audioAssetId) VALUES (?, ?)", data.collection, assetId); });
        data.chunks = vectorize(assetId);
        data.dateAdded = QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC);
        write([&](Connection& db) {
            auto asset = AssetTable::fetchOne(db, assetId);
            asset->isFavorite = true;
            asset->dateAdded = data.dateAdded;
            asset->ucsVendorCategory = label;
            asset->assetType = AssetType::sfx;
            asset->waveformBlob = QByteArray("peaks");
            AssetTable::update(db, *asset);
            // As tagging does.
            LibraryManager::syncFTS(*asset, LibraryOps::tagTitles(db, assetId), db);
        });
        return data;
    }

    // The asset is the one at `fileName` in `folderId`, with all the user gave it; its vectors
    // stay only when its audio did.
    void expectUserData(const UserData& data, const QString& fileName, int64_t folderId, bool sameAudio = true) {
        SCOPED_TRACE(data.label.toStdString());
        const auto asset = read([&](Connection& db) { return AssetTable::fetchOne(db, data.id); });
        ASSERT_TRUE(asset);
        EXPECT_EQ(asset->fileName, fileName);
        EXPECT_TRUE(asset->isFavorite);
        EXPECT_EQ(asset->dateAdded, data.dateAdded);
        EXPECT_EQ(asset->ucsVendorCategory, data.label);
        EXPECT_EQ(read([&](Connection& db) { return LibraryOps::tagTitles(db, data.id); }), QStringList{data.label});
        const auto links = read([&](Connection& db) {
            std::set<int64_t> folders;
            auto statement = db.cached("SELECT folderId FROM folderAsset WHERE audioAssetId = ?");
            statement->bindAll(data.id);
            while (statement->step()) folders.insert(statement->row().int64At(0));
            return folders;
        });
        EXPECT_EQ(links, (std::set<int64_t>{folderId, data.collection}));
        EXPECT_EQ(asset->isVectorized, sameAudio);
        EXPECT_EQ(remainingVectors(data.chunks), sameAudio ? 2 : 0);
        EXPECT_EQ(countOf("SELECT COUNT(*) FROM audioChunk WHERE audioAssetId = ?", data.id), sameAudio ? 2 : 0);
        EXPECT_EQ(asset->assetType, sameAudio ? AssetType::sfx : AssetType::unknown);
        EXPECT_EQ(asset->waveformBlob.has_value(), sameAudio);
        // The full-text rows carry the current name and keep the tag.
        const QString nameTokens = formattedForFTS(fileName, true);
        EXPECT_EQ(textOf("SELECT tokens FROM fts_fileNameSearch WHERE rowid = ?", data.id), nameTokens.toStdString());
        EXPECT_EQ(textOf("SELECT fileName || '|' || tags FROM fts_audioAsset WHERE rowid = ?", data.id),
                  (nameTokens + u'|' + formattedForFTS(data.label, false)).toStdString());
    }

    // The first column of the first row, "" without one.
    std::string textOf(const std::string& sql, int64_t argument) {
        const auto values = read([&](Connection& db) { return db.column(sql, argument); });
        return values.empty() ? std::string() : values.front().toStdString();
    }

    int64_t folderId(const QString& name) {
        const auto folder = folderNamed(name);
        EXPECT_TRUE(folder) << name.toStdString();
        return folder ? *folder->id : -1;
    }

    // Scans and checks that each change signal fired once.
    void rescanOnce(int64_t root, const QString& relative = QStringLiteral("Lib")) {
        const auto seen = watchSignals();
        const auto scanned = scan(root, at(relative));
        ASSERT_TRUE(scanned) << scanned.error().description();
        EXPECT_EQ(seen->database, 1);
        EXPECT_EQ(seen->folders, 1);
    }

    void rename(const QString& from, const QString& to) {
        QDir().mkpath(QFileInfo(at(to)).absolutePath());
        ASSERT_TRUE(QFile::rename(at(from), at(to))) << from.toStdString() << " -> " << to.toStdString();
    }
};

TEST_F(FolderScanMove, ARenamedOrMovedFileKeepsItsAssetAndEverythingTheUserGaveIt) {
    struct Case {
        const char* label;
        QString from, to;
        QString folder; // of `to`
        bool thenRemoveSub = false;
    };
    const Case cases[] = {
        {"renamed in place", "Lib/Drums/Kick.wav", "Lib/Drums/Kick Hard.wav", "Drums"},
        {"moved to another folder", "Lib/Drums/Kick.wav", "Lib/Ambience/Kick.wav", "Ambience"},
        {"moved and renamed", "Lib/Drums/Kick.wav", "Lib/Ambience/Low Thud.wav", "Ambience"},
        {"moved into a new subfolder", "Lib/Drums/Kick.wav", "Lib/Drums/Fresh/Kick.wav", "Fresh"},
        {"moved out of a folder that then vanished", "Lib/Drums/Sub/Hat.wav", "Lib/Hat.wav", "Lib", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QDir(at("Lib")).removeRecursively();
        write([](Connection& db) {
            db.execute("DELETE FROM audioAsset; DELETE FROM folder; DELETE FROM audioTag; DELETE FROM fts_audioAsset;"
                       " DELETE FROM fts_fileNameSearch; DELETE FROM vec_chunks;");
        });
        standardTree();
        const int64_t root = scannedRoot("Lib");
        const auto before = assetIds();
        const UserData data = giveUserData(before.at(QFileInfo(c.from).fileName()), c.label);
        rename(c.from, c.to);
        if (c.thenRemoveSub) {
            ASSERT_TRUE(QDir(at("Lib/Drums/Sub")).removeRecursively());
        }
        metadataReads = 0;

        rescanOnce(root);
        expectUserData(data, QFileInfo(c.to).fileName(), folderId(c.folder));
        // Same audio: nothing to read again, and every other asset is untouched.
        EXPECT_EQ(metadataReads.load(), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM audioAsset"), int64_t(before.size()));
        const auto after = assetIds();
        for (const auto& [name, id] : before) {
            if (id == data.id) continue;
            EXPECT_EQ(after.at(name), id) << name.toStdString();
        }
    }
    EXPECT_FALSE(folderNamed("Sub"));
}

TEST_F(FolderScanMove, ASoundMovedBetweenSiblingFoldersKeepsItsAssetWhicheverOneIsRescanned) {
    struct Case {
        const char* label;
        QString to;       // where Drums/Kick.wav went
        QString rescan;   // the only folder rescanned first
        QString thenRescan;
    };
    const Case cases[] = {
        {"left the rescanned folder", "Lib/Ambience/Kick.wav", "Drums", "Ambience"},
        {"came into the rescanned folder", "Lib/Ambience/Kick.wav", "Ambience", "Drums"},
        {"left it under a new name", "Lib/Ambience/Low Thud.wav", "Drums", "Ambience"},
        {"came in under a new name", "Lib/Ambience/Low Thud.wav", "Ambience", "Drums"},
        {"came into a folder below its own", "Lib/Drums/Sub/Kick.wav", "Drums/Sub", "Drums"},
        {"left for the root itself", "Lib/Kick.wav", "Drums", "Drums"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QDir(at("Lib")).removeRecursively();
        write([](Connection& db) {
            db.execute("DELETE FROM audioAsset; DELETE FROM folder; DELETE FROM audioTag; DELETE FROM fts_audioAsset;"
                       " DELETE FROM fts_fileNameSearch; DELETE FROM vec_chunks;");
        });
        standardTree();
        scannedRoot("Lib");
        const auto before = assetIds();
        const UserData data = giveUserData(before.at("Kick.wav"), c.label);
        rename("Lib/Drums/Kick.wav", c.to);
        const int64_t target = folderId(QFileInfo(c.to).dir().dirName());

        for (const QString& folder : {c.rescan, c.thenRescan}) {
            SCOPED_TRACE(folder.toStdString());
            rescanOnce(folderId(QFileInfo(folder).fileName()), "Lib/" + folder);
            expectUserData(data, QFileInfo(c.to).fileName(), target);
            EXPECT_EQ(count("SELECT COUNT(*) FROM audioAsset"), int64_t(before.size()));
        }
    }
}

TEST_F(FolderScanMove, ASubfolderRescanNeitherStealsAnotherFoldersCopyNorKeepsADeletedFile) {
    standardTree();
    scannedRoot("Lib");
    const auto before = assetIds();
    // A copy of the kick that Ambience already holds as its own asset, then the kick goes.
    ASSERT_TRUE(QFile::copy(at("Lib/Drums/Kick.wav"), at("Lib/Ambience/Kick copy.wav")));
    rescanOnce(folderId("Ambience"), "Lib/Ambience");
    const int64_t copy = assetIds().at("Kick copy.wav");
    // And a new copy in Drums of a sound still in its place elsewhere.
    ASSERT_TRUE(QFile::copy(at("Lib/Ambience/Wind.WAV"), at("Lib/Drums/Wind.WAV")));
    ASSERT_TRUE(QFile::remove(at("Lib/Drums/Kick.wav")));

    rescanOnce(folderId("Drums"), "Lib/Drums");
    const auto after = assetIds();
    EXPECT_FALSE(after.contains("Kick.wav"));
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM audioAsset WHERE id = ?", before.at("Kick.wav")), 0);
    EXPECT_EQ(after.at("Kick copy.wav"), copy);
    EXPECT_EQ(countOf("SELECT folderId FROM folderAsset WHERE audioAssetId = ?", copy), folderId("Ambience"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAsset WHERE fileName = 'Wind.WAV'"), 2);
    EXPECT_EQ(countOf("SELECT folderId FROM folderAsset WHERE audioAssetId = ?", before.at("Wind.WAV")), folderId("Ambience"));
}

TEST_F(FolderScanMove, AFileEditedByAnotherProgramKeepsItsAssetAndWaitsForVectorsAgain) {
    standardTree();
    const int64_t root = scannedRoot("Lib");
    const int64_t wind = assetIds().at("Wind.WAV");
    const UserData data = giveUserData(wind, "Airy");
    write([&](Connection& db) { db.run("UPDATE audioAsset SET title = 'Old title', bpm = 99 WHERE id = ?", wind); });
    const auto before = read([&](Connection& db) { return AssetTable::fetchOne(db, wind); });
    wav("Lib/Ambience/Wind.WAV", 0.75, 900); // other audio, same place

    rescanOnce(root);
    expectUserData(data, "Wind.WAV", folderId("Ambience"), false);
    const auto after = read([&](Connection& db) { return AssetTable::fetchOne(db, wind); });
    // What comes from the file is read again.
    EXPECT_NE(after->fileHash, before->fileHash);
    EXPECT_NEAR(after->duration, 0.75, 0.01);
    EXPECT_GT(after->fileSize, before->fileSize);
    EXPECT_FALSE(after->title);
    EXPECT_FALSE(after->bpm);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAsset WHERE fileName = 'Wind.WAV'"), 1);
    // A second rescan finds it unchanged.
    metadataReads = 0;
    rescanOnce(root);
    EXPECT_EQ(metadataReads.load(), 0);
    EXPECT_EQ(read([&](Connection& db) { return AssetTable::fetchOne(db, wind); }), after);
}

TEST_F(FolderScanMove, TwoFilesThatSwappedNamesKeepTheirOwnAssets) {
    standardTree();
    wav("Lib/Drums/Tom.wav", 0.5, 150);
    const int64_t root = scannedRoot("Lib");
    const int64_t drums = folderId("Drums");
    const UserData kick = giveUserData(assetIds().at("Kick.wav"), "Kick data");
    const UserData tom = giveUserData(assetIds().at("Tom.wav"), "Tom data");
    rename("Lib/Drums/Kick.wav", "Lib/Drums/swap.tmp");
    rename("Lib/Drums/Tom.wav", "Lib/Drums/Kick.wav");
    rename("Lib/Drums/swap.tmp", "Lib/Drums/Tom.wav");
    metadataReads = 0;

    rescanOnce(root);
    expectUserData(kick, "Tom.wav", drums);
    expectUserData(tom, "Kick.wav", drums);
    EXPECT_EQ(metadataReads.load(), 0);
    EXPECT_NEAR(assetNamed("Kick.wav")->duration, 0.5, 0.01); // the tom's audio, as before
}

TEST_F(FolderScanMove, CopiesOfOneSoundPairByNameThenPathOrderAndNeverTwice) {
    // Dup/A.wav and Dup/B.wav are one sound. B moves under its own name and A under a new one;
    // path order alone would give B's asset to A's file.
    wav("Lib/Dup/A.wav", 0.25, 500);
    ASSERT_TRUE(QFile::copy(at("Lib/Dup/A.wav"), at("Lib/Dup/B.wav")));
    wav("Lib/Dup/C.wav", 0.25, 700);
    ASSERT_TRUE(QFile::copy(at("Lib/Dup/C.wav"), at("Lib/Dup/D.wav")));
    ASSERT_TRUE(QFile::copy(at("Lib/Dup/C.wav"), at("Lib/Dup/E.wav")));
    const int64_t root = scannedRoot("Lib");
    const auto ids = assetIds();
    const UserData a = giveUserData(ids.at("A.wav"), "copy A");
    const UserData b = giveUserData(ids.at("B.wav"), "copy B");
    rename("Lib/Dup/B.wav", "Lib/Other/B.wav");
    rename("Lib/Dup/A.wav", "Lib/Other/Z.wav");
    // Three copies of another sound: C stays, D and E go, and a new copy F appears.
    ASSERT_TRUE(QFile::remove(at("Lib/Dup/D.wav")));
    rename("Lib/Dup/E.wav", "Lib/Other/F.wav");

    rescanOnce(root);
    const int64_t other = folderId("Other");
    expectUserData(b, "B.wav", other);
    expectUserData(a, "Z.wav", other);
    const auto after = assetIds();
    EXPECT_EQ(after.at("C.wav"), ids.at("C.wav"));
    // F took one of the two vanished copies (D's, the first in path order), never C's.
    EXPECT_EQ(after.at("F.wav"), ids.at("D.wav"));
    EXPECT_FALSE(after.contains("D.wav"));
    EXPECT_FALSE(after.contains("E.wav"));
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM audioAsset WHERE id = ?", ids.at("E.wav")), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAsset"), 4);
    EXPECT_EQ(count("SELECT COUNT(*) FROM folderAsset fa JOIN folder f ON f.id = fa.folderId WHERE f.type = 0"), 4);
}

TEST_F(FolderScanMove, ANewCopyOfAnUnchangedFileIsANewAsset) {
    standardTree();
    const int64_t root = scannedRoot("Lib");
    const auto before = assetIds();
    ASSERT_TRUE(QFile::copy(at("Lib/Drums/Kick.wav"), at("Lib/Ambience/Kick copy.wav")));
    metadataReads = 0;

    rescanOnce(root);
    const auto after = assetIds();
    EXPECT_EQ(after.at("Kick.wav"), before.at("Kick.wav"));
    ASSERT_TRUE(after.contains("Kick copy.wav"));
    EXPECT_FALSE(before.contains("Kick copy.wav"));
    EXPECT_EQ(metadataReads.load(), 1);
    EXPECT_EQ(countOf("SELECT folderId FROM folderAsset WHERE audioAssetId = ?", after.at("Kick copy.wav")), folderId("Ambience"));
}

TEST_F(FolderScanMove, AnAssetInAFolderThatCannotBeListedIsNeverTakenByACopy) {
    standardTree();
    const int64_t root = scannedRoot("Lib");
    const int64_t kick = assetIds().at("Kick.wav");
    {
        std::lock_guard lock(seamMutex);
        unlistable.insert(at("Lib/Drums"));
    }
    ASSERT_TRUE(QFile::copy(at("Lib/Drums/Kick.wav"), at("Lib/Ambience/Kick.wav")));

    rescanOnce(root);
    EXPECT_EQ(countOf("SELECT folderId FROM folderAsset WHERE audioAssetId = ?", kick), folderId("Drums"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAsset WHERE fileName = 'Kick.wav'"), 2);
}

TEST_F(FolderScanMove, UCSFieldsFromTheNameFollowARenameAndTheUsersStay) {
    standardTree();
    const int64_t root = scannedRoot("Lib");
    const int64_t id = assetIds().at(ucsName);
    // The user changed the FX name and set a user category; the rest came from the name and
    // the bext description.
    write([&](Connection& db) { db.run("UPDATE audioAsset SET ucsFxName = 'My Creak', ucsUserCategory = 'MINE' WHERE id = ?", id); });
    struct Case {
        QString to;
        std::optional<QString> catID, fxName, creatorID, sourceID, userCategory, userData;
    };
    const Case cases[] = {
        // No UCS name any more: the bext description stands in for the name's fields.
        {"door creak.wav", "DOORWood", "My Creak", "JD2", "LIB2", "MINE", "take 2"},
        // Another UCS name: its fields.
        {"DOORGlas_Slam_AB_OTHER.wav", "DOORGlas", "My Creak", "AB", "OTHER", "MINE", "take 2"},
    };
    QString from = ucsName;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to.toStdString());
        rename("Lib/" + from, "Lib/" + c.to);
        from = c.to;
        rescanOnce(root);
        const auto asset = read([&](Connection& db) { return AssetTable::fetchOne(db, id); });
        ASSERT_TRUE(asset);
        EXPECT_EQ(asset->fileName, c.to);
        EXPECT_EQ(asset->ucsCatID, c.catID);
        EXPECT_EQ(asset->ucsFxName, c.fxName);
        EXPECT_EQ(asset->ucsCreatorID, c.creatorID);
        EXPECT_EQ(asset->ucsSourceID, c.sourceID);
        EXPECT_EQ(asset->ucsUserCategory, c.userCategory);
        EXPECT_EQ(asset->ucsUserData, c.userData);
        EXPECT_EQ(textOf("SELECT ucsCatID FROM fts_audioAsset WHERE rowid = ?", id), formattedForFTS(*c.catID, false).toStdString());
    }
}

TEST_F(FolderScanMove, ARescanJobKeepsAMovedAssetAndSignalsOnce) {
    standardTree();
    scannedRoot("Lib");
    const int64_t drums = folderId("Drums");
    const UserData data = giveUserData(assetIds().at("Snare.flac"), "Crack");
    rename("Lib/Drums/Snare.flac", "Lib/Drums/Sub/Snare Tight.flac");
    const auto seen = watchSignals();

    ASSERT_TRUE(waitFor(hub->rescanFolder(drums)));
    QCoreApplication::processEvents();
    EXPECT_TRUE(alerts.empty());
    expectUserData(data, "Snare Tight.flac", folderId("Sub"));
    EXPECT_EQ(seen->database, 1);
    EXPECT_EQ(seen->folders, 1);
}

} // namespace
} // namespace vessa::test
