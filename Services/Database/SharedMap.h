// One memory map per database file for every connection of the process.
//
// SQLite's own file layer gives each connection a map of its own, and drops it at the start of
// every read transaction that follows another connection's commit. So a page that the writer and
// five readers all read was counted up to six times in the process's resident memory (a scan of
// the assets on a 1.2 GB library put about 130 MB into each map that ran it), and after every
// commit each reader faulted in again the pages it had already read.
//
// This layer is the process's default file layer. It hands everything to SQLite's "unix" layer
// except the memory-map calls of main database files, which it answers from one read-only shared
// map per file (by device and inode), made on a connection's first fetch and kept while any
// connection of the process has that file open. Writes still go through the file with pwrite,
// which Linux keeps coherent with shared maps, so a page read through the map is the page the
// file holds, as with SQLite's own maps. Each connection keeps its own limit (`PRAGMA mmap_size`)
// and its own idea of the file's size: refreshed when SQLite says the file may have changed (the
// point where SQLite's layer would drop its map) or when a page lies past it, lowered when the
// connection truncates the file; no page past it is handed out. Where SQLite's layer would drop a
// connection's map, this one drops the shared map's page-table entries (at most once a second),
// so that the pages mapped follow what the process reads now.
#pragma once

#include <cstdint>
#include <string>

namespace vessa::sharedmap {

// The name the layer is registered under.
inline constexpr const char* kName = "vessa-shared-map";
// The longest map: the most SQLite's standard build lets a connection map (2 GiB less 64 KiB).
inline constexpr int64_t kMapBytes = 0x7fff0000;

// Registers the layer as the process's default (once; later calls return the first result).
// Returns the SQLite result code.
int install();

// Tests: how many database files have a shared map now.
int mapCount();

} // namespace vessa::sharedmap
