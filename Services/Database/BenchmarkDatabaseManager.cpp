/*
 * Opens a pool on the given file with the library's connection setup and wraps it in its owner, or
 * passes on the pool's error.
 */
#include "Services/Database/BenchmarkDatabaseManager.h"

#include "Services/Database/DatabaseManager.h"

namespace vessa {

Result<std::unique_ptr<BenchmarkDatabaseManager>> BenchmarkDatabaseManager::open(const QString& databasePath) {
    PoolConfiguration configuration;
    configuration.prepareConnection = prepareLibraryConnection;
    auto pool = ConnectionPool::open(databasePath, std::move(configuration));
    if (!pool) return std::unexpected(std::move(pool.error()));
    // make_unique cannot reach the private constructor.
    return std::unique_ptr<BenchmarkDatabaseManager>(new BenchmarkDatabaseManager(std::move(*pool)));
}

} // namespace vessa
