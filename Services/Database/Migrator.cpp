/*
 * Brings a library's schema up to date by running an ordered list of named steps and recording
 * each name in vessa_migrations. A database without that table is first inspected: if its schema
 * shows earlier steps, those are recorded without being run. Each remaining step runs in its own
 * transaction, together with a foreign key check and its record, so a failure undoes that step and
 * keeps the earlier ones. Steps that affect the full-text rows do not rebuild them; they leave a
 * flag in searchIndexMigrationState when the library has assets.
 */
#include "Services/Database/Migrator.h"

#include <algorithm>
#include <array>
#include <set>

#include "Services/Database/ConnectionPool.h"

namespace vessa {

namespace {

// Lookups bind this constant, but the statements that create, read and fill the table spell the
// name out, so a rename has to reach them too.
constexpr const char* bookkeepingTable = "vessa_migrations";

// The tables of "v1", in the order it creates them.
constexpr std::array<const char*, 9> v1Objects = {
    "audioAsset", "folder", "folderAsset", "audioChunk", "vec_chunks",
    "audioTag", "audioAssetTag", "fts_audioAsset", "externalEditor",
};

// unicode61 without diacritics; hyphen, full stop and underscore (in code-point order) are
// part of tokens.
#define VESSA_FTS_TOKENIZE "tokenize='unicode61 remove_diacritics 2 tokenchars ''-._'''"

// Creating vec_chunks needs the vec0 module on this connection; without it the step fails and its
// transaction takes back the tables made before. With foreign keys on, deleting an asset cascades
// to folderAsset, audioChunk and audioAssetTag. The virtual tables vec_chunks and fts_audioAsset
// take no foreign keys, so that cascade does not reach their rows.
void createV1(Connection& db) {
    db.execute(R"sql(
CREATE TABLE "audioAsset" (
  "id" INTEGER PRIMARY KEY AUTOINCREMENT,
  "assetType" INTEGER NOT NULL DEFAULT 0,
  "fileName" TEXT NOT NULL,
  "fileHash" TEXT NOT NULL,
  "format" TEXT NOT NULL,
  "duration" DOUBLE NOT NULL,
  "sampleRate" INTEGER NOT NULL,
  "channels" INTEGER NOT NULL,
  "bitrate" INTEGER NOT NULL,
  "bitDepth" INTEGER,
  "fileSize" INTEGER NOT NULL,
  "title" TEXT,
  "artist" TEXT,
  "genre" TEXT,
  "comment" TEXT,
  "albumTitle" TEXT,
  "grouping" TEXT,
  "bpm" INTEGER,
  "additionalMetadata" BLOB,
  "additionalMetadataText" TEXT,
  "waveformBlob" BLOB,
  "dateAdded" DATETIME NOT NULL,
  "isVectorized" BOOLEAN NOT NULL DEFAULT 0,
  "isFavorite" BOOLEAN NOT NULL DEFAULT 0,
  "ucsCatID" TEXT,
  "ucsFxName" TEXT,
  "ucsCreatorID" TEXT,
  "ucsSourceID" TEXT,
  "ucsUserCategory" TEXT,
  "ucsVendorCategory" TEXT,
  "ucsUserData" TEXT
);
CREATE INDEX "audioAsset_on_assetType" ON "audioAsset"("assetType");
CREATE INDEX "audioAsset_on_fileName" ON "audioAsset"("fileName");
CREATE INDEX "audioAsset_on_fileHash" ON "audioAsset"("fileHash");
CREATE INDEX "audioAsset_on_format" ON "audioAsset"("format");
CREATE INDEX "audioAsset_on_duration" ON "audioAsset"("duration");
CREATE INDEX "audioAsset_on_sampleRate" ON "audioAsset"("sampleRate");
CREATE INDEX "audioAsset_on_channels" ON "audioAsset"("channels");
CREATE INDEX "audioAsset_on_bitrate" ON "audioAsset"("bitrate");
CREATE INDEX "audioAsset_on_bitDepth" ON "audioAsset"("bitDepth");
CREATE INDEX "audioAsset_on_fileSize" ON "audioAsset"("fileSize");
CREATE INDEX "audioAsset_on_bpm" ON "audioAsset"("bpm");
CREATE INDEX "audioAsset_on_dateAdded" ON "audioAsset"("dateAdded");
CREATE INDEX "audioAsset_on_ucsCatID" ON "audioAsset"("ucsCatID");
CREATE INDEX "audioAsset_on_ucsCreatorID" ON "audioAsset"("ucsCreatorID");
CREATE INDEX "audioAsset_on_ucsSourceID" ON "audioAsset"("ucsSourceID");

CREATE TABLE "folder" (
  "id" INTEGER PRIMARY KEY AUTOINCREMENT,
  "parentId" INTEGER REFERENCES "folder"("id") ON DELETE CASCADE,
  "name" TEXT NOT NULL,
  "type" INTEGER NOT NULL,
  "icon" TEXT,
  "bookmarkData" BLOB,
  "sortOrder" INTEGER NOT NULL DEFAULT 0,
  "fileSystemId" TEXT
);
CREATE INDEX "folder_on_parentId" ON "folder"("parentId");

CREATE TABLE "folderAsset" (
  "folderId" INTEGER NOT NULL REFERENCES "folder"("id") ON DELETE CASCADE,
  "audioAssetId" INTEGER NOT NULL REFERENCES "audioAsset"("id") ON DELETE CASCADE,
  PRIMARY KEY ("folderId", "audioAssetId")
);

CREATE TABLE "audioChunk" (
  "id" INTEGER PRIMARY KEY AUTOINCREMENT,
  "audioAssetId" INTEGER NOT NULL REFERENCES "audioAsset"("id") ON DELETE CASCADE,
  "segments" BLOB NOT NULL
);
CREATE INDEX "audioChunk_on_audioAssetId" ON "audioChunk"("audioAssetId");

CREATE VIRTUAL TABLE vec_chunks USING vec0(embedding float[1024]);

CREATE TABLE "audioTag" (
  "id" INTEGER PRIMARY KEY AUTOINCREMENT,
  "title",
  "color",
  "sfxVector",
  "musicVector"
);

CREATE TABLE "audioAssetTag" (
  "audioAssetId" INTEGER NOT NULL REFERENCES "audioAsset"("id") ON DELETE CASCADE,
  "audioTagId" INTEGER NOT NULL REFERENCES "audioTag"("id") ON DELETE CASCADE,
  PRIMARY KEY ("audioAssetId", "audioTagId")
);

CREATE VIRTUAL TABLE "fts_audioAsset" USING fts5(
  fileName, title, artist, genre, comment, albumTitle, grouping, additionalMetadataText,
  ucsCatID, ucsFxName, ucsCreatorID, ucsSourceID, ucsUserCategory, ucsVendorCategory, ucsUserData,
  tags, )sql" VESSA_FTS_TOKENIZE R"sql();

CREATE TABLE "externalEditor" (
  "id" INTEGER PRIMARY KEY AUTOINCREMENT,
  "name" TEXT NOT NULL,
  "bookmarkData" BLOB NOT NULL,
  "iconData" BLOB,
  "sortOrder" INTEGER NOT NULL DEFAULT 0,
  "dateAdded" DATETIME NOT NULL
);
)sql");
}

// The primary keys of the link tables begin with folderId and audioAssetId. These indexes serve
// the opposite direction: the folders of one asset, and the assets of one tag.
void createLinkIndexes(Connection& db) {
    db.execute(R"sql(
CREATE INDEX IF NOT EXISTS "idx_folderAsset_audioAssetId_folderId" ON "folderAsset"("audioAssetId", "folderId");
CREATE INDEX IF NOT EXISTS "idx_audioAssetTag_audioTagId_audioAssetId" ON "audioAssetTag"("audioTagId", "audioAssetId");
)sql");
}

// Shared by the step that first creates the table and the one that recreates it, so both give the
// same definition. With this tokenizer the text door_slam-01.wav is one token, not four.
constexpr const char* createFileNameSearch =
    R"sql(CREATE VIRTUAL TABLE "fts_fileNameSearch" USING fts5(tokens, )sql" VESSA_FTS_TOKENIZE ")";

// A library without assets has no full-text rows to rebuild, so the callers then set no flag.
bool libraryHasAssets(Connection& db) { return db.scalarInt("SELECT COUNT(*) FROM audioAsset").value_or(0) >= 1; }

void createFileNameSearchTable(Connection& db) { db.execute(createFileNameSearch); }

void createSearchIndexState(Connection& db) {
    db.execute(R"sql(CREATE TABLE "searchIndexMigrationState" ("key" TEXT PRIMARY KEY, "value" TEXT NOT NULL))sql");
    // A plain INSERT is enough because the table was created just above. Later steps use INSERT OR
    // REPLACE, since the key may already be there.
    if (libraryHasAssets(db))
        db.run("INSERT INTO searchIndexMigrationState (key, value) VALUES (?, ?)", "filenameSearchRebuildRequired", "1");
}

// Dropping the table discards its rows, hence the rebuild flag. The step may run on a database
// that already had it, because adoption cannot tell it from v1.3.3 by the schema; the repeat ends
// with the same tables and flag.
void unifyFileNameSearch(Connection& db) {
    db.execute(R"sql(DROP TABLE IF EXISTS "fts_fileNameSearch")sql");
    db.execute(createFileNameSearch);
    if (libraryHasAssets(db))
        db.run("INSERT OR REPLACE INTO searchIndexMigrationState (key, value) VALUES (?, ?)",
               "filenameSearchRebuildRequired", "1");
}

// The token text of the full-text rows changed shape (no stray digits or pieces of accented
// words): a library's rows are rebuilt, as after the file-name index was recreated.
void requestTokenTextRebuild(Connection& db) {
    // Needs searchIndexMigrationState from v1.3.3, so this step cannot come before that one.
    if (libraryHasAssets(db))
        db.run("INSERT OR REPLACE INTO searchIndexMigrationState (key, value) VALUES (?, ?)",
               "filenameSearchRebuildRequired", "1");
}

void addFolderFavorite(Connection& db) {
    // SQLite adds a NOT NULL column only with a non-null default; existing folders read as 0.
    // newestAdoptionMark looks for this column.
    db.execute(R"sql(ALTER TABLE "folder" ADD COLUMN "isFavorite" BOOLEAN NOT NULL DEFAULT 0)sql");
}

// Notes of writes into users' files that are under way: a crash between replacing a file and
// storing its new fingerprint leaves the note, which tells the next start or scan that a file with
// that fingerprint is still the same asset.
void addPendingFileWrite(Connection& db) {
    // Deleting an asset deletes its notes, and the index spares that cascade a scan of the table.
    // Only the id is unique, so one asset can have several notes.
    db.execute(R"sql(
CREATE TABLE "pendingFileWrite" (
  "id" INTEGER PRIMARY KEY AUTOINCREMENT,
  "audioAssetId" INTEGER NOT NULL REFERENCES "audioAsset"("id") ON DELETE CASCADE,
  "targetPath" TEXT NOT NULL,
  "oldFileHash" TEXT NOT NULL,
  "newFileHash" TEXT NOT NULL,
  "newFileSize" INTEGER NOT NULL,
  "dateRecorded" DATETIME NOT NULL
);
CREATE INDEX "idx_pendingFileWrite_audioAssetId" ON "pendingFileWrite"("audioAssetId");
)sql");
}

// SQLite lists virtual tables under type 'table' as well, so vec_chunks and the full-text tables
// are found by their own names.
std::set<std::string> schemaObjects(Connection& db) {
    std::set<std::string> names;
    auto statement = db.cached("SELECT name FROM sqlite_master WHERE type IN ('table', 'index')");
    while (statement->step()) names.emplace(statement->row().utf8At(0));
    return names;
}

bool hasColumn(Connection& db, const char* table, const char* column) {
    return db.scalarInt("SELECT COUNT(*) FROM pragma_table_info(?) WHERE name = ?", table, column).value_or(0) > 0;
}

// The identifiers that the schema of a database without bookkeeping shows as applied, in order
// up to the newest mark; empty for a new database.
Result<std::string> newestAdoptionMark(Connection& db) {
    const auto names = schemaObjects(db);
    std::vector<std::string> missing;
    for (const char* object : v1Objects)
        if (!names.contains(object)) missing.emplace_back(object);
    // None of the v1 tables exists: the database counts as new, nothing is adopted and the steps
    // start at v1.
    if (missing.size() == v1Objects.size()) return std::string();
    // Some tables exist and others do not, for example folder without vec_chunks. Running v1 would
    // collide with the existing ones and skipping it would leave gaps, so the database is refused
    // before anything is written.
    if (!missing.empty()) {
        std::string list;
        for (const auto& name : missing) list += (list.empty() ? "" : ", ") + name;
        return std::unexpected(VessaError(VessaError::Kind::migration,
                                          "The library database has an incomplete schema (missing " + list +
                                              "); it was left unchanged."));
    }
    // Tested from the newest mark down, since a later schema also shows earlier marks. With
    // searchIndexMigrationState but no isFavorite the answer is v1.3.3, and the steps from v1.3.4
    // on then run.
    if (hasColumn(db, "folder", "isFavorite")) return std::string("v1.6.0_folder_favorite");
    if (names.contains("searchIndexMigrationState")) return std::string("v1.3.3_filename_search_fallback");
    if (names.contains("fts_fileNameSearch")) return std::string("v1.3.2_filename_search");
    // Both indexes are required. With only one the answer is v1, and the v1.2.1 step adds the
    // other through its IF NOT EXISTS.
    if (names.contains("idx_folderAsset_audioAssetId_folderId") &&
        names.contains("idx_audioAssetTag_audioTagId_audioAssetId"))
        return std::string("v1.2.1");
    return std::string("v1");
}

Result<void> attempt(const std::function<void()>& work) {
    try {
        work();
        return {};
    } catch (const VessaException& error) {
        return std::unexpected(static_cast<const VessaError&>(error));
    }
}

} // namespace

// The order here is the order of execution, and later steps build on tables of earlier ones. An
// identifier must stay as it is once databases have recorded it: under a new name the step would
// count as not applied and run again. newestAdoptionMark also returns some of these names
// literally.
Migrator Migrator::library() {
    Migrator migrator;
    migrator.add("v1", createV1);
    migrator.add("v1.2.1", createLinkIndexes);
    migrator.add("v1.3.2_filename_search", createFileNameSearchTable);
    migrator.add("v1.3.3_filename_search_fallback", createSearchIndexState);
    migrator.add("v1.3.4_filename_search_unify", unifyFileNameSearch);
    migrator.add("v1.6.0_folder_favorite", addFolderFavorite);
    migrator.add("v1.6.1_token_text_rebuild", requestTokenTextRebuild);
    migrator.add("v1.7.0_pending_file_write", addPendingFileWrite);
    return migrator;
}

void Migrator::add(std::string identifier, std::function<void(Connection&)> body) {
    migrations_.push_back({std::move(identifier), std::move(body)});
}

std::vector<std::string> Migrator::appliedIdentifiers(Connection& db) {
    std::vector<std::string> identifiers;
    // Selecting from a missing table is an error, so its presence is checked first. An empty
    // result can mean no table or no rows; migrate() tells the two apart with its own check.
    if (!db.scalarInt("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?", bookkeepingTable)
             .value_or(0))
        return identifiers;
    for (const QString& identifier : db.column("SELECT identifier FROM vessa_migrations ORDER BY rowid"))
        identifiers.push_back(identifier.toStdString());
    return identifiers;
}

Result<void> Migrator::migrate(ConnectionPool& pool, const std::optional<std::string>& upTo) const {
    auto outcome = pool.writeWithoutTransaction([&](Connection& db) -> Result<void> {
        auto applied = appliedIdentifiers(db);

        // A table that exists but is empty skips adoption. That is the state after v1 failed on a
        // new database, and the steps then start again at v1.
        if (!db.scalarInt("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?", bookkeepingTable)
                 .value_or(0)) {
            auto mark = newestAdoptionMark(db);
            if (!mark) return std::unexpected(std::move(mark.error()));
            std::vector<std::string> adopted;
            if (!mark->empty()) {
                const auto newest = std::find_if(migrations_.begin(), migrations_.end(),
                                                 [&](const Migration& m) { return m.identifier == *mark; });
                // The mark itself is included: v1.3.2_filename_search adopts v1, v1.2.1 and
                // v1.3.2_filename_search.
                if (newest != migrations_.end())
                    for (auto it = migrations_.begin(); it <= newest; ++it) adopted.push_back(it->identifier);
            }
            // The table and the adopted names are committed together. The table without the names
            // would make the next open run v1 against tables that already exist.
            auto recorded = attempt([&] {
                db.execute("BEGIN IMMEDIATE");
                db.execute("CREATE TABLE vessa_migrations (identifier TEXT PRIMARY KEY)");
                for (const auto& identifier : adopted)
                    db.run("INSERT INTO vessa_migrations (identifier) VALUES (?)", identifier);
                db.execute("COMMIT");
            });
            if (!recorded) {
                // BEGIN may have failed, or SQLite may have rolled back by itself; ROLLBACK
                // without an open transaction would raise an error of its own.
                if (db.isInTransaction()) db.execute("ROLLBACK");
                return recorded;
            }
            applied = adopted;
        }

        for (const Migration& migration : migrations_) {
            const bool done = std::find(applied.begin(), applied.end(), migration.identifier) != applied.end();
            if (!done) {
                // Has to precede BEGIN to take effect. With enforcement off, a step that drops or
                // rebuilds a table sets off no cascades; the check after the body looks for broken
                // references instead.
                db.execute("PRAGMA foreign_keys = OFF");
                auto ran = attempt([&] {
                    db.execute("BEGIN IMMEDIATE");
                    migration.body(db);
                    // Gives one row per violation, with the referring table in column 0, so a
                    // first row is enough to fail. It covers the whole database, so a broken
                    // reference older than this step stops it too.
                    auto check = db.cached("PRAGMA foreign_key_check");
                    if (check->step())
                        raise(VessaError(VessaError::Kind::migration,
                                         "Migration " + migration.identifier +
                                             " left a broken reference in table " +
                                             std::string(check->row().utf8At(0)) + "."));
                    // Shares the body's transaction, so a crash cannot leave the changed schema
                    // without its record.
                    db.run("INSERT INTO vessa_migrations (identifier) VALUES (?)", migration.identifier);
                    db.execute("COMMIT");
                });
                if (!ran && db.isInTransaction()) db.execute("ROLLBACK");
                // Reached after a reported failure too, so the connection does not go on without
                // enforcing references.
                db.execute("PRAGMA foreign_keys = ON");
                if (!ran) return ran;
            }
            // Tested after the step, so the named one is included: v1.2.1 on a new database leaves
            // v1 and v1.2.1 applied. Steps already applied are tested as well, and a name that
            // matches no step lets the whole list run.
            if (upTo && migration.identifier == *upTo) break;
        }
        return {};
    });
    // Two layers of result: the outer error comes from the pool's write call, the inner one from
    // the lambda.
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    return *outcome;
}

} // namespace vessa
