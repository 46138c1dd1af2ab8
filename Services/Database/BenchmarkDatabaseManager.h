// The vector store benchmark's own database: a pool of its own file, with every connection set
// up like the library's (vec0 registered, memory map), and nothing else of the library.
#pragma once

#include <memory>

#include <QString>

#include "Extensions/VessaError.h"
#include "Services/Database/ConnectionPool.h"

namespace vessa {

class BenchmarkDatabaseManager {
public:
    static Result<std::unique_ptr<BenchmarkDatabaseManager>> open(const QString& databasePath);

    ConnectionPool& dbPool() const { return *dbPool_; }

private:
    explicit BenchmarkDatabaseManager(std::unique_ptr<ConnectionPool> pool) : dbPool_(std::move(pool)) {}

    std::unique_ptr<ConnectionPool> dbPool_;
};

} // namespace vessa
