// SearchEngine: one page of ranked results for one SearchCriteria. It embeds the query text when
// the target needs it, builds one statement over the filters, both full-text tables and the
// vector table, runs it in one pool read and maps the rows. It holds no mutable state, so the
// search state model and the local API call it from their own threads at once.
#pragma once

#include "Services/Search/SearchCriteria.h"
#include "Services/Search/SearchQueryBuilder.h"
#include "Services/Search/SearchResultFile.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vessa {

class ConnectionPool;
class DatabaseManager;
class Statement;
class TextEmbedder;
class UCSManager;

struct SearchPage {
    std::vector<SearchResultFile> rows;
    // The rows carry fused scores and matched segments; otherwise every score is 0.
    bool hasComputedVector = false;
};

class SearchEngine {
public:
    // The "minSearchScore" setting; absent when not set.
    using MinScoreSource = std::function<std::optional<double>()>;

    // The process's engine on the library database, the catalogue and the sound model.
    static SearchEngine& shared();

    // `minScore` defaults to the shared settings' "minSearchScore".
    SearchEngine(DatabaseManager& database, const UCSManager& catalogue, TextEmbedder& embedder,
                 MinScoreSource minScore = {});

    Result<SearchPage> fetchSearchResults(const SearchCriteria& criteria, int64_t offset, int64_t limit) const;

    // Y: "minSearchScore" with NaN/infinity as absent (30) and others clamped into 0 to 100.
    float minimumScore() const;

    // The rows of a page (the statement's columns) as results; exposed for the row tests.
    static std::vector<SearchResultFile> processRows(Statement& statement, bool hasComputedVector, float minCos,
                                                     float maxCos, ConnectionPool* bookmarkPool);

private:
    DatabaseManager& database_;
    const UCSManager& catalogue_;
    TextEmbedder& embedder_;
    MinScoreSource minScore_;
    std::vector<search::UCSNameEntry> names_;
};

} // namespace vessa
