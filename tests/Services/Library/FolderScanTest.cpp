#include <thread>

#include <unistd.h>

#include "tests/Services/Library/ScanFixture.h"

namespace vessa::test {
namespace {

class FolderScan : public ScanTest {};

std::vector<QString> relativePaths(const std::vector<FileSystemNode>& nodes, const QString& base) {
    std::vector<QString> paths;
    for (const FileSystemNode& node : nodes) paths.push_back(node.path.mid(base.size() + 1));
    return paths;
}

TEST_F(FolderScan, EnumerationSortsNaturallyAndSkipsHiddenLinksAndBadNames) {
    standardTree();
    wav("Lib/Drums/Take 10.wav");
    wav("Lib/Drums/Take 2.wav");
    wav(QStringLiteral("Lib/new\nline.wav"));
    ASSERT_EQ(::symlink(at("Lib/Drums").toUtf8().constData(), at("Lib/Link").toUtf8().constData()), 0);
    ASSERT_EQ(::symlink(at("Lib/Drums/Kick.wav").toUtf8().constData(), at("Lib/LinkKick.wav").toUtf8().constData()), 0);
    // A name whose bytes are not UTF-8.
    const std::string bad = at("Lib").toStdString() + "/bad\xff.wav";
    std::filesystem::copy_file(at("Lib/Drums/Kick.wav").toStdString(), bad);
    // A directory with such a name goes with everything in it.
    const std::string badDirectory = at("Lib").toStdString() + "/dir\xfe";
    std::filesystem::create_directory(badDirectory);
    std::filesystem::copy_file(at("Lib/Drums/Kick.wav").toStdString(), badDirectory + "/inside.wav");
    ASSERT_TRUE(std::filesystem::exists(bad));

    const FolderScanner scanner(seams());
    const auto listed = scanner.enumerate(at("Lib") + "/", {}, {});
    ASSERT_TRUE(listed) << listed.error().description();
    EXPECT_EQ(relativePaths(listed->nodes, at("Lib")),
              (std::vector<QString>{"Ambience", "Ambience/Wind.WAV", ucsName, "Drums", "Drums/Kick.wav",
                                    "Drums/Snare.flac", "Drums/Sub", "Drums/Sub/Hat.wav", "Drums/Take 2.wav",
                                    "Drums/Take 10.wav", QStringLiteral("new\nline.wav")}));
    // Every entry but the hidden ones counts: directories, non-audio files, links, the bad name.
    // Lib: Ambience, Drums, readme.md, the UCS file, new\nline, Link, LinkKick, both bad names = 9;
    // Ambience: 2; Drums: Kick, Snare, Sub, Take 2, Take 10 = 5; Sub: 1.
    EXPECT_EQ(listed->entryCount, 17);
    for (const FileSystemNode& node : listed->nodes) {
        EXPECT_EQ(node.parentPath, node.path.left(node.path.lastIndexOf(u'/')));
        EXPECT_EQ(node.isDirectory, node.fileSystemId.has_value()) << node.path.toStdString();
    }
    // QDir cannot name them to remove them.
    std::filesystem::remove(bad);
    std::filesystem::remove_all(badDirectory);
}

TEST_F(FolderScan, ProgressNamesTheItemsFoundDirectoriesAndOtherFilesIncluded) {
    standardTree();
    FolderScannerSeams slow = seams();
    const auto identity = slow.fileSystemId;
    // A slow directory makes the next entry due for a progress report.
    slow.fileSystemId = [identity](const QString& path) {
        if (path.endsWith("/Sub")) std::this_thread::sleep_for(std::chrono::milliseconds(150));
        return identity(path);
    };
    hub->setFolderScannerSeams(slow);
    QStringList names;
    QObject listener; // dies before the locals its slot fills, and takes the connection with it
    QObject::connect(hub->progressState(), &IndexingProgressState::currentTaskNameChanged, &listener,
                     [&] { names.push_back(hub->progressState()->currentTaskName()); });
    scannedRoot("Lib");
    // Lib: 4 entries, Ambience: 2, Drums: 3, then Hat.wav in Sub is the tenth.
    EXPECT_TRUE(names.contains("Scanning files: 10 items found...")) << names.join(" | ").toStdString();
    EXPECT_EQ(names.front(), QStringLiteral("Scanning files..."));
    EXPECT_TRUE(names.contains("Building directory tree..."));
    EXPECT_TRUE(names.contains("Reading metadata..."));
    EXPECT_TRUE(names.contains("Writing to database..."));
    EXPECT_EQ(names.back(), QString());
}

TEST_F(FolderScan, ASecondScanWithoutChangeKeepsIdsTagsAndVectorsAndReadsNothing) {
    standardTree();
    const int64_t root = scannedRoot("Lib");
    // Hidden entries never import; a capital extension does.
    EXPECT_EQ(assetNames(), (std::set<QString>{"Wind.WAV", "Kick.wav", "Snare.flac", "Hat.wav", ucsName}));
    EXPECT_GT(metadataReads.load(), 0);
    const auto ids = assetIds();
    const int64_t kick = ids.at("Kick.wav");
    tagAsset(kick, "Punchy");
    const auto chunks = vectorize(kick);
    const auto drums = folderNamed("Drums");
    ASSERT_TRUE(drums);
    metadataReads = 0;
    const auto seen = watchSignals();

    ASSERT_TRUE(scan(root, at("Lib")));
    EXPECT_EQ(assetIds(), ids);
    EXPECT_EQ(metadataReads.load(), 0);
    EXPECT_EQ(remainingVectors(chunks), 2);
    EXPECT_TRUE(assetNamed("Kick.wav")->isVectorized);
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM audioAssetTag WHERE audioAssetId = ?", kick), 1);
    EXPECT_EQ(folderNamed("Drums")->id, drums->id);
    EXPECT_EQ(count("SELECT COUNT(*) FROM folder"), 4); // Lib, Ambience, Drums, Sub
    // The change signals are published even when nothing changed.
    EXPECT_EQ(seen->database, 1);
    EXPECT_EQ(seen->folders, 1);
    EXPECT_EQ(hub->progressState()->currentTaskName(), QString());
}

TEST_F(FolderScan, RenamesReplacementsAndVanishedFoldersReachTheRows) {
    standardTree();
    const int64_t root = scannedRoot("Lib");
    const auto before = assetIds();
    const int64_t drums = *folderNamed("Drums")->id;
    const auto kickChunks = vectorize(before.at("Kick.wav"));
    tagAsset(before.at("Kick.wav"), "Punchy");
    vectorize(before.at("Wind.WAV"));

    ASSERT_TRUE(QDir().rename(at("Lib/Drums"), at("Lib/Percussion")));
    ASSERT_TRUE(QFile::rename(at("Lib/Percussion/Kick.wav"), at("Lib/Percussion/Kick 2.wav")));
    ASSERT_TRUE(QDir(at("Lib/Percussion/Sub")).removeRecursively());
    wav("Lib/Ambience/Wind.WAV", 0.5, 900); // same name, other content

    ASSERT_TRUE(scan(root, at("Lib")));
    const auto after = assetIds();
    // The renamed directory keeps its row (by identity) and its unchanged assets.
    EXPECT_EQ(folderNamed("Percussion")->id, drums);
    EXPECT_FALSE(folderNamed("Drums"));
    EXPECT_EQ(after.at("Snare.flac"), before.at("Snare.flac"));
    // The renamed file keeps its asset with its vectors and tags.
    EXPECT_FALSE(after.contains("Kick.wav"));
    ASSERT_TRUE(after.contains("Kick 2.wav"));
    EXPECT_EQ(after.at("Kick 2.wav"), before.at("Kick.wav"));
    EXPECT_EQ(remainingVectors(kickChunks), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAssetTag"), 1);
    // Replaced content: the same asset, waiting for vectors again.
    EXPECT_EQ(after.at("Wind.WAV"), before.at("Wind.WAV"));
    EXPECT_FALSE(assetNamed("Wind.WAV")->isVectorized);
    // The vanished subdirectory lost its row and its asset; the target stays.
    EXPECT_FALSE(folderNamed("Sub"));
    EXPECT_FALSE(after.contains("Hat.wav"));
    EXPECT_TRUE(read([&](Connection& db) { return FolderTable::fetchOne(db, root).has_value(); }));
    // Every asset has its folder link and its two full-text rows.
    EXPECT_EQ(count("SELECT COUNT(*) FROM folderAsset"), int64_t(after.size()));
    EXPECT_EQ(count("SELECT COUNT(*) FROM fts_audioAsset"), int64_t(after.size()));
    EXPECT_EQ(count("SELECT COUNT(*) FROM fts_fileNameSearch"), int64_t(after.size()));
}

TEST_F(FolderScan, FileNameValuesBeatBextValuesFieldByField) {
    standardTree();
    scannedRoot("Lib");
    const auto asset = assetNamed(ucsName);
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->ucsCatID, QStringLiteral("DOORWood"));
    EXPECT_EQ(asset->ucsFxName, QStringLiteral("Creak Open")); // the bext says "Slam"
    EXPECT_EQ(asset->ucsCreatorID, QStringLiteral("JD"));      // the bext says "JD2"
    EXPECT_EQ(asset->ucsSourceID, QStringLiteral("MYLIB"));    // the bext says "LIB2"
    EXPECT_EQ(asset->ucsUserData, QStringLiteral("take 2"));   // only the bext has it
    EXPECT_EQ(asset->assetType, AssetType::unknown);
    EXPECT_FALSE(asset->waveformBlob);
    EXPECT_EQ(asset->sampleRate, 8000);
    EXPECT_NEAR(asset->duration, 0.5, 0.01);
    const auto snare = assetNamed("Snare.flac");
    ASSERT_TRUE(snare);
    EXPECT_EQ(snare->format.toUpper(), QStringLiteral("FLAC"));
    EXPECT_FALSE(snare->ucsCatID);
}

TEST_F(FolderScan, ABextDescriptionIsTheCommentAndSearchable) {
    standardTree();
    // With an INFO comment beside it, the INFO comment stays the comment.
    wav("Lib/Gravel.wav");
    {
        SF_INFO info{0, 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0, 0};
        SNDFILE* file = sf_open(at("Lib/Commented.wav").toLocal8Bit().constData(), SFM_WRITE, &info);
        ASSERT_TRUE(file);
        sf_set_string(file, SF_STR_COMMENT, "field recording");
        const std::vector<float> samples(2000, 0.1f);
        sf_writef_float(file, samples.data(), sf_count_t(samples.size()));
        sf_close(file);
    }
    bext("Lib/Gravel.wav", {"Footsteps on gravel, slow", "", ""});
    bext("Lib/Commented.wav", {"Pebbles rolling", "", ""});
    scannedRoot("Lib");
    const auto gravel = assetNamed("Gravel.wav");
    ASSERT_TRUE(gravel);
    EXPECT_EQ(gravel->comment, QStringLiteral("Footsteps on gravel, slow"));
    EXPECT_EQ(assetNamed("Commented.wav")->comment, QStringLiteral("field recording"));
    EXPECT_EQ(assetNamed(ucsName)->comment, QStringLiteral("DOORWood Slam JD2 LIB2 take 2"));
    // Through the full-text row the scan wrote, as a search reads it.
    EXPECT_EQ(countOf("SELECT count(*) FROM fts_audioAsset WHERE fts_audioAsset MATCH 'comment:gravel' AND rowid = ?",
                      *gravel->id),
              1);
    EXPECT_EQ(countOf("SELECT count(*) FROM fts_audioAsset WHERE fts_audioAsset MATCH 'comment:pebbles' AND rowid > ?", 0),
              0);
}

TEST_F(FolderScan, AStopDuringTheMetadataPhaseUpdatesFoldersOnlyAndSendsNoSignal) {
    standardTree();
    const int64_t root = scannedRoot("Lib");
    const auto before = assetIds();
    const int64_t drums = *folderNamed("Drums")->id;
    ASSERT_TRUE(QDir().rename(at("Lib/Drums"), at("Lib/Beats")));
    wav("Lib/New/Fresh.wav");
    beforeMetadata = [this](const QString&) { hub->stopCurrentLibraryTaskRequested = true; };
    const auto seen = watchSignals();

    ASSERT_TRUE(scan(root, at("Lib"))); // a stop is no failure
    EXPECT_EQ(folderNamed("Beats")->id, drums);
    EXPECT_TRUE(folderNamed("New"));
    EXPECT_EQ(assetIds(), before);
    EXPECT_EQ(seen->database, 0);
    EXPECT_EQ(seen->folders, 0);
}

TEST_F(FolderScan, ADirectoryMovedInFromAnotherTreeBringsItsRowAndAssets) {
    wav("A/Kit/Clap.wav");
    wav("B/Bass.wav");
    const int64_t a = scannedRoot("A");
    const int64_t b = scannedRoot("B");
    const int64_t kit = *folderNamed("Kit")->id;
    const int64_t clap = assetIds().at("Clap.wav");
    ASSERT_TRUE(QDir().rename(at("A/Kit"), at("B/Kit")));

    ASSERT_TRUE(scan(b, at("B")));
    const auto moved = folderNamed("Kit");
    EXPECT_EQ(moved->id, kit);
    EXPECT_EQ(moved->parentId, b);
    EXPECT_EQ(assetIds().at("Clap.wav"), clap);
    // The old tree no longer holds it, and scanning it takes nothing away.
    ASSERT_TRUE(scan(a, at("A")));
    EXPECT_EQ(assetIds().at("Clap.wav"), clap);
    EXPECT_EQ(folderNamed("Kit")->parentId, b);
}

TEST_F(FolderScan, ASubdirectoryThatCannotBeListedKeepsItsRowsAndAssets) {
    standardTree();
    const int64_t root = scannedRoot("Lib");
    const auto before = assetIds();
    const int64_t sub = *folderNamed("Sub")->id;
    {
        std::lock_guard lock(seamMutex);
        unlistable.insert(at("Lib/Drums"));
    }
    wav("Lib/Late.wav");

    ASSERT_TRUE(scan(root, at("Lib")));
    const auto after = assetIds();
    for (const char* name : {"Kick.wav", "Snare.flac", "Hat.wav"}) EXPECT_EQ(after.at(name), before.at(name)) << name;
    EXPECT_EQ(folderNamed("Sub")->id, sub);
    EXPECT_TRUE(after.contains("Late.wav")); // the rest of the tree was scanned
}

TEST_F(FolderScan, ATargetThatCannotBeOpenedFailsAndDeletesNothing) {
    struct Case {
        const char* label;
        std::function<void()> damage;
        bool listingFails = false;
    };
    const Case cases[] = {
        {"removed", [this] { ASSERT_TRUE(QDir(at("Lib")).removeRecursively()); }},
        {"a file now", [this] {
             ASSERT_TRUE(QDir(at("Lib")).removeRecursively());
             text("Lib", "plain file");
         }},
        {"permission denied", [] {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QDir(at("Lib")).removeRecursively();
        QFile::remove(at("Lib"));
        standardTree();
        const int64_t root = scannedRoot("Lib");
        const int64_t assets = count("SELECT COUNT(*) FROM audioAsset");
        const int64_t folders = count("SELECT COUNT(*) FROM folder");
        c.damage();
        if (c.listingFails) {
            std::lock_guard lock(seamMutex);
            unlistable.insert(at("Lib"));
        }
        const auto seen = watchSignals();
        const auto scanned = scan(root, at("Lib"));
        ASSERT_FALSE(scanned);
        EXPECT_EQ(scanned.error().kind(), VessaError::Kind::io);
        EXPECT_EQ(count("SELECT COUNT(*) FROM audioAsset"), assets);
        EXPECT_EQ(count("SELECT COUNT(*) FROM folder"), folders);
        EXPECT_EQ(seen->database, 0);
        {
            std::lock_guard lock(seamMutex);
            unlistable.clear();
        }
        write([](Connection& db) {
            db.execute("DELETE FROM audioAsset; DELETE FROM folder; DELETE FROM fts_audioAsset; DELETE FROM fts_fileNameSearch;");
        });
    }
}

TEST_F(FolderScan, AnEmptyDirectoryEmptiesTheTreeOnlyWhenItIsTheBookmarkedOne) {
    standardTree();
    const int64_t root = scannedRoot("Lib");
    const int64_t assets = count("SELECT COUNT(*) FROM audioAsset");
    // Another, empty directory in its place, as a mount point without its volume looks.
    mkdir("Empty");
    ASSERT_TRUE(QDir().rename(at("Lib"), at("Unplugged")));
    ASSERT_TRUE(QDir().rename(at("Empty"), at("Lib")));
    const auto missing = scan(root, at("Lib"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), VessaError::Kind::volumeMissing);
    EXPECT_EQ(missing.error().description(), "The folder's volume appears to be missing");
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAsset"), assets);

    // The bookmarked directory itself, emptied: everything below the target goes, the target stays.
    ASSERT_TRUE(QDir(at("Lib")).removeRecursively());
    ASSERT_TRUE(QDir().rename(at("Unplugged"), at("Lib")));
    for (const QString& entry : QDir(at("Lib")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString path = at("Lib/" + entry);
        ASSERT_TRUE(QFileInfo(path).isDir() ? QDir(path).removeRecursively() : QFile::remove(path));
    }
    ASSERT_TRUE(scan(root, at("Lib")));
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAsset"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM folder"), 1);
}

TEST_F(FolderScan, AReusedInodeTakesOverNoOtherTreesRow) {
    wav("A/Kit/Clap.wav");
    wav("B/Fresh/Bass.wav");
    scannedRoot("A");
    const auto kit = folderNamed("Kit");
    ASSERT_TRUE(kit && kit->fileSystemId);
    const int64_t clap = assetIds().at("Clap.wav");
    {
        // B's new directory reports the number of A's directory, which still exists.
        std::lock_guard lock(seamMutex);
        identities[at("B/Fresh")] = *kit->fileSystemId;
    }
    const int64_t b = scannedRoot("B");
    EXPECT_EQ(folderNamed("Kit")->parentId, kit->parentId);
    const auto fresh = folderNamed("Fresh");
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh->id, kit->id);
    EXPECT_EQ(fresh->parentId, b);
    EXPECT_EQ(assetIds().at("Clap.wav"), clap);
    EXPECT_TRUE(assetIds().contains("Bass.wav"));
}

TEST_F(FolderScan, ANestedRootKeepsItsOwnRowsAndFiles) {
    wav("Outer/Inner/Tone.wav");
    scannedRoot("Outer/Inner");
    const int64_t inner = *folderNamed("Inner")->id;
    const int64_t outer = scannedRoot("Outer");
    // The file belongs to both roots; the inner root's row does not move into the outer tree.
    const auto innerRow = read([&](Connection& db) { return FolderTable::fetchOne(db, inner); });
    EXPECT_FALSE(innerRow->parentId);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAsset WHERE fileName = 'Tone.wav'"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM folder WHERE name = 'Inner'"), 2);
    ASSERT_TRUE(scan(inner, at("Outer/Inner")));
    ASSERT_TRUE(scan(outer, at("Outer")));
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAsset WHERE fileName = 'Tone.wav'"), 2);
}

} // namespace
} // namespace vessa::test
