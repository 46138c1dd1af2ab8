// The single owner of the library database ("db.sqlite" in the support folder) inside the
// process: it opens the connection pool, prepares every connection (vec0, memory map) and brings
// the schema up to date. Everything else reads and writes through `shared().dbPool()`.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QString>

#include "Extensions/VessaError.h"
#include "Services/Database/ConnectionPool.h"

namespace vessa {

// The set-up of every connection of the library's pool (vec0, memory map); also used by pools
// of other databases that need the same connections, such as the vector store benchmark's.
void prepareLibraryConnection(Connection& connection);
// The memory map of each such connection: the largest SQLite's standard build allows (2 GiB less
// 64 KiB). vec0 scans every vector, and a library of 250k vectors is already past 1 GiB; the
// part past the map would be read through system calls on every scan.
inline constexpr int64_t kLibraryMmapBytes = 0x7fff0000;
// The writer connection's page cache, in the negative-KiB form of `PRAGMA cache_size` (128 MiB).
inline constexpr int64_t kWriterCacheKiB = -131072;

struct DatabaseOptions {
    // Tests only: stop migrating after this identifier, to make an older schema.
    std::optional<std::string> migrateUpTo;
};

class DatabaseManager {
public:
    // The process's manager on the support folder's "db.sqlite", opened and migrated on first
    // access (once, whichever thread comes first). A database that cannot be opened or migrated
    // ends the process: "❌ Initialize Database Error: " and the description, exit status 1.
    static DatabaseManager& shared();
    // Runs `callback` once shared() has opened the library: at once when it has, otherwise on the
    // thread that opens it, right after. For parts that must not be the ones to open it, since
    // opening creates "db.sqlite" (which the welcome flow's import must not find).
    static void whenSharedOpened(std::function<void()> callback);

    // Opens and migrates the database at `path`, returning the error instead of ending the process.
    static Result<std::unique_ptr<DatabaseManager>> open(const QString& path, const DatabaseOptions& options = {});

    // open(), or the fatal diagnostic and exit(1). What shared() does with the support folder's file.
    static std::unique_ptr<DatabaseManager> openOrExit(const QString& path);

    // The support folder's "db.sqlite".
    static QString defaultPath();

    ConnectionPool& dbPool() const { return *dbPool_; }

private:
    explicit DatabaseManager(std::unique_ptr<ConnectionPool> pool) : dbPool_(std::move(pool)) {}

    std::unique_ptr<ConnectionPool> dbPool_;
};

} // namespace vessa
