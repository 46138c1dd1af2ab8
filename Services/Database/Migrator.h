// The library's schema migrations, run in order on every open of the database.
//
// Each pending migration runs on the writer, outside the pool's own transactions:
//   PRAGMA foreign_keys = OFF (it has no effect inside a transaction), BEGIN IMMEDIATE, the body,
//   PRAGMA foreign_key_check (any row fails the migration), the identifier recorded in
//   `vessa_migrations`, COMMIT, PRAGMA foreign_keys = ON.
// A failure rolls that migration back and stops; the migrations before it stay applied.
//
// Bookkeeping: `vessa_migrations(identifier TEXT PRIMARY KEY)` holds the identifiers applied, in
// the order they were applied (rowid order).
//
// Adoption of databases without the bookkeeping table (made by Vessa's store edition: an imported
// library, an old backup). The schema itself tells how far they got:
//   "v1"                               all nine objects of "v1" exist
//   "v1.2.1"                           both of its indexes exist
//   "v1.3.2_filename_search"           table fts_fileNameSearch exists
//   "v1.3.3_filename_search_fallback"  table searchIndexMigrationState exists
//   "v1.6.0_folder_favorite"           column folder.isFavorite exists
// Every migration up to the newest mark found is recorded as applied without running; the rest
// run as usual, so "v1.6.1_token_text_rebuild" (no mark: it only asks for the full-text rows to
// be rebuilt) always runs on them. "v1.3.4_filename_search_unify" leaves no mark of its own, so
// it counts as applied only together with the "v1.6.0" mark; otherwise it runs again, which only empties the file-name
// index and asks for its rebuild. A database with none of the "v1" objects is new and gets every
// migration. One with only some of them is not a library we understand: the migration fails
// and the file is left as it was.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Extensions/VessaError.h"

namespace vessa {

class Connection;
class ConnectionPool;

struct Migration {
    std::string identifier;
    std::function<void(Connection&)> body; // runs inside the migration's transaction; throws on failure
};

class Migrator {
public:
    // The eight migrations of the library database, in order.
    static Migrator library();

    void add(std::string identifier, std::function<void(Connection&)> body);
    const std::vector<Migration>& migrations() const { return migrations_; }

    // Runs the pending migrations. `upTo` (tests only) stops after the migration of that
    // identifier, to make databases as older versions left them.
    Result<void> migrate(ConnectionPool& pool, const std::optional<std::string>& upTo = std::nullopt) const;

    // The identifiers recorded in the bookkeeping table, in the order applied (empty without it).
    static std::vector<std::string> appliedIdentifiers(Connection& connection);

private:
    std::vector<Migration> migrations_;
};

} // namespace vessa
