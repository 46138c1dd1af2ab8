#include "Services/Database/DatabaseManager.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include <sqlite3.h>

#include "Extensions/Diagnostics.h"
#include "Extensions/VessaDirectory.h"
#include "Services/Database/Migrator.h"
#include "Services/Database/TextHits.h"
#include "sqliteVec/SqliteVec.h"
#include "sqliteVec/VectorScan.h"

namespace vessa {

namespace {

struct OpenedWaiters {
    std::mutex mutex;
    bool opened = false;
    std::vector<std::function<void()>> callbacks;
};

OpenedWaiters& openedWaiters() {
    static OpenedWaiters waiters;
    return waiters;
}

void announceOpened() {
    std::vector<std::function<void()>> callbacks;
    {
        std::lock_guard lock(openedWaiters().mutex);
        openedWaiters().opened = true;
        callbacks.swap(openedWaiters().callbacks);
    }
    // Outside the lock: a callback may register another one or use the manager.
    for (auto& callback : callbacks) callback();
}

} // namespace

void prepareLibraryConnection(Connection& connection) {
    if (register_sqlite_vec(connection.handle()) != SQLITE_OK)
        diag::warning("sqlite-vec failed to load from " + sqliteVecLibraryPath() +
                      ": the vector table is unavailable on this connection");
    // The searches' own nearest-neighbour scan over vec0's vectors.
    else if (vecscan::registerVectorScan(connection.handle()) != SQLITE_OK)
        diag::warning("the vector scan failed to register: vector searches fail on this connection");
    // The searches' full-text hits, merged by asset id; needs nothing but FTS5.
    if (texthits::registerTextHits(connection.handle()) != SQLITE_OK)
        diag::warning("the full-text hit merge failed to register: text searches fail on this connection");
    connection.execute("PRAGMA mmap_size = " + std::to_string(kLibraryMmapBytes));
    // The writer gets a larger page cache: vec0 rewrites its 4 MB vector blocks, which do not fit
    // SQLite's default 2 MB cache, so every row written read its block back from the file.
    // Its statement journals stay in memory too: a batch write keeps each item in a savepoint,
    // and a savepoint's journal past 64 KiB otherwise goes through a temporary file, page by page.
    // Readers keep the defaults; they scan through the memory map and journal nothing.
    if (sqlite3_db_readonly(connection.handle(), "main") == 0) {
        connection.execute("PRAGMA cache_size = " + std::to_string(kWriterCacheKiB));
        connection.execute("PRAGMA temp_store = MEMORY");
    }
}

QString DatabaseManager::defaultPath() { return VessaDirectory::appSupportDirectory() + QStringLiteral("/db.sqlite"); }

Result<std::unique_ptr<DatabaseManager>> DatabaseManager::open(const QString& path, const DatabaseOptions& options) {
    PoolConfiguration configuration;
    configuration.prepareConnection = prepareLibraryConnection;
    auto pool = ConnectionPool::open(path, std::move(configuration));
    if (!pool) return std::unexpected(std::move(pool.error()));
    if (auto migrated = Migrator::library().migrate(**pool, options.migrateUpTo); !migrated)
        return std::unexpected(std::move(migrated.error()));
    return std::unique_ptr<DatabaseManager>(new DatabaseManager(std::move(*pool)));
}

std::unique_ptr<DatabaseManager> DatabaseManager::openOrExit(const QString& path) {
    diag::info("📂 SQLite database path: " + path.toStdString());
    auto manager = open(path);
    if (!manager) {
        // Both streams: stderr for whoever started the process, stdout beside the other diagnostics.
        const std::string message = "❌ Initialize Database Error: " + manager.error().description() + "\n";
        std::fputs(message.c_str(), stderr);
        std::fputs(message.c_str(), stdout);
        std::fflush(stderr);
        std::fflush(stdout);
        std::exit(1);
    }
    diag::success("Database and vector extension initialized");
    return std::move(*manager);
}

DatabaseManager& DatabaseManager::shared() {
    // A function-local static: concurrent first accesses wait for the one that creates it.
    static DatabaseManager* const instance = openOrExit(defaultPath()).release();
    // After the static is set, so a waiter that calls shared() finds it made.
    static std::atomic<bool> announced{false};
    if (!announced.load(std::memory_order_acquire) && !announced.exchange(true)) announceOpened();
    return *instance;
}

void DatabaseManager::whenSharedOpened(std::function<void()> callback) {
    {
        std::lock_guard lock(openedWaiters().mutex);
        if (!openedWaiters().opened) {
            openedWaiters().callbacks.push_back(std::move(callback));
            return;
        }
    }
    callback();
}

} // namespace vessa
