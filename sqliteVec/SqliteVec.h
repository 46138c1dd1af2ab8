// Registration of the sqlite-vec vector table module (vec0) on one SQLite connection.
// The module is the pinned vec0.so that the build copies beside every executable; it is loaded
// from the running executable's folder (or the installed place beside it) unless a test (or VESSA_VEC0_PATH) names another file.
#pragma once

#include <string>

struct sqlite3;

// Registers vec0 on `db`. Returns the SQLite result code (SQLITE_OK = 0 on success); the error
// text of the loader is discarded, as the caller only needs to know whether the module is there.
extern "C" int register_sqlite_vec(sqlite3* db);

namespace vessa {

// The file register_sqlite_vec loads: the override when one is set, else $VESSA_VEC0_PATH, else
// vec0.so in the folder of the running executable, or, when that is missing, the installed one in
// "../lib/vessa/" from that folder.
std::string sqliteVecLibraryPath();

// Points registration at another file; an empty path restores the default. For tests.
void setSqliteVecLibraryPath(std::string path);

} // namespace vessa
