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
//   ?keep, descending (0/1), weight [, ?floor]
// and gets only the rows its candidates can be: those whose fused score
// MIN(100.0, MAX(0.0, text_score) + (MIN(0.0, text_score) * weight)) is at least `floor`, and of
// them the first `keep` (all when negative) by that score in the given direction, ties by id, still
// in id order: the statement's stable sort of them then gives what its sort of every row gave.
//
// The same rows, scores and order as a GROUP BY audioAssetId with MAX(text_score) over the union of
// the two tables' hits and the extra rows: the hits already come in rowid order from each table, so
// merging them costs one pass, where SQLite sorted a copy of every hit to group them.
#pragma once

struct sqlite3;

namespace vessa::texthits {

// Registers the eponymous table-valued function `vessa_text_hits` and the aggregate
// `vessa_scored_rows` on `db`. Returns the SQLite result code.
int registerTextHits(sqlite3* db);

} // namespace vessa::texthits
