// An exact nearest-neighbour scan over the vectors of `vec_chunks`, beside vec0, for searches.
//
// vec0 stays the store: every vector is written to and deleted from `vec_chunks` as before. The
// scan answers what "embedding MATCH ? AND k = ?" answers (same rowids, same order, the same float
// distances, ties broken as vec0 breaks them), but reads each vector once for all the query vectors
// of a search, on all cores but one, with SIMD kernels chosen at run time.
//
// It reads the vectors from a file of its own beside the database ("<db>-vectors"), memory-mapped
// (page cache, no anonymous copy), laid out like vec0's chunks, with a compact copy of each vector
// (a byte a dimension and a scale) and the measured length of what the copy misses. A search reads
// the compact copies, bounds every distance from them, and computes vec0's exact distance from the
// floats only for the vectors the bounds cannot rule out, so no true neighbour is missed. vec0's slot table (validity and
// rowid of every slot) decides which vectors exist: each connection reads it in the statement's
// own snapshot and keeps it, with an index from rowid to slot, until a commit (its own or another
// connection's) moves the database's data version or its own writes move its change count; inside
// a write transaction it is read for every search. A live slot whose vector the file lacks (new, or
// written by another program) is copied from vec0 before it is scanned. An audioChunk id is never
// reused, so a slot holding the same rowid holds the same vector.
//
// SQL, per connection after registerVectorScan():
//   SELECT rowid, distance, query FROM vessa_knn(?queries, ?k [, ?allowed]) WHERE distance <= ? [AND rowid IN (...)]
// `queries` is one blob of n float[1024] vectors; the rows come query by query, nearest first.
// `allowed`, when given, is the set of rowids the search may return as one blob of 64-bit integers
// in native byte order, usually made in the same statement by the aggregate vessa_rowid_set(x)
// (sorted, without duplicates; NULLs left out): "vessa_knn(?, 300, (SELECT vessa_rowid_set(id)
// FROM ...))". It answers what "rowid IN (SELECT id FROM ...)" answers, without the b-tree SQLite
// builds for an IN list; given both, only rowids in both are returned. The set becomes one bit per
// slot through the connection's rowid index, so a filtered scan never tests the other slots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct sqlite3;

namespace vessa::vecscan {

inline constexpr int kDimensions = 1024;

// Registers the eponymous table-valued function `vessa_knn` and the aggregate `vessa_rowid_set` on
// `db`. Returns the SQLite result code.
int registerVectorScan(sqlite3* db);

// The kernel the scan picked for this machine: "avx512", "avx2" or "scalar".
const char* kernelName();
// Tests and benchmarks: force a kernel ("avx512", "avx2", "scalar"); false if this CPU lacks it.
bool forceKernel(const std::string& name);

// Threads a scan uses: the CPUs this process may run on, less one for the GUI (at least one).
unsigned scanThreads();

// The distance vec0 reports for two vectors: the square root of the sum of squared differences,
// accumulated in float, in order, without fused multiply-adds.
float exactDistance(const float* a, const float* b, std::size_t dimensions = kDimensions);

// The file beside the database that holds the scan's copy of the vectors.
std::string mirrorPathFor(const std::string& databasePath);

} // namespace vessa::vecscan
