// The UCS tab's model: read-only CatID rows, category assignment, autofill, and the rename preview.
#include "tests/Features/Inspector/InspectorFixture.h"

#include "Services/Metadata/BEXTFileCodec.h"
#include "Services/Metadata/UCSManager.h"
#include "tests/Services/Metadata/MetadataTestSupport.h"

#include <sndfile.h>

namespace vessa::test {
namespace {

// The em dash that the read-only rows show when there is no value, built from its code point so
// that it does not depend on the encoding of the source.
const QString kDash = QString(QChar(0x2014));

// Adds a library root on disk and a beep counter to InspectorTest. Tests that read or rename real
// files work under rootPath; the others need only database rows.
class InspectorUcs : public InspectorTest {
protected:
    // The base set-up comes first, as the root and the model used here depend on it. The beep is
    // replaced by a counter, so that "nothing found" can be checked without a sound.
    void SetUp() override {
        InspectorTest::SetUp();
        rootPath = pathOf(QStringLiteral("Lib"));
        root = addRoot(rootPath);
        model->setBeep([this] { ++beeps; });
    }
    // nullopt is stored as NULL, which is not the same as an empty string; the tests use both.
    void setCatID(int64_t id, std::optional<QString> catID) {
        write([&](Connection& db) { db.run("UPDATE audioAsset SET ucsCatID = ? WHERE id = ?", catID, id); });
    }
    // Registers the file in the database and then writes real 16-bit WAV data at its path,
    // whatever extension the name has. An empty description leaves the file without a bext chunk.
    // Returns the asset's id.
    int64_t addWavWithBext(const QString& name, const std::string& description) {
        const int64_t id = addFileAsset(root, rootPath, name);
        const std::filesystem::path path(QFile::encodeName(rootPath + u'/' + name).toStdString());
        // An empty string is the success result here; any other text would appear in the failure
        // message.
        EXPECT_EQ(writeSndfile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16), "");
        if (!description.empty()) {
            // The codec decides by extension; write the chunk under a .wav name, then move it.
            const auto asWav = path.parent_path() / "bext-staging.wav";
            std::filesystem::rename(path, asWav);
            EXPECT_TRUE(BEXTFileCodec::write(BEXTContent{description, "VSA", "LIB"}, asWav));
            std::filesystem::rename(asWav, path);
        }
        return id;
    }
    QString rootPath;
    int64_t root = 0;
    int beeps = 0;
};

// The three rows follow one set of rules, checked over stored values that are known, unknown,
// missing, equal and different.
TEST_F(InspectorUcs, ReadOnlyRowsInSingleAndBatchMode) {
    // One entry in catIDs stands for one file, so a list of one gives single mode and a list of
    // two gives batch mode.
    struct Case {
        std::vector<std::optional<QString>> catIDs;
        QString catID, category, subCategory;
    };
    // For one file an id the catalogue lacks gives a dash. For several, equal ids are shown as
    // stored, even unknown ones, and one id beside a missing one gives "2 files". NULL and an
    // empty string both count as missing, so that pair gives a dash and not a number.
    const std::vector<Case> cases = {
        {{QStringLiteral("DOORAntq")}, "DOORAntq", "DOORS", "ANTIQUE"},
        {{QStringLiteral("doorantq")}, "DOORAntq", "DOORS", "ANTIQUE"}, // the catalogue's spelling
        {{QStringLiteral("NOPEnope")}, kDash, kDash, kDash},
        {{std::nullopt}, kDash, kDash, kDash},
        {{QStringLiteral("doorantq"), QStringLiteral("doorantq")}, "doorantq", "DOORS", "ANTIQUE"}, // as stored
        {{QStringLiteral("NOPEnope"), QStringLiteral("NOPEnope")}, "NOPEnope", "NOPEnope", "NOPEnope"},
        {{QStringLiteral("DOORAntq"), std::nullopt}, "2 files", "2 files", "2 files"},
        {{std::nullopt, QStringLiteral("")}, kDash, kDash, kDash},
    };
    for (const Case& c : cases) {
        std::vector<int64_t> ids;
        for (const auto& catID : c.catIDs) {
            ids.push_back(addAsset(QStringLiteral("x.wav")));
            setCatID(ids.back(), catID);
        }
        model->setInputs(rowOf(ids[0]), QSet<int64_t>(ids.begin(), ids.end()));
        awaitLoad();
        EXPECT_EQ(model->ucsCatIDValue(), c.catID) << c.catIDs[0].value_or("<none>").toStdString();
        EXPECT_EQ(model->ucsCategoryValue(), c.category);
        EXPECT_EQ(model->ucsSubCategoryValue(), c.subCategory);
    }
    // Records not loaded yet: the summary in batch mode, the dash for one file.
    const int64_t a = addAsset(QStringLiteral("a.wav")), b = addAsset(QStringLiteral("b.wav"));
    // The semaphore starts with no permits, so a read that enters the hook blocks there. This
    // holds the records back while the values for "not loaded yet" are checked.
    QSemaphore release;
    setReadHook([&] { release.acquire(); });
    model->setInputs(rowOf(a), {a, b});
    EXPECT_EQ(model->ucsCatIDValue(), "2 files");
    // The selection changes while the first load is still blocked, so the value must follow the
    // new inputs at once.
    model->setInputs(rowOf(a), {a});
    EXPECT_EQ(model->ucsCatIDValue(), kDash);
    // A generous number of permits lets the blocked reads of both selections through, and the hook
    // is then removed before the load is awaited.
    release.release(100);
    setReadHook({});
    awaitLoad();
}

TEST_F(InspectorUcs, AssigningToOneFileSavesTheRecordWithItsEdits) {
    const int64_t id = addAsset(QStringLiteral("x.wav"));
    select(id, {id});
    // This edit is not saved yet. It must reach the database along with the category and not be
    // lost when the category is assigned.
    model->editableStringBinding(BatchInspectorField::ucsFxName).write(QStringLiteral("Creak"));
    model->chooseUCSCategory(true, QStringLiteral("DOORS")); // a category node: nothing
    await(model->saveRecord());
    EXPECT_EQ(stored(id).ucsCatID, std::nullopt);
    model->chooseUCSCategory(false, QStringLiteral("DOORAntq"));
    // chooseUCSCategory starts the save itself and gives nothing to await here, so the stored row
    // is polled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored(id).ucsCatID.has_value(); }, 60000));
    await(model->saveRecord());
    EXPECT_EQ(stored(id).ucsCatID, "DOORAntq");
    EXPECT_EQ(stored(id).ucsFxName, "Creak");
    EXPECT_FALSE(model->isShowingUCSSelection());
}

// In batch mode the category is written straight to each file, then the drafts are dropped and the
// records read again.
TEST_F(InspectorUcs, AssigningToSeveralFilesSkipsAGoneRowClearsDraftsAndReloads) {
    const int64_t a = addAsset(QStringLiteral("a.wav")), b = addAsset(QStringLiteral("b.wav")), c = addAsset(QStringLiteral("c.wav"));
    select(a, {a, b, c});
    model->editableStringBinding(BatchInspectorField::genre).write(QStringLiteral("pending"));
    // b is deleted after it was selected, so its id is still among the targets. It is skipped
    // without an alert.
    write([&](Connection& db) { LibraryManager::deleteFileWithVectors(b, db); });
    int folderTriggers = 0;
    QObject::connect(hub.get(), &LibraryManager::folderTreeChangeRequested, [&] { ++folderTriggers; });
    bool sawApplying = false;
    // The applying state lasts only while the change runs and is over when await returns, so each
    // state change is sampled and one sighting is remembered.
    QObject::connect(model.get(), &InspectorModel::stateChanged, [&] { sawApplying = sawApplying || model->isApplyingBatchChange(); });
    await(model->assignUCSCategory(QStringLiteral("DOORAntq"), model->targetAssetIDs()));
    EXPECT_TRUE(sawApplying);
    EXPECT_FALSE(model->isApplyingBatchChange());
    EXPECT_EQ(stored(a).ucsCatID, "DOORAntq");
    EXPECT_EQ(stored(c).ucsCatID, "DOORAntq");
    EXPECT_EQ(ftsText("SELECT ucsCatID FROM fts_audioAsset WHERE rowid = ?", c), "DOORAntq");
    EXPECT_TRUE(model->batchDraftValues().empty());
    // Two records instead of three: the reload no longer finds b.
    EXPECT_EQ(model->batchRecords().size(), 2u);
    EXPECT_EQ(model->ucsCatIDValue(), "DOORAntq");
    EXPECT_EQ(folderTriggers, 1);
    EXPECT_TRUE(presenter->alerts.empty());
}

// The counterpart of the test above: on failure no file gets the category, and the user's drafts
// survive.
TEST_F(InspectorUcs, AFailedAssignmentStoresNothing) {
    const int64_t a = addAsset(QStringLiteral("a.wav")), b = addAsset(QStringLiteral("b.wav"));
    write([&](Connection& db) {
        // The trigger refuses this one CatID on any row, so the assignment cannot get through for
        // either file.
        db.execute("CREATE TRIGGER failing BEFORE UPDATE OF ucsCatID ON audioAsset WHEN NEW.ucsCatID = 'DOORAntq' "
                   "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
    });
    select(a, {a, b});
    model->editableStringBinding(BatchInspectorField::genre).write(QStringLiteral("pending"));
    await(model->assignUCSCategory(QStringLiteral("DOORAntq"), {a, b}));
    ASSERT_EQ(presenter->alerts.size(), 1u);
    EXPECT_EQ(presenter->alerts[0].title, "Failed to Save Data");
    EXPECT_EQ(stored(a).ucsCatID, std::nullopt);
    // Success clears the drafts; here the pending genre must still be there, so that the typing is
    // not lost with the failed save.
    EXPECT_TRUE(model->batchDraftValues().contains(BatchInspectorField::genre));
    EXPECT_FALSE(model->isApplyingBatchChange());
}

// Autofill reads the embedded description only for files with a wav extension, and it beeps when
// it finds nothing new to fill in.
TEST_F(InspectorUcs, AutofillReadsTheBextOfWavFilesOnly) {
    // The capital extension is deliberate: it must be matched without regard to case. The CatID
    // comes from the first word of the description.
    const int64_t wav = addWavWithBext(QStringLiteral("take 1.WAV"), "DOORAntq Creak VSA LIB");
    select(wav, {wav});
    await(model->autofillUCSFromMetadata());
    await(model->saveRecord());
    EXPECT_EQ(stored(wav).ucsCatID, "DOORAntq");
    EXPECT_EQ(beeps, 0);
    EXPECT_TRUE(presenter->alerts.empty()); // no stored embeddings: no alert

    // The same bytes under another extension: no bext is read (only the name is used).
    const int64_t other = addWavWithBext(QStringLiteral("take 2.flac"), "DOORAntq Creak VSA LIB");
    select(other, {other});
    await(model->autofillUCSFromMetadata());
    await(model->saveRecord());
    const AudioAsset first = stored(other);
    EXPECT_EQ(first.ucsCatID, std::nullopt);
    // No beep, although no CatID was found: the name alone gave something to fill in. That is why
    // the second run, with nothing left to add, does beep.
    EXPECT_EQ(beeps, 0);

    // A second run finds nothing new: it beeps and stores nothing.
    const QUuid before = hub->databaseChangedTrigger();
    await(model->autofillUCSFromMetadata());
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(stored(other), first);
    // An unchanged trigger together with an equal record shows that the second run did not save at
    // all, not even the same values.
    EXPECT_EQ(hub->databaseChangedTrigger(), before);
}

// Embeddings are read chunk by chunk into one matrix. A vector with a value that is not a number
// is left out without failing the rest.
TEST_F(InspectorUcs, AutofillUsesAllStoredEmbeddingsAndSkipsBadOnes) {
    const int64_t id = addAsset(QStringLiteral("x.wav"));
    write([&](Connection& db) {
        // 4096 bytes are 1024 floats of 4 bytes each. The bad vector has its third float, at byte
        // 8, set to NaN.
        QByteArray good(4096, '\0');
        QByteArray bad(4096, '\0');
        const float nan = std::numeric_limits<float>::quiet_NaN();
        std::memcpy(bad.data() + 8, &nan, sizeof nan);
        // The bad vector sits between two good ones, so the result also shows that reading goes on
        // after it.
        for (const QByteArray& v : {good, bad, good}) {
            db.run("INSERT INTO audioChunk (audioAssetId, segments) VALUES (?, '[[0,1]]')", id);
            // A vector is tied to its chunk by having the same row id, so the id must be taken
            // right after the chunk is inserted.
            db.run("INSERT INTO vec_chunks (rowid, embedding) VALUES (?, ?)", db.lastInsertRowId(), v);
        }
    });
    select(id, {id});
    auto vectors = model->fetchAllAudioVectors(id);
    await(vectors);
    ASSERT_TRUE(vectors.result().has_value());
    // Three vectors are stored and one is dropped, which leaves 2 rows of 1024 columns, held as 2
    // x 1024 = 2048 values in a row.
    EXPECT_EQ(vectors.result()->rows, 2u);
    EXPECT_EQ(vectors.result()->cols, 1024u);
    EXPECT_EQ(vectors.result()->values.size(), 2048u);

    const int64_t none = addAsset(QStringLiteral("y.wav"));
    auto empty = model->fetchAllAudioVectors(none);
    await(empty);
    // A file without embeddings gives no result at all, not a matrix with zero rows.
    EXPECT_FALSE(empty.result().has_value());
}

using InspectorRename = InspectorUcs;

// The proposal is worked out from the current fields, saved or not, and is absent when a part is
// missing, when it equals the current name, or in batch mode.
TEST_F(InspectorRename, TheProposalFollowsTheFieldsAndHidesWhenEqual) {
    const int64_t id = addFileAsset(root, rootPath, QStringLiteral("take.WAV"), "bytes");
    write([&](Connection& db) {
        db.run("UPDATE audioAsset SET ucsCatID = 'DOORAntq', ucsFxName = 'Creak', ucsCreatorID = 'VSA' WHERE id = ?", id);
    });
    select(id, {id});
    EXPECT_EQ(model->proposedUCSFileName(), std::nullopt); // no SourceID yet
    model->editableStringBinding(BatchInspectorField::ucsSourceID).write(QStringLiteral("LIB"));
    // The extension is taken from the file as it is, so the capitals of ".WAV" stay.
    EXPECT_EQ(model->proposedUCSFileName(), "DOORAntq_Creak_VSA_LIB.WAV");

    model->fileNameBinding().write(QStringLiteral("DOORAntq_Creak_VSA_LIB"));
    EXPECT_EQ(model->proposedUCSFileName(), std::nullopt); // equal to the name
    model->fileNameBinding().write(QStringLiteral("doorantq_creak_vsa_lib"));
    EXPECT_EQ(model->proposedUCSFileName(), "DOORAntq_Creak_VSA_LIB.WAV"); // case counts

    const int64_t bare = addFileAsset(root, rootPath, QStringLiteral("noext"), "bytes");
    write([&](Connection& db) {
        db.run("UPDATE audioAsset SET ucsCatID = 'DOORAntq', ucsFxName = 'Creak', ucsCreatorID = 'VSA', ucsSourceID = 'LIB' "
               "WHERE id = ?",
               bare);
    });
    select(bare, {bare});
    // Without an extension no dot is added either.
    EXPECT_EQ(model->proposedUCSFileName(), "DOORAntq_Creak_VSA_LIB");

    const int64_t other = addAsset(QStringLiteral("o.wav"));
    select(bare, {bare, other});
    EXPECT_EQ(model->proposedUCSFileName(), std::nullopt); // batch mode
}

// A rename has to keep the file, the database row and the record in memory in step, both when it
// succeeds and when the name is taken.
TEST_F(InspectorRename, RenameFileMovesItAndAClashChangesNothing) {
    // The two files get different contents, so reading the target path after the clash tells which
    // file is there.
    const int64_t id = addFileAsset(root, rootPath, QStringLiteral("take.wav"), "take bytes");
    write([&](Connection& db) {
        db.run("UPDATE audioAsset SET ucsCatID = 'DOORAntq', ucsFxName = 'Creak', ucsCreatorID = 'VSA', ucsSourceID = 'LIB' "
               "WHERE id = ?",
               id);
    });
    addFileAsset(root, rootPath, QStringLiteral("DOORAntq_Creak_VSA_LIB.wav"), "other bytes");
    select(id, {id});
    await(model->renameToProposedUCSFileName());
    ASSERT_EQ(presenter->alerts.size(), 1u);
    EXPECT_EQ(presenter->alerts[0].title, "Failed to Save Data");
    // After the failure both the stored name and the one in memory are the old one, so the pane
    // does not show a name the file does not have.
    EXPECT_EQ(stored(id).fileName, "take.wav");
    EXPECT_EQ(model->dbRecord()->fileName, "take.wav");
    EXPECT_EQ(model->proposedUCSFileName(), "DOORAntq_Creak_VSA_LIB.wav"); // shown again
    QFile taken(rootPath + "/DOORAntq_Creak_VSA_LIB.wav");
    ASSERT_TRUE(taken.open(QIODevice::ReadOnly));
    EXPECT_EQ(taken.readAll(), "other bytes");
    taken.close();

    presenter->alerts.clear();
    // The other file is removed from disk only; its database row remains. The rename still
    // succeeds, so that row alone does not count as a clash.
    ASSERT_TRUE(QFile::remove(rootPath + "/DOORAntq_Creak_VSA_LIB.wav"));
    await(model->renameToProposedUCSFileName());
    EXPECT_TRUE(presenter->alerts.empty());
    EXPECT_EQ(stored(id).fileName, "DOORAntq_Creak_VSA_LIB.wav");
    EXPECT_TRUE(QFile::exists(rootPath + "/DOORAntq_Creak_VSA_LIB.wav"));
    // The file now has the proposed name, so there is nothing left to propose.
    EXPECT_EQ(model->proposedUCSFileName(), std::nullopt);
}

} // namespace
} // namespace vessa::test
