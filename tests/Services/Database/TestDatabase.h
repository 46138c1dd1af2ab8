// Test helpers: a throw-away folder and library databases opened through the real migrator.
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "Services/Database/DatabaseManager.h"

namespace vessa::test {

// Opens (creating or migrating) a library database, failing the test on error.
inline std::unique_ptr<DatabaseManager> openLibrary(const QString& path, std::optional<std::string> upTo = {}) {
    auto manager = DatabaseManager::open(path, DatabaseOptions{std::move(upTo)});
    EXPECT_TRUE(manager.has_value()) << (manager ? "" : manager.error().description());
    return manager ? std::move(*manager) : nullptr;
}

// The value of a Result inside a test, failing it with the error's text otherwise.
template <typename T>
T expectValue(Result<T> result) {
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().description());
    if constexpr (!std::is_void_v<T>) {
        if (!result) return T{};
        return std::move(*result);
    }
}

class LibraryTest : public ::testing::Test {
protected:
    QString pathOf(const QString& name) const { return dir.filePath(name); }
    QString databasePath() const { return pathOf(QStringLiteral("db.sqlite")); }

    QTemporaryDir dir;
};

} // namespace vessa::test
