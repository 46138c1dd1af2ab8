// The tags section's operations: removal from one file or several, failures, and the refresh of
// the pane's tags and the result rows.
#include "tests/Features/Inspector/InspectorFixture.h"

namespace vessa::test {
namespace {

using InspectorTags = InspectorTest;

// Keeps the order of the tags, so comparing the result with a list checks their order as well as
// their titles.
std::vector<QString> titles(const std::vector<AudioTag>& tags) {
    std::vector<QString> out;
    for (const auto& t : tags) out.push_back(t.title);
    return out;
}

// The pointer leads into the model's own results, so look the row up again after a refresh instead
// of keeping it. An id that is not among the results gives nullptr, so callers that dereference at
// once must have passed the id to showResults.
const SearchResultFile* rowIn(const SearchViewModel& search, int64_t id) {
    for (const auto& row : search.results())
        if (row.id == id) return &row;
    return nullptr;
}

// Removing a tag touches the join table, the full-text column, the pane and the result row. With
// no tag left, the full-text column must become an empty string and not keep the old title.
TEST_F(InspectorTags, RemovingTheLastTagOfAFileLeavesNoTagsAndAnEmptyFullTextColumn) {
    const int64_t id = addAsset(QStringLiteral("a.wav"));
    const int64_t kick = addTag(QStringLiteral("Kick"));
    attach(id, kick);
    // The full-text row is filled by hand first, so that the empty column at the end proves the
    // removal cleared it.
    write([&](Connection& db) { LibraryManager::syncFTS(*AssetTable::fetchOne(db, id), {"Kick"}, db); });
    showResults({id});
    select(id, {id});
    ASSERT_EQ(model->currentTags().size(), 1u);
    // Connected after the set-up, so the count covers the removal alone.
    int folderTriggers = 0;
    QObject::connect(hub.get(), &LibraryManager::folderTreeChangeRequested, [&] { ++folderTriggers; });
    // A tag removal asks for a folder tree refresh but must leave this general trigger as it was;
    // the two signals are separate.
    const QUuid before = hub->databaseChangedTrigger();
    await(model->removeTagFromAsset(model->currentTags()[0]));
    EXPECT_TRUE(model->currentTags().empty());
    EXPECT_EQ(ftsText("SELECT tags FROM fts_audioAsset WHERE rowid = ?", id), "");
    EXPECT_TRUE(rowIn(*search, id)->tags.empty());
    EXPECT_EQ(folderTriggers, 1);
    EXPECT_EQ(hub->databaseChangedTrigger(), before);
}

// Covers a batch removal in which one target no longer exists: the others are handled, no alert
// appears, and one refresh serves the three rows.
TEST_F(InspectorTags, ACommonTagLeavesThreeFilesInOneTransactionAndTheRowsRefreshOnce) {
    const int64_t a = addAsset(QStringLiteral("a.wav")), b = addAsset(QStringLiteral("b.wav")), c = addAsset(QStringLiteral("c.wav"));
    const int64_t gone = addAsset(QStringLiteral("gone.wav"));
    const int64_t common = addTag(QStringLiteral("Common")), keep = addTag(QStringLiteral("Keep")), first = addTag(QStringLiteral("First"));
    // First goes on a before Common and Keep. Once Common is gone, a must read First, Keep, which
    // is the order of attachment.
    attach(a, first);
    for (int64_t id : {a, b, c, gone}) attach(id, common);
    for (int64_t id : {c, a, b}) attach(id, keep);
    showResults({c, a, b});
    select(a, {a, b, c, gone});
    // The file is deleted after the selection was made, so its id is still among the targets when
    // the removal runs.
    write([&](Connection& db) { LibraryManager::deleteFileWithVectors(gone, db); });
    ASSERT_EQ(titles(model->currentTags()), (std::vector<QString>{"Common"})); // gone has no Keep: not common
    int folderTriggers = 0;
    QObject::connect(hub.get(), &LibraryManager::folderTreeChangeRequested, [&] { ++folderTriggers; });
    // Row numbers are turned into ids as they arrive. A second refresh would append the ids again,
    // so a list of exactly three shows that each row was reported once.
    std::vector<int64_t> changedRows;
    QObject::connect(search.get(), &SearchViewModel::rowsChanged, [&](const QList<int>& rows) {
        for (int r : rows) changedRows.push_back(search->results()[r].id);
    });
    const AudioTag tag = model->currentTags()[0];
    await(model->removeTag(tag, model->targetAssetIDs()));
    EXPECT_TRUE(presenter->alerts.empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAssetTag WHERE audioTagId = " + std::to_string(common)), 0);
    EXPECT_EQ(titles(rowIn(*search, a)->tags), (std::vector<QString>{"First", "Keep"}));
    EXPECT_EQ(titles(rowIn(*search, c)->tags), (std::vector<QString>{"Keep"}));
    // The full-text column holds the remaining titles joined by a space.
    EXPECT_EQ(ftsText("SELECT tags FROM fts_audioAsset WHERE rowid = ?", a), "First Keep"); // attachment order
    EXPECT_EQ(changedRows, (std::vector<int64_t>{a, b, c}));
    EXPECT_EQ(folderTriggers, 1);
    // Keep is on a, b and c, yet the pane lists nothing after the removal.
    EXPECT_TRUE(model->currentTags().empty());
}

// The removal is all or nothing: if one file fails, the tag stays on the others too, and the pane
// keeps showing it.
TEST_F(InspectorTags, AFailingRemovalAlertsAndChangesNothing) {
    const int64_t a = addAsset(QStringLiteral("a.wav")), b = addAsset(QStringLiteral("b.wav"));
    const int64_t tag = addTag(QStringLiteral("Stuck"));
    attach(a, tag);
    attach(b, tag);
    // The trigger refuses the delete for b alone, so the delete for a is free to succeed. Two rows
    // remaining afterwards show that it was rolled back with the failed one.
    write([&](Connection& db) {
        db.execute("CREATE TRIGGER failing BEFORE DELETE ON audioAssetTag WHEN OLD.audioAssetId = " + std::to_string(b) +
                   " BEGIN SELECT RAISE(ABORT, 'database is locked'); END");
    });
    select(a, {a, b});
    await(model->removeTag(model->currentTags().at(0), {a, b}));
    ASSERT_EQ(presenter->alerts.size(), 1u);
    EXPECT_EQ(presenter->alerts[0].title, "Failed to Remove Tag");
    // The message is a fixed opening followed by the database's own error text, so both halves are
    // checked.
    EXPECT_TRUE(presenter->alerts[0].message.startsWith("An unexpected error occurred: "));
    EXPECT_TRUE(presenter->alerts[0].message.contains("database is locked")) << presenter->alerts[0].message.toStdString();
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAssetTag"), 2);
    EXPECT_EQ(model->currentTags().size(), 1u);

    // Without a record id or a tag id nothing happens.
    await(model->removeTag(AudioTag{std::nullopt, "x", "#000000"}, {a, b}));
    // Still the one alert from before: a tag without an id is passed over silently and is not
    // reported as a failure.
    EXPECT_EQ(presenter->alerts.size(), 1u);
}

// The tags are attached directly in the database, so neither the pane nor the rows know of them
// until refreshSelectionAfterTagChange() reads them again.
TEST_F(InspectorTags, AnAttachedTagRefreshesThePaneAndTheRows) {
    const int64_t a = addAsset(QStringLiteral("a.wav")), b = addAsset(QStringLiteral("b.wav"));
    showResults({a, b});
    select(a, {a, b});
    EXPECT_TRUE(model->currentTags().empty());
    const int64_t tag = addTag(QStringLiteral("New"));
    attach(a, tag);
    // Both files need the tag, since batch mode lists only tags common to the whole selection.
    attach(b, tag);
    await(model->refreshSelectionAfterTagChange());
    EXPECT_EQ(titles(model->currentTags()), (std::vector<QString>{"New"}));
    EXPECT_EQ(titles(rowIn(*search, b)->tags), (std::vector<QString>{"New"}));

    select(a, {a});
    const int64_t more = addTag(QStringLiteral("More"));
    attach(a, more);
    await(model->refreshSelectionAfterTagChange());
    // In single mode the file's tags are listed in the order they were attached, New before More.
    EXPECT_EQ(titles(model->currentTags()), (std::vector<QString>{"New", "More"}));
    EXPECT_EQ(titles(rowIn(*search, a)->tags), (std::vector<QString>{"New", "More"}));
}

} // namespace
} // namespace vessa::test
