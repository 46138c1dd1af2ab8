// Loading of the inspector pane: keys and modes, superseded runs, failed reads, large selections.
#include "tests/Features/Inspector/InspectorFixture.h"

namespace vessa::test {
namespace {

using InspectorLoading = InspectorTest;

// The key is the focused id or "none", a bar, then the selected ids in ascending order, so {58,
// 42} gives "58|42,58". An empty selection falls back to the focused file, and batch mode needs at
// least two selected ids. With 42 focused and 17 selected, the target is 17 although the key still
// begins with 42.
TEST_F(InspectorLoading, KeysAndModesFollowFocusAndSelection) {
    struct Case {
        std::optional<int64_t> focused;
        std::vector<int64_t> selected;
        QString key;
        bool batch;
        QString summary;
        std::vector<int64_t> targets;
    };
    const std::vector<Case> cases = {
        {42, {42}, "42|42", false, "1 file", {42}},
        {58, {58, 42}, "58|42,58", true, "2 files", {42, 58}},
        {42, {17}, "42|17", false, "1 file", {17}},
        {42, {}, "42|42", false, "1 file", {42}},
        {std::nullopt, {3, 1, 2}, "none|1,2,3", true, "3 files", {1, 2, 3}},
        {std::nullopt, {}, "none|", false, "0 files", {}},
    };
    for (const Case& c : cases) {
        std::optional<SearchResultFile> file;
        if (c.focused) {
            file = SearchResultFile{};
            file->id = *c.focused;
        }
        // Each case gets its own model, so no key or mode carries over from the case before. It
        // has no `beforeRead`, so its reads are not counted.
        InspectorModelDependencies deps;
        deps.pool = [this]() -> ConnectionPool& { return manager->dbPool(); };
        deps.library = hub.get();
        InspectorModel probe(std::move(deps));
        probe.setInputs(file, QSet<int64_t>(c.selected.begin(), c.selected.end()));
        EXPECT_EQ(probe.selectionTaskID(), c.key);
        EXPECT_EQ(probe.isBatchMode(), c.batch) << c.key.toStdString();
        EXPECT_EQ(probe.selectionSummaryText(), c.summary) << c.key.toStdString();
        EXPECT_EQ(probe.targetAssetIDs(), c.targets) << c.key.toStdString();
        // The load started by `setInputs` is finished before `probe` is destroyed at the end of
        // the iteration.
        await(probe.currentLoad());
    }
}

// One selected id means single mode, and there the focused file decides what is loaded: the
// record, the tag and the trails belong to assetA although `other` is the selected one.
TEST_F(InspectorLoading, SingleModeLoadsTheFocusedFileEvenWhenAnotherIsSelected) {
    const auto ids = buildSidebarLibrary();
    const int64_t other = addAsset(QStringLiteral("other.wav"));
    const int64_t tag = addTag(QStringLiteral("Hit"));
    attach(ids.assetA, tag);
    select(ids.assetA, {other});
    ASSERT_TRUE(model->dbRecord());
    EXPECT_EQ(model->dbRecord()->id, ids.assetA);
    ASSERT_EQ(model->currentTags().size(), 1u);
    EXPECT_EQ(model->currentTags()[0].title, "Hit");
    EXPECT_EQ(model->currentFolderPaths().size(), 2u);
    EXPECT_EQ(model->selectionSummaryText(), "1 file");
}

// Two ids are selected, which would be batch mode, but without a focused file the load ends before
// its first read. The unchanged counter proves that, where empty results alone would not.
TEST_F(InspectorLoading, NoFocusedFileShowsNothingAndReadsNothing) {
    const auto ids = buildSidebarLibrary();
    const int before = reads;
    model->setInputs(std::nullopt, {ids.assetA, ids.assetB});
    awaitLoad();
    EXPECT_EQ(reads, before);
    EXPECT_FALSE(model->dbRecord());
    EXPECT_TRUE(model->batchRecords().empty());
}

// The attach order is what counts: Soft is first attached by the first call and Rock by the
// second, so Soft leads. Order of tag creation, or the order on `a` alone, would put Rock first.
// Only is dropped because `b` lacks it.
TEST_F(InspectorLoading, BatchModeLoadsRecordsInIdOrderAndCommonTagsInEarliestAttachOrder) {
    const int64_t a = addAsset(QStringLiteral("a.wav")), b = addAsset(QStringLiteral("b.wav")), c = addAsset(QStringLiteral("c.wav"));
    const int64_t rock = addTag(QStringLiteral("Rock")), soft = addTag(QStringLiteral("Soft")), only = addTag(QStringLiteral("Only"));
    attach(b, soft);
    attach(a, rock);
    attach(a, soft);
    attach(b, rock);
    attach(a, only);
    // The focus is on `b` and it is named first, yet the records must come back with `a`, the
    // lower id, in front.
    select(b, {b, a});
    ASSERT_EQ(model->batchRecords().size(), 2u);
    EXPECT_EQ(model->batchRecords()[0].id, a);
    EXPECT_EQ(model->batchRecords()[1].id, b);
    std::vector<QString> titles;
    for (const auto& t : model->currentTags()) titles.push_back(t.title);
    EXPECT_EQ(titles, (std::vector<QString>{"Soft", "Rock"}));

    // One untagged target: no common tag, whatever the others share.
    select(c, {a, b, c});
    EXPECT_TRUE(model->currentTags().empty());
    EXPECT_EQ(model->batchRecords().size(), 3u);
}

// Batch reads reuse the room of the records they replace: each load holds exactly its own records,
// also when a smaller selection follows a larger one and back, and after a single file between.
TEST_F(InspectorLoading, SuccessiveBatchLoadsHoldOnlyTheirOwnRecords) {
    const int64_t a = addAsset(QStringLiteral("a.wav")), b = addAsset(QStringLiteral("b.wav")), c = addAsset(QStringLiteral("c.wav"));
    struct Step {
        std::initializer_list<int64_t> selected;
        std::vector<int64_t> records;
    };
    // The step with `a` alone is single mode, so it expects no batch records at all; the steps
    // after it show that batch loading starts again from that empty state.
    const Step steps[] = {
        {{a, b, c}, {a, b, c}}, {{c, b}, {b, c}}, {{a, b, c}, {a, b, c}}, {{a}, {}}, {{a, c}, {a, c}}, {{b, c}, {b, c}},
    };
    for (const Step& step : steps) {
        select(*step.selected.begin(), step.selected);
        std::vector<int64_t> loaded;
        for (const AudioAsset& record : model->batchRecords()) loaded.push_back(record.id.value_or(-1));
        EXPECT_EQ(loaded, step.records);
    }
    // A direct reload of the same ids replaces the records rather than adding to them.
    await(model->fetchBatchRecords({b, c}));
    // Adding instead of replacing would leave four records here.
    await(model->fetchBatchRecords({b, c}));
    EXPECT_EQ(model->batchRecords().size(), 2u);
}

// The first run is held inside its read while a second selection replaces it, then let go. Its
// late result must neither overwrite the second file nor raise an alert.
TEST_F(InspectorLoading, ASupersededRunAppliesNothing) {
    const int64_t first = addAsset(QStringLiteral("first.wav"));
    const int64_t second = addAsset(QStringLiteral("second.wav"));
    QSemaphore entered, release;
    std::atomic<bool> holdNext{true};
    setReadHook([&] {
        // `exchange` lets exactly one read see true, so the first run blocks here and the second
        // passes straight through.
        if (holdNext.exchange(false)) {
            entered.release();
            release.acquire();
        }
    });
    model->setInputs(rowOf(first), {first});
    // Waiting for this signal makes sure the first run is already inside its read; otherwise the
    // second selection might replace a run that had not begun reading.
    ASSERT_TRUE(QTest::qWaitFor([&] { return entered.available() > 0; }, 60000));
    // The future is taken before the next `setInputs`, after which `currentLoad` refers to the
    // second run.
    const QFuture<void> firstRun = model->currentLoad();
    model->setInputs(rowOf(second), {second});
    const QFuture<void> secondRun = model->currentLoad();
    release.release();
    // Both runs are awaited, so the check below comes after the first run had its chance to apply
    // something, and no hook is still using the local semaphores.
    await(firstRun);
    await(secondRun);
    ASSERT_TRUE(model->dbRecord());
    EXPECT_EQ(model->dbRecord()->id, second);
    EXPECT_TRUE(presenter->alerts.empty());
}

// Only the first read fails, and that is the record's. The run reports it and goes on, so the
// record stays empty while the tag and both trails arrive.
TEST_F(InspectorLoading, AFailedRecordReadAlertsAndTagsAndLocationsStillLoad) {
    const auto ids = buildSidebarLibrary();
    const int64_t tag = addTag(QStringLiteral("Hit"));
    attach(ids.assetA, tag);
    std::atomic<bool> failNext{true};
    setReadHook([&] {
        // The flag is cleared as it is read, so the reads that follow in the same run succeed.
        if (failNext.exchange(false)) raise(VessaError::database("disk I/O error"));
    });
    select(ids.assetA, {ids.assetA});
    ASSERT_EQ(presenter->alerts.size(), 1u);
    EXPECT_EQ(presenter->alerts[0].title, "Failed to Load File");
    EXPECT_EQ(presenter->alerts[0].message, "An unexpected error occurred: disk I/O error");
    EXPECT_EQ(presenter->alerts[0].style, AlertStyle::critical);
    EXPECT_FALSE(model->dbRecord());
    EXPECT_EQ(model->currentTags().size(), 1u);
    EXPECT_EQ(model->currentFolderPaths().size(), 2u);
}

// The new selection arrives from inside the alert, while the run for `a` is still waiting to
// continue with its tags. When the alert returns, that run must notice it has been replaced and
// stop.
TEST_F(InspectorLoading, ASelectionChangedDuringAnAlertStopsTheOldRun) {
    const int64_t a = addAsset(QStringLiteral("a.wav")), b = addAsset(QStringLiteral("b.wav"));
    std::atomic<bool> failNext{true};
    setReadHook([&] {
        if (failNext.exchange(false)) raise(VessaError::database("broken"));
    });
    const int64_t tag = addTag(QStringLiteral("T"));
    attach(a, tag);
    // The alert's modal loop is where the user moves on to another file.
    presenter->onAlert = [&](const AlertRequest&) { model->setInputs(rowOf(b), {b}); };
    model->setInputs(rowOf(a), {a});
    await(model->currentLoad());
    // The load awaited above may be the old run, so the test waits for a record to appear rather
    // than trusting that one future. The failure was used up by `a`, so the record can only be the
    // one for `b`.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->dbRecord().has_value(); }, 60000));
    EXPECT_EQ(model->dbRecord()->id, b);
    EXPECT_TRUE(model->currentTags().empty()); // a's tags never reached b's pane
    EXPECT_EQ(presenter->alerts.size(), 1u);
}

// The key is built from ids, and both calls give the same one. The model therefore takes over the
// new row, as the changed file name shows, but reads nothing; a reload would replace the unsaved
// artist with the stored value.
TEST_F(InspectorLoading, ARefreshWithTheSameIdsKeepsEdits) {
    const int64_t a = addAsset(QStringLiteral("a.wav"));
    select(a, {a});
    model->editableStringBinding(BatchInspectorField::artist).write(QStringLiteral("Edited"));
    SearchResultFile refreshed = rowOf(a);
    refreshed.fileName = QStringLiteral("renamed elsewhere.wav");
    const int before = reads;
    model->setInputs(refreshed, {a});
    awaitLoad();
    EXPECT_EQ(reads, before);
    EXPECT_EQ(model->dbRecord()->artist, "Edited");
    EXPECT_EQ(model->file()->fileName, "renamed elsewhere.wav");
}

TEST_F(InspectorLoading, FortyThousandSelectedIdsLoadWithOneStatementEach) {
    std::vector<int64_t> ids;
    const int64_t tag = addTag(QStringLiteral("All"));
    // All the rows are inserted within a single `write` call rather than one call for each asset.
    write([&](Connection& db) {
        for (int i = 0; i < 40000; ++i) {
            AudioAsset a = minimalAsset(QStringLiteral("f%1.wav").arg(i));
            AssetTable::insert(db, a);
            ids.push_back(*a.id);
            db.run("INSERT INTO audioAssetTag (audioAssetId, audioTagId) VALUES (?, ?)", *a.id, tag);
        }
    });
    // The counter is compared as a difference, so the result does not depend on reads made
    // earlier. It must grow by the number of read steps, not with the number of ids.
    const int before = reads;
    model->setInputs(rowOf(ids.back()), QSet<int64_t>(ids.begin(), ids.end()));
    awaitLoad();
    EXPECT_TRUE(presenter->alerts.empty());
    EXPECT_EQ(model->batchRecords().size(), 40000u);
    // The tag is attached to all 40000 assets, so it counts as common; had the tag read covered
    // just part of the selection, this alone would not show it, which is why the record count is
    // checked too.
    ASSERT_EQ(model->currentTags().size(), 1u);
    EXPECT_EQ(reads - before, 3); // records, common tags, locations
    EXPECT_EQ(model->selectionSummaryText(), "40000 files");
}

TEST_F(InspectorLoading, SelectedResultFilesPreferTheFocusedRowAndLeaveOutUnloadedTargets) {
    const int64_t a = addAsset(QStringLiteral("a.wav")), b = addAsset(QStringLiteral("b.wav"));
    SearchResultFile focused = rowOf(a);
    // The changed name exists only in this row and not in the database, so finding it in the
    // result proves that the row handed in was used.
    focused.fileName = QStringLiteral("focused copy.wav");
    model->setInputs(focused, {a, b});
    awaitLoad();
    const auto rows = model->selectedResultFilesById();
    ASSERT_EQ(rows.size(), 1u); // b is not among the loaded results
    EXPECT_EQ(rows.at(a).fileName, "focused copy.wav");

    // Four ids go in and two entries come out: the repeated `b` is merged, and 999999, which has
    // no record, is left out without failing the whole fetch.
    auto records = model->fetchAudioAssetsById({b, a, b, 999999});
    await(records);
    ASSERT_TRUE(records.result());
    EXPECT_EQ(records.result()->size(), 2u);
}

} // namespace
} // namespace vessa::test
