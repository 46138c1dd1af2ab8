/*
 * Runs the hub's two batch jobs, UCS category inference and tag inference, on a library seeded by
 * each test, then checks the stored rows, the toast or alert, the announced ids and the progress.
 * The fixture listens to three signals and appends what it hears to vectors, which a test reads
 * after the job's future has finished. Assets are usually seeded straight into the tables with
 * hand-made embeddings, so a test decides which match can come from sound and which from a name.
 * Reported ids are read through a short event loop wait. A test that runs several jobs in one body
 * must reset the recorded vectors and the rows that would leak into its next run.
 */
#include "DataModels/RecordCoding.h"
#include "Services/Helper/Notifications.h"
#include "Services/Metadata/MetadataFileWriter.h"
#include "Services/Preprocess/AppModelFiles.h"
#include "tests/Services/Library/LibraryOpsFixture.h"
#include "tests/Services/Preprocess/AudioFixtures.h"

namespace vessa::test {
namespace {

// Serves both jobs; the alias below gives the tag tests a suite name of their own on the same
// fixture. The recorders only grow, so a second run in one test adds to what the first left unless
// the test clears them.
class BatchInference : public LibraryOpsTest {
protected:
    // The base goes first because the connections below need hub to exist.
    void SetUp() override {
        LibraryOpsTest::SetUp();
        // With hub as the context object, Qt runs the lambda on hub's thread and drops the
        // connection when hub is destroyed. Without it the shared sender could still call a lambda
        // holding a fixture that is gone.
        QObject::connect(&Notifications::shared(), &Notifications::audioAssetsUpdated, hub.get(),
                         [this](const QList<qint64>& ids) { updated.push_back(ids); });
        // The count is read when the signal is handled, so the vector holds the sequence of values
        // and not just the final one.
        QObject::connect(hub->progressState(), &IndexingProgressState::indexedFileCountChanged, hub.get(),
                         [this] { progress.push_back(hub->progressState()->indexedFileCount()); });
        QObject::connect(hub.get(), &LibraryManager::isIndexingChanged, hub.get(),
                         [this] { indexing.push_back(hub->isIndexing()); });
    }
    // A vectorised asset with the given chunk vectors (blobs as given), in the folders.
    int64_t vectorAsset(const QString& name, std::vector<int64_t> folders, const std::vector<QByteArray>& vectors,
                        AssetType type = AssetType::sfx) {
        // The asset counts as vectorised even when vectors is empty, which lets a test have the
        // job examine an asset that has no chunk to compare.
        const int64_t id = addAsset(name, folders, 0, true);
        write([&](Connection& db) {
            db.run("UPDATE audioAsset SET assetType = ? WHERE id = ?", type, id);
            for (const QByteArray& v : vectors) {
                db.run("INSERT INTO audioChunk (audioAssetId, segments) VALUES (?, '[[0,10]]')", id);
                // The embedding takes the rowid of the audioChunk row just inserted, which is what
                // ties the two tables together. The id has to be read before any other insert on
                // this connection.
                db.run("INSERT INTO vec_chunks (rowid, embedding) VALUES (?, ?)", db.lastInsertRowId(), v);
            }
        });
        return id;
    }
    static QByteArray blob(const std::vector<float>& v) {
        // This constructor copies the bytes, so the blob stays valid after v is gone. The floats
        // are stored raw in the machine's byte order, so 3 floats give 12 bytes.
        return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size() * sizeof(float)));
    }
    // The ids the job reported as updated (after its queued notification arrived).
    QList<qint64> updatedIds() {
        // Checks that expect no ids depend on this wait too: without it an empty list could just
        // mean that the notification was still queued.
        QTest::qWait(20);
        QList<qint64> all;
        // Order and repeats are kept, so a test can check the sequence of ids or count how often
        // one was reported.
        for (const auto& ids : updated) all += ids;
        return all;
    }
    std::vector<QList<qint64>> updated;
    std::vector<int> progress;
    std::vector<bool> indexing;
};

using BatchTagInference = BatchInference;

TEST_F(BatchInference, WithoutTheModelFindingNothingSaysTheModelIsMissing) {
    const int64_t root = addRoot(pathOf(QStringLiteral("Lib")));
    // A tag has to exist, or the tag job would stop at its "No Tags Yet" alert and never get as
    // far as the model check.
    addTag(QStringLiteral("Door"));
    // Not vectorised, so neither job selects it and the first pass has no target at all.
    addAsset(QStringLiteral("waiting.wav"), {root}, 0, false);
    struct Case {
        const char* name;
        std::function<QFuture<void>()> run;
        QString nothingToast;
    };
    const std::vector<Case> cases = {
        {"UCS, no target", [&] { return hub->batchAutoInferUCS(SidebarNavigation::all()); },
         QStringLiteral("Classification Complete: No updates needed")},
        {"tags, no target", [&] { return hub->batchAutoInferTags(SidebarNavigation::all()); },
         QStringLiteral("Tagging Complete: No new matches found")},
    };
    // The pass without a target must come first, because quiet.wav stays in the library once it is
    // added.
    for (bool withTarget : {false, true}) {
        // A done asset without chunks: examined, and nothing comes of it.
        if (withTarget) addAsset(QStringLiteral("quiet.wav"), {root}, 0, true);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (withTarget ? " (one examined)" : ""));
            for (bool installed : {false, true}) {
                soundModelInstalled = installed;
                presenter->alerts.clear();
                // Overwrites the toast of the previous run, so the checks below see only what this
                // run showed. The expected text is the same in both passes, and a stale toast
                // would otherwise satisfy them.
                ToastManager::shared().show(QString(), 0);
                ASSERT_TRUE(waitFor(c.run()));
                // Gives queued work time to arrive before the alerts and the toast are read.
                QTest::qWait(20);
                if (installed) {
                    EXPECT_TRUE(presenter->alerts.empty());
                    EXPECT_EQ(toast(), c.nothingToast);
                } else {
                    // An assertion that stops the test, since the next lines index the first
                    // alert.
                    ASSERT_EQ(presenter->alerts.size(), 1u);
                    EXPECT_EQ(presenter->alerts[0].title, QStringLiteral("Sound Model Not Installed"));
                    EXPECT_EQ(presenter->alerts[0].message, soundModelNotInstalledMessage());
                    EXPECT_EQ(toast(), QString()) << "no \"nothing found\" beside it";
                }
            }
        }
    }
    // Checked once after all eight runs: two passes, two jobs, model absent or present.
    EXPECT_FALSE(hub->isIndexing());
}

// ---------- UCS ----------

class BatchUcsInference : public BatchInference {
public:
    // A library with one asset for each scope rule, and assets no scope may select.
    void buildScopes() {
        root = addRoot(pathOf(QStringLiteral("Foley")));
        doors = addFolder(QStringLiteral("Doors"), root);
        wood = addFolder(QStringLiteral("Wood"), doors);
        picks = addFolder(QStringLiteral("Picks"), std::nullopt, FolderType::collection);
        // One shared vector, so differences between the cases come from the scope and not from the
        // sound.
        const QByteArray v = blob(direction(3));
        // Two levels below the root and one below Doors, so the subtree case passes only if nested
        // folders are followed.
        sfxDeep = vectorAsset(QStringLiteral("creak one.wav"), {wood}, {v});
        music = vectorAsset(QStringLiteral("song.wav"), {root}, {v}, AssetType::music);
        unknown = vectorAsset(QStringLiteral("what.wav"), {root}, {v}, AssetType::unknown);
        favourite = vectorAsset(QStringLiteral("fav.wav"), {doors}, {v});
        tagged = vectorAsset(QStringLiteral("tagged.wav"), {root}, {v});
        // Linked to a collection alone, so it shows that the library-wide scopes reach collections
        // as well as directories.
        recent = vectorAsset(QStringLiteral("recent.wav"), {picks}, {v}, AssetType::music);
        const int64_t categorised = vectorAsset(QStringLiteral("done.wav"), {root}, {v});
        const int64_t waiting = vectorAsset(QStringLiteral("waiting.wav"), {root}, {v});
        // Has no folder link and its id is not kept: if any scope selected it, the extra id would
        // break that case's comparison.
        vectorAsset(QStringLiteral("unlinked.wav"), {}, {v});
        attach(tagged, addTag(QStringLiteral("Keep")));
        write([&](Connection& db) {
            db.run("UPDATE audioAsset SET isFavorite = 1 WHERE id = ?", favourite);
            // An empty string is not NULL. The asset counts as already handled, and no scope may
            // pick it up again.
            db.run("UPDATE audioAsset SET ucsCatID = '' WHERE id = ?", categorised);
            db.run("UPDATE audioAsset SET isVectorized = 0 WHERE id = ?", waiting);
            // The two dates lie on either side of a 30-day window: 29 days old is recent, 31 days
            // old is not. Both assets are music, so the type cannot explain the difference.
            db.run("UPDATE audioAsset SET dateAdded = ? WHERE id = ?",
                   databaseDateText(QDateTime::currentDateTimeUtc().addDays(-29)), recent);
            db.run("UPDATE audioAsset SET dateAdded = ? WHERE id = ?",
                   databaseDateText(QDateTime::currentDateTimeUtc().addDays(-31)), music);
        });
    }
    // These are public because the cases form pointers to them through BatchUcsInference, which a
    // test class derived from it could not do with protected members. They are zero until
    // buildScopes has run.
    int64_t root = 0, doors = 0, wood = 0, picks = 0;
    int64_t sfxDeep = 0, music = 0, unknown = 0, favourite = 0, tagged = 0, recent = 0;
};

TEST_F(BatchUcsInference, EachScopeSelectsItsAssetsWithoutCategoryThatHaveVectors) {
    buildScopes();
    using U = BatchUcsInference;
    struct Case {
        const char* name;
        SidebarNavigation scope;
        std::vector<int64_t U::*> expected;
    };
    // The unassigned case expects only the sfx assets: music and unknown also lack a category but
    // are left out. The untagged case drops just the asset that carries Keep.
    const std::vector<Case> cases = {
        {"all", SidebarNavigation::all(), {&U::sfxDeep, &U::music, &U::unknown, &U::favourite, &U::tagged, &U::recent}},
        {"subtree", SidebarNavigation::folder(0), {&U::sfxDeep, &U::favourite}},
        {"sfx", SidebarNavigation::smartGroup(SmartGroup::sfx), {&U::sfxDeep, &U::favourite, &U::tagged}},
        {"music", SidebarNavigation::smartGroup(SmartGroup::music), {&U::music, &U::recent}},
        {"unknown", SidebarNavigation::smartGroup(SmartGroup::unknownType), {&U::unknown}},
        {"unassigned", SidebarNavigation::smartGroup(SmartGroup::unassignedUCS), {&U::sfxDeep, &U::favourite, &U::tagged}},
        {"recents", SidebarNavigation::smartGroup(SmartGroup::recents), {&U::recent}},
        {"favourites", SidebarNavigation::smartGroup(SmartGroup::favorites), {&U::favourite}},
        {"untagged", SidebarNavigation::smartGroup(SmartGroup::untagged), {&U::sfxDeep, &U::music, &U::unknown, &U::favourite, &U::recent}},
        {"tag page", SidebarNavigation::tagManagement(), {}},
        {"UCS page", SidebarNavigation::ucsManagement(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case filled in categories, which would hide those assets from the next one.
        // Rows with an empty string are skipped so that done.wav stays excluded. The IS NULL test
        // is needed because comparing NULL with != gives NULL, not true.
        write([](Connection& db) { db.run("UPDATE audioAsset SET ucsCatID = NULL, ucsFxName = NULL WHERE ucsCatID IS NULL OR ucsCatID != ''"); });
        updated.clear();
        indexing.clear();
        // The subtree case takes the id of Doors here, and the folder in its table entry is not
        // used.
        const SidebarNavigation scope = std::string(c.name) == "subtree" ? SidebarNavigation::folder(doors) : c.scope;
        ASSERT_TRUE(waitFor(hub->batchAutoInferUCS(scope)));
        QList<qint64> expected;
        for (auto member : c.expected) expected.push_back(this->*member);
        QList<qint64> got = updatedIds();
        // Both lists are sorted because the order of reporting does not matter here. A repeated id
        // would still fail the comparison.
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected);
        if (expected.isEmpty()) {
            EXPECT_EQ(toast(), QStringLiteral("Classification Complete: No updates needed"));
            // Without a target the job must not even switch indexing on. With one it switches on
            // once and off once.
            EXPECT_TRUE(indexing.empty());
        } else {
            EXPECT_EQ(toast(), expected.size() == 1 ? QStringLiteral("Classification Complete: Updated 1 file")
                                                    : QStringLiteral("Classification Complete: Updated %1 files").arg(expected.size()));
            EXPECT_EQ(indexing, (std::vector<bool>{true, false}));
        }
    }
}

TEST_F(BatchUcsInference, WithoutVectorsTheBextFieldsFillTheBlanksAndACollectionReadsNoBext) {
    const int64_t root = addRoot(pathOf(QStringLiteral("Lib")));
    const int64_t sets = addFolder(QStringLiteral("Sets"), std::nullopt, FolderType::collection);
    const int64_t picks = addFolder(QStringLiteral("Picks"), sets, FolderType::collection);
    const auto wav = [&](const QString& name, bool withBext) {
        const QString path = pathOf(QStringLiteral("Lib/") + name);
        // The sound file must be on disk before the bext fields can be written into it. Its name
        // equals the asset's, so the path through the Lib root leads to it.
        EXPECT_TRUE(writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 800, sine(440, 8000)));
        if (withBext) {
            AudioAsset fields;
            fields.ucsCatID = QStringLiteral("DOORWood");
            fields.ucsFxName = QStringLiteral("Old Hinge");
            fields.ucsCreatorID = QStringLiteral("VSA");
            fields.ucsSourceID = QStringLiteral("LIB");
            EXPECT_TRUE(MetadataFileWriter::writeUCSToBEXT(fields, QFile::encodeName(path).toStdString()));
        }
    };
    wav(QStringLiteral("hinge.wav"), true);
    wav(QStringLiteral("plain.wav"), false);
    // Linked both to the directory and to a collection below Sets, so the same asset can be
    // reached with and without a directory. It has no vectors that could supply a category.
    const int64_t hinge = vectorAsset(QStringLiteral("hinge.wav"), {root, picks}, {});
    const int64_t plain = vectorAsset(QStringLiteral("plain.wav"), {root}, {});
    // Through the collection: no directory, so no bext, and nothing to go on.
    ASSERT_TRUE(waitFor(hub->batchAutoInferUCS(SidebarNavigation::folder(sets))));
    EXPECT_TRUE(updatedIds().isEmpty());
    // IFNULL turns NULL into a visible word, which tells an untouched column from one set to an
    // empty string.
    EXPECT_EQ(text("SELECT IFNULL(ucsCatID, 'null') FROM audioAsset WHERE id = " + std::to_string(hinge)), QStringLiteral("null"));
    ASSERT_TRUE(waitFor(hub->batchAutoInferUCS(SidebarNavigation::folder(root))));
    // The list was not cleared after the first run, so this also relies on that run having
    // reported nothing. plain.wav is examined too but gains nothing, so it is not announced.
    EXPECT_EQ(updatedIds(), (QList<qint64>{hinge}));
    // Joining with || gives NULL as soon as one part is NULL, so a single unfilled column fails
    // the check.
    EXPECT_EQ(text("SELECT ucsCatID || '|' || ucsFxName || '|' || ucsCreatorID FROM audioAsset WHERE id = " + std::to_string(hinge)),
              QStringLiteral("DOORWood|Old Hinge|VSA"));
    EXPECT_EQ(text("SELECT IFNULL(ucsCatID, 'null') || IFNULL(ucsFxName, 'null') FROM audioAsset WHERE id = " + std::to_string(plain)),
              QStringLiteral("nullnull"));
}

TEST_F(BatchUcsInference, ACollectionTargetTakesTheCollectionChainAsItsContext) {
    // A collection named like a CatID: its name reaches the text inference only as the context.
    const int64_t sets = addFolder(QStringLiteral("Sets"), std::nullopt, FolderType::collection);
    const int64_t named = addFolder(QStringLiteral("DOORWood"), sets, FolderType::collection);
    const int64_t id = vectorAsset(QStringLiteral("take.wav"), {named}, {blob(direction(1))});
    // The scope is the parent and the asset hangs on its child, so the job must build the context
    // from the asset's own collection and not from the selected one.
    ASSERT_TRUE(waitFor(hub->batchAutoInferUCS(SidebarNavigation::folder(sets))));
    EXPECT_EQ(text("SELECT ucsCatID FROM audioAsset WHERE id = " + std::to_string(id)), QStringLiteral("DOORWood"));
}

TEST_F(BatchUcsInference, AnAssetWithTwoLinksIsProcessedTwiceAndProgressComesEveryFive) {
    const int64_t root = addRoot(pathOf(QStringLiteral("Lib")));
    const int64_t collection = addFolder(QStringLiteral("Coll"), std::nullopt, FolderType::collection);
    const int64_t twice = vectorAsset(QStringLiteral("twice.wav"), {root, collection}, {blob(direction(2))});
    for (int i = 0; i < 10; ++i) vectorAsset(QStringLiteral("n%1.wav").arg(i), {root}, {blob(direction(2))});
    ASSERT_TRUE(waitFor(hub->batchAutoInferUCS(SidebarNavigation::all())));
    // Links are counted, not assets: 10 assets with one link and 1 with two make 12.
    EXPECT_EQ(hub->progressState()->totalFileCount(), 12);
    // Reports come at 5 and 10, and the closing one at 12 although 12 is not a multiple of five.
    EXPECT_EQ(progress, (std::vector<int>{5, 10, 12}));
    // The second pass sees the record as the first left it: no change, no second write.
    EXPECT_EQ(updatedIds().count(twice), 1);
    // The toast counts distinct assets, 11, and not the 12 passes.
    EXPECT_EQ(toast(), QStringLiteral("Classification Complete: Updated 11 files"));
    EXPECT_TRUE(hub->progressState()->currentTaskName().isEmpty());
    EXPECT_TRUE(triggersRenewed(1));
}

TEST_F(BatchUcsInference, TheWriteTouchesOnlyTheUcsColumnsAndSyncsTheFullText) {
    const int64_t root = addRoot(pathOf(QStringLiteral("Lib")));
    // The name is divided by underscores: the first part ends up as the category id and the second
    // as the FX name.
    const int64_t id = vectorAsset(QStringLiteral("DOORWood_Squeaky Hinge_VSA_LIB.wav"), {root},
                                   {blob(direction(1)), blob(direction(2))});
    // Attached before the run, so that the last check can show that syncing the full text keeps
    // the tag titles.
    attach(id, addTag(QStringLiteral("Attic")));
    // A whole-row write would set these columns too, and fail.
    failOn("UPDATE OF fileName, title, artist, comment, fileHash, isFavorite, waveformBlob, assetType ON audioAsset");
    ASSERT_TRUE(waitFor(hub->batchAutoInferUCS(SidebarNavigation::all())));
    EXPECT_EQ(updatedIds(), (QList<qint64>{id}));
    EXPECT_EQ(text("SELECT ucsCatID || '|' || ucsFxName FROM audioAsset WHERE id = " + std::to_string(id)),
              QStringLiteral("DOORWood|Squeaky Hinge"));
    // Selects the rowid itself, so the value compared is the asset's id and not a number of hits.
    // The column filter makes the word count only when it stands in ucsFxName.
    EXPECT_EQ(count("SELECT rowid FROM fts_audioAsset WHERE fts_audioAsset MATCH 'ucsFxName:squeaky' AND rowid = " +
                    std::to_string(id)),
              id);
    EXPECT_EQ(text("SELECT tags FROM fts_audioAsset WHERE rowid = " + std::to_string(id)), QStringLiteral("Attic"));
}

// ---------- Tags ----------

TEST_F(BatchTagInference, WithoutTagsTheJobOnlyAsks) {
    const int64_t root = addRoot(pathOf(QStringLiteral("Lib")));
    vectorAsset(QStringLiteral("a.wav"), {root}, {blob(direction(0))});
    ASSERT_TRUE(waitFor(hub->batchAutoInferTags(SidebarNavigation::all())));
    // The alert may arrive after the future has finished, so the test polls for up to five seconds
    // before it reads the first entry.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !presenter->alerts.empty(); }, 5000));
    EXPECT_EQ(presenter->alerts[0].title, QStringLiteral("No Tags Yet"));
    EXPECT_EQ(presenter->alerts[0].style, AlertStyle::informational);
    EXPECT_EQ(presenter->alerts[0].message,
              QStringLiteral("Add a few tags first, then Vessa can infer matching tags for your audio."));
    // The job has to leave before it starts indexing, although a vectorised asset is waiting.
    EXPECT_TRUE(indexing.empty());
    EXPECT_TRUE(progress.empty());
}

TEST_F(BatchTagInference, TheNameRuleNeedsEveryWordOfTheTitle) {
    const int64_t root = addRoot(pathOf(QStringLiteral("Lib")));
    const int64_t door = addTag(QStringLiteral("Door"));
    const int64_t doorSlam = addTag(QStringLiteral("Door Slam"));
    // Expected on both .wav files, which shows that the extension counts as a word of the name.
    const int64_t wav = addTag(QStringLiteral("wav"));
    // A tag with one vector takes part by name only.
    const int64_t close = addTag(QStringLiteral("Close"), direction(0), std::nullopt);
    struct Case {
        QString fileName;
        std::vector<int64_t> expected;
    };
    // Case is ignored and underscores separate words. DOOR_Slam_01.wav holds both door and slam,
    // so Door and Door Slam match; Door_Close.wav lacks slam and gets only Door of the two.
    const std::vector<Case> cases = {
        {"DOOR_Slam_01.wav", {door, doorSlam, wav}},
        {"Door_Close.wav", {door, wav, close}},
        {"window.aif", {}},
    };
    std::vector<int64_t> assets;
    for (const Case& c : cases) assets.push_back(vectorAsset(c.fileName, {root}, {blob(direction(0))}));
    ASSERT_TRUE(waitFor(hub->batchAutoInferTags(SidebarNavigation::all())));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].fileName.toStdString());
        EXPECT_EQ(ids("SELECT audioTagId FROM audioAssetTag WHERE audioAssetId = " + std::to_string(assets[i]) + " ORDER BY rowid"),
                  cases[i].expected);
    }
    // window.aif gained no link, so it is neither announced nor counted in the toast.
    EXPECT_EQ(updatedIds(), (QList<qint64>{assets[0], assets[1]}));
    EXPECT_EQ(toast(), QStringLiteral("Tagging Complete: Updated 2 files"));
    EXPECT_EQ(indexing, (std::vector<bool>{true, false}));
    EXPECT_TRUE(triggersRenewed(1));
}

TEST_F(BatchTagInference, TheSoundRuleTakesTheFiveBestAboveTheThreshold) {
    const int64_t root = addRoot(pathOf(QStringLiteral("Lib")));
    // Each tag's sound vector has the given cosine to axis 0; its music vector is orthogonal.
    const auto tagAt = [&](const QString& title, float cosine, int axis) {
        // Each tag leans towards its own axis, so axis 0 is the only direction it shares with the
        // asset's first chunk. The music vectors sit 500 axes further on, clear of both chunks.
        return addTag(title, direction(axis, cosine, 0), direction(axis + 500));
    };
    struct Case {
        const char* name;
        std::vector<float> scores; // one tag per score, in id order
        std::vector<bool> attachedBefore;
        std::vector<int> expected; // indexes of the tags added, in the order added
    };
    // The threshold is exclusive: 0.118 is refused and 0.1181 taken. An attached tag still uses
    // one of the five places: with index 0 linked, only 1 to 4 are added and the 0.4 tag does not
    // move up. Six equal scores keep the five lowest ids. Scores 0.2, 0.3 and 0.9 are linked as 2,
    // 1, 0.
    const std::vector<Case> cases = {
        {"threshold", {0.118f, 0.1181f, 0.05f}, {}, {1}},
        {"best already attached", {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f}, {true}, {1, 2, 3, 4}},
        {"ties keep the lower id", {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, {}, {0, 1, 2, 3, 4}},
        {"best first", {0.2f, 0.3f, 0.9f}, {}, {2, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Tags left from the previous case would compete for the five places.
        write([](Connection& db) {
            db.run("DELETE FROM audioAssetTag");
            db.run("DELETE FROM audioTag");
        });
        std::vector<int64_t> tags;
        // Titles such as t0x are no word of s.wav, so the name rule adds nothing and the links
        // come from sound alone.
        for (size_t i = 0; i < c.scores.size(); ++i) tags.push_back(tagAt(QStringLiteral("t%1x").arg(i), c.scores[i], int(i) + 1));
        // The second chunk is orthogonal to all the tag vectors, so the match has to come from the
        // first one.
        const int64_t asset = vectorAsset(QStringLiteral("s.wav"), {root}, {blob(direction(0)), blob(direction(300))});
        for (size_t i = 0; i < c.attachedBefore.size(); ++i)
            if (c.attachedBefore[i]) attach(asset, tags[i]);
        ASSERT_TRUE(waitFor(hub->batchAutoInferTags(SidebarNavigation::folder(root))));
        // Links made before the run have lower rowids and therefore come first in the expected
        // order.
        std::vector<int64_t> expected;
        for (size_t i = 0; i < c.attachedBefore.size(); ++i)
            if (c.attachedBefore[i]) expected.push_back(tags[i]);
        for (const int index : c.expected) expected.push_back(tags[size_t(index)]);
        EXPECT_EQ(ids("SELECT audioTagId FROM audioAssetTag WHERE audioAssetId = " + std::to_string(asset) + " ORDER BY rowid"),
                  expected);
        // The next case runs over the same folder and must not find this asset there.
        write([&](Connection& db) { LibraryManager::deleteFileWithVectors(asset, db); });
    }
}

TEST_F(BatchTagInference, UntaggedMeansEveryVectorisedAssetAndTheFullTextListsAllTitles) {
    const int64_t root = addRoot(pathOf(QStringLiteral("Lib")));
    const int64_t old = addTag(QStringLiteral("Old Favourite"));
    const int64_t metal = addTag(QStringLiteral("Metal"), direction(1, 0.6f, 0), direction(2));
    const int64_t tagged = vectorAsset(QStringLiteral("clang.wav"), {root}, {blob(direction(0))});
    attach(tagged, old);
    // Has no folder, yet the tag job takes it. The UCS job, given the same untagged scope, leaves
    // out unlinked and tagged assets alike.
    const int64_t unlinked = vectorAsset(QStringLiteral("loose.wav"), {}, {blob(direction(0))});
    const int64_t waiting = vectorAsset(QStringLiteral("waiting.wav"), {root}, {blob(direction(0))});
    write([&](Connection& db) { db.run("UPDATE audioAsset SET isVectorized = 0 WHERE id = ?", waiting); });
    ASSERT_TRUE(waitFor(hub->batchAutoInferTags(SidebarNavigation::smartGroup(SmartGroup::untagged))));
    EXPECT_EQ(updatedIds(), (QList<qint64>{tagged, unlinked}));
    EXPECT_EQ(ids("SELECT audioTagId FROM audioAssetTag WHERE audioAssetId = " + std::to_string(tagged) + " ORDER BY rowid"),
              (std::vector<int64_t>{old, metal}));
    // The titles are joined by spaces and their order is not fixed here, so the words are sorted:
    // Old Favourite and Metal give Favourite, Metal, Old.
    QStringList titles = text("SELECT tags FROM fts_audioAsset WHERE rowid = " + std::to_string(tagged)).split(u' ');
    titles.sort();
    EXPECT_EQ(titles, (QStringList{"Favourite", "Metal", "Old"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAssetTag WHERE audioAssetId = " + std::to_string(waiting)), 0);
    // Two assets were examined, too few for a report at five, so only the closing one comes.
    EXPECT_EQ(progress, (std::vector<int>{2}));
}

// Assets are scored in blocks; each keeps its own rows across block edges, also after an asset
// without vectors.
TEST_F(BatchTagInference, EveryAssetIsScoredByItsOwnChunks) {
    const int64_t root = addRoot(pathOf(QStringLiteral("Lib")));
    const int64_t north = addTag(QStringLiteral("North"), direction(1), direction(2));
    const int64_t south = addTag(QStringLiteral("South"), direction(3), direction(4));
    std::vector<int64_t> assets;
    for (int i = 0; i < 150; ++i) {
        std::vector<QByteArray> vectors;
        // Every seventh asset gets no matching chunk. Asset 3 has no vectors at all, while asset
        // 10 has only the axis 600 one; both must end without a tag. Asset 5 has a South chunk and
        // the unrelated one, and must still get South.
        if (i % 7 != 3) vectors.push_back(blob(direction(i % 2 ? 3 : 1)));
        if (i % 5 == 0) vectors.push_back(blob(direction(600)));  // matches neither
        assets.push_back(vectorAsset(QStringLiteral("take %1.wav").arg(i), {root}, vectors));
    }
    ASSERT_TRUE(waitFor(hub->batchAutoInferTags(SidebarNavigation::folder(root))));
    for (int i = 0; i < 150; ++i) {
        SCOPED_TRACE(i);
        // Neighbours alternate between North and South, so rows shifted by one asset would give
        // wrong tags almost everywhere.
        const std::vector<int64_t> expected = i % 7 == 3 ? std::vector<int64_t>{} : std::vector<int64_t>{i % 2 ? south : north};
        EXPECT_EQ(ids("SELECT audioTagId FROM audioAssetTag WHERE audioAssetId = " + std::to_string(assets[size_t(i)])), expected);
    }
}

// One asset's failing write takes back only that asset's new links, whether the error leaves the
// shared transaction going (ABORT) or ends it (ROLLBACK); the assets around it keep theirs.
TEST_F(BatchTagInference, AFailingWriteTakesBackOnlyThatAssetsLinks) {
    const int64_t root = addRoot(pathOf(QStringLiteral("Lib")));
    for (const char* raise : {"ABORT", "ROLLBACK"}) {
        SCOPED_TRACE(raise);
        write([](Connection& db) {
            // The trigger of the first pass would clash by name with the second one and refer to
            // an asset that has been deleted.
            db.execute("DROP TRIGGER IF EXISTS refuseLink");
            db.run("DELETE FROM audioAssetTag");
            db.run("DELETE FROM audioTag");
        });
        // Door is created before wav and its link is written first. The trigger refuses wav, so
        // the failing asset already has one link when the error comes.
        const int64_t door = addTag(QStringLiteral("Door"));
        const int64_t wav = addTag(QStringLiteral("wav"));
        // The three assets have no vectors, so their links come from the name rule: each name
        // contains door and wav.
        const int64_t before = vectorAsset(QStringLiteral("door one.wav"), {root}, {});
        const int64_t failing = vectorAsset(QStringLiteral("door two.wav"), {root}, {});
        const int64_t after = vectorAsset(QStringLiteral("door three.wav"), {root}, {});
        write([&](Connection& db) {
            // Created after seeding because it needs the ids of the failing asset and of the tag.
            // It fires for that one pair only and leaves the other inserts alone.
            db.execute("CREATE TRIGGER refuseLink BEFORE INSERT ON audioAssetTag WHEN new.audioAssetId = " +
                       std::to_string(failing) + " AND new.audioTagId = " + std::to_string(wav) +
                       " BEGIN SELECT RAISE(" + raise + ", 'refused'); END");
        });
        updated.clear();
        ASSERT_TRUE(waitFor(hub->batchAutoInferTags(SidebarNavigation::folder(root))));
        // Both neighbours matter: ROLLBACK also discards uncommitted links of the asset before,
        // and the asset after needs a working transaction again.
        for (const int64_t asset : {before, after}) {
            EXPECT_EQ(ids("SELECT audioTagId FROM audioAssetTag WHERE audioAssetId = " + std::to_string(asset) + " ORDER BY rowid"),
                      (std::vector<int64_t>{door, wav}));
            EXPECT_EQ(text("SELECT tags FROM fts_audioAsset WHERE rowid = " + std::to_string(asset)), QStringLiteral("Door wav"));
        }
        // Its first link went in before the second failed, and is gone with it.
        EXPECT_EQ(count("SELECT COUNT(*) FROM audioAssetTag WHERE audioAssetId = " + std::to_string(failing)), 0);
        // The failing asset must not be announced, since nothing of it was kept.
        EXPECT_EQ(updatedIds(), (QList<qint64>{before, after}));
        write([&](Connection& db) {
            // Removed so that the second pass, which uses the same names and folder, meets only
            // its own three assets.
            for (const int64_t asset : {before, failing, after}) LibraryManager::deleteFileWithVectors(asset, db);
        });
    }
}

} // namespace
} // namespace vessa::test
