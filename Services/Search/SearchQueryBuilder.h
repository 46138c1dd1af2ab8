// The pieces of the search statement, built from criteria without touching the database: the
// filter conditions, the tag and UCS token condition and scored token rows, the two full-text
// match strings, the ORDER BY clause, the number form of the engine's constants, and the whole
// statement with its bound values. Internal to the search engine; its tests read it directly.
#pragma once

#include "Services/Search/SearchCriteria.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vessa {

class Statement;
class UCSManager;

// One bound value. Dates travel as the record layer's date text.
using SqlValue = std::variant<int64_t, double, QString, QByteArray>;
using SqlValues = std::vector<SqlValue>;

void bindValues(Statement& statement, const SqlValues& values);

namespace search {

// The constants of the ranking (shared by the statement and the row mapping).
inline constexpr int64_t kNearestChunks = 300;
inline constexpr float kDefaultMinCos = 0.03f;
inline constexpr float kDefaultMaxCos = 0.25f;
inline constexpr float kSimilarMinCos = 0.8f;
inline constexpr float kSimilarMaxCos = 1.0f;
inline constexpr float kTextSaturationK = 30.0f;
inline constexpr float kFusionRewardWeight = 0.2f;
inline constexpr float kUcsExactScore = 30.0f;
inline constexpr float kUcsPartialHigh = 20.0f;
inline constexpr float kUcsPartialLow = 10.0f;
inline constexpr float kDefaultMinSearchScore = 30.0f;
inline constexpr std::size_t kVectorBytes = 4096;
// Prefix terms per match string: FTS5 evaluates every term against the index, so a pasted page
// of text would keep a search busy for many seconds; the first ones carry the query.
inline constexpr qsizetype kMaxMatchTerms = 64;

// The shortest text that reads back as the same float, with ".0" on integral forms.
std::string sqlNumber(float value);

struct Conditions {
    QStringList conditions;
    SqlValues arguments;
};
struct Fragment {
    QString sql;
    SqlValues arguments;
};

// The CatIDs of a whole category, by name ("ucsCategoryToCatIDsMap").
using CategoryCatIDs = std::function<std::optional<QStringList>(const QString& category)>;
CategoryCatIDs categoryCatIDs(const UCSManager& catalogue);

Conditions buildFilterConditions(const SearchCriteria& criteria, const QDateTime& now);
std::optional<Fragment> buildSearchTokenCondition(const SearchCriteria& criteria, const QString& tableAlias,
                                                  const CategoryCatIDs& catIDs);
QString buildSearchTokenMatchUnion(const SearchCriteria& criteria, bool hasFilters, SqlValues& arguments,
                                   const CategoryCatIDs& catIDs);
// One quoted term per word of the text (ftsQueryTerms), joined by the connection; the
// file-name string drops an extension first, the metadata one wraps a target's column filter
// around the terms. Empty when the text has no word: the statement then leaves that table out.
QString buildFileNameFTSMatchString(const QString& text, SearchTokenConnection connection);
QString buildFTSMatchString(const QString& text, SearchTarget target, SearchTokenConnection connection);
QString buildOrderByClause(SortOption sortOption, bool isAscending, const QString& tableAlias, bool isComplexSearch);

// The UCS names lower-cased once, for the name matching of a text query.
struct UCSNameEntry {
    QString catID;
    QString category;      // lower-cased
    QString subCategory;   // lower-cased
    QString synonyms;      // lower-cased, empty when absent
    QString categoryZh;
    QString subCategoryZh;
    QString synonymsZh;    // empty when absent
};
std::vector<UCSNameEntry> lowerCasedNames(const UCSManager& catalogue);

struct UCSNameMatches {
    QStringList exact;
    QStringList partial;
};
UCSNameMatches matchUCSNames(const QString& text, const std::vector<UCSNameEntry>& names);
// User-perceived characters (grapheme clusters).
qsizetype graphemeCount(const QString& text);

// Everything the statement depends on besides the criteria.
struct StatementInputs {
    QString text; // trimmed
    std::vector<QByteArray> vectors;
    bool hasComputedVector = false;
    float minCos = kDefaultMinCos;
    float maxCos = kDefaultMaxCos;
    float minScore = kDefaultMinSearchScore;
    int64_t offset = 0;
    int64_t limit = 50;
    QDateTime now;
};

struct SearchStatement {
    std::string sql;
    SqlValues arguments;
    bool complex = false;
};

SearchStatement buildSearchStatement(const SearchCriteria& criteria, const StatementInputs& inputs,
                                     const CategoryCatIDs& catIDs, const std::vector<UCSNameEntry>& names);

} // namespace search
} // namespace vessa
