/*
 * Checks how an asset's row follows a file that was edited outside the program. The caller passes
 * the duration it knew before and the one it measured now, and the refresh decides whether the row
 * is rewritten, its old vectors are dropped and a new vector run is started. A table of cases runs
 * through one loop that builds a fresh asset, takes a copy of its row, refreshes and compares. A
 * second test covers an asset deleted before the refresh.
 */
#include <cmath>
#include <limits>

#include "tests/Services/Library/ScanFixture.h"

namespace vessa::test {
namespace {

class ExternalRefresh : public ScanTest {};

TEST_F(ExternalRefresh, OnlyARealChangeOfTheStoredDurationRewritesTheRow) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* label;
        double stored, stale, actual;
        bool vectors = false, paused = false, fileGone = false;
        bool updated = false, starts = false;
    };
    // A change of 0.04 s, from 10.00 to 10.04, stays within the tolerance and leaves the row
    // alone. In "already refreshed" the stored 12 equals the actual 12 although the stale value
    // says 10, so the stored value has to be looked at as well. A vector run starts only where the
    // asset had vectors and indexing is not paused.
    const Case cases[] = {
        {"within 0.05 s", 10.00, 10.00, 10.04, true},
        {"longer, with vectors", 10, 10, 12, true, false, false, true, true},
        {"longer, with vectors, paused", 10, 10, 12, true, true, false, true, false},
        {"longer, without vectors", 10, 10, 12, false, false, false, true, false},
        {"already refreshed", 12, 10, 12, true},
        {"file vanished", 10, 10, 12, true, false, true},
        {"not a number", 10, 10, nan, true},
        {"negative", 10, -1, 12, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        events.clear();
        // `n` grows here, so the first round makes edited0.wav and passes 350 to wav; each round
        // gets a file name of its own.
        const QString name = "edited" + QString::number(n++) + ".wav";
        wav("Lib/" + name, 0.75, 300 + 50 * n);
        const int64_t folder = addRoot(at("Lib"));
        const int64_t collection = addFolder("Favourites", std::nullopt, FolderType::collection);
        const int64_t id = addAsset(name, {folder, collection}, 0, false);
        write([&](Connection& db) {
            db.run("UPDATE audioAsset SET duration = ?, fileHash = 'old', ucsCatID = 'DOORWood', title = 'Kept' WHERE id = ?",
                   c.stored, id);
        });
        tagAsset(id, "Tag " + QString::number(n));
        const auto chunks = c.vectors ? vectorize(id) : std::vector<int64_t>{};
        if (c.fileGone) QFile::remove(at("Lib/" + name));
        // Set in every round, since the hub is shared and a paused case would otherwise carry over
        // to the next.
        hub->progressState()->setIsVectorIndexingPaused(c.paused);
        // Copied after tagging and vectorizing, so the comparison below covers the row exactly as
        // the refresh finds it.
        const auto before = read([&](Connection& db) { return AssetTable::fetchOne(db, id); });
        // Watching begins after the set-up, whose own writes must not be counted.
        const auto seen = watchSignals();

        const auto done = hub->refreshAssetAfterExternalModification(id, at("Lib/" + name), c.stale, c.actual);
        ASSERT_TRUE(waitFor(done));
        // Lets signals still in the queue arrive; without it a count of 0 could merely mean that
        // it was read too early.
        QCoreApplication::processEvents();

        const auto after = read([&](Connection& db) { return AssetTable::fetchOne(db, id); });
        ASSERT_TRUE(after);
        if (!c.updated) {
            EXPECT_EQ(*after, *before);
            EXPECT_EQ(remainingVectors(chunks), int(chunks.size()));
            EXPECT_EQ(seen->database, 0);
        } else {
            // The expected value is the 12 passed by the caller, not the 0.75 the file was made
            // with.
            EXPECT_DOUBLE_EQ(after->duration, c.actual);
            EXPECT_EQ(after->sampleRate, 8000);
            EXPECT_EQ(after->channels, 1);
            EXPECT_NE(after->fileHash, QStringLiteral("old"));
            EXPECT_FALSE(after->isVectorized);
            EXPECT_EQ(remainingVectors(chunks), 0);
            EXPECT_EQ(countOf("SELECT COUNT(*) FROM audioChunk WHERE audioAssetId = ?", id), 0);
            EXPECT_EQ(seen->database, 1);
            EXPECT_EQ(seen->folders, 1);
        }
        // What the refresh never touches: id, text fields, UCS, tags, links.
        EXPECT_EQ(after->title, QStringLiteral("Kept"));
        EXPECT_EQ(after->ucsCatID, QStringLiteral("DOORWood"));
        EXPECT_EQ(countOf("SELECT COUNT(*) FROM audioAssetTag WHERE audioAssetId = ?", id), 1);
        // The two links are the Lib folder and the Favourites collection.
        EXPECT_EQ(countOf("SELECT COUNT(*) FROM folderAsset WHERE audioAssetId = ?", id), 2);
        EXPECT_EQ(events, c.starts ? std::vector<std::string>{"start"} : std::vector<std::string>{});
    }
}

TEST_F(ExternalRefresh, ADeletedAssetIsLeftAlone) {
    wav("Lib/gone.wav");
    const int64_t id = addAsset("gone.wav", {addRoot(at("Lib"))});
    write([&](Connection& db) { LibraryManager::deleteFileWithVectors(id, db); });
    const auto seen = watchSignals();
    // Going from 1.25 to 5 would be a real change, so only the missing row can keep the refresh
    // from writing.
    const auto done = hub->refreshAssetAfterExternalModification(id, at("Lib/gone.wav"), 1.25, 5);
    ASSERT_TRUE(waitFor(done));
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAsset"), 0);
    EXPECT_EQ(seen->database, 0);
    EXPECT_TRUE(events.empty());
}

} // namespace
} // namespace vessa::test
