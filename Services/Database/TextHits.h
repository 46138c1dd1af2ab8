// The text side of a search as one step of our own: both full-text tables' hits, scored and merged
// by asset id, with the best score per asset kept.
//
// SQL, per connection after registerTextHits():
//   SELECT rowid, text_score FROM vessa_text_hits(?metadataMatch, ?fileNameMatch, ?minScore, ?k [, ?extra])
// One row per asset, in ascending asset id, whose text_score is the highest of
//   - its fts_audioAsset hit:     minScore + (raw / (raw + k)) * (100.0 - minScore), raw = -rank
//   - its fts_fileNameSearch hit: the same;
//   - its rows in `extra`.
// An empty match string leaves its table out. `extra` holds scored rows made in the same statement
// by the aggregate vessa_scored_rows(id, score) (pairs of a 64-bit id and a double, native order).
//
// A page of a search ranked by text alone adds (after `extra`, x'' for none):
//   ?keep, flags, weight, ?floor, allowed
// and gets only the rows its candidates can be: those whose id is in `allowed` (flags & 4; a blob
// from vessa_rowid_set) and whose fused score MIN(100.0, MAX(0.0, text_score) + (MIN(0.0,
// text_score) * weight)) is at least `floor` (flags & 2), and of them the first `keep` (all when
// negative) by that score, descending when flags & 1, ties by id, still in id order: the
// statement's stable sort of them then gives what its sort of every row gave.
#pragma once

struct sqlite3;

namespace vessa::texthits {

// Registers the eponymous table-valued function `vessa_text_hits` and the aggregate
// `vessa_scored_rows` on `db`. Returns the SQLite result code.
int registerTextHits(sqlite3* db);

} // namespace vessa::texthits
