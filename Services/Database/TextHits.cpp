#include "Services/Database/TextHits.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <sqlite3.h>

namespace vessa::texthits {

namespace {

// A search's hits in one full-text table, in rowid order: the asset id and its bm25 rank (lower
// is better), for the match string bound to ?1.
constexpr const char* kMetadataHitsSql = "SELECT rowid, rank FROM fts_audioAsset WHERE fts_audioAsset MATCH ?";
constexpr const char* kFileNameHitsSql = "SELECT rowid, rank FROM fts_fileNameSearch WHERE tokens MATCH ?";

struct Hit {
    int64_t id;
    double score;
};

enum Column { kTextScore, kMetadataMatch, kFileNameMatch, kMinScore, kK, kExtra, kKeep, kFlags, kWeight, kFloor, kAllowed, kColumns };
enum Flags { kDescending = 1, kHasFloor = 2, kHasAllowed = 4 };

struct Table {
    sqlite3_vtab base{};
    sqlite3* db = nullptr;
};

struct Cursor {
    sqlite3_vtab_cursor base{};
    std::vector<Hit> rows;
    std::size_t at = 0;
};

int setError(sqlite3_vtab* table, const std::string& message) {
    sqlite3_free(table->zErrMsg);
    table->zErrMsg = sqlite3_mprintf("%s", message.c_str());
    return SQLITE_ERROR;
}

int connect(sqlite3* db, void*, int, const char* const*, sqlite3_vtab** out, char**) {
    const int rc = sqlite3_declare_vtab(
        db, "CREATE TABLE x(text_score REAL, metadata_match HIDDEN, file_name_match HIDDEN, min_score HIDDEN, k HIDDEN, "
            "extra HIDDEN, keep HIDDEN, flags HIDDEN, weight HIDDEN, floor HIDDEN, allowed HIDDEN)");
    if (rc != SQLITE_OK) return rc;
    auto* table = new (std::nothrow) Table;
    if (!table) return SQLITE_NOMEM;
    table->db = db;
    *out = &table->base;
    return SQLITE_OK;
}

int disconnect(sqlite3_vtab* base) {
    delete reinterpret_cast<Table*>(base);
    return SQLITE_OK;
}

// The arguments come in column order; each optional one needs all before it. idxNum is how many.
int bestIndex(sqlite3_vtab*, sqlite3_index_info* info) {
    int found[kColumns];
    std::fill(std::begin(found), std::end(found), -1);
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& c = info->aConstraint[i];
        if (!c.usable || c.op != SQLITE_INDEX_CONSTRAINT_EQ || c.iColumn < kMetadataMatch || c.iColumn >= kColumns) continue;
        if (found[c.iColumn] < 0) found[c.iColumn] = i;
    }
    int argument = 0;
    for (int column = kMetadataMatch; column < kColumns && found[column] >= 0; ++column) {
        info->aConstraintUsage[found[column]].argvIndex = ++argument;
        info->aConstraintUsage[found[column]].omit = 1;
    }
    if (argument < kK) return SQLITE_CONSTRAINT; // the match strings, the minimum score and k
    // The page's arguments go together.
    if (argument > kExtra && argument < kAllowed) return SQLITE_CONSTRAINT;
    info->idxNum = argument;
    info->estimatedCost = 1000.0;
    info->estimatedRows = 1000;
    return SQLITE_OK;
}

int openCursor(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
    auto* cursor = new (std::nothrow) Cursor;
    if (!cursor) return SQLITE_NOMEM;
    *out = &cursor->base;
    return SQLITE_OK;
}

int closeCursor(sqlite3_vtab_cursor* base) {
    delete reinterpret_cast<Cursor*>(base);
    return SQLITE_OK;
}

// The hits of one table for `match`, scored as the statement scored them:
// minScore + (raw / (raw + k)) * (100.0 - minScore), in double, step by step, raw = -rank.
// Prepared per search and finalized before it returns, so that no statement outlives the read
// (a connection with a statement left open cannot close).
int readHits(Table& table, const char* sql, sqlite3_value* match, double minScore, double k, std::vector<Hit>& out) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(table.db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return setError(&table.base, sqlite3_errmsg(table.db));
    }
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owned(statement, sqlite3_finalize);
    sqlite3_bind_value(statement, 1, match);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        const double raw = -sqlite3_column_double(statement, 1);
        const double share = raw / (raw + k);
        const double scaled = share * (100.0 - minScore);
        out.push_back({sqlite3_column_int64(statement, 0), minScore + scaled});
    }
    if (rc != SQLITE_DONE) return setError(&table.base, sqlite3_errmsg(table.db));
    return SQLITE_OK;
}

// Ascending ids; a table that gave them in another order (it never has) is put in order, the
// earlier of equal ids first.
void inIdOrder(std::vector<Hit>& hits) {
    auto byId = [](const Hit& a, const Hit& b) { return a.id < b.id; };
    if (!std::is_sorted(hits.begin(), hits.end(), byId)) std::stable_sort(hits.begin(), hits.end(), byId);
}

// One row per id, in id order, with the higher score of the two lists.
void mergeInto(std::vector<Hit>& merged, const std::vector<Hit>& a, const std::vector<Hit>& b) {
    merged.clear();
    merged.reserve(a.size() + b.size());
    auto push = [&](const Hit& hit) {
        if (!merged.empty() && merged.back().id == hit.id) {
            if (hit.score > merged.back().score) merged.back().score = hit.score;
        } else {
            merged.push_back(hit);
        }
    };
    std::size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        // Of equal ids the first list's row comes first, as in the union the statement grouped.
        if (j == b.size() || (i < a.size() && a[i].id <= b[j].id)) push(a[i++]);
        else push(b[j++]);
    }
}

struct Page {
    int64_t keep;     // negative: all
    int flags;
    double weight;    // of the weaker score in the fused score
    double floor;     // with kHasFloor
    std::vector<int64_t> allowed; // with kHasAllowed: sorted, without duplicates
};

// SQLite's max(a, b) and min(a, b) of two reals: on a tie max keeps the first, min takes the second.
double sqlMax(double a, double b) { return a < b ? b : a; }
double sqlMin(double a, double b) { return a >= b ? b : a; }

// The fused score of a row with no vector match, as the statement computes it:
// MIN(100.0, MAX(0.0, t) + (MIN(0.0, t) * weight)).
double fusedScore(double text, double weight) { return sqlMin(100.0, sqlMax(0.0, text) + sqlMin(0.0, text) * weight); }

// The rows the page's candidates can be: those of allowed ids whose fused score passes the floor,
// and of them the
// first `keep` in the order a stable sort of the id-ordered rows gives (score in the direction
// asked, ties by id). They stay in id order, so the statement's own sort of them is unchanged.
void keepPage(std::vector<Hit>& rows, const Page& page) {
    struct Ranked {
        double score;
        std::size_t at;
    };
    std::vector<Ranked> ranked;
    ranked.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const double score = fusedScore(rows[i].score, page.weight);
        if ((page.flags & kHasFloor) && !(score >= page.floor)) continue;
        if ((page.flags & kHasAllowed) && !std::binary_search(page.allowed.begin(), page.allowed.end(), rows[i].id)) continue;
        ranked.push_back({score, i});
    }
    const std::size_t keep = page.keep < 0 ? ranked.size() : std::min<std::size_t>(ranked.size(), std::size_t(page.keep));
    auto before = [&](const Ranked& a, const Ranked& b) {
        if (a.score != b.score) return (page.flags & kDescending) ? a.score > b.score : a.score < b.score;
        return a.at < b.at;
    };
    if (keep < ranked.size()) {
        std::nth_element(ranked.begin(), ranked.begin() + std::ptrdiff_t(keep), ranked.end(), before);
        ranked.resize(keep);
    }
    std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) { return a.at < b.at; });
    std::vector<Hit> kept;
    kept.reserve(ranked.size());
    for (const Ranked& r : ranked) kept.push_back(rows[r.at]);
    rows = std::move(kept);
}

int filter(sqlite3_vtab_cursor* base, int plan, const char*, int argc, sqlite3_value** argv) {
    auto* cursor = reinterpret_cast<Cursor*>(base);
    auto* table = reinterpret_cast<Table*>(base->pVtab);
    cursor->rows.clear();
    cursor->at = 0;
    if (argc < 4 || argc != plan)
        return setError(&table->base, "vessa_text_hits: two match strings, the minimum score and k are required");
    auto isNumber = [&](int i) {
        const int type = sqlite3_value_numeric_type(argv[i]);
        return type == SQLITE_FLOAT || type == SQLITE_INTEGER;
    };
    for (int i : {2, 3})
        if (!isNumber(i)) return setError(&table->base, "vessa_text_hits: the minimum score and k must be numbers");
    const bool page = argc == kAllowed; // every argument, the allowed ids last
    if (page && (sqlite3_value_type(argv[5]) != SQLITE_INTEGER || sqlite3_value_type(argv[6]) != SQLITE_INTEGER ||
                 !isNumber(7) || !isNumber(8)))
        return setError(&table->base, "vessa_text_hits: the page's count, flags, fusion weight and floor must be numbers");
    Page choice{};
    if (page) {
        choice = {sqlite3_value_int64(argv[5]), sqlite3_value_int(argv[6]), sqlite3_value_double(argv[7]),
                  sqlite3_value_double(argv[8]), {}};
        sqlite3_value* value = argv[9];
        const int bytes = sqlite3_value_bytes(value);
        if ((choice.flags & kHasAllowed) &&
            ((sqlite3_value_type(value) != SQLITE_BLOB) || bytes % int(sizeof(int64_t)) != 0))
            return setError(&table->base, "vessa_text_hits: the allowed ids must come from vessa_rowid_set");
        if (choice.flags & kHasAllowed) {
            choice.allowed.resize(std::size_t(bytes) / sizeof(int64_t));
            if (bytes > 0) std::memcpy(choice.allowed.data(), sqlite3_value_blob(value), std::size_t(bytes));
            if (!std::is_sorted(choice.allowed.begin(), choice.allowed.end()))
                std::sort(choice.allowed.begin(), choice.allowed.end());
        }
    }
    const double minScore = sqlite3_value_double(argv[2]);
    const double k = sqlite3_value_double(argv[3]);
    std::vector<Hit> extra;
    if (argc > 4) {
        sqlite3_value* value = argv[4];
        const int bytes = sqlite3_value_bytes(value);
        if ((sqlite3_value_type(value) != SQLITE_BLOB && sqlite3_value_type(value) != SQLITE_NULL) ||
            bytes % int(sizeof(Hit)) != 0)
            return setError(&table->base, "vessa_text_hits: the extra rows must come from vessa_scored_rows");
        extra.resize(std::size_t(bytes) / sizeof(Hit));
        if (bytes > 0) std::memcpy(extra.data(), sqlite3_value_blob(value), std::size_t(bytes));
        inIdOrder(extra);
    }
    try {
        std::vector<Hit> metadata, fileNames;
        auto present = [](sqlite3_value* v) { return sqlite3_value_type(v) != SQLITE_NULL && sqlite3_value_bytes(v) > 0; };
        if (present(argv[0])) {
            if (int rc = readHits(*table, kMetadataHitsSql, argv[0], minScore, k, metadata);
                rc != SQLITE_OK)
                return rc;
            inIdOrder(metadata);
        }
        if (present(argv[1])) {
            if (int rc = readHits(*table, kFileNameHitsSql, argv[1], minScore, k, fileNames);
                rc != SQLITE_OK)
                return rc;
            inIdOrder(fileNames);
        }
        if (extra.empty()) {
            mergeInto(cursor->rows, metadata, fileNames);
        } else {
            std::vector<Hit> texts;
            mergeInto(texts, metadata, fileNames);
            mergeInto(cursor->rows, texts, extra);
        }
        if (page) keepPage(cursor->rows, choice);
    } catch (const std::bad_alloc&) {
        return SQLITE_NOMEM;
    }
    return SQLITE_OK;
}

int next(sqlite3_vtab_cursor* base) {
    ++reinterpret_cast<Cursor*>(base)->at;
    return SQLITE_OK;
}

int eof(sqlite3_vtab_cursor* base) {
    auto* cursor = reinterpret_cast<Cursor*>(base);
    return cursor->at >= cursor->rows.size();
}

int column(sqlite3_vtab_cursor* base, sqlite3_context* context, int index) {
    auto* cursor = reinterpret_cast<Cursor*>(base);
    if (index == kTextScore) sqlite3_result_double(context, cursor->rows[cursor->at].score);
    else sqlite3_result_null(context);
    return SQLITE_OK;
}

int rowid(sqlite3_vtab_cursor* base, sqlite3_int64* out) {
    auto* cursor = reinterpret_cast<Cursor*>(base);
    *out = cursor->rows[cursor->at].id;
    return SQLITE_OK;
}

sqlite3_module makeModule() {
    sqlite3_module m{};
    m.iVersion = 0;
    m.xCreate = nullptr; // eponymous only
    m.xConnect = connect;
    m.xBestIndex = bestIndex;
    m.xDisconnect = disconnect;
    m.xOpen = openCursor;
    m.xClose = closeCursor;
    m.xFilter = filter;
    m.xNext = next;
    m.xEof = eof;
    m.xColumn = column;
    m.xRowid = rowid;
    return m;
}

const sqlite3_module kModule = makeModule();

// vessa_scored_rows(id, score): the rows for vessa_text_hits' `extra`, packed in the order given.
struct ScoredRows {
    std::vector<Hit>* rows;
};

void scoredRowsStep(sqlite3_context* context, int, sqlite3_value** argv) {
    auto* state = static_cast<ScoredRows*>(sqlite3_aggregate_context(context, sizeof(ScoredRows)));
    if (!state) return sqlite3_result_error_nomem(context);
    if (sqlite3_value_type(argv[0]) != SQLITE_INTEGER)
        return sqlite3_result_error(context, "vessa_scored_rows: an id must be an integer", -1);
    const int type = sqlite3_value_numeric_type(argv[1]);
    if (type != SQLITE_FLOAT && type != SQLITE_INTEGER)
        return sqlite3_result_error(context, "vessa_scored_rows: a score must be a number", -1);
    try {
        if (!state->rows) state->rows = new std::vector<Hit>;
        state->rows->push_back({sqlite3_value_int64(argv[0]), sqlite3_value_double(argv[1])});
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(context);
    }
}

void scoredRowsFinal(sqlite3_context* context) {
    auto* state = static_cast<ScoredRows*>(sqlite3_aggregate_context(context, 0));
    std::unique_ptr<std::vector<Hit>> rows(state ? state->rows : nullptr);
    if (!rows || rows->empty()) return sqlite3_result_zeroblob(context, 0);
    sqlite3_result_blob64(context, rows->data(), rows->size() * sizeof(Hit), SQLITE_TRANSIENT);
}

} // namespace

int registerTextHits(sqlite3* db) {
    if (!db) return SQLITE_MISUSE;
    const int rc = sqlite3_create_module_v2(db, "vessa_text_hits", &kModule, nullptr, nullptr);
    if (rc != SQLITE_OK) return rc;
    return sqlite3_create_function_v2(db, "vessa_scored_rows", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, nullptr,
                                      scoredRowsStep, scoredRowsFinal, nullptr);
}

} // namespace vessa::texthits
