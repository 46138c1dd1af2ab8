// Editing and saving in the inspector: single-file saves with renames, the name checks, stale
// rows, batch status and placeholders, and batch field saves.
#include "tests/Features/Inspector/InspectorFixture.h"

#include "Extensions/StringTokenText.h"

namespace vessa::test {
namespace {

// Drives the inspector model against a database and files on disk, then checks what each save
// leaves in the row, the full-text tables, the folder and the alert list. The usual path is to add
// an asset, select it, write drafts through the model's field bindings, start a save, await it and
// read the row afresh with stored(). Selecting one id takes the single-file path, which stores the
// pending edits together and can rename the file. Selecting several takes the batch path, which
// saves field by field and keeps unsaved text as drafts. Outside changes go through write() after
// select(), so that the model holds an older copy of the row when it saves.
class InspectorEditing : public InspectorTest {
protected:
    void SetUp() override {
        InspectorTest::SetUp();
        rootPath = pathOf(QStringLiteral("Lib"));
        root = addRoot(rootPath);
    }
    // A file that can't be opened gives "<missing>", so that an absent file is told apart from an
    // empty one and the comparison fails with a readable value.
    QByteArray bytesOf(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Fails every update that sets `column` to `value`, as a full disk would.
    void failUpdatesOf(const char* column, const char* value) {
        // The trigger fires only for updates that name the column and only when the new value
        // matches, so other fields still save normally. Both arguments go into the SQL as they
        // are, so value must hold no single quote. The trigger name is fixed, which allows one
        // call per database.
        write([&](Connection& db) {
            db.execute(std::string("CREATE TRIGGER failing BEFORE UPDATE OF ") + column + " ON audioAsset WHEN NEW." + column +
                       " = '" + value + "' BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
        });
    }
    QString rootPath;
    int64_t root = 0;
};

TEST_F(InspectorEditing, ArtistTypedWithoutReturnAndThenReturnInCommentStoresBoth) {
    const int64_t id = addFileAsset(root, rootPath, QStringLiteral("Kick.wav"));
    select(id, {id});
    // The artist gets no save of its own. Only the comment's save is started below, and it has to
    // carry the artist and genre along.
    model->editableStringBinding(BatchInspectorField::artist).write(QStringLiteral("Ünï 🎧 שלום"));
    model->editableStringBinding(BatchInspectorField::comment).write(QStringLiteral("line one\nline two"));
    model->editableStringBinding(BatchInspectorField::genre).write(QStringLiteral("   "));
    model->saveEditableField(BatchInspectorField::comment);
    // Nothing is awaited from saveEditableField, so the row is polled until the comment arrives,
    // for at most 60 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored(id).comment.has_value(); }, 60000));
    await(model->saveRecord()); // queued behind the first: both have ended afterwards
    const AudioAsset row = stored(id);
    EXPECT_EQ(row.artist, QStringLiteral("Ünï 🎧 שלום"));
    EXPECT_EQ(row.comment, QStringLiteral("line one\nline two"));
    EXPECT_EQ(row.genre, QStringLiteral("   ")); // spaces are text
    // Full-text columns hold the output of formattedForFTS, not the typed text, so the expected
    // value goes through the same function. Field text passes false as the second argument; file
    // names pass true.
    EXPECT_EQ(ftsText("SELECT artist FROM fts_audioAsset WHERE rowid = ?", id), formattedForFTS(*row.artist, false));
    EXPECT_FALSE(model->isRenaming());
    EXPECT_TRUE(presenter->alerts.empty());

    // An emptied field is stored as no value rather than as an empty string, unlike the three
    // spaces above, which are kept.
    model->editableStringBinding(BatchInspectorField::artist).write(QString());
    await(model->saveRecord());
    EXPECT_EQ(stored(id).artist, std::nullopt);
    EXPECT_EQ(model->dbRecord()->artist, std::nullopt);
}

TEST_F(InspectorEditing, RenamingKickMovesTheFileAndRewritesTheRowAndBothFullTextRows) {
    const int64_t id = addFileAsset(root, rootPath, QStringLiteral("Kick.wav"), "original bytes");
    select(id, {id});
    // The binding shows the name without its extension, so typing "Kick 01" for Kick.wav must give
    // "Kick 01.wav".
    EXPECT_EQ(model->fileNameBinding().read(), "Kick");
    EXPECT_EQ(model->fileExtension(), "wav");
    model->fileNameBinding().write(QStringLiteral("Kick 01"));
    model->editableStringBinding(BatchInspectorField::grouping).write(QStringLiteral("Drums"));
    bool sawRenaming = false;
    // isRenaming() is false again once the save has ended, so it is sampled at each stateChanged,
    // and one true reading is kept.
    QObject::connect(model.get(), &InspectorModel::stateChanged, [&] { sawRenaming = sawRenaming || model->isRenaming(); });
    await(model->saveRecord());
    EXPECT_TRUE(sawRenaming);
    EXPECT_FALSE(model->isRenaming());
    // The streamed text is evaluated only when the check fails. The list then has at least one
    // entry, so alerts[0] exists.
    EXPECT_TRUE(presenter->alerts.empty()) << presenter->alerts[0].message.toStdString();
    EXPECT_FALSE(QFile::exists(rootPath + "/Kick.wav"));
    EXPECT_EQ(bytesOf(rootPath + "/Kick 01.wav"), "original bytes");
    const AudioAsset row = stored(id);
    EXPECT_EQ(row.fileName, "Kick 01.wav");
    EXPECT_EQ(row.grouping, "Drums");
    const QString tokens = formattedForFTS(QStringLiteral("Kick 01.wav"), true);
    EXPECT_EQ(ftsText("SELECT fileName FROM fts_audioAsset WHERE rowid = ?", id), tokens);
    EXPECT_EQ(ftsText("SELECT tokens FROM fts_fileNameSearch WHERE rowid = ?", id), tokens);
    EXPECT_EQ(model->dbRecord()->fileName, "Kick 01.wav");
}

TEST_F(InspectorEditing, TwoQuickReturnsRenameOnce) {
    const int64_t id = addFileAsset(root, rootPath, QStringLiteral("Snare.wav"));
    select(id, {id});
    model->fileNameBinding().write(QStringLiteral("Snare 2"));
    // Both saves start before either is awaited. If the second repeated the move from Snare.wav,
    // the source would be gone and an alert would appear.
    auto first = model->saveRecord();
    auto second = model->saveRecord();
    await(first);
    await(second);
    EXPECT_TRUE(presenter->alerts.empty()) << presenter->alerts[0].message.toStdString();
    EXPECT_TRUE(QFile::exists(rootPath + "/Snare 2.wav"));
    EXPECT_EQ(stored(id).fileName, "Snare 2.wav");
}

TEST_F(InspectorEditing, ARenameOntoAnExistingNameAlertsRevertsAndLeavesBothFiles) {
    const int64_t id = addFileAsset(root, rootPath, QStringLiteral("Kick.wav"), "kick bytes");
    addFileAsset(root, rootPath, QStringLiteral("Taken.wav"), "taken bytes");
    select(id, {id});
    model->fileNameBinding().write(QStringLiteral("Taken"));
    model->editableStringBinding(BatchInspectorField::artist).write(QStringLiteral("Unsaved"));
    await(model->saveRecord());
    ASSERT_EQ(presenter->alerts.size(), 1u);
    EXPECT_EQ(presenter->alerts[0].title, "Failed to Save Data");
    EXPECT_TRUE(presenter->alerts[0].message.startsWith("An unexpected error occurred: "));
    EXPECT_EQ(model->fileNameBinding().read(), "Kick");
    EXPECT_EQ(model->dbRecord()->artist, "Unsaved"); // other edits wait for the next save
    EXPECT_FALSE(model->isRenaming());
    EXPECT_EQ(bytesOf(rootPath + "/Kick.wav"), "kick bytes");
    EXPECT_EQ(bytesOf(rootPath + "/Taken.wav"), "taken bytes");
    // The row stays whole: the refused rename also holds back the artist. dbRecord() is therefore
    // the edited copy, showing "Unsaved" while the stored artist still has no value.
    EXPECT_EQ(stored(id).fileName, "Kick.wav");
    EXPECT_EQ(stored(id).artist, std::nullopt);
}

TEST_F(InspectorEditing, RefusedNamesNeverReachTheDisk) {
    const int64_t id = addFileAsset(root, rootPath, QStringLiteral("Kick.wav"), "kick");
    select(id, {id});
    // In order: empty, a path separator, an embedded NUL, a line feed, the Unicode line separator,
    // a tab, the two directory names, a leading dot, and 260 characters, which is above the usual
    // 255 limit for a file name.
    const std::vector<QString> refused = {
        QString(), QStringLiteral("a/b"), QStringLiteral("nul") + QChar(0) + QStringLiteral("x"),
        QStringLiteral("two\nlines"), QStringLiteral("sep") + QChar(0x2028), QStringLiteral("tab\there"),
        QStringLiteral("."), QStringLiteral(".."), QStringLiteral(".hidden"), QString(260, u'x'),
    };
    for (const QString& name : refused) {
        // Clearing the list makes the count of one belong to this name alone. Each round starts
        // from "Kick" again because a refusal puts the old name back.
        presenter->alerts.clear();
        model->fileNameBinding().write(name);
        await(model->saveRecord());
        ASSERT_EQ(presenter->alerts.size(), 1u) << name.toStdString();
        EXPECT_EQ(presenter->alerts[0].title, "Failed to Save Data");
        EXPECT_EQ(model->fileNameBinding().read(), "Kick") << name.toStdString();
        EXPECT_EQ(bytesOf(rootPath + "/Kick.wav"), "kick");
        EXPECT_EQ(stored(id).fileName, "Kick.wav");
    }
    // Hidden files are counted too, otherwise a stray file with a leading dot could go unnoticed.
    EXPECT_EQ(QDir(rootPath).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // Spaces, "#", "%" and non-ASCII rename normally.
    presenter->alerts.clear();
    model->fileNameBinding().write(QStringLiteral("Kick #1 50% Ünï"));
    await(model->saveRecord());
    EXPECT_TRUE(presenter->alerts.empty());
    EXPECT_EQ(bytesOf(rootPath + "/Kick #1 50% Ünï.wav"), "kick");
}

TEST_F(InspectorEditing, AStarAndAUcsFieldWrittenElsewhereWhileEditingSurvive) {
    const int64_t id = addFileAsset(root, rootPath, QStringLiteral("Kick.wav"));
    select(id, {id});
    model->editableStringBinding(BatchInspectorField::artist).write(QStringLiteral("Me"));
    // This runs after select(), so the model's copy still has the old star, category and type. A
    // save that wrote the whole copy back would undo them.
    write([&](Connection& db) {
        db.run("UPDATE audioAsset SET isFavorite = 1, ucsCatID = 'DRMKick', assetType = 2 WHERE id = ?", id);
    });
    await(model->saveRecord());
    const AudioAsset row = stored(id);
    EXPECT_EQ(row.artist, "Me");
    EXPECT_TRUE(row.isFavorite);
    EXPECT_EQ(row.ucsCatID, "DRMKick");
    EXPECT_EQ(row.assetType, AssetType::music);
    // The full-text row must carry the outside value as well, so it can't be built from the
    // model's older copy.
    EXPECT_EQ(ftsText("SELECT ucsCatID FROM fts_audioAsset WHERE rowid = ?", id), formattedForFTS("DRMKick", false));
}

TEST_F(InspectorEditing, ARowDeletedBeforeTheSaveFailsWithTheSaveAlert) {
    const int64_t id = addFileAsset(root, rootPath, QStringLiteral("Kick.wav"));
    select(id, {id});
    // The model still holds the record it loaded, so the draft is accepted and the missing row
    // only shows when the save runs.
    write([&](Connection& db) { LibraryManager::deleteFileWithVectors(id, db); });
    model->editableStringBinding(BatchInspectorField::artist).write(QStringLiteral("Late"));
    await(model->saveRecord());
    ASSERT_EQ(presenter->alerts.size(), 1u);
    EXPECT_EQ(presenter->alerts[0].title, "Failed to Save Data");
}

TEST_F(InspectorEditing, BatchStatusAndPlaceholders) {
    struct Case {
        std::optional<QString> first, second;
        BatchStringStatus::Kind kind;
        QString text;
        QString placeholder;
    };
    // The same word with a separate combining accent. It must count as equal to the composed
    // spelling, and the text shown is the first row's.
    const QString nfd = QStringLiteral("Cafe") + QChar(0x0301);
    // No value and an empty string both count as empty. Case and trailing spaces do make a
    // difference: "Rock" with "rock", or "Rock " with "Rock", is mixed. Mixed fields read as empty
    // text and show the number of selected files as placeholder, here "2 files".
    const std::vector<Case> cases = {
        {QStringLiteral("Rock"), QStringLiteral("Rock"), BatchStringStatus::Kind::uniform, "Rock", "Genre"},
        {QStringLiteral("Rock"), QStringLiteral("rock"), BatchStringStatus::Kind::mixed, "", "2 files"},
        {std::nullopt, QStringLiteral(""), BatchStringStatus::Kind::empty, "", "Genre"},
        {QStringLiteral("Rock"), std::nullopt, BatchStringStatus::Kind::mixed, "", "2 files"},
        {std::nullopt, QStringLiteral("Rock"), BatchStringStatus::Kind::mixed, "", "2 files"},
        {QStringLiteral("Café"), nfd, BatchStringStatus::Kind::uniform, "Café", "Genre"},
        {QStringLiteral("Rock "), QStringLiteral("Rock"), BatchStringStatus::Kind::mixed, "", "2 files"},
    };
    for (const Case& c : cases) {
        // New rows for each case give a new selection, so nothing loaded for the previous case is
        // reused. The genres are written before select() so that the load sees them.
        const int64_t a = addAsset(QStringLiteral("a.wav")), b = addAsset(QStringLiteral("b.wav"));
        write([&](Connection& db) {
            db.run("UPDATE audioAsset SET genre = ? WHERE id = ?", c.first, a);
            db.run("UPDATE audioAsset SET genre = ? WHERE id = ?", c.second, b);
        });
        select(a, {a, b});
        const auto status = model->batchStatus(BatchInspectorField::genre);
        EXPECT_EQ(status.kind, c.kind) << c.first.value_or("<none>").toStdString();
        EXPECT_EQ(status.text, c.text);
        EXPECT_EQ(model->placeholder(BatchInspectorField::genre, QStringLiteral("Genre")), c.placeholder);
        EXPECT_EQ(model->editableStringBinding(BatchInspectorField::genre).read(), c.text);
    }
    // Single mode always shows the fallback.
    const int64_t lone = addAsset(QStringLiteral("lone.wav"));
    select(lone, {lone});
    EXPECT_EQ(model->placeholder(BatchInspectorField::genre, QStringLiteral("Genre")), "Genre");
}

TEST_F(InspectorEditing, BatchSaveSkipsADeletedTargetAndSetsBothTriggers) {
    const int64_t a = addAsset(QStringLiteral("a.wav")), b = addAsset(QStringLiteral("b.wav")), c = addAsset(QStringLiteral("c.wav"));
    select(a, {a, b, c});
    // The selection still names three ids when the save starts. The missing one must neither fail
    // the save nor keep the other two from being stored.
    write([&](Connection& db) { LibraryManager::deleteFileWithVectors(b, db); });
    int folderTriggers = 0;
    QObject::connect(hub.get(), &LibraryManager::folderTreeChangeRequested, [&] { ++folderTriggers; });
    const QUuid before = hub->databaseChangedTrigger();
    // The text is written as a draft as well as passed to the save, so the later check for no
    // drafts shows that a successful save removes it.
    model->editableStringBinding(BatchInspectorField::albumTitle).write(QStringLiteral("Session"));
    auto saved = model->saveBatchField(BatchInspectorField::albumTitle, QStringLiteral("Session"));
    await(saved);
    EXPECT_TRUE(saved.result());
    EXPECT_EQ(stored(a).albumTitle, "Session");
    EXPECT_EQ(stored(c).albumTitle, "Session");
    EXPECT_EQ(ftsText("SELECT albumTitle FROM fts_audioAsset WHERE rowid = ?", c), formattedForFTS("Session", false));
    EXPECT_TRUE(model->batchDraftValues().empty());
    EXPECT_EQ(model->batchStatus(BatchInspectorField::albumTitle).kind, BatchStringStatus::Kind::uniform);
    EXPECT_NE(hub->databaseChangedTrigger(), before);
    // One request for the whole save, not one for each stored row.
    EXPECT_EQ(folderTriggers, 1);

    // Emptied and saved: no value on every target.
    model->editableStringBinding(BatchInspectorField::albumTitle).write(QString());
    model->saveEditableField(BatchInspectorField::albumTitle);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stored(a).albumTitle.has_value(); }, 60000));
    EXPECT_EQ(stored(c).albumTitle, std::nullopt);
}

TEST_F(InspectorEditing, AFailedBatchSaveStoresNothingAndKeepsItsDraft) {
    const int64_t a = addAsset(QStringLiteral("a.wav")), b = addAsset(QStringLiteral("b.wav"));
    failUpdatesOf("genre", "boom");
    select(a, {a, b});
    model->editableStringBinding(BatchInspectorField::genre).write(QStringLiteral("boom"));
    auto saved = model->saveBatchField(BatchInspectorField::genre, QStringLiteral("boom"));
    await(saved);
    EXPECT_FALSE(saved.result());
    ASSERT_EQ(presenter->alerts.size(), 1u);
    EXPECT_EQ(presenter->alerts[0].title, "Failed to Save Data");
    // The draft outlives the failure, so the typed text is not lost and can be saved again.
    EXPECT_EQ(model->batchDraftValues().at(BatchInspectorField::genre), "boom");
    EXPECT_EQ(stored(a).genre, std::nullopt);
}

TEST_F(InspectorEditing, PendingDraftsStopAtTheFirstFailureAndASelectionChangeDropsThem) {
    const int64_t a = addAsset(QStringLiteral("a.wav")), b = addAsset(QStringLiteral("b.wav"));
    failUpdatesOf("genre", "boom");
    select(a, {a, b});
    // Map order: comment, artist, genre, grouping; genre fails.
    model->editableStringBinding(BatchInspectorField::comment).write(QStringLiteral("c"));
    model->editableStringBinding(BatchInspectorField::genre).write(QStringLiteral("boom"));
    model->editableStringBinding(BatchInspectorField::grouping).write(QStringLiteral("g"));
    // Fields are saved one after another. The comment is stored and stays stored when genre fails,
    // and grouping is never tried. Only the stored field loses its draft, so genre and grouping
    // remain pending.
    auto saved = model->savePendingBatchDraftValues();
    await(saved);
    EXPECT_FALSE(saved.result());
    EXPECT_EQ(stored(a).comment, "c");
    EXPECT_EQ(stored(b).grouping, std::nullopt);
    EXPECT_FALSE(model->batchDraftValues().contains(BatchInspectorField::comment));
    EXPECT_TRUE(model->batchDraftValues().contains(BatchInspectorField::genre));
    EXPECT_TRUE(model->batchDraftValues().contains(BatchInspectorField::grouping));

    select(b, {a, b}); // focus moves: a new key
    EXPECT_TRUE(model->batchDraftValues().empty());
    // With nothing pending the result is true: having no work counts as success, not as failure.
    auto none = model->savePendingBatchDraftValues();
    await(none);
    EXPECT_TRUE(none.result());
}

TEST_F(InspectorEditing, ReturnInAnUntouchedBatchFieldStoresNothing) {
    const int64_t a = addAsset(QStringLiteral("a.wav")), b = addAsset(QStringLiteral("b.wav"));
    select(a, {a, b});
    const QUuid before = hub->databaseChangedTrigger();
    model->saveEditableField(BatchInspectorField::genre);
    // There is no future to await here, so queued events are run and the current load is finished
    // first. A wrongly started save then has a chance to change the trigger before it is compared.
    QCoreApplication::processEvents();
    await(model->currentLoad());
    EXPECT_EQ(hub->databaseChangedTrigger(), before);
}

} // namespace
} // namespace vessa::test
