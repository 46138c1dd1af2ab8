#include "Services/Search/SearchQueryBuilder.h"

#include "DataModels/AudioFormatName.h"
#include "DataModels/FolderStore.h"
#include "DataModels/RecordCoding.h"
#include "Extensions/StringTokenText.h"
#include "Services/Database/Connection.h"
#include "Services/Metadata/UCSManager.h"

#include <QLocale>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace vessa {

void bindValues(Statement& statement, const SqlValues& values) {
    int index = 0;
    for (const SqlValue& value : values) std::visit([&](const auto& v) { statement.bind(++index, v); }, value);
}

namespace search {

namespace {

QString placeholders(qsizetype count) {
    QStringList marks;
    for (qsizetype i = 0; i < count; ++i) marks << QStringLiteral("?");
    return marks.join(QStringLiteral(", "));
}

QString separator(SearchTokenConnection connection) {
    return connection == SearchTokenConnection::andConnection ? QStringLiteral(" AND ") : QStringLiteral(" OR ");
}

// Set iteration order is free; a sorted one keeps the statement text stable between calls.
template <typename T>
std::vector<T> sorted(const QSet<T>& set) {
    std::vector<T> values(set.begin(), set.end());
    std::sort(values.begin(), values.end());
    return values;
}

std::vector<int64_t> tagIds(const SearchCriteria& criteria) {
    std::vector<int64_t> ids;
    for (const AudioTag& tag : criteria.selectedTags)
        if (tag.id) ids.push_back(*tag.id);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

std::vector<UCSToken> sortedTokens(const SearchCriteria& criteria) {
    std::vector<UCSToken> tokens(criteria.selectedUCS.begin(), criteria.selectedUCS.end());
    std::sort(tokens.begin(), tokens.end(), [](const UCSToken& a, const UCSToken& b) {
        return std::tie(a.catID, a.category) < std::tie(b.catID, b.category);
    });
    return tokens;
}

// `\`, `%` and `_` escaped, so a CatID from the API or the history cannot act as a wildcard.
QString likePrefix(const QString& catID) {
    QString escaped;
    for (QChar c : catID) {
        if (c == u'\\' || c == u'%' || c == u'_') escaped += u'\\';
        escaped += c;
    }
    return escaped + u'%';
}

// One condition per UCS token, in token order, with its values appended.
QStringList ucsConditions(const SearchCriteria& criteria, const QString& alias, SqlValues& arguments,
                          const CategoryCatIDs& catIDs) {
    QStringList conditions;
    for (const UCSToken& token : sortedTokens(criteria)) {
        if (token.subCategory) {
            conditions << alias + QStringLiteral(".ucsCatID = ?");
            arguments.emplace_back(token.catID);
            continue;
        }
        const std::optional<QStringList> listed = catIDs ? catIDs(token.category) : std::nullopt;
        if (listed && !listed->isEmpty()) {
            conditions << alias + QStringLiteral(".ucsCatID IN (") + placeholders(listed->size()) + u')';
            for (const QString& id : *listed) arguments.emplace_back(id);
        } else {
            conditions << alias + QStringLiteral(".ucsCatID LIKE ? ESCAPE '\\'");
            arguments.emplace_back(likePrefix(token.catID));
        }
    }
    return conditions;
}

// One quoted term per word; empty when the text has no word, so that no term is made up that
// would match everything (an empty or a punctuation-only phrase).
QString matchTerms(const QString& text, bool removingExtension, SearchTokenConnection connection) {
    QStringList terms;
    for (const FtsQueryTerm& term : ftsQueryTerms(text, removingExtension)) {
        if (terms.size() == kMaxMatchTerms) break;
        terms << u'"' + term.tokens + (term.prefix ? QStringLiteral("\"*") : QStringLiteral("\""));
    }
    return terms.join(separator(connection));
}

} // namespace

std::string sqlNumber(float value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    if (text.find_first_of(".eE") == std::string::npos && text.find_first_of("ni") == std::string::npos)
        text += ".0";
    return text;
}

CategoryCatIDs categoryCatIDs(const UCSManager& catalogue) {
    return [&catalogue](const QString& category) { return catalogue.parentCatIDs(category); };
}

Conditions buildFilterConditions(const SearchCriteria& criteria, const QDateTime& now) {
    Conditions out;
    if (auto group = criteria.scope.group()) {
        switch (*group) {
        case SmartGroup::sfx: out.conditions << QStringLiteral("a.assetType = 1"); break;
        case SmartGroup::music: out.conditions << QStringLiteral("a.assetType = 2"); break;
        case SmartGroup::recents: {
            const QDateTime since = now.toLocalTime().addDays(-30);
            if (since.isValid()) {
                out.conditions << QStringLiteral("a.dateAdded >= ?");
                out.arguments.emplace_back(QString::fromStdString(databaseDateText(since)));
            }
            break;
        }
        case SmartGroup::favorites: out.conditions << QStringLiteral("a.isFavorite = 1"); break;
        case SmartGroup::untagged:
            out.conditions << QStringLiteral("a.id NOT IN (SELECT audioAssetId FROM audioAssetTag)");
            break;
        case SmartGroup::unknownType: out.conditions << QStringLiteral("a.assetType = 0"); break;
        case SmartGroup::unassignedUCS:
            out.conditions << QStringLiteral("a.assetType = 1 AND a.ucsCatID IS NULL");
            break;
        }
    }
    if (criteria.target == SearchTarget::music) out.conditions << QStringLiteral("a.assetType = 2");
    if (criteria.target == SearchTarget::sfx) out.conditions << QStringLiteral("a.assetType = 1");
    if (criteria.minDuration) {
        out.conditions << QStringLiteral("a.duration >= ?");
        out.arguments.emplace_back(*criteria.minDuration);
    }
    if (criteria.maxDuration) {
        out.conditions << QStringLiteral("a.duration <= ?");
        out.arguments.emplace_back(*criteria.maxDuration);
    }
    if (!criteria.selectedFormats.isEmpty()) {
        // A filter choice is upper case and an API request in any case, while rows hold the
        // container's name or an extension an older version stored: each selected format
        // stands for all of its stored spellings.
        QStringList spellings;
        QSet<QString> listed;
        for (const QString& format : sorted(criteria.selectedFormats))
            for (const QString& spelling : AudioFormatName::storedSpellings(format))
                if (!listed.contains(spelling)) {
                    listed.insert(spelling);
                    spellings.push_back(spelling);
                }
        out.conditions << QStringLiteral("a.format IN (") + placeholders(spellings.size()) + u')';
        for (const QString& spelling : spellings) out.arguments.emplace_back(spelling);
    }
    for (auto [column, set] : {std::pair{"sampleRate", &criteria.selectedSampleRates},
                               std::pair{"channels", &criteria.selectedChannels},
                               std::pair{"bitDepth", &criteria.selectedBitDepths}}) {
        if (set->isEmpty()) continue;
        out.conditions << QStringLiteral("a.%1 IN (").arg(QLatin1StringView(column)) + placeholders(set->size()) + u')';
        for (qint64 value : sorted(*set)) out.arguments.emplace_back(static_cast<int64_t>(value));
    }
    return out;
}

std::optional<Fragment> buildSearchTokenCondition(const SearchCriteria& criteria, const QString& alias,
                                                  const CategoryCatIDs& catIDs) {
    const bool isAnd = criteria.searchTokenConnection == SearchTokenConnection::andConnection;
    QStringList parts;
    SqlValues arguments;
    const std::vector<int64_t> ids = tagIds(criteria);
    if (!ids.empty()) {
        QString part = alias + QStringLiteral(".id IN (\n    SELECT audioAssetId\n    FROM audioAssetTag\n    WHERE audioTagId IN (") +
                       placeholders(static_cast<qsizetype>(ids.size()));
        part += isAnd ? QStringLiteral(")\n    GROUP BY audioAssetId\n    HAVING COUNT(DISTINCT audioTagId) = ") +
                            QString::number(ids.size()) + QStringLiteral("\n)")
                      : QStringLiteral(")\n)");
        parts << part;
        for (int64_t id : ids) arguments.emplace_back(id);
    }
    if (!criteria.selectedUCS.isEmpty())
        parts << u'(' + ucsConditions(criteria, alias, arguments, catIDs).join(separator(criteria.searchTokenConnection)) + u')';
    if (parts.isEmpty()) return std::nullopt;
    return Fragment{u'(' + parts.join(separator(criteria.searchTokenConnection)) + u')', std::move(arguments)};
}

QString buildSearchTokenMatchUnion(const SearchCriteria& criteria, bool hasFilters, SqlValues& arguments,
                                   const CategoryCatIDs& catIDs) {
    const QString restriction = hasFilters ? QStringLiteral("AND a.id IN (SELECT id FROM ValidAssets)") : QString();
    QStringList parts;
    const std::vector<int64_t> ids = tagIds(criteria);
    if (!ids.empty()) {
        parts << QStringLiteral("SELECT a.id as audioAssetId, 100.0 as text_score\nFROM audioAsset a\nWHERE a.id IN (\n    "
                                "SELECT audioAssetId\n    FROM audioAssetTag\n    WHERE audioTagId IN (") +
                     placeholders(static_cast<qsizetype>(ids.size())) + QStringLiteral(")\n) ") + restriction;
        for (int64_t id : ids) arguments.emplace_back(id);
    }
    if (!criteria.selectedUCS.isEmpty()) {
        const QStringList conditions = ucsConditions(criteria, QStringLiteral("a"), arguments, catIDs);
        parts << QStringLiteral("SELECT a.id as audioAssetId, ") + QString::fromStdString(sqlNumber(kUcsExactScore)) +
                     QStringLiteral(" as text_score\nFROM audioAsset a\nWHERE (") + conditions.join(QStringLiteral(" OR ")) +
                     QStringLiteral(") ") + restriction;
    }
    return parts.join(QStringLiteral("\nUNION ALL\n"));
}

QString buildFileNameFTSMatchString(const QString& text, SearchTokenConnection connection) {
    return matchTerms(text, true, connection);
}

QString buildFTSMatchString(const QString& text, SearchTarget target, SearchTokenConnection connection) {
    const QString terms = matchTerms(text, false, connection);
    if (terms.isEmpty()) return terms;
    if (auto column = columnName(target)) return *column + QStringLiteral(" : ( ") + terms + QStringLiteral(" )");
    return terms;
}

QString buildOrderByClause(SortOption sortOption, bool isAscending, const QString& alias, bool isComplexSearch) {
    const QString direction = isAscending ? QStringLiteral("ASC") : QStringLiteral("DESC");
    switch (sortOption) {
    case SortOption::bestMatch:
        if (isComplexSearch) return QStringLiteral("ORDER BY final_score ") + direction;
        return QStringLiteral("ORDER BY ") + alias + QStringLiteral(".dateAdded DESC");
    case SortOption::sampleRate:
        return QStringLiteral("ORDER BY %1.sampleRate %2 NULLS LAST, %1.bitDepth %2 NULLS LAST").arg(alias, direction);
    case SortOption::ucsCategory:
        return QStringLiteral("ORDER BY %1.ucsCatID %2 NULLS LAST, %1.ucsUserCategory %2 NULLS LAST").arg(alias, direction);
    default:
        return QStringLiteral("ORDER BY %1.%2 %3 NULLS LAST").arg(alias, toColumnName(sortOption), direction);
    }
}

std::vector<UCSNameEntry> lowerCasedNames(const UCSManager& catalogue) {
    const QLocale locale;
    std::vector<UCSNameEntry> names;
    auto add = [&](const UCSCategory& row) {
        names.push_back({row.catID, locale.toLower(row.category), locale.toLower(row.subCategory),
                         locale.toLower(row.synonyms.value_or(QString())), row.categoryZh, row.subCategoryZh,
                         row.synonymsZh.value_or(QString())});
    };
    if (!catalogue.rows().empty()) {
        for (const UCSCategory& row : catalogue.rows()) add(row);
    } else {
        for (const UCSCategory& row : catalogue.categoriesByCatID()) add(row);
    }
    return names;
}

UCSNameMatches matchUCSNames(const QString& text, const std::vector<UCSNameEntry>& names) {
    const QString q = QLocale().toLower(text);
    UCSNameMatches matches;
    for (const UCSNameEntry& name : names) {
        if (name.category == q || name.subCategory == q || name.categoryZh == q || name.subCategoryZh == q) {
            matches.exact << name.catID;
        } else if (name.category.contains(q) || name.subCategory.contains(q) || name.synonyms.contains(q) ||
                   name.categoryZh.contains(q) || name.subCategoryZh.contains(q) || name.synonymsZh.contains(q)) {
            matches.partial << name.catID;
        }
    }
    return matches;
}

qsizetype graphemeCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

namespace {

const QString kPathPieces = QStringLiteral(
    "FileDirs(assetId, parentId, bookmarkData, currentPath) AS (\n    SELECT fa.audioAssetId, f.parentId, f.bookmarkData, "
    "f.name FROM folder f JOIN folderAsset fa ON f.id = fa.folderId WHERE fa.audioAssetId IN (SELECT id FROM "
    "PaginatedAssets) AND f.type == 0 GROUP BY fa.audioAssetId\n),\nPathBuilder(assetId, parentId, bookmarkData, "
    "fullPath, depth) AS (\n    SELECT assetId, parentId, bookmarkData, currentPath, 0 FROM FileDirs UNION ALL SELECT "
    "pb.assetId, f.parentId, f.bookmarkData, f.name || '/' || pb.fullPath, pb.depth + 1 FROM folder f JOIN PathBuilder "
    "pb ON pb.parentId = f.id WHERE pb.depth < %1\n),\nFinalPaths AS (SELECT assetId, bookmarkData, fullPath FROM "
    "PathBuilder WHERE parentId IS NULL)").arg(FolderStore::maximumDepth);

QString num(float value) { return QString::fromStdString(sqlNumber(value)); }

// ", f.<column>" for each asset column the complex search's ORDER BY reads.
QString sortColumns(SortOption option) {
    QStringList columns;
    switch (option) {
    case SortOption::bestMatch: break; // final_score
    case SortOption::sampleRate: columns = {QStringLiteral("sampleRate"), QStringLiteral("bitDepth")}; break;
    case SortOption::ucsCategory: columns = {QStringLiteral("ucsCatID"), QStringLiteral("ucsUserCategory")}; break;
    default: columns = {toColumnName(option)}; break;
    }
    QString out;
    for (const QString& column : columns) out += QStringLiteral(", f.") + column;
    return out;
}

// Limit and offset as given (the local API passes them as sent), bound like every other value:
// the text then depends only on the criteria's shape, and each page reuses the prepared statement.
// The planner no longer sees how few rows a page holds, so the selects that read the page name
// it first with CROSS JOIN; left to choose, it walked the whole asset table in sort order.
QString page(const StatementInputs& inputs, SqlValues& arguments) {
    arguments.emplace_back(inputs.limit);
    arguments.emplace_back(inputs.offset);
    return QStringLiteral("LIMIT ? OFFSET ?");
}

// The matches a page can be cut from: the first offset + limit; all of them when the limit is
// negative (no limit) or the sum would not fit. A negative offset counts as none, as in SQLite.
int64_t candidateCount(const StatementInputs& inputs) {
    if (inputs.limit < 0) return -1;
    const int64_t offset = std::max<int64_t>(inputs.offset, 0);
    if (inputs.limit > std::numeric_limits<int64_t>::max() - offset) return -1;
    return inputs.limit + offset;
}

// A computed number as a bound value: the double of its shortest decimal form, the value the
// statement held when the number was written into it.
SqlValue number(float value) { return std::strtod(sqlNumber(value).c_str(), nullptr); }

QString vectorPiece(const StatementInputs& inputs, bool hasFilters, SqlValues& arguments) {
    if (!inputs.hasComputedVector || inputs.vectors.empty())
        return QStringLiteral("FilteredVectorMatches AS (SELECT id as audioAssetId, 0.0 as distance, '[]' as all_matches "
                              "FROM audioAsset WHERE 1=0),");
    const float bound = std::sqrt(2.0f * (1.0f - inputs.minCos));
    // One scan for all the query vectors (one blob, vector after vector): each stored vector is
    // read once per search, and the rows are those of one vec0 KNN per query vector. With filters
    // the chunks of the valid assets go to the scan as one packed rowid set, tested inside it: as
    // "rowid IN (...)" SQLite first built a b-tree of them, which took longer than the scan.
    const QString joined =
        QStringLiteral("SELECT c.audioAssetId, v.distance, c.id as chunk_id, c.segments \n    FROM vessa_knn(?, ") +
        QString::number(kNearestChunks) +
        (hasFilters ? QStringLiteral(", (SELECT vessa_rowid_set(id) FROM audioChunk WHERE audioAssetId IN (SELECT id FROM "
                                     "ValidAssets))")
                    : QString()) +
        QStringLiteral(") v \n    JOIN audioChunk c ON v.rowid = c.id \n    WHERE v.distance <= ") + num(bound) +
        QStringLiteral("\n    ");
    QByteArray queries;
    queries.reserve(qsizetype(inputs.vectors.size() * kVectorBytes));
    for (const QByteArray& blob : inputs.vectors) queries += blob;
    arguments.emplace_back(std::move(queries));
    return QStringLiteral("FilteredVectorMatchesRaw AS (\n    ") + joined +
           QStringLiteral("\n),\nDeduplicatedChunks AS (\n    SELECT audioAssetId, chunk_id, segments, MIN(distance) as "
                          "distance\n    FROM FilteredVectorMatchesRaw\n    GROUP BY chunk_id\n),\nFilteredVectorMatches AS "
                          "(\n    SELECT audioAssetId, \n           MIN(distance) as distance, \n           "
                          "json_group_array(json_object('chunk_id', chunk_id, 'distance', distance, 'segments', "
                          "json(segments))) as all_matches\n    FROM DeduplicatedChunks \n    GROUP BY audioAssetId\n),");
}

} // namespace

SearchStatement buildSearchStatement(const SearchCriteria& criteria, const StatementInputs& inputs,
                                     const CategoryCatIDs& catIDs, const std::vector<UCSNameEntry>& names) {
    const QString& text = inputs.text;
    const bool vectorsPresent = !inputs.vectors.empty() && criteria.queryVectors && !criteria.queryVectors->empty();
    const bool complex = !text.isEmpty() || (criteria.queryVectors && !criteria.queryVectors->empty());
    const bool isAnd = criteria.searchTokenConnection == SearchTokenConnection::andConnection;
    SearchStatement out;
    out.complex = complex;
    SqlValues& args = out.arguments;

    Conditions filters = buildFilterConditions(criteria, inputs.now);
    std::optional<Fragment> token = buildSearchTokenCondition(criteria, QStringLiteral("a"), catIDs);

    QString folderPiece, folderJoin;
    if (criteria.isLocalSearch && criteria.scope.folderId()) {
        folderPiece = QStringLiteral("TargetFolders(id) AS (SELECT id FROM folder WHERE id = ? UNION SELECT f.id FROM "
                                     "folder f JOIN TargetFolders t ON f.parentId = t.id),");
        folderJoin = QStringLiteral("JOIN folderAsset fa ON a.id = fa.audioAssetId JOIN TargetFolders tf ON fa.folderId = tf.id");
        args.emplace_back(static_cast<int64_t>(*criteria.scope.folderId()));
    }
    QStringList conditions = filters.conditions;
    SqlValues filterArgs = filters.arguments;
    if (token && (!complex || isAnd)) {
        conditions << token->sql;
        filterArgs.insert(filterArgs.end(), token->arguments.begin(), token->arguments.end());
    }
    args.insert(args.end(), filterArgs.begin(), filterArgs.end());
    const QString where = conditions.isEmpty() ? QString() : QStringLiteral("WHERE ") + conditions.join(QStringLiteral(" AND "));
    const bool hasFilters = !conditions.isEmpty() || !folderPiece.isEmpty();
    const QString validAssets = hasFilters ? QStringLiteral("ValidAssets AS (SELECT DISTINCT a.id FROM audioAsset a ") +
                                                 folderJoin + u' ' + where + QStringLiteral("),")
                                           : QString();

    if (!complex) {
        QString sql = QStringLiteral("WITH RECURSIVE ") + folderPiece +
                      QStringLiteral("\nPaginatedAssets AS (\n    SELECT DISTINCT a.id FROM audioAsset a ") + folderJoin +
                      u' ' + where + QStringLiteral("\n    ") +
                      buildOrderByClause(criteria.sortOption, criteria.isAscending, QStringLiteral("a"), false) +
                      QStringLiteral(" \n    ") + page(inputs, args) + QStringLiteral("\n),\n") + kPathPieces +
                      QStringLiteral("\nSELECT f.*, fp.bookmarkData, fp.fullPath as folderPath, (SELECT "
                                     "json_group_array(json_object('id', t.id, 'title', t.title, 'color', t.color, "
                                     "'sortIndex', aat.rowid)) FROM audioAssetTag aat JOIN audioTag t ON aat.audioTagId = "
                                     "t.id WHERE aat.audioAssetId = f.id) AS tagsJSON\nFROM PaginatedAssets pa \nCROSS JOIN "
                                     "audioAsset f ON pa.id = f.id \nLEFT JOIN FinalPaths fp ON pa.id = fp.assetId\n") +
                      buildOrderByClause(criteria.sortOption, criteria.isAscending, QStringLiteral("f"), false) +
                      u' ';
        out.sql = sql.toStdString();
        return out;
    }

    const SqlValue Y = number(inputs.minScore);
    // No vector rows: the fusion reads the text matches alone, once.
    const bool textOnly = !inputs.hasComputedVector || inputs.vectors.empty();
    // Vector piece first: its blobs follow the filter arguments.
    const QString vectors = vectorPiece(inputs, hasFilters, args);

    SqlValues tokenArgs;
    const QString tokenUnion = isAnd ? QString() : buildSearchTokenMatchUnion(criteria, hasFilters, tokenArgs, catIDs);

    const bool textTargetsNames =
        criteria.target == SearchTarget::all || criteria.target == SearchTarget::sfx || criteria.target == SearchTarget::music;
    QStringList ucsSelects;
    SqlValues ucsArgs;
    if (!text.isEmpty() && textTargetsNames) {
        const UCSNameMatches matches = matchUCSNames(text, names);
        const QString restriction = hasFilters ? QStringLiteral("AND id IN (SELECT id FROM ValidAssets)") : QString();
        auto part = [&](const QStringList& ids, float score) {
            if (ids.isEmpty()) return;
            ucsSelects << QStringLiteral("SELECT id as audioAssetId, ? as text_score FROM audioAsset WHERE ucsCatID IN (") +
                              placeholders(ids.size()) + QStringLiteral(") ") + restriction;
            ucsArgs.push_back(number(score));
            for (const QString& id : ids) ucsArgs.emplace_back(id);
        };
        part(matches.exact, kUcsExactScore);
        part(matches.partial, graphemeCount(text) > 2 ? kUcsPartialHigh : kUcsPartialLow);
    }

    // A text without a usable term (only punctuation, say) searches no full-text table at all.
    const bool fts = !text.isEmpty() && criteria.target != SearchTarget::semantic;
    const QString fileNameMatch = fts && (criteria.target == SearchTarget::all || criteria.target == SearchTarget::fileName)
                                      ? buildFileNameFTSMatchString(text, criteria.searchTokenConnection)
                                      : QString();
    const QString metadataMatch = fts && criteria.target != SearchTarget::fileName
                                      ? buildFTSMatchString(text, criteria.target, criteria.searchTokenConnection)
                                      : QString();
    const bool fileNamePart = !fileNameMatch.isEmpty();
    const bool metadataPart = !metadataMatch.isEmpty();
    QString textPiece;
    bool pageTexts = false; // PageTextMatches exists
    const bool hasFinalFilter = inputs.hasComputedVector && inputs.minScore > 0;
    // Text alone, ranked by score: the page's candidates are chosen inside the merge (see below).
    const bool pageInMerge = textOnly && criteria.sortOption == SortOption::bestMatch;
    if (fileNamePart || metadataPart) {
        QStringList extra = ucsSelects;
        if (!tokenUnion.isEmpty()) extra << tokenUnion;
        // Both tables' hits scored and merged by asset id in one pass, the UCS name and token rows
        // folded in, the best score per asset kept: one row per asset in id order, as grouping the
        // union gave, without sorting a copy of every hit. An empty match string leaves its table out.
        auto merged = [&](const QString& name, bool page) {
            if (metadataPart) args.emplace_back(metadataMatch);
            if (fileNamePart) args.emplace_back(fileNameMatch);
            args.push_back(Y);
            QString call = QStringLiteral("vessa_text_hits(") + (metadataPart ? QStringLiteral("?") : QStringLiteral("''")) +
                           QStringLiteral(", ") + (fileNamePart ? QStringLiteral("?") : QStringLiteral("''")) +
                           QStringLiteral(", ?, ") + num(kTextSaturationK);
            if (!extra.isEmpty()) {
                call += QStringLiteral(",\n        (SELECT vessa_scored_rows(audioAssetId, text_score) FROM (\n    ") +
                        extra.join(QStringLiteral("\nUNION ALL\n")) + QStringLiteral("\n        ))");
                args.insert(args.end(), ucsArgs.begin(), ucsArgs.end());
                args.insert(args.end(), tokenArgs.begin(), tokenArgs.end());
            } else if (page) {
                call += QStringLiteral(", x''");
            }
            if (page) {
                // Only the rows the page's candidates can come from: those of valid assets passing
                // the final filter, the first offset + limit of them by final score in the order's
                // direction, ties by asset id, as the stable sort of the id-ordered rows takes them.
                // Still in id order. Flags: 1 descending, 2 the final filter, 4 the valid assets.
                const int flags = (criteria.isAscending ? 0 : 1) | (hasFinalFilter ? 2 : 0) | (hasFilters ? 4 : 0);
                call += QStringLiteral(", ?, ") + QString::number(flags) + QStringLiteral(", ") + num(kFusionRewardWeight) +
                        (hasFinalFilter ? QStringLiteral(", ?") : QStringLiteral(", 0.0")) +
                        (hasFilters ? QStringLiteral(", (SELECT vessa_rowid_set(id) FROM ValidAssets)") : QStringLiteral(", x''"));
                args.emplace_back(candidateCount(inputs));
                if (hasFinalFilter) args.push_back(Y);
            }
            return name + QStringLiteral(" AS ") + (textOnly ? QStringLiteral("NOT MATERIALIZED ") : QString()) +
                   QStringLiteral("(\n    SELECT h.rowid as audioAssetId, h.text_score\n    FROM ") + call +
                   QStringLiteral(") h") +
                   // With filters each merged row is looked up among the valid assets (the merge stays
                   // the outer loop, so the rows keep their id order).
                   (hasFilters ? QStringLiteral("\n    CROSS JOIN ValidAssets va ON h.rowid = va.id") : QString()) +
                   QStringLiteral("\n),");
        };
        textPiece = merged(QStringLiteral("FilteredTextMatches"), false);
        if (pageInMerge) textPiece += u'\n' + merged(QStringLiteral("PageTextMatches"), true);
        pageTexts = pageInMerge;
    } else if (!tokenUnion.isEmpty()) {
        textPiece = QStringLiteral("FilteredTextMatchesRaw AS (\n    ") + tokenUnion +
                    QStringLiteral("\n),\nFilteredTextMatches AS (\n    SELECT audioAssetId, MAX(text_score) as "
                                   "text_score\n    FROM FilteredTextMatchesRaw\n    GROUP BY audioAssetId\n),");
        ucsArgs.clear(); // no full-text parts: the UCS name rows have no place to go
        args.insert(args.end(), tokenArgs.begin(), tokenArgs.end());
    } else {
        textPiece = QStringLiteral("FilteredTextMatches AS (SELECT id as audioAssetId, 0.0 as text_score FROM audioAsset "
                                   "WHERE 1=0),");
    }

    const bool innerJoin = vectorsPresent && !text.isEmpty() && isAnd;
    const QString finalFilter = hasFinalFilter ? QStringLiteral("WHERE final_score >= ?") : QString();
    QString fused;
    if (textOnly) {
        fused = QStringLiteral("\n    \n    FusedAssets AS NOT MATERIALIZED (\n        SELECT \n            t.audioAssetId as id,\n "
                               "           NULL as distance, NULL as all_matches, \n            0.0 as ai_score,\n         "
                               "   COALESCE(t.text_score, 0.0) as text_score\n        FROM FilteredTextMatches t");
        // The page's candidates come from the merge's own choice; the full ranking below, which
        // runs only when a candidate has lost its asset, reads every match.
        if (pageTexts)
            fused += QStringLiteral("\n    ),\n    \n    PageFusedAssets AS NOT MATERIALIZED (\n        SELECT \n            "
                                    "t.audioAssetId as id,\n            NULL as distance, NULL as all_matches, \n            "
                                    "0.0 as ai_score,\n            COALESCE(t.text_score, 0.0) as text_score\n        FROM "
                                    "PageTextMatches t");
    } else {
        fused = QStringLiteral("\n    \n    FusedAssets AS NOT MATERIALIZED (\n        SELECT \n            COALESCE(v.audioAssetId, "
                               "t.audioAssetId) as id,\n            v.distance, v.all_matches, \n            \n            "
                               "COALESCE(MAX(0.0, MIN(1.0, (1.0 - (v.distance * v.distance) / 2.0 - ?) / ?)) * 100.0, 0.0) "
                               "as ai_score,\n            COALESCE(t.text_score, 0.0) as text_score\n            \n        "
                               "FROM FilteredVectorMatches v\n        ") +
                (innerJoin ? QStringLiteral("INNER JOIN") : QStringLiteral("LEFT JOIN")) +
                QStringLiteral(" FilteredTextMatches t ON v.audioAssetId = t.audioAssetId") +
                // The rows of a FULL OUTER JOIN, written as its two halves: SQLite builds no automatic
                // index for either side of a full join, which made it compare every vector match with
                // every text match (seconds for a broad text); the text-only half needs no vector columns.
                (innerJoin ? QString()
                           : QStringLiteral("\n        UNION ALL\n        SELECT t.audioAssetId, NULL, NULL, 0.0, "
                                            "COALESCE(t.text_score, 0.0)\n        FROM FilteredTextMatches t\n        "
                                            "WHERE t.audioAssetId NOT IN (SELECT audioAssetId FROM FilteredVectorMatches)"));
        args.push_back(number(inputs.minCos));
        args.push_back(number(inputs.maxCos - inputs.minCos));
    }
    const QString finalScore = QStringLiteral("\n        SELECT \n            fa.id as fused_id, fa.distance, fa.all_matches, "
                                              "\n            fa.ai_score, fa.text_score,\n            \n            MIN(100.0, "
                                              "MAX(fa.ai_score, fa.text_score) + (MIN(fa.ai_score, fa.text_score) * ") +
                               num(kFusionRewardWeight) + QStringLiteral(")) as final_score");
    QString ranking;
    if (criteria.sortOption == SortOption::bestMatch) {
        // Ranked by score alone, only the matches that can reach the page are kept while they are
        // sorted (the first offset + limit, in the order a full sort gives, ties in match order),
        // and the asset table is read for those alone. A match without its asset would leave the
        // page short; then, and only then, every match is sorted in full and the join that drops
        // such matches runs until the page is full. Sorting and copying every match cost more than
        // the full-text search itself.
        const QString orderBy = buildOrderByClause(criteria.sortOption, criteria.isAscending, QStringLiteral("jfa"), true);
        const QString orphaned = QStringLiteral("(SELECT EXISTS (SELECT 1 FROM PageCandidates pc WHERE NOT EXISTS (SELECT 1 "
                                                "FROM audioAsset x WHERE x.id = pc.fused_id)))");
        if (hasFinalFilter) args.push_back(Y);
        args.emplace_back(candidateCount(inputs));
        if (hasFinalFilter) args.push_back(Y);
        args.emplace_back(inputs.limit);
        args.emplace_back(inputs.offset);
        args.emplace_back(inputs.limit);
        args.emplace_back(inputs.offset);
        ranking = QStringLiteral("\n    ),\n    \n    PageCandidates AS (") + finalScore +
                  (pageTexts ? QStringLiteral("\n        FROM PageFusedAssets fa\n        ")
                             : QStringLiteral("\n        FROM FusedAssets fa\n        ")) + finalFilter + QStringLiteral("\n        ") + orderBy +
                  QStringLiteral(" LIMIT ?\n    ),\n    \n    RankedAssets AS (") + finalScore +
                  QStringLiteral("\n        FROM FusedAssets fa\n        ") + finalFilter + QStringLiteral("\n        ") + orderBy +
                  QStringLiteral(" LIMIT CASE WHEN ") + orphaned +
                  QStringLiteral(" THEN -1 ELSE 0 END\n    ),\n    \n    PaginatedAssets AS (\n        SELECT * FROM (SELECT "
                                 "pc.*, f.id FROM PageCandidates pc CROSS JOIN audioAsset f ON f.id = pc.fused_id\n        "
                                 "LIMIT CASE WHEN ") +
                  orphaned +
                  QStringLiteral(" THEN 0 ELSE ? END OFFSET ?)\n        UNION ALL\n        SELECT * FROM (SELECT ra.*, f.id FROM "
                                 "RankedAssets ra CROSS JOIN audioAsset f ON f.id = ra.fused_id\n        LIMIT ? OFFSET ?)\n    "
                                 "),\n    ");
    } else {
        if (hasFinalFilter) args.push_back(Y);
        ranking =
            QStringLiteral("\n    ),\n    \n    JoinedFusedAssets AS (") + finalScore +
            // Only the id and the sort columns before the page is cut: every fused row is sorted, and
            // carrying all of its asset's columns through that sort cost more than the search itself.
            // The page's rows join the asset table once more below, with the same rows in the same order.
            QStringLiteral(",\n            \n            f.id") + sortColumns(criteria.sortOption) +
            QStringLiteral("\n        FROM FusedAssets fa\n        JOIN audioAsset f ON fa.id = f.id\n    ),\n    \n    "
                           "PaginatedAssets AS (\n        SELECT * FROM JoinedFusedAssets jfa \n        ") +
            finalFilter + QStringLiteral("\n        ") +
            buildOrderByClause(criteria.sortOption, criteria.isAscending, QStringLiteral("jfa"), true) +
            QStringLiteral("             \n        ") + page(inputs, args) + QStringLiteral("\n    ),\n    ");
    }
    QString sql =
        QStringLiteral("    WITH RECURSIVE\n    ") + folderPiece + QStringLiteral("\n    ") + validAssets +
        QStringLiteral("\n    ") + vectors + QStringLiteral("\n    ") + textPiece + fused + ranking + kPathPieces +
        QStringLiteral("\n    \n    SELECT pa.fused_id, pa.distance, pa.all_matches, pa.ai_score, pa.text_score, "
                       "pa.final_score, f.*, fp.bookmarkData, fp.fullPath as folderPath, \n        (SELECT "
                       "json_group_array(json_object('id', t.id, 'title', t.title, 'color', t.color, 'sortIndex', "
                       "aat.rowid)) \n         FROM audioAssetTag aat JOIN audioTag t ON aat.audioTagId = t.id \n        "
                       " WHERE aat.audioAssetId = pa.fused_id) AS tagsJSON\n    FROM PaginatedAssets pa\n    CROSS JOIN "
                       "audioAsset f ON f.id = pa.fused_id\n    LEFT JOIN "
                       "FinalPaths fp ON pa.fused_id = fp.assetId\n    ") +
        buildOrderByClause(criteria.sortOption, criteria.isAscending, QStringLiteral("pa"), true) +
        QString(18, u' ');
    out.sql = sql.toStdString();
    return out;
}

} // namespace search
} // namespace vessa
