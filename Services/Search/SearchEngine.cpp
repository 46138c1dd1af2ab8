/*
 * Turns a search description into one page of result files. fetchSearchResults settles the inputs,
 * takes the query vectors from the criteria or has the text embedded, lets the query builder write
 * one SQL statement, and runs it in a pool read. processRows then steps through that statement and
 * maps each row, decoding the JSON columns for matches and tags and resolving the folder bookmark
 * to a file URL. Vectors are checked before the SQL is built, and the cosine range given to the
 * builder must be the one given to processRows, or segment scores and file scores would disagree.
 */
#include "Services/Search/SearchEngine.h"

#include "DataModels/FolderBookmarks.h"
#include "DataModels/RecordCoding.h"
#include "Extensions/Bookmark.h"
#include "Extensions/Settings.h"
#include "Services/Database/DatabaseManager.h"
#include "Services/Glap/GlapModel.h"
#include "Services/Metadata/UCSManager.h"

#include <QDir>
#include <QHash>

#include <cmath>
#include <cstring>

namespace vessa {

namespace {

using nlohmann::json;

// The false argument makes the parser return a discarded value instead of throwing. A missing
// column, SQL NULL, malformed text and JSON that is not an array therefore all come back as
// nullopt, and callers need a single check.
std::optional<json> parseJsonColumn(const Row& row, const char* column) {
    const int index = row.indexOf(column);
    if (index < 0 || row.isNullAt(index)) return std::nullopt;
    json parsed = json::parse(row.utf8At(index), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array()) return std::nullopt;
    return parsed;
}

// Undecodable match lists are empty; the row stays.
std::vector<AudioMatch> decodeMatches(const Row& row, float minCos, float maxCos) {
    std::vector<AudioMatch> matches;
    auto parsed = parseJsonColumn(row, "all_matches");
    if (!parsed) return matches;
    try {
        for (const json& element : *parsed) {
            AudioMatch match;
            match.chunkId = element.at("chunk_id").get<int64_t>();
            const float distance = element.at("distance").get<float>();
            match.segments = element.at("segments").get<std::vector<std::vector<double>>>();
            // For unit vectors the cosine is 1 - distance² / 2, and this places it linearly
            // between minCos and maxCos, as the statement does for ai_score. With a range of 0.2
            // to 0.7, a distance of 1.0 is a cosine of 0.5 and scores 60. NaN can arise from 0 / 0
            // when both bounds equal the cosine, and counts as a full match.
            const float s = (1.0f - distance * distance * 0.5f - minCos) / (maxCos - minCos);
            match.score = (std::isnan(s) || s >= 1.0f) ? 100.0f : (s < 0.0f ? 0.0f : s * 100.0f);
            matches.push_back(std::move(match));
        }
    } catch (const json::exception&) {
        // Matches decoded before the bad element are dropped too, so a list is either complete or
        // empty.
        return {};
    }
    return matches;
}

// The statement aggregates tags without an ORDER BY, so their order is restored here from
// sortIndex, which the query fills with the rowid of the asset's tag link. One malformed element
// empties the whole list.
std::vector<AudioTag> decodeTags(const Row& row) {
    auto parsed = parseJsonColumn(row, "tagsJSON");
    if (!parsed) return {};
    std::vector<std::pair<int64_t, AudioTag>> tags;
    try {
        for (const json& element : *parsed) {
            AudioTag tag;
            tag.id = element.at("id").get<int64_t>();
            tag.title = QString::fromStdString(element.at("title").get<std::string>());
            tag.color = QString::fromStdString(element.at("color").get<std::string>());
            tags.emplace_back(element.at("sortIndex").get<int64_t>(), std::move(tag));
        }
    } catch (const json::exception&) {
        return {};
    }
    std::stable_sort(tags.begin(), tags.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<AudioTag> out;
    for (auto& [index, tag] : tags) out.push_back(std::move(tag));
    return out;
}

using BookmarkCache = QHash<QByteArray, QString>;

// The cache spans one processRows call, so rows that share a root folder resolve its bookmark
// once. When it cannot be resolved the row is still returned, with absoluteURL as fromRow left it.
SearchResultFile mapFromRow(const Row& row, float finalScore, float textScore, float aiScore,
                            std::vector<AudioMatch> matches, BookmarkCache& cache, ConnectionPool* pool) {
    SearchResultFile file = valueOrThrow(SearchResultFile::fromRow(row));
    if (!file.bookmarkData.isEmpty()) {
        std::optional<QString> root;
        if (auto it = cache.constFind(file.bookmarkData); it != cache.constEnd()) {
            root = *it;
        } else {
            root = pool ? resolveRegularURL(file.bookmarkData, *pool) : resolveRegularURL(file.bookmarkData);
            if (root) cache.insert(file.bookmarkData, *root); // a failure is tried again for the next row
        }
        if (root) {
            QString path = *root;
            const QStringList names = file.folderPath.value_or(QString()).split(u'/', Qt::SkipEmptyParts);
            // The bookmark belongs to the topmost folder, whose own name is also the first part of
            // folderPath, so that name is skipped. With root /Volumes/A/Library and folderPath
            // Library/Doors/Wood, the file lies in /Volumes/A/Library/Doors/Wood.
            if (names.size() >= 2) path += u'/' + names.mid(1).join(u'/');
            file.absoluteURL = QUrl::fromLocalFile(QDir::cleanPath(path + u'/' + file.fileName));
        }
    }
    file.bestScore = finalScore;
    file.textScore = textScore;
    file.aiScore = aiScore;
    file.matches = std::move(matches);
    file.tags = decodeTags(row);
    return file;
}

// Exactly 4096 bytes of finite floats, before any SQL runs.
Result<void> checkQueryVectors(const std::vector<QByteArray>& vectors) {
    for (std::size_t i = 0; i < vectors.size(); ++i) {
        const QByteArray& blob = vectors[i];
        // The size test comes first and also gates the loop, so the four-byte steps cannot run
        // past the end of the blob.
        bool finite = blob.size() == static_cast<qsizetype>(search::kVectorBytes);
        for (qsizetype offset = 0; finite && offset < blob.size(); offset += 4) {
            float value;
            // Copied out because a byte array does not promise the alignment of a float.
            std::memcpy(&value, blob.constData() + offset, sizeof value);
            finite = std::isfinite(value);
        }
        if (!finite)
            return std::unexpected(VessaError(VessaError::Kind::invalidQueryVector,
                                              "Query vector " + std::to_string(i + 1) +
                                                  " is not 1024 finite 32-bit floats (4096 bytes)"));
    }
    return {};
}

// Music is tested first, so an sfx target inside the music group still embeds with the music
// intent.
std::optional<AudioIntent> intentFor(const SearchCriteria& criteria) {
    const auto group = criteria.scope.group();
    if (criteria.target == SearchTarget::music || group == SmartGroup::music) return AudioIntent::music;
    if (criteria.target == SearchTarget::sfx || group == SmartGroup::sfx) return AudioIntent::sound;
    return std::nullopt;
}

} // namespace

std::vector<SearchResultFile> SearchEngine::processRows(Statement& statement, bool hasComputedVector, float minCos,
                                                        float maxCos, ConnectionPool* bookmarkPool) {
    BookmarkCache cache;
    std::vector<SearchResultFile> files;
    while (statement.step()) {
        const Row row = statement.row();
        // A browse statement selects no score columns, so they must not be read in this case.
        if (!hasComputedVector) {
            files.push_back(mapFromRow(row, 0, 0, 0, {}, cache, bookmarkPool));
            continue;
        }
        RowReader scores(row, "search");
        const auto finalScore = static_cast<float>(scores.real("final_score"));
        const auto aiScore = static_cast<float>(scores.real("ai_score"));
        const auto textScore = static_cast<float>(scores.real("text_score"));
        valueOrThrow(scores.finish(0));
        files.push_back(mapFromRow(row, finalScore, textScore, aiScore, decodeMatches(row, minCos, maxCos), cache,
                                   bookmarkPool));
    }
    return files;
}

SearchEngine& SearchEngine::shared() {
    // Allocated once and not deleted, so the engine stays usable while other statics are destroyed
    // at exit.
    static SearchEngine* engine = new SearchEngine(DatabaseManager::shared(), UCSManager::shared(), GlapModel::shared());
    return *engine;
}

// The three references must outlive the engine. names_ is a lower-cased snapshot taken here, so
// later catalogue changes do not reach the name matching.
SearchEngine::SearchEngine(DatabaseManager& database, const UCSManager& catalogue, TextEmbedder& embedder,
                           MinScoreSource minScore)
    : database_(database), catalogue_(catalogue), embedder_(embedder), minScore_(std::move(minScore)),
      names_(search::lowerCasedNames(catalogue)) {
    // The setting is read on each call, so a change applies from the next search.
    if (!minScore_) minScore_ = [] { return Settings::shared().find(SettingsKeys::minSearchScore); };
}

float SearchEngine::minimumScore() const {
    const std::optional<double> stored = minScore_();
    // Non-finite values are handled before the clamp, since clamping NaN would return NaN. A
    // stored 130 becomes 100, and 0 switches the final score filter off in the builder.
    if (!stored || !std::isfinite(*stored)) return search::kDefaultMinSearchScore;
    return static_cast<float>(std::clamp(*stored, 0.0, 100.0));
}

Result<SearchPage> SearchEngine::fetchSearchResults(const SearchCriteria& criteria, int64_t offset, int64_t limit) const {
    search::StatementInputs inputs;
    inputs.text = criteria.trimmedText();
    inputs.offset = offset;
    inputs.limit = limit;
    inputs.now = QDateTime::currentDateTime();
    const bool vectorsPresent = criteria.queryVectors && !criteria.queryVectors->empty();
    // Supplied vectors take precedence over embedding the text, but the text stays in inputs and
    // is still matched by the statement.
    inputs.hasComputedVector = vectorsPresent || (!inputs.text.isEmpty() && embedsText(criteria.target));
    if (vectorsPresent) {
        inputs.minCos = search::kSimilarMinCos;
        inputs.maxCos = search::kSimilarMaxCos;
    }
    inputs.minScore = minimumScore();

    if (vectorsPresent) {
        if (auto checked = checkQueryVectors(*criteria.queryVectors); !checked)
            return std::unexpected(checked.error());
        inputs.vectors = *criteria.queryVectors;
    } else if (inputs.hasComputedVector) {
        // Embedding runs before the pool read, so no connection is held meanwhile. If a missing
        // model is tolerated, vectors stays empty while hasComputedVector stays true: the builder
        // ranks by text alone, still applies the minimum score, and the page reports scores.
        auto embedded = embedder_.computeTextEmbeds({inputs.text.toStdString()}, true, intentFor(criteria));
        if (!embedded) {
            // Without the model, text, names and tokens still rank; a description-only search cannot.
            if (!embedded.error().is(VessaError::Kind::modelNotInstalled) || criteria.target == SearchTarget::semantic)
                return std::unexpected(embedded.error());
        } else {
            const Embeddings& rows = *embedded;
            if (!rows.isModelShaped())
                return std::unexpected(VessaError(VessaError::Kind::invalidQueryVector,
                                                  "The text encoder returned vectors of the wrong shape"));
            // The shape check above must come first, because each row is read as kVectorBytes
            // bytes. The constructor copies them, so the blobs do not depend on the embeddings'
            // lifetime.
            for (std::size_t r = 0; r < rows.rows; ++r)
                inputs.vectors.emplace_back(reinterpret_cast<const char*>(rows.row(r)),
                                            static_cast<qsizetype>(search::kVectorBytes));
            if (auto checked = checkQueryVectors(inputs.vectors); !checked) return std::unexpected(checked.error());
        }
    }

    const search::SearchStatement statement =
        search::buildSearchStatement(criteria, inputs, search::categoryCatIDs(catalogue_), names_);
    ConnectionPool& pool = database_.dbPool();
    auto rows = pool.read([&](Connection& db) {
        // The text differs with every page and filter set, so only recent texts stay prepared.
        CachedStatement prepared = db.recent(statement.sql);
        bindValues(*prepared, statement.arguments);
        // Rows are mapped inside the read, while the prepared statement is still held.
        return processRows(*prepared, inputs.hasComputedVector, inputs.minCos, inputs.maxCos, &pool);
    });
    if (!rows) return std::unexpected(rows.error());
    return SearchPage{std::move(*rows), inputs.hasComputedVector};
}

} // namespace vessa
