/*
 * Checks that folders and their links to assets come back from a migrated library as they were
 * written, and that rows which cannot be a folder are refused. Each test writes in one call and
 * reads in another, so the comparison is with what the database holds. An insert fills in the
 * record's id, and later steps use it as a parent, as one end of a link or as the key of an
 * update. Work that must fail goes through writeError, which returns the error to inspect.
 */
#include <gtest/gtest.h>

#include "DataModels/Folder.h"
#include "tests/DataModels/RecordsFixture.h"

using namespace vessa;

namespace {
class FolderRecords : public vessa::test::RecordsFixture {};
} // namespace

TEST_F(FolderRecords, InsertTakesTheIdAndAbsentFieldsStayNull) {
    Folder root{std::nullopt, std::nullopt, "Drums", FolderType::local, std::nullopt, std::nullopt, 0, std::nullopt, false};
    // Copied before any insert, so neither record has an id yet and each gets its own.
    Folder collection = root;
    collection.type = FolderType::collection;
    collection.name = "Favourites";
    write([&](Connection& db) {
        FolderTable::insert(db, root);
        FolderTable::insert(db, collection);
    });
    ASSERT_EQ(root.id, 1);
    ASSERT_EQ(collection.id, 2);
    // Each IS NULL gives 1 or 0 and || joins them as text, so 11110 is four nulls followed by type
    // 0 (local), and 11111 the same with type 1 (collection).
    const auto nulls = read([](Connection& db) {
        return db.column("SELECT (parentId IS NULL) || (icon IS NULL) || (bookmarkData IS NULL) || "
                         "(fileSystemId IS NULL) || type FROM folder ORDER BY id");
    });
    EXPECT_EQ(nulls, (std::vector<QString>{"11110", "11111"}));
    EXPECT_EQ(read([](Connection& db) { return FolderTable::fetchAll(db); }), (std::vector<Folder>{root, collection}));

    // The length 3 is needed because the bytes start with a zero, where a constructor without a
    // length would stop.
    Folder child{std::nullopt, root.id, "Kicks", FolderType::local, "star", QByteArray("\0bm", 3), 4, "42_7", true};
    write([&](Connection& db) { FolderTable::insert(db, child); });
    EXPECT_EQ(read([](Connection& db) { return FolderTable::fetchOne(db, "WHERE fileSystemId = ?", "42_7"); }), child);

    FolderAsset link{*child.id, 0};
    AudioAsset asset = minimalAsset();
    write([&](Connection& db) {
        AssetTable::insert(db, asset);
        link.audioAssetId = *asset.id;
        FolderAssetTable::insert(db, link);
    });
    EXPECT_EQ(link, (FolderAsset{*child.id, *asset.id})); // a link has no id to take
    EXPECT_EQ(read([](Connection& db) { return FolderAssetTable::fetchAll(db); }), std::vector<FolderAsset>{link});
    // The same link twice violates the primary key; a link to a missing folder the reference.
    EXPECT_TRUE(writeError([&](Connection& db) { FolderAssetTable::insert(db, link); }).is(VessaError::Kind::database));
    FolderAsset dangling{99, *asset.id};
    EXPECT_TRUE(writeError([&](Connection& db) { FolderAssetTable::insert(db, dangling); }).is(VessaError::Kind::database));
    EXPECT_TRUE(write([&](Connection& db) { return FolderAssetTable::deleteOne(db, link); }));
}

TEST_F(FolderRecords, UpdateWritesEveryColumnOrFailsAsNotFound) {
    Folder folder{std::nullopt, std::nullopt, "Old", FolderType::local, "icon", QByteArray("bm"), 1, "1_2", false};
    write([&](Connection& db) { FolderTable::insert(db, folder); });
    folder.name = "New";
    folder.icon.reset();
    folder.bookmarkData.reset();
    folder.isFavorite = true;
    write([&](Connection& db) { FolderTable::update(db, folder); });
    // Whole records are compared, so the two cleared fields must have replaced their old values
    // with null.
    EXPECT_EQ(read([&](Connection& db) { return FolderTable::fetchOne(db, *folder.id); }), folder);
    write([&](Connection& db) { FolderTable::deleteOne(db, *folder.id); });
    // The record keeps its id after the row is gone, so the update finds no row to change.
    EXPECT_TRUE(writeError([&](Connection& db) { FolderTable::update(db, folder); }).is(VessaError::Kind::notFound));
}

TEST_F(FolderRecords, ForeignRowsFailTheWholeFetch) {
    struct Case {
        const char* change;
        const char* column;
    };
    const Case cases[] = {
        {"UPDATE loose SET type = 2", "\"type\""},
        {"UPDATE loose SET name = NULL", "\"name\""},
        {"UPDATE loose SET sortOrder = NULL", "\"sortOrder\""},
        {"UPDATE loose SET isFavorite = NULL", "\"isFavorite\""},
    };
    write([](Connection& db) { db.execute("INSERT INTO folder (name, type) VALUES ('a', 0), ('b', 1)"); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        const auto error = writeError([&](Connection& db) {
            // CREATE TABLE AS copies the rows without their constraints, so the copy accepts the
            // nulls. A leftover table on the same connection would make this line fail in the next
            // case, so the loop relies on the failed write undoing it.
            db.execute("CREATE TEMP TABLE loose AS SELECT * FROM folder");
            db.execute(std::string(c.change) + " WHERE rowid = 2");
            // Row 1 stays readable, yet the fetch must fail rather than return it alone.
            fetchRecords<Folder>(db, "SELECT * FROM loose");
        });
        EXPECT_TRUE(error.is(VessaError::Kind::decode));
        EXPECT_NE(error.description().find(c.column), std::string::npos) << error.description();
        EXPECT_NE(error.description().find("\"folder\""), std::string::npos);
    }
    // A folder row read without the isFavorite column (an unmigrated table) cannot be read either.
    const auto old = writeError([](Connection& db) {
        fetchRecords<Folder>(db, "SELECT id, parentId, name, type, icon, bookmarkData, sortOrder, fileSystemId FROM folder");
    });
    EXPECT_NE(old.description().find("isFavorite"), std::string::npos);
}
