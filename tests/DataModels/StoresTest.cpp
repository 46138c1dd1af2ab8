// The per-table stores on a real migrated library: the folder walks end on damaged trees, the
// chunk store keeps chunks and vectors together, and id lists of any length reach a statement.
#include <gtest/gtest.h>

#include "DataModels/AssetStore.h"
#include "DataModels/ChunkStore.h"
#include "DataModels/FolderStore.h"
#include "DataModels/IdList.h"
#include "tests/DataModels/RecordsFixture.h"

using namespace vessa;

namespace {

// Builds the folder trees and vectors the tests below work on. The helpers insert through
// FolderStore, so a tree starts out without a cycle and a test damages it afterwards with plain
// SQL.
class Stores : public vessa::test::RecordsFixture {
protected:
    // Runs inside the caller's write, so a whole chain goes in with one call to the pool. The id
    // returned is the one the insert filled in.
    int64_t addFolder(Connection& db, const QString& name, std::optional<int64_t> parent) {
        Folder folder;
        folder.name = name;
        folder.parentId = parent;
        FolderStore::insert(db, folder);
        return *folder.id;
    }
    // A straight chain of `depth` folders; returns the ids, the root first.
    std::vector<int64_t> chain(int depth) {
        return write([&](Connection& db) {
            std::vector<int64_t> ids;
            std::optional<int64_t> parent;
            for (int i = 0; i < depth; ++i) {
                ids.push_back(addFolder(db, QStringLiteral("L%1").arg(i), parent));
                // Each new folder becomes the parent of the next; the first has none, so chain(3)
                // gives L0 over L1 over L2.
                parent = ids.back();
            }
            return ids;
        });
    }
    static QByteArray vector(char fill) { return QByteArray(4096, fill); }
};

TEST_F(Stores, TheWalksEndOnACycleAndSayWhy) {
    // root -> a -> b, then root's parent set to b: every folder lies on the cycle.
    const auto ids = chain(3);
    write([&](Connection& db) { db.run("UPDATE folder SET parentId = ? WHERE id = ?", ids[2], ids[0]); });

    // From b the walk goes to a, then to root, and would next meet b again. No folder on the cycle
    // lacks a parent, so the walk ends as cut, without reaching a root.
    const auto up = read([&](Connection& db) { return FolderStore::ancestorChain(db, ids[2]); });
    std::vector<int64_t> walked;
    for (const Folder& folder : up.folders) walked.push_back(*folder.id);
    EXPECT_EQ(walked, (std::vector<int64_t>{ids[2], ids[1], ids[0]})) << "each folder once, the folder first";
    EXPECT_FALSE(up.reachesRoot);
    EXPECT_TRUE(up.cut);

    auto down = read([&](Connection& db) { return FolderStore::subtreeIds(db, ids[1]); });
    // The order of the subtree is not part of the check; chain returns its ids in ascending order,
    // so sorting makes the two comparable.
    std::sort(down.begin(), down.end());
    EXPECT_EQ(down, ids);
    // On a cycle each folder lies below the other, so this holds whichever of the two is taken as
    // the top; the point is that the search ends.
    EXPECT_TRUE(read([&](Connection& db) { return FolderStore::isInSubtree(db, ids[2], ids[1]); }));
}

TEST_F(Stores, TheAncestorWalkStopsAtTheDepthBound) {
    struct Case {
        int depth;
        bool reachesRoot;
        bool cut;
        size_t rows;
    };
    const int bound = FolderStore::maximumDepth;
    // The chain holds the folder and `bound` levels above it.
    for (const Case c : {Case{1, true, false, 1}, Case{bound + 1, true, false, size_t(bound) + 1},
                         Case{bound + 2, false, true, size_t(bound) + 1}}) {
        SCOPED_TRACE(c.depth);
        const auto ids = chain(c.depth);
        // With bound + 2 folders, L0 to L(bound + 1), the walk starts at the last and climbs bound
        // levels, to L1. That makes bound + 1 rows with L0 left out, hence cut. With one folder
        // fewer, the same number of rows ends at L0 and the root is reached.
        const auto up = read([&](Connection& db) { return FolderStore::ancestorChain(db, ids.back()); });
        EXPECT_EQ(up.reachesRoot, c.reachesRoot);
        EXPECT_EQ(up.cut, c.cut);
        ASSERT_EQ(up.folders.size(), c.rows);
        EXPECT_EQ(*up.folders.front().id, ids.back());
        // For the chain that was cut, the first entry here is the topmost folder within the bound,
        // not the real root.
        const auto down = read([&](Connection& db) { return FolderStore::pathFromRoot(db, ids.back()); });
        ASSERT_EQ(down.size(), c.rows);
        EXPECT_EQ(*down.back().id, ids.back()) << "topmost first, the folder last";
    }
    EXPECT_TRUE(read([](Connection& db) { return FolderStore::ancestorChain(db, 999999); }).folders.empty());
}

TEST_F(Stores, ChunksAndTheirVectorsAreWrittenAndRemovedTogether) {
    AudioAsset asset = minimalAsset();
    AudioChunk withVector, without;
    write([&](Connection& db) {
        AssetStore::insert(db, asset);
        withVector.audioAssetId = without.audioAssetId = *asset.id;
        withVector.segments = {{0, 10}};
        without.segments = {{5, 15}};
        ChunkStore::insertWithVector(db, withVector, vector('a'));
        ChunkStore::insertWithVector(db, without, std::nullopt);
    });
    // The two lists run in parallel: the chunk stored without a vector still has an entry, an
    // empty optional, so positions match.
    const auto snapshot = read([&](Connection& db) { return ChunkStore::snapshotOf(db, *asset.id); });
    ASSERT_EQ(snapshot.chunks.size(), 2u);
    EXPECT_EQ(snapshot.vectors, (std::vector<std::optional<QByteArray>>{vector('a'), std::nullopt}));
    const auto vectorCount = [&] { return read([](Connection& db) { return db.scalarInt("SELECT COUNT(*) FROM vec_chunks"); }); };
    EXPECT_EQ(vectorCount(), 1);

    // Vectors only: the chunk rows stay until the asset takes them by cascade.
    write([&](Connection& db) { ChunkStore::removeVectorsOf(db, *asset.id); });
    EXPECT_EQ(vectorCount(), 0);
    EXPECT_EQ(read([&](Connection& db) { return ChunkStore::idsOf(db, *asset.id); }).size(), 2u);

    // The earlier chunk row is still stored, so this one goes in as a new chunk without the old
    // id. The asset then has three chunks and one vector.
    withVector.id.reset();
    write([&](Connection& db) { ChunkStore::insertWithVector(db, withVector, vector('b')); });
    EXPECT_EQ(vectorCount(), 1);
    write([&](Connection& db) { ChunkStore::removeAllOf(db, *asset.id); });
    EXPECT_EQ(vectorCount(), 0);
    EXPECT_TRUE(read([&](Connection& db) { return ChunkStore::idsOf(db, *asset.id); }).empty());
}

TEST_F(Stores, AnIdListPastTheParameterLimitIsOneBoundValue) {
    EXPECT_EQ(jsonIdArray(std::vector<int64_t>{}), "[]");
    // The last id is 2^53 + 1, which a double cannot hold; passing through one would turn the
    // final 3 into a 2.
    EXPECT_EQ(jsonIdArray(std::vector<int64_t>{7, -1, 9007199254740993}), "[7,-1,9007199254740993]");

    std::vector<AudioAsset> assets{minimalAsset("a.wav"), minimalAsset("b.wav"), minimalAsset("c.wav")};
    write([&](Connection& db) {
        for (AudioAsset& asset : assets) AssetStore::insert(db, asset);
    });
    // More ids than SQLite takes parameters; all but the three name no row.
    std::vector<int64_t> ids;
    // The filler ids are 10, 20 and so on up to 400000, clear of the low ids that the three assets
    // get in a new library.
    for (int64_t id = 1; id <= 40000; ++id) ids.push_back(id * 10);
    ids.push_back(*assets[2].id);
    ids.push_back(*assets[0].id);
    const auto found = read([&](Connection& db) {
        std::vector<AudioAsset> into;
        AssetStore::fetchMany(db, jsonIdArray(ids), into);
        return into;
    });
    ASSERT_EQ(found.size(), 2u);
    // The list names c before a and leaves b out, yet a is expected first: the rows do not follow
    // the order of the list.
    EXPECT_EQ(found[0], assets[0]);
    EXPECT_EQ(found[1], assets[2]);
}

} // namespace
