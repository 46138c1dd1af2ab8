// The statement's pieces as text plus bound values, and the number form of the engine's
// constants.
#include "Services/Search/SearchQueryBuilder.h"

#include "DataModels/RecordCoding.h"

#include <QTimeZone>

#include <algorithm>

#include <gtest/gtest.h>

using namespace vessa;
using namespace vessa::search;

namespace {

// The present moment is passed in, so the bound for recent assets does not depend on the day of
// the run: 30 days before 31 March is 1 March.
const QDateTime kNow = QDateTime(QDate(2026, 3, 31), QTime(12, 0), Qt::UTC);

// Category names the catalogue knows, as ucsCategoryToCatIDsMap gives them.
const CategoryCatIDs kCatalogue = [](const QString& category) -> std::optional<QStringList> {
    // Any category but DOORS gives nullopt, and the builder then has to fall back on the token's
    // own catID as a prefix.
    if (category == "DOORS") return QStringList{"DOORWood", "DOORMetl"};
    return std::nullopt;
};

UCSToken sub(QString catID) { return UCSToken{"DOORS", QString("WOOD"), catID, {}, {}, {}, {}}; }
// Without a sub-category the token covers a whole category: an IN list of the catalogue's catIDs,
// or a LIKE for a name the catalogue does not know. With one, as in sub(), it is a plain "=" on
// the catID.
UCSToken whole(QString category, QString catID) { return UCSToken{category, std::nullopt, catID, {}, {}, {}, {}}; }

// Writes each value with its type visible and a ";" after it: the integer 9 as "9;", the double
// 1.0 as "d1.000000;", a blob as its length, "blob4096;". An integer bound as a double thus fails
// a comparison, while a blob's bytes and anything past six decimals go unnoticed.
std::string describe(const SqlValues& values) {
    std::string out;
    for (const SqlValue& value : values) {
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, int64_t>) out += std::to_string(v);
                else if constexpr (std::is_same_v<T, double>) out += "d" + std::to_string(v);
                else if constexpr (std::is_same_v<T, QString>) out += "'" + v.toStdString() + "'";
                else out += "blob" + std::to_string(v.size());
            },
            value);
        out += ";";
    }
    return out;
}

} // namespace

TEST(SearchQueryBuilder, NumbersAreShortestFloatText) {
    // The texts are the fewest digits that read back as the same float, with ".0" kept on whole
    // numbers so that SQL sees a real. The square roots turn a cosine into the distance between
    // unit vectors, sqrt(2 * (1 - cosine)): 0.03 gives sqrt(1.94) = 1.3928388 and 0.8 gives
    // sqrt(0.4) = 0.6324555.
    const std::pair<float, const char*> cases[] = {
        {30.0f, "30.0"},        {0.25f - 0.03f, "0.22"}, {std::sqrt(2.0f * (1.0f - 0.03f)), "1.3928388"},
        {std::sqrt(2.0f * (1.0f - 0.8f)), "0.6324555"}, {0.2f, "0.2"}, {0.0f, "0.0"}, {100.0f, "100.0"},
        {0.03f, "0.03"},
    };
    for (auto [value, text] : cases) EXPECT_EQ(sqlNumber(value), text);
}

TEST(SearchQueryBuilder, FilterConditions) {
    struct Case {
        const char* name;
        std::function<void(SearchCriteria&)> edit;
        const char* conditions; // joined with " AND "
        std::string arguments;
    };
    // Going back 30 days in local time keeps the clock time even if daylight saving began in
    // between, which 720 hours would not. The expectation is computed from the local zone too, so
    // it follows the machine's setting.
    const std::string recents = "'" + databaseDateText(kNow.toLocalTime().addDays(-30)) + "';";
    const Case cases[] = {
        {"nothing", [](SearchCriteria&) {}, "", ""},
        {"sfx group", [](SearchCriteria& c) { c.scope = SearchScope::smartGroup(SmartGroup::sfx); }, "a.assetType = 1", ""},
        {"music group", [](SearchCriteria& c) { c.scope = SearchScope::smartGroup(SmartGroup::music); }, "a.assetType = 2", ""},
        {"recents", [](SearchCriteria& c) { c.scope = SearchScope::smartGroup(SmartGroup::recents); }, "a.dateAdded >= ?", recents},
        {"favorites", [](SearchCriteria& c) { c.scope = SearchScope::smartGroup(SmartGroup::favorites); }, "a.isFavorite = 1", ""},
        {"untagged", [](SearchCriteria& c) { c.scope = SearchScope::smartGroup(SmartGroup::untagged); },
         "a.id NOT IN (SELECT audioAssetId FROM audioAssetTag)", ""},
        {"unknownType", [](SearchCriteria& c) { c.scope = SearchScope::smartGroup(SmartGroup::unknownType); }, "a.assetType = 0", ""},
        {"unassignedUCS", [](SearchCriteria& c) { c.scope = SearchScope::smartGroup(SmartGroup::unassignedUCS); },
         "a.assetType = 1 AND a.ucsCatID IS NULL", ""},
        {"folder scope is the statement's", [](SearchCriteria& c) { c.scope = SearchScope::folder(3); }, "", ""},
        {"music target in the sfx group", [](SearchCriteria& c) {
             // Both conditions stay, though no row can meet them: the target does not override the
             // group, and such a search finds nothing.
             c.scope = SearchScope::smartGroup(SmartGroup::sfx); c.target = SearchTarget::music; },
         "a.assetType = 1 AND a.assetType = 2", ""},
        {"sfx target", [](SearchCriteria& c) { c.target = SearchTarget::sfx; }, "a.assetType = 1", ""},
        {"durations", [](SearchCriteria& c) { c.minDuration = 0.5; c.maxDuration = 2; },
         "a.duration >= ? AND a.duration <= ?", "d0.500000;d2.000000;"},
        {"IN sets", [](SearchCriteria& c) {
             // Two formats give eight placeholders, four spellings each. The values are expected
             // with aif before wav and 44100 before 48000, although the criteria name them the
             // other way round, so the arguments do not hang on the order of selection.
             c.selectedFormats = {"wav", "aif"}; c.selectedSampleRates = {48000, 44100};
             c.selectedChannels = {1}; c.selectedBitDepths = {24}; },
         // Each format with the other spellings of its container.
         "a.format IN (?, ?, ?, ?, ?, ?, ?, ?) AND a.sampleRate IN (?, ?) AND a.channels IN (?) AND a.bitDepth IN (?)",
         "'aif';'AIFF';'aiff';'aifc';'wav';'WAVE';'wave';'bwf';44100;48000;1;24;"},
    };
    for (const Case& c : cases) {
        SearchCriteria criteria;
        c.edit(criteria);
        const Conditions built = buildFilterConditions(criteria, kNow);
        EXPECT_EQ(built.conditions.join(" AND ").toStdString(), c.conditions) << c.name;
        EXPECT_EQ(describe(built.arguments), c.arguments) << c.name;
    }
}

// The two builders read the same selection: the condition is a test on asset rows, while the union
// yields rows of its own with a fixed score, 100 for a tag and 30 for a category.
TEST(SearchQueryBuilder, TokenConditionAndUnion) {
    struct Case {
        const char* name;
        SearchTokenConnection connection;
        // A tag without an id is left out. Under "and" the number in HAVING is the number of tags:
        // with tags 1 and 2 selected, an asset that has only tag 1 counts 1 and fails the "= 2".
        // The ids are bound as 1, 2 though the case lists 2 first.
        QSet<AudioTag> tags;
        // Two different sub-categories under "and" ask one column to equal two values, so no asset
        // passes. In a prefix, "_" and "%" are escaped before the closing wildcard is added, so
        // the underscore of "MA_%" matches only an underscore.
        QSet<UCSToken> tokens;
        std::optional<std::string> condition;
        std::string conditionArgs;
        // Compared under "or" only; the "and" cases leave it empty and the loop skips it.
        std::string unionText; // hasFilters true
        std::string unionArgs;
    };
    const auto AND = SearchTokenConnection::andConnection;
    const auto OR = SearchTokenConnection::orConnection;
    const Case cases[] = {
        {"nothing", OR, {}, {}, std::nullopt, "", "", ""},
        {"tags without ids", OR, {AudioTag{std::nullopt, "A", "#000000"}}, {}, std::nullopt, "", "", ""},
        {"tags under and", AND, {AudioTag{2, "B", "#000000"}, AudioTag{1, "A", "#000000"}}, {},
         "(a.id IN (\n    SELECT audioAssetId\n    FROM audioAssetTag\n    WHERE audioTagId IN (?, ?)\n    GROUP BY "
         "audioAssetId\n    HAVING COUNT(DISTINCT audioTagId) = 2\n))",
         "1;2;", "", ""},
        {"tags under or", OR, {AudioTag{1, "A", "#000000"}}, {},
         "(a.id IN (\n    SELECT audioAssetId\n    FROM audioAssetTag\n    WHERE audioTagId IN (?)\n))", "1;",
         "SELECT a.id as audioAssetId, 100.0 as text_score\nFROM audioAsset a\nWHERE a.id IN (\n    SELECT "
         "audioAssetId\n    FROM audioAssetTag\n    WHERE audioTagId IN (?)\n) AND a.id IN (SELECT id FROM ValidAssets)",
         "1;"},
        {"two sub-categories under and", AND, {}, {sub("DOORWood"), sub("DOORMetl")},
         "((a.ucsCatID = ? AND a.ucsCatID = ?))", "'DOORMetl';'DOORWood';", "", ""},
        {"three token forms under or", OR, {AudioTag{5, "T", "#000000"}},
         {sub("DOORWood"), whole("DOORS", "DOOR"), whole("Made_Up%", "MA_%")},
         "(a.id IN (\n    SELECT audioAssetId\n    FROM audioAssetTag\n    WHERE audioTagId IN (?)\n) OR (a.ucsCatID IN "
         "(?, ?) OR a.ucsCatID = ? OR a.ucsCatID LIKE ? ESCAPE '\\'))",
         "5;'DOORWood';'DOORMetl';'DOORWood';'MA\\_\\%%';",
         "SELECT a.id as audioAssetId, 100.0 as text_score\nFROM audioAsset a\nWHERE a.id IN (\n    SELECT "
         "audioAssetId\n    FROM audioAssetTag\n    WHERE audioTagId IN (?)\n) AND a.id IN (SELECT id FROM "
         "ValidAssets)\nUNION ALL\nSELECT a.id as audioAssetId, 30.0 as text_score\nFROM audioAsset a\nWHERE "
         "(a.ucsCatID IN (?, ?) OR a.ucsCatID = ? OR a.ucsCatID LIKE ? ESCAPE '\\') AND a.id IN (SELECT id FROM "
         "ValidAssets)",
         "5;'DOORWood';'DOORMetl';'DOORWood';'MA\\_\\%%';"},
    };
    for (const Case& c : cases) {
        SearchCriteria criteria;
        criteria.searchTokenConnection = c.connection;
        criteria.selectedTags = c.tags;
        criteria.selectedUCS = c.tokens;
        const auto condition = buildSearchTokenCondition(criteria, "a", kCatalogue);
        EXPECT_EQ(condition.has_value(), c.condition.has_value()) << c.name;
        if (condition && c.condition) {
            EXPECT_EQ(condition->sql.toStdString(), *c.condition) << c.name;
            EXPECT_EQ(describe(condition->arguments), c.conditionArgs) << c.name;
        }
        if (c.connection == OR) {
            // The 99 stands for values bound by earlier parts of a statement. The builder must
            // append, since a value put in front would shift each "?" after it.
            SqlValues args{int64_t{99}};
            EXPECT_EQ(buildSearchTokenMatchUnion(criteria, true, args, kCatalogue).toStdString(), c.unionText) << c.name;
            EXPECT_EQ(describe(args), "99;" + c.unionArgs) << c.name << ": appended after what was there";
        }
    }
    SearchCriteria plain;
    plain.selectedTags = {AudioTag{1, "A", "#000000"}};
    SqlValues args;
    // Without filters the text ends after the tag test and does not mention ValidAssets.
    EXPECT_EQ(buildSearchTokenMatchUnion(plain, false, args, kCatalogue).toStdString(),
              "SELECT a.id as audioAssetId, 100.0 as text_score\nFROM audioAsset a\nWHERE a.id IN (\n    SELECT "
              "audioAssetId\n    FROM audioAssetTag\n    WHERE audioTagId IN (?)\n) ");
}

// Words reach FTS5 in double quotes, so NEAR, "*", "-" or ":" in the typed text cannot act as
// query syntax. The star outside the quotes asks for a prefix: "door"* also finds doors.
TEST(SearchQueryBuilder, MatchStrings) {
    const auto OR = SearchTokenConnection::orConnection;
    const auto AND = SearchTokenConnection::andConnection;
    struct Case {
        QString text;
        SearchTarget target;
        SearchTokenConnection connection;
        // The file name form drops the extension: "door.wav" searches for door alone, while the
        // metadata form keeps it whole.
        const char* fileName;
        // The artist and ucsUserData targets put the terms behind a column filter, with brackets
        // so that it covers all the terms and not just the first. The targets all and ucsId get no
        // filter.
        const char* metadata;
    };
    // Chinese characters are split apart inside one quoted phrase, so they must stand next to each
    // other in that order to match; such a phrase gets no star.
    const Case cases[] = {
        {"door slam", SearchTarget::all, OR, R"("door"* OR "slam"*)", R"("door"* OR "slam"*)"},
        {"door slam", SearchTarget::artist, AND, R"("door"* AND "slam"*)", R"(artist : ( "door"* AND "slam"* ))"},
        {"door.wav", SearchTarget::all, OR, R"("door"*)", R"("door.wav"*)"},
        // No word, no term: not a phrase that would match everything or nothing.
        {R"(""")", SearchTarget::all, OR, "", ""},
        {"*", SearchTarget::all, OR, "", ""},
        {"-", SearchTarget::artist, OR, "", ""},
        {"NEAR(", SearchTarget::all, OR, R"("NEAR"*)", R"("NEAR"*)"},
        // A one-character word is matched whole, not as the prefix of every word it begins.
        {"a : b", SearchTarget::ucsUserData, OR, R"("a" OR "b")", R"(ucsUserData : ( "a" OR "b" ))"},
        {"x", SearchTarget::ucsId, OR, R"("x")", R"("x")"},
        {"Crash-Hard 01", SearchTarget::all, AND, R"("Crash"* AND "Hard"* AND "01"*)", R"("Crash"* AND "Hard"* AND "01"*)"},
        {"爆炸 hit01", SearchTarget::all, OR, R"("爆 炸" OR "hit01"*)", R"("爆 炸" OR "hit01"*)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(buildFileNameFTSMatchString(c.text, c.connection).toStdString(), c.fileName) << c.text.toStdString();
        EXPECT_EQ(buildFTSMatchString(c.text, c.target, c.connection).toStdString(), c.metadata) << c.text.toStdString();
    }
}

// A pasted page of text keeps only the first terms, so FTS5 never gets thousands of them.
TEST(SearchQueryBuilder, MatchStringsKeepTheFirstTerms) {
    QStringList words;
    for (int i = 0; i < 10000; ++i) words << QStringLiteral("w%1").arg(i);
    const QString text = words.join(u' ');
    QStringList expected;
    // The limit comes from the header, so the expectation follows a change of it as long as it
    // stays at 10000 or below. Even "w0" has two characters, so each term carries the prefix star.
    for (qsizetype i = 0; i < kMaxMatchTerms; ++i) expected << QStringLiteral("\"w%1\"*").arg(i);
    for (auto connection : {SearchTokenConnection::orConnection, SearchTokenConnection::andConnection}) {
        const QString joined = expected.join(connection == SearchTokenConnection::andConnection ? " AND " : " OR ");
        EXPECT_EQ(buildFileNameFTSMatchString(text, connection), joined);
        EXPECT_EQ(buildFTSMatchString(text, SearchTarget::all, connection), joined);
        EXPECT_EQ(buildFTSMatchString(text, SearchTarget::artist, connection), "artist : ( " + joined + " )");
    }
}

// Only a tag pill's rows and the vectors are left to find something.
TEST(SearchQueryBuilder, ATextWithoutWordsSearchesNoFullTextTable) {
    SearchCriteria c;
    c.text = "- !";
    StatementInputs inputs;
    inputs.text = c.text;
    inputs.vectors = {QByteArray(4096, '\0')};
    inputs.hasComputedVector = true;
    inputs.now = kNow;
    const SearchStatement bare = buildSearchStatement(c, inputs, kCatalogue, {});
    EXPECT_EQ(bare.sql.find("fts_"), std::string::npos);
    // The table stays in the statement but has no rows, as 1=0 is false for each asset, so later
    // parts that name FilteredTextMatches still resolve.
    EXPECT_NE(bare.sql.find("FilteredTextMatches AS (SELECT id as audioAssetId, 0.0 as text_score FROM audioAsset WHERE 1=0),"),
              std::string::npos);
    // The vector, then the cosine range; the minimum score and the page's end for the candidates,
    // the minimum score again for the full ranking, and the page twice.
    EXPECT_EQ(describe(bare.arguments), "blob4096;d0.030000;d0.220000;d30.000000;50;d30.000000;50;0;50;0;");

    c.selectedTags = {AudioTag{4, "T", "#000000"}};
    const SearchStatement tagged = buildSearchStatement(c, inputs, kCatalogue, {});
    EXPECT_EQ(tagged.sql.find("fts_"), std::string::npos);
    EXPECT_NE(tagged.sql.find("FilteredTextMatchesRaw AS (\n    SELECT a.id as audioAssetId, 100.0 as text_score"),
              std::string::npos);
    // The tag's id 4 is bound between the vector and the cosine range, because its rows are
    // selected after the vector search and before the scores are worked out.
    EXPECT_EQ(describe(tagged.arguments), "blob4096;4;d0.030000;d0.220000;d30.000000;50;d30.000000;50;0;50;0;");
}

TEST(SearchQueryBuilder, OrderByClauses) {
    struct Case {
        SortOption option;
        bool ascending;
        // Tells whether the statement has a final_score. Best match without one falls back to
        // newest first, whichever direction is asked for.
        bool complex;
        // Nulls go last in both directions, while SQLite by itself puts them first when ascending.
        // Sample rate and category bring a second column that settles ties in the first.
        const char* clause;
    };
    const Case cases[] = {
        {SortOption::bestMatch, true, false, "ORDER BY x.dateAdded DESC"},
        {SortOption::bestMatch, false, false, "ORDER BY x.dateAdded DESC"},
        {SortOption::bestMatch, true, true, "ORDER BY final_score ASC"},
        {SortOption::bestMatch, false, true, "ORDER BY final_score DESC"},
        {SortOption::sampleRate, true, true, "ORDER BY x.sampleRate ASC NULLS LAST, x.bitDepth ASC NULLS LAST"},
        {SortOption::ucsCategory, false, false, "ORDER BY x.ucsCatID DESC NULLS LAST, x.ucsUserCategory DESC NULLS LAST"},
        {SortOption::name, true, false, "ORDER BY x.fileName ASC NULLS LAST"},
        {SortOption::dateAdded, false, true, "ORDER BY x.dateAdded DESC NULLS LAST"},
        {SortOption::genre, false, true, "ORDER BY x.genre DESC NULLS LAST"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(buildOrderByClause(c.option, c.ascending, "x", c.complex).toStdString(), c.clause)
            << rawValue(c.option).toStdString();
}

TEST(SearchQueryBuilder, GraphemesAndNameMatching) {
    // Counts what a reader sees as characters, not UTF-16 units: "e" with a combining accent is
    // two units but one character, and the thumb with its skin tone is four, so five units with
    // the x count as 2.
    EXPECT_EQ(graphemeCount("ab"), 2);
    EXPECT_EQ(graphemeCount(QString::fromUtf8("e\u0301e\u0301")), 2);
    EXPECT_EQ(graphemeCount(QString::fromUtf8("👍🏽x")), 2);
    const std::vector<UCSNameEntry> names = {
        {"DOORWood", "doors", "wood", "creak, hinge", "门", "木门", ""},
        {"RAIN", "rain", "general", "", "雨", "通用", ""},
    };
    // Exact means equal to a whole name, ignoring case. An exact entry is not listed as partial
    // too, so it gets one score only.
    const UCSNameMatches rain = matchUCSNames("Rain", names);
    EXPECT_EQ(rain.exact, QStringList{"RAIN"});
    EXPECT_TRUE(rain.partial.isEmpty());
    // "hinge" is just a part of "creak, hinge", so it counts as partial although it is a whole
    // word there.
    const UCSNameMatches hinge = matchUCSNames("HINGE", names);
    EXPECT_TRUE(hinge.exact.isEmpty());
    EXPECT_EQ(hinge.partial, QStringList{"DOORWood"});
    EXPECT_EQ(matchUCSNames("木门", names).exact, QStringList{"DOORWood"});
}

TEST(SearchQueryBuilder, WholeStatementNumbersAndArgumentOrder) {
    SearchCriteria c;
    c.text = "rain";
    c.scope = SearchScope::folder(9);
    c.minDuration = 1.0;
    c.selectedTags = {AudioTag{4, "T", "#000000"}};
    StatementInputs inputs;
    inputs.text = "rain";
    // The three vectors travel as one blob of 3 * 4096 = 12288 bytes.
    inputs.vectors = {QByteArray(4096, '\0'), QByteArray(4096, '\0'), QByteArray(4096, '\0')};
    inputs.hasComputedVector = true;
    inputs.offset = 100;
    inputs.limit = 25;
    inputs.now = kNow;
    // "rain" equals the whole category name of the first two entries, which makes them exact
    // matches at 30; in WATRDrip it is one word of a list, a partial match at 20.
    const std::vector<UCSNameEntry> names = {{"RAIN", "rain", "general", "", "雨", "通用", ""},
                                             {"RAINGlas", "rain", "glass", "", "雨", "玻璃", ""},
                                             {"WATRDrip", "water", "drip", "rain, drop", "水", "滴", ""}};
    const SearchStatement statement = buildSearchStatement(c, inputs, kCatalogue, names);
    EXPECT_TRUE(statement.complex);
    // A vector hit scores (cosine - 0.03) / 0.22 * 100 before any cap, with the cosine taken as 1
    // - d * d / 2: 0.14 gives 0.11 / 0.22, so 50, and 0.25 gives 100. The distance bound 1.3928388
    // is the same floor of 0.03.
    const std::string& sql = statement.sql;
    // The ranking is cut to the page's end, 100 + 25 = 125 candidates, before it meets audioAsset.
    // If a candidate has no asset, the first branch gets limit 0 and the full ranking -1, which
    // SQLite reads as unlimited, so the gap cannot shorten the page; otherwise the full ranking
    // gets limit 0. CROSS JOIN matters because SQLite does not reorder it: the ranked rows drive
    // the join.
    for (const char* piece : {
             "TargetFolders(id) AS (SELECT id FROM folder WHERE id = ? UNION SELECT f.id FROM folder f JOIN TargetFolders t ON f.parentId = t.id),",
             "FROM vessa_knn(?, 300, (SELECT vessa_rowid_set(id) FROM audioChunk WHERE audioAssetId IN (SELECT id FROM "
             "ValidAssets))) v \n    JOIN audioChunk c ON v.rowid = c.id \n    WHERE v.distance <= 1.3928388\n",
             "FilteredTextMatches AS (\n    SELECT h.rowid as audioAssetId, h.text_score\n    FROM vessa_text_hits(?, ?, ?, 30.0,\n"
             "        (SELECT vessa_scored_rows(audioAssetId, text_score) FROM (\n",
             "\n        ))) h\n    CROSS JOIN ValidAssets va ON h.rowid = va.id\n),",
             "(1.0 - (v.distance * v.distance) / 2.0 - ?) / ?)) * 100.0, 0.0) as ai_score",
             "(MIN(fa.ai_score, fa.text_score) * 0.2)) as final_score",
             "PageCandidates AS (",
             "WHERE final_score >= ?\n        ORDER BY final_score DESC LIMIT ?\n",
             "WHERE final_score >= ?\n        ORDER BY final_score DESC LIMIT CASE WHEN (SELECT EXISTS (SELECT 1 FROM "
             "PageCandidates pc WHERE NOT EXISTS (SELECT 1 FROM audioAsset x WHERE x.id = pc.fused_id))) THEN -1 ELSE 0 END\n",
             "CROSS JOIN audioAsset f ON f.id = pc.fused_id\n        LIMIT CASE WHEN (SELECT EXISTS",
             " THEN 0 ELSE ? END OFFSET ?)\n        UNION ALL\n",
             "CROSS JOIN audioAsset f ON f.id = ra.fused_id\n        LIMIT ? OFFSET ?)\n",
             "SELECT id as audioAssetId, ? as text_score FROM audioAsset WHERE ucsCatID IN (?, ?) AND id IN (SELECT id FROM ValidAssets)\nUNION ALL\n",
             "SELECT id as audioAssetId, ? as text_score FROM audioAsset WHERE ucsCatID IN (?) AND id IN (SELECT id FROM ValidAssets)\nUNION ALL\n",
             "FROM FilteredVectorMatches v\n        LEFT JOIN FilteredTextMatches t ON v.audioAssetId = t.audioAssetId\n"
             "        UNION ALL\n        SELECT t.audioAssetId, NULL, NULL, 0.0, COALESCE(t.text_score, 0.0)\n"
             "        FROM FilteredTextMatches t\n"
             "        WHERE t.audioAssetId NOT IN (SELECT audioAssetId FROM FilteredVectorMatches)\n    ),",
             "WHERE pb.depth < 2048",
         })
        EXPECT_NE(sql.find(piece), std::string::npos) << piece;
    // Pins the very end of the text, 18 spaces, so a change to the closing layout shows as well.
    EXPECT_EQ(sql.substr(sql.size() - 18), std::string(18, ' '));
    // Every number travels bound, in the order of its "?": the text depends only on the shape.
    EXPECT_EQ(describe(statement.arguments),
              "9;d1.000000;blob12288;'\"rain\"*';'\"rain\"*';d30.000000;"
              "d30.000000;'RAIN';'RAINGlas';d20.000000;'WATRDrip';4;d0.030000;d0.220000;d30.000000;125;d30.000000;25;100;25;100;");
    // There are 21 of each here. The count works only while no literal or comment in the SQL
    // contains a question mark.
    EXPECT_EQ(std::count(sql.begin(), sql.end(), '?'), static_cast<std::ptrdiff_t>(statement.arguments.size()));
    // Another page and another minimum score may change bound values only, so one prepared
    // statement can serve them all.
    StatementInputs otherPage = inputs;
    otherPage.offset = 0;
    otherPage.limit = 50;
    otherPage.minScore = 12.5f;
    EXPECT_EQ(buildSearchStatement(c, otherPage, kCatalogue, names).sql, sql);

    // Two-character text: partial UCS names score 10; the listing form has no scores at all.
    c.text = inputs.text = "ra";
    // "ra" equals no whole name but lies inside "rain", so RAIN falls from an exact 30 to a
    // partial 10.
    EXPECT_NE(describe(buildSearchStatement(c, inputs, kCatalogue, names).arguments).find("d10.000000;'RAIN';"),
              std::string::npos);
    SearchCriteria listing;
    StatementInputs none;
    none.now = kNow;
    const SearchStatement plain = buildSearchStatement(listing, none, kCatalogue, names);
    EXPECT_FALSE(plain.complex);
    // rfind from position 0 can match only at the start, so this tests how the text begins and
    // leaves the rest open.
    EXPECT_EQ(plain.sql.rfind("WITH RECURSIVE \nPaginatedAssets AS (\n    SELECT DISTINCT a.id FROM audioAsset a  \n    ORDER BY a.dateAdded DESC \n    LIMIT ? OFFSET ?\n),\n", 0), 0u);
    EXPECT_EQ(describe(plain.arguments), "50;0;");
}
