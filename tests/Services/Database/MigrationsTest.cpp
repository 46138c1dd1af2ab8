/*
 * Checks the chain of schema migrations from several starting points: a new file, libraries
 * stopped at an older level, files without a bookkeeping table, and damaged ones. A typical test
 * opens a library with openLibrary() at a named level, changes it with plain SQL, closes it by
 * leaving the scope, and opens it again to run the rest of the chain. The outcome is read back as
 * the list of applied identifiers, the rebuild flag, row counts, and a text dump of the schema
 * compared with one golden text. The older handle has to be closed before the file is opened
 * again.
 */
#include <QDateTime>
#include <gtest/gtest.h>

#include "Services/Database/Migrator.h"
#include "tests/Services/Database/TestDatabase.h"

using vessa::Connection;
using vessa::Migrator;
using vessa::VessaError;
using vessa::test::expectValue;
using vessa::test::openLibrary;

namespace {

// In the order the migrations run: the list is compared element by element with what the database
// records, and FailingMigrationRollsBackAndKeepsTheEarlierOnes takes its first five by position. A
// new migration goes at the end here, and the literal count of 8 in the reopening test changes
// with it.
const std::vector<std::string> allIdentifiers = {
    "v1", "v1.2.1", "v1.3.2_filename_search", "v1.3.3_filename_search_fallback",
    "v1.3.4_filename_search_unify", "v1.6.0_folder_favorite", "v1.6.1_token_text_rebuild", "v1.7.0_pending_file_write",
};

// Every ordinary table with its columns (name|type|notnull|default|pk), its named indexes and its
// foreign keys; virtual tables by their SQL. SQLite's and the modules' own tables are left out.
std::string schemaDump(Connection& db) {
    std::string out;
    // GLOB is used for the module tables because it takes the underscore literally, while in LIKE
    // it matches any character. The patterns need something after the table's name, so
    // "vec_chunks_" tables are dropped but vec_chunks itself stays, and likewise fts_audioAsset
    // stays while fts_audioAsset_data goes.
    auto tables = db.cached(
        "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
        "AND name NOT GLOB 'vec_chunks_*' AND name NOT GLOB 'fts_*_data' AND name NOT GLOB 'fts_*_idx' "
        "AND name NOT GLOB 'fts_*_content' AND name NOT GLOB 'fts_*_docsize' AND name NOT GLOB 'fts_*_config' "
        "ORDER BY name");
    while (tables->step()) {
        const std::string name(tables->row().utf8At(0));
        const std::string sql(tables->row().utf8At(1));
        // A column listing would not show the module, the tokenizer or the vector width; the
        // stored SQL does. SQLite keeps the text after the table's name as it was written, so
        // spacing and line breaks in the migration must match the golden text too.
        if (sql.starts_with("CREATE VIRTUAL TABLE")) {
            out += "virtual " + sql + "\n";
            continue;
        }
        out += "table " + name + "\n";
        // The last field is the column's position in the primary key, not a yes or no: in
        // audioAssetTag it is 1 for audioAssetId and 2 for audioTagId. A column without a default
        // leaves its field empty, so "assetType|INTEGER|1|0|0" is a required column with default 0
        // outside the key.
        auto columns = db.cached("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?) ORDER BY cid");
        columns->bindAll(name);
        while (columns->step()) {
            const auto row = columns->row();
            out += "  " + std::string(row.utf8At(0)) + "|" + std::string(row.utf8At(1)) + "|" +
                   std::string(row.utf8At(2)) + "|" + std::string(row.utf8At(3)) + "|" + std::string(row.utf8At(4)) + "\n";
        }
        // Origin 'c' keeps the indexes made by CREATE INDEX and leaves out those SQLite builds
        // itself for PRIMARY KEY and UNIQUE constraints. The joined rows, one for each indexed
        // column, are folded into one line, such as "(audioTagId,audioAssetId)".
        auto indexes = db.cached(
            "SELECT il.name, il.\"unique\", group_concat(ii.name, ',') FROM pragma_index_list(?1) il "
            "JOIN pragma_index_info(il.name) ii WHERE il.origin = 'c' GROUP BY il.name ORDER BY il.name");
        indexes->bindAll(name);
        while (indexes->step()) {
            const auto row = indexes->row();
            out += "  index " + std::string(row.utf8At(0)) + (row.int64At(1) ? " unique" : "") + " (" +
                   std::string(row.utf8At(2)) + ")\n";
        }
        // SQLite numbers a table's foreign keys from the last declared to the first, so the dump
        // lists them in reverse: audioTagId comes before audioAssetId for audioAssetTag. Swapping
        // two declarations changes the dump.
        auto keys = db.cached("SELECT \"from\", \"table\", \"to\", on_delete FROM pragma_foreign_key_list(?) ORDER BY id");
        keys->bindAll(name);
        while (keys->step()) {
            const auto row = keys->row();
            out += "  fk " + std::string(row.utf8At(0)) + " -> " + std::string(row.utf8At(1)) + "(" +
                   std::string(row.utf8At(2)) + ") on delete " + std::string(row.utf8At(3)) + "\n";
        }
    }
    return out;
}

// Written from the schema's definition, not from the code's output.
const char* goldenSchema = R"(table audioAsset
  id|INTEGER|0||1
  assetType|INTEGER|1|0|0
  fileName|TEXT|1||0
  fileHash|TEXT|1||0
  format|TEXT|1||0
  duration|DOUBLE|1||0
  sampleRate|INTEGER|1||0
  channels|INTEGER|1||0
  bitrate|INTEGER|1||0
  bitDepth|INTEGER|0||0
  fileSize|INTEGER|1||0
  title|TEXT|0||0
  artist|TEXT|0||0
  genre|TEXT|0||0
  comment|TEXT|0||0
  albumTitle|TEXT|0||0
  grouping|TEXT|0||0
  bpm|INTEGER|0||0
  additionalMetadata|BLOB|0||0
  additionalMetadataText|TEXT|0||0
  waveformBlob|BLOB|0||0
  dateAdded|DATETIME|1||0
  isVectorized|BOOLEAN|1|0|0
  isFavorite|BOOLEAN|1|0|0
  ucsCatID|TEXT|0||0
  ucsFxName|TEXT|0||0
  ucsCreatorID|TEXT|0||0
  ucsSourceID|TEXT|0||0
  ucsUserCategory|TEXT|0||0
  ucsVendorCategory|TEXT|0||0
  ucsUserData|TEXT|0||0
  index audioAsset_on_assetType (assetType)
  index audioAsset_on_bitDepth (bitDepth)
  index audioAsset_on_bitrate (bitrate)
  index audioAsset_on_bpm (bpm)
  index audioAsset_on_channels (channels)
  index audioAsset_on_dateAdded (dateAdded)
  index audioAsset_on_duration (duration)
  index audioAsset_on_fileHash (fileHash)
  index audioAsset_on_fileName (fileName)
  index audioAsset_on_fileSize (fileSize)
  index audioAsset_on_format (format)
  index audioAsset_on_sampleRate (sampleRate)
  index audioAsset_on_ucsCatID (ucsCatID)
  index audioAsset_on_ucsCreatorID (ucsCreatorID)
  index audioAsset_on_ucsSourceID (ucsSourceID)
table audioAssetTag
  audioAssetId|INTEGER|1||1
  audioTagId|INTEGER|1||2
  index idx_audioAssetTag_audioTagId_audioAssetId (audioTagId,audioAssetId)
  fk audioTagId -> audioTag(id) on delete CASCADE
  fk audioAssetId -> audioAsset(id) on delete CASCADE
table audioChunk
  id|INTEGER|0||1
  audioAssetId|INTEGER|1||0
  segments|BLOB|1||0
  index audioChunk_on_audioAssetId (audioAssetId)
  fk audioAssetId -> audioAsset(id) on delete CASCADE
table audioTag
  id|INTEGER|0||1
  title||0||0
  color||0||0
  sfxVector||0||0
  musicVector||0||0
table externalEditor
  id|INTEGER|0||1
  name|TEXT|1||0
  bookmarkData|BLOB|1||0
  iconData|BLOB|0||0
  sortOrder|INTEGER|1|0|0
  dateAdded|DATETIME|1||0
table folder
  id|INTEGER|0||1
  parentId|INTEGER|0||0
  name|TEXT|1||0
  type|INTEGER|1||0
  icon|TEXT|0||0
  bookmarkData|BLOB|0||0
  sortOrder|INTEGER|1|0|0
  fileSystemId|TEXT|0||0
  isFavorite|BOOLEAN|1|0|0
  index folder_on_parentId (parentId)
  fk parentId -> folder(id) on delete CASCADE
table folderAsset
  folderId|INTEGER|1||1
  audioAssetId|INTEGER|1||2
  index idx_folderAsset_audioAssetId_folderId (audioAssetId,folderId)
  fk audioAssetId -> audioAsset(id) on delete CASCADE
  fk folderId -> folder(id) on delete CASCADE
virtual CREATE VIRTUAL TABLE "fts_audioAsset" USING fts5(
  fileName, title, artist, genre, comment, albumTitle, grouping, additionalMetadataText,
  ucsCatID, ucsFxName, ucsCreatorID, ucsSourceID, ucsUserCategory, ucsVendorCategory, ucsUserData,
  tags, tokenize='unicode61 remove_diacritics 2 tokenchars ''-._''')
virtual CREATE VIRTUAL TABLE "fts_fileNameSearch" USING fts5(tokens, tokenize='unicode61 remove_diacritics 2 tokenchars ''-._''')
table pendingFileWrite
  id|INTEGER|0||1
  audioAssetId|INTEGER|1||0
  targetPath|TEXT|1||0
  oldFileHash|TEXT|1||0
  newFileHash|TEXT|1||0
  newFileSize|INTEGER|1||0
  dateRecorded|DATETIME|1||0
  index idx_pendingFileWrite_audioAssetId (audioAssetId)
  fk audioAssetId -> audioAsset(id) on delete CASCADE
table searchIndexMigrationState
  key|TEXT|0||1
  value|TEXT|1||0
virtual CREATE VIRTUAL TABLE vec_chunks USING vec0(embedding float[1024])
table vessa_migrations
  identifier|TEXT|0||1
)";

// The helpers each borrow a connection from the pool for one piece of work and unwrap the result
// with expectValue, so the tests can state one fact a line.
class Migrations : public vessa::test::LibraryTest {
protected:
    std::vector<std::string> applied(vessa::DatabaseManager& manager) {
        return expectValue(manager.dbPool().read([](Connection& db) { return Migrator::appliedIdentifiers(db); }));
    }
    // The rebuild flag, or "" when there is none.
    QString rebuildFlag(vessa::DatabaseManager& manager) {
        return expectValue(manager.dbPool().read([](Connection& db) {
            const auto values = db.column("SELECT value FROM searchIndexMigrationState WHERE key = 'filenameSearchRebuildRequired'");
            // A non-fatal check, because ASSERT cannot be used in a lambda that returns a value.
            EXPECT_LE(values.size(), 1u);
            return values.empty() ? QString() : values.front();
        }));
    }
    int64_t count(vessa::DatabaseManager& manager, const std::string& sql) {
        // -1 stands for no row or NULL. The tests expect zero or more, so a missing row can't be
        // mistaken for a count of 0.
        return expectValue(manager.dbPool().read([&](Connection& db) { return db.scalarInt(sql).value_or(-1); }));
    }
    void exec(vessa::DatabaseManager& manager, const std::string& sql) {
        expectValue(manager.dbPool().writeWithoutTransaction([&](Connection& db) { db.execute(sql); }));
    }
    // Fills every required column that has no default and leaves the id to SQLite, so the first
    // use in a new library gives asset 1 and the second asset 2. The closing semicolon lets it be
    // joined with further statements.
    static constexpr const char* insertAsset =
        "INSERT INTO audioAsset (fileName, fileHash, format, duration, sampleRate, channels, bitrate, fileSize, dateAdded) "
        "VALUES ('kick.wav', 'h', 'WAV', 1.5, 48000, 2, 1536000, 1000, '2025-03-07 14:05:09.250');";
};

} // namespace

TEST_F(Migrations, FreshSchemaMatchesTheDefinition) {
    auto manager = openLibrary(databasePath());
    ASSERT_TRUE(manager);
    EXPECT_EQ(applied(*manager), allIdentifiers);
    const std::string dump = expectValue(manager->dbPool().read([](Connection& db) { return schemaDump(db); }));
    EXPECT_EQ(dump, goldenSchema);
    EXPECT_EQ(count(*manager, "SELECT COUNT(*) FROM searchIndexMigrationState"), 0);
    // AUTOINCREMENT: a deleted row id is never handed out again.
    exec(*manager, std::string(insertAsset) + insertAsset + "DELETE FROM audioAsset WHERE id = 2;" + insertAsset);
    // Assets 1 and 2 are inserted, 2 is deleted, and the next insert gets 3. A plain rowid would
    // give 2 again, and search rows still stored under 2 would then belong to the wrong asset.
    EXPECT_EQ(count(*manager, "SELECT MAX(id) FROM audioAsset"), 3);
}

TEST_F(Migrations, ReopeningAnUpToDateDatabaseChangesNothing) {
    { auto manager = openLibrary(databasePath()); }
    // The first library was closed at the end of its own scope, so this open starts from the
    // finished file and must find nothing left to run.
    auto manager = openLibrary(databasePath());
    ASSERT_TRUE(manager);
    EXPECT_EQ(applied(*manager), allIdentifiers);
    EXPECT_EQ(count(*manager, "SELECT COUNT(*) FROM vessa_migrations"), 8);
}

TEST_F(Migrations, UpgradeFromV121KeepsUserDataAndAsksForOneRebuild) {
    {
        // The second argument names the last migration to run, which leaves the file as a library
        // of that level would be.
        auto old = openLibrary(databasePath(), "v1.2.1");
        ASSERT_TRUE(old);
        EXPECT_EQ(applied(*old), (std::vector<std::string>{"v1", "v1.2.1"}));
        // All tables are new, so the first folder, asset and tag each get id 1, and the links (1,
        // 1) refer to them.
        exec(*old, std::string(insertAsset) +
                       "INSERT INTO folder (name, type) VALUES ('Drums', 0);"
                       "INSERT INTO folderAsset VALUES (1, 1);"
                       "INSERT INTO audioTag (title, color) VALUES ('punchy', '#FF0000');"
                       "INSERT INTO audioAssetTag VALUES (1, 1);"
                       "UPDATE audioAsset SET isFavorite = 1;");
    }
    auto manager = openLibrary(databasePath());
    ASSERT_TRUE(manager);
    EXPECT_EQ(applied(*manager), allIdentifiers);
    EXPECT_EQ(rebuildFlag(*manager), QStringLiteral("1")); // migrations 4, 5 and 7 all wrote it: one row
    // The migrations create the index but don't fill it: the flag leaves that work to the later
    // rebuild.
    EXPECT_EQ(count(*manager, "SELECT COUNT(*) FROM fts_fileNameSearch"), 0);
    EXPECT_EQ(count(*manager, "SELECT isFavorite FROM folder WHERE id = 1"), 0);
    // The links hang on cascading foreign keys, so a migration that deleted and rewrote assets,
    // folders or tags would lose them. These counts would show it.
    EXPECT_EQ(count(*manager, "SELECT COUNT(*) FROM audioAssetTag"), 1);
    EXPECT_EQ(count(*manager, "SELECT COUNT(*) FROM folderAsset"), 1);
    EXPECT_EQ(count(*manager, "SELECT isFavorite FROM audioAsset WHERE id = 1"), 1);
}

TEST_F(Migrations, UpgradeOfAnEmptyLibrarySetsNoRebuildFlag) {
    { ASSERT_TRUE(openLibrary(databasePath(), "v1.2.1")); }
    auto manager = openLibrary(databasePath());
    ASSERT_TRUE(manager);
    EXPECT_EQ(applied(*manager), allIdentifiers);
    // The counterpart of the test above: without an asset there is nothing to index, so no rebuild
    // is asked for. Dropping that condition in a migration would make each new library start with
    // a needless rebuild.
    EXPECT_EQ(rebuildFlag(*manager), QString());
}

TEST_F(Migrations, UpgradeFromV133AfterARebuildEmptiesTheIndexAndAsksAgain) {
    {
        auto old = openLibrary(databasePath(), "v1.3.3_filename_search_fallback");
        ASSERT_TRUE(old);
        exec(*old, insertAsset);
        // The rebuild of that version ran: the index is filled and the flag is gone.
        exec(*old, "INSERT INTO fts_fileNameSearch (rowid, tokens) VALUES (1, 'kick . wav');"
                   "DELETE FROM searchIndexMigrationState;");
    }
    auto manager = openLibrary(databasePath());
    ASSERT_TRUE(manager);
    // The unification, the next migration after this level, empties the index, so the row put in
    // above is gone and the flag asks for it to be filled again.
    EXPECT_EQ(count(*manager, "SELECT COUNT(*) FROM fts_fileNameSearch"), 0);
    EXPECT_EQ(rebuildFlag(*manager), QStringLiteral("1"));
}

// The full-text rows stay searchable until the rebuild replaces them.
TEST_F(Migrations, UpgradeFromV160AsksForTheTokenTextRebuildAndKeepsTheIndex) {
    {
        // At this level the unification is already recorded and does not run again. Only the
        // token-text and pending-write migrations are left, and neither may clear the index, so
        // the single row survives.
        auto old = openLibrary(databasePath(), "v1.6.0_folder_favorite");
        ASSERT_TRUE(old);
        exec(*old, insertAsset);
        exec(*old, "INSERT INTO fts_fileNameSearch (rowid, tokens) VALUES (1, 'kick');"
                   "DELETE FROM searchIndexMigrationState;");
    }
    auto manager = openLibrary(databasePath());
    ASSERT_TRUE(manager);
    EXPECT_EQ(applied(*manager), allIdentifiers);
    EXPECT_EQ(rebuildFlag(*manager), QStringLiteral("1"));
    EXPECT_EQ(count(*manager, "SELECT COUNT(*) FROM fts_fileNameSearch"), 1);
}

TEST_F(Migrations, FailingMigrationRollsBackAndKeepsTheEarlierOnes) {
    {
        // This level has five migrations recorded, so the next one to run is
        // "v1.6.0_folder_favorite".
        auto old = openLibrary(databasePath(), "v1.3.4_filename_search_unify");
        ASSERT_TRUE(old);
        // A dangling link, written with foreign keys off: the last migration's check must catch it.
        exec(*old, "PRAGMA foreign_keys = OFF; INSERT INTO folderAsset VALUES (7, 7); PRAGMA foreign_keys = ON;");
    }
    auto failed = vessa::DatabaseManager::open(databasePath());
    ASSERT_FALSE(failed);
    // A failed check inside a migration is reported as a migration error. Further down, a plain
    // SQL error in a migration's body keeps the kind "database".
    EXPECT_TRUE(failed.error().is(VessaError::Kind::migration)) << failed.error().description();

    // The same database through a bare pool: five migrations recorded, the sixth rolled back and
    // the seventh never run.
    auto pool = vessa::ConnectionPool::open(databasePath());
    ASSERT_TRUE(pool);
    // Two traces of the sixth migration are looked for: its bookkeeping entry and the column it
    // adds to folder. SQLite rolls back schema changes along with data, so neither may be there.
    const auto state = expectValue((*pool)->read([](Connection& db) {
        return std::make_pair(Migrator::appliedIdentifiers(db),
                              *db.scalarInt("SELECT COUNT(*) FROM pragma_table_info('folder') WHERE name = 'isFavorite'"));
    }));
    EXPECT_EQ(state.first, std::vector<std::string>(allIdentifiers.begin(), allIdentifiers.begin() + 5));
    EXPECT_EQ(state.second, 0);

    // A body that fails halfway leaves nothing of itself behind.
    Migrator broken = Migrator::library();
    // The first statement succeeds and the second fails on a table that does not exist, so the new
    // table halfDone is there to be rolled back.
    broken.add("broken", [](Connection& db) {
        db.execute("CREATE TABLE halfDone (x)");
        db.execute("INSERT INTO noSuchTable VALUES (1)");
    });
    // The dangling link has to go first. With it still there, the sixth migration would fail as
    // before and the broken one at the end of the chain would never be reached.
    expectValue((*pool)->writeWithoutTransaction([](Connection& db) { db.execute("DELETE FROM folderAsset"); }));
    const auto outcome = broken.migrate(**pool);
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().is(VessaError::Kind::database));
    const auto after = expectValue((*pool)->read([](Connection& db) {
        return std::make_pair(Migrator::appliedIdentifiers(db),
                              *db.scalarInt("SELECT COUNT(*) FROM sqlite_master WHERE name = 'halfDone'"));
    }));
    // Each migration is kept on its own: the failure of the last one takes back neither the work
    // nor the records of those that ran before it in the same call.
    EXPECT_EQ(after.first, allIdentifiers); // the real sixth and seventh ran before the broken one
    EXPECT_EQ(after.second, 0);
    EXPECT_EQ(*(*pool)->read([](Connection& db) { return *db.scalarInt("PRAGMA foreign_keys"); }), 1);
}

// Store-edition databases have no bookkeeping table; the schema's marks decide what is applied.
TEST_F(Migrations, AdoptsDatabasesWithoutBookkeeping) {
    struct Case {
        // Serves three purposes: the level to stop at, the name of the database file, and the
        // trace shown on failure.
        std::string level;
        bool unifyRunsAgain; // "v1.3.4" has no mark: it runs unless "v1.6.0" is there
    };
    const Case cases[] = {
        {"v1", true},
        {"v1.3.3_filename_search_fallback", true},
        {"v1.6.0_folder_favorite", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        const QString path = pathOf(QString::fromStdString(c.level) + ".sqlite");
        {
            auto old = openLibrary(path, c.level);
            ASSERT_TRUE(old);
            // The asset is what makes the later migrations ask for a rebuild; in an empty library
            // the flag checked below would not be set.
            exec(*old, insertAsset);
            // At "v1" the file name index does not exist yet, so only the later levels get a row
            // in it. That row is the probe for whether the unification ran, and clearing the flag
            // makes sure that a flag found later is a new one.
            if (c.level != "v1")
                exec(*old, "INSERT INTO fts_fileNameSearch (rowid, tokens) VALUES (1, 'kick');"
                           "DELETE FROM searchIndexMigrationState;");
            // Comes last, once the level's migrations have run and recorded themselves. What is
            // left is the schema alone, as in a store-edition file.
            exec(*old, "DROP TABLE vessa_migrations");
        }
        auto manager = openLibrary(path);
        ASSERT_TRUE(manager);
        EXPECT_EQ(applied(*manager), allIdentifiers);
        const auto schema = expectValue(manager->dbPool().read([](Connection& db) { return schemaDump(db); }));
        // Adopted files must end up exactly like new ones, including the bookkeeping table that
        // was dropped above.
        EXPECT_EQ(schema, goldenSchema);
        // Asked for by the token-text migration in every case, by the unification too below "v1.6.0".
        EXPECT_EQ(rebuildFlag(*manager), QStringLiteral("1"));
        if (c.level != "v1") {
            // From "v1.3.3" the unification runs and empties the index, giving 0. At "v1.6.0" it
            // counts as applied, so the row stays, giving 1. At "v1" no row was put in, so the
            // count would say nothing.
            EXPECT_EQ(count(*manager, "SELECT COUNT(*) FROM fts_fileNameSearch"), c.unifyRunsAgain ? 0 : 1);
        }
    }
}

TEST_F(Migrations, RefusesAPartialV1SchemaAndLeavesItAlone) {
    {
        auto old = openLibrary(databasePath(), "v1");
        ASSERT_TRUE(old);
        // With one of the "v1" tables gone and no bookkeeping, the file is neither empty nor a
        // complete library. Adopting it would record "v1" as applied, and the missing table would
        // never be created.
        exec(*old, "DROP TABLE externalEditor; DROP TABLE vessa_migrations;");
    }
    auto failed = vessa::DatabaseManager::open(databasePath());
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().is(VessaError::Kind::migration));
    // The message has to name the missing table, so that the cause can be told from the error
    // alone.
    EXPECT_NE(failed.error().description().find("externalEditor"), std::string::npos);
    auto pool = vessa::ConnectionPool::open(databasePath());
    ASSERT_TRUE(pool);
    // Asks for three tables and expects one. No vessa_migrations means the refusal recorded
    // nothing, and no fts_fileNameSearch means no later migration ran.
    const auto names = expectValue((*pool)->read([](Connection& db) {
        return db.column("SELECT name FROM sqlite_master WHERE name IN ('vessa_migrations', 'audioAsset', 'fts_fileNameSearch') ORDER BY name");
    }));
    EXPECT_EQ(names, (std::vector<QString>{QStringLiteral("audioAsset")}));
}

TEST_F(Migrations, DeletesCascadeThroughLinksButNotIntoVectorsOrFullText) {
    auto manager = openLibrary(databasePath());
    ASSERT_TRUE(manager);
    // Folders 1, 2 and 3 form a chain, and 4 stands alone. Asset 1 is in folders 3 and 4, asset 2
    // in folder 2; asset 1 has tags 1 and 2, asset 2 has tag 2. The three virtual tables each hold
    // one row under the id of asset 1 or its chunk.
    exec(*manager, std::string(insertAsset) + insertAsset +
                       "INSERT INTO folder (id, name, type) VALUES (1, 'Root', 0);"
                       "INSERT INTO folder (id, parentId, name, type) VALUES (2, 1, 'Kicks', 0);"
                       "INSERT INTO folder (id, parentId, name, type) VALUES (3, 2, 'Deep', 0);"
                       "INSERT INTO folder (id, name, type) VALUES (4, 'Favourites', 1);"
                       "INSERT INTO folderAsset VALUES (3, 1), (4, 1), (2, 2);"
                       "INSERT INTO audioTag (id, title, color) VALUES (1, 'a', '#000000'), (2, 'b', '#FFFFFF');"
                       "INSERT INTO audioAssetTag VALUES (1, 1), (1, 2), (2, 2);"
                       "INSERT INTO audioChunk (id, audioAssetId, segments) VALUES (1, 1, '[[0,10]]');"
                       "INSERT INTO vec_chunks (rowid, embedding) VALUES (1, zeroblob(4096));"
                       "INSERT INTO fts_audioAsset (rowid, fileName) VALUES (1, 'kick . wav');"
                       "INSERT INTO fts_fileNameSearch (rowid, tokens) VALUES (1, 'kick . wav');");

    exec(*manager, "DELETE FROM audioAsset WHERE id = 1");
    EXPECT_EQ(count(*manager, "SELECT COUNT(*) FROM folderAsset WHERE audioAssetId = 1"), 0);
    EXPECT_EQ(count(*manager, "SELECT COUNT(*) FROM audioAssetTag WHERE audioAssetId = 1"), 0);
    EXPECT_EQ(count(*manager, "SELECT COUNT(*) FROM audioChunk"), 0);
    // Virtual tables can't carry foreign keys, so the rows in these three outlive the asset.
    // Whoever deletes an asset has to delete them separately, or searches will go on matching ids
    // that no longer exist.
    EXPECT_EQ(count(*manager, "SELECT COUNT(*) FROM vec_chunks"), 1);
    EXPECT_EQ(count(*manager, "SELECT COUNT(*) FROM fts_audioAsset"), 1);
    EXPECT_EQ(count(*manager, "SELECT COUNT(*) FROM fts_fileNameSearch"), 1);

    exec(*manager, "DELETE FROM folder WHERE id = 1");
    // Deleting folder 1 removes 2 through its parent link, and 3 through 2. With a single folder
    // left, group_concat gives just its id, 4, so one check covers both how many folders remain
    // and which.
    EXPECT_EQ(count(*manager, "SELECT group_concat(id) FROM folder"), 4);
    // The links of asset 1 went with the asset earlier, and the link of asset 2 went with folder
    // 2.
    EXPECT_EQ(count(*manager, "SELECT COUNT(*) FROM folderAsset"), 0);
    // Asset 2 is still there although its only folder is gone: the cascade from a folder ends at
    // the link and never reaches the asset.
    EXPECT_EQ(count(*manager, "SELECT COUNT(*) FROM audioAsset"), 1);

    exec(*manager, "DELETE FROM audioTag WHERE id = 2");
    // Only the pair of asset 2 and tag 2 was left after the first delete, so removing tag 2
    // empties the table.
    EXPECT_EQ(count(*manager, "SELECT COUNT(*) FROM audioAssetTag"), 0);

    // References are enforced on ordinary writes.
    const auto dangling = manager->dbPool().write([](Connection& db) { db.run("INSERT INTO folderAsset VALUES (99, 2)"); });
    // Asset 2 exists but folder 99 does not, so one bad end of the link is enough for SQLite to
    // refuse the row. The error must carry SQLite's own text, which names the kind of constraint.
    ASSERT_FALSE(dangling);
    EXPECT_NE(dangling.error().description().find("FOREIGN KEY"), std::string::npos);
}
