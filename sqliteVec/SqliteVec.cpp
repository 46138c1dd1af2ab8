/*
 * Locates the vec0 shared library and loads it into one SQLite connection. Each registration
 * resolves the path anew, so a changed override takes effect at the next call.
 */
#include "sqliteVec/SqliteVec.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include <sqlite3.h>

namespace vessa {

namespace {
// Guards overridePath, which setter and readers may touch from different threads.
std::mutex overrideMutex;
std::string overridePath;

std::string executableFolder() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    // Without the link, both candidates become relative to the working directory, as in
    // "./vec0.so".
    if (error) return ".";
    return exe.parent_path().string();
}
} // namespace

std::string sqliteVecLibraryPath() {
    {
        std::lock_guard lock(overrideMutex);
        if (!overridePath.empty()) return overridePath;
    }
    // Read on each call, unlike the search below; an empty value counts as unset.
    if (const char* env = std::getenv("VESSA_VEC0_PATH"); env && *env) return env;
    // Searched once per process: a library that appears elsewhere later goes unnoticed.
    static const std::string found = [] {
        const std::string folder = executableFolder();
        const std::string beside = folder + "/vec0.so";
        std::error_code error;
        if (std::filesystem::exists(beside, error)) return beside;
        // An installed copy: PREFIX/bin/vessa loads PREFIX/lib/vessa/vec0.so.
        const std::string installed = folder + "/../lib/vessa/vec0.so";
        if (std::filesystem::exists(installed, error)) return installed;
        // Neither exists, so the load itself reports the failure.
        return beside;
    }();
    return found;
}

void setSqliteVecLibraryPath(std::string path) {
    std::lock_guard lock(overrideMutex);
    overridePath = std::move(path);
}

} // namespace vessa

extern "C" int register_sqlite_vec(sqlite3* db) {
    if (!db) return SQLITE_MISUSE;
    const std::string path = vessa::sqliteVecLibraryPath();
    // Extension loading is switched on for the C call only (never for SQL's load_extension()),
    // and only for as long as this one load takes.
    int rc = sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, nullptr);
    if (rc != SQLITE_OK) return rc;
    char* error = nullptr;
    rc = sqlite3_load_extension(db, path.c_str(), "sqlite3_vec_init", &error);
    sqlite3_free(error);
    // Reached after a failed load too; rc keeps the load's result.
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    return rc;
}
