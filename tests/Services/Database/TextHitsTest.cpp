// vessa_text_hits against the statement it replaces: the two full-text tables' hits scored in SQL,
// the extra rows beside them, grouped by asset id with MAX. Same ids, same order, the very same
// doubles (the page order compares them, ties included), over a library whose texts are drawn from
// a few words so that bm25 ties often and many assets are hit through both tables.
#include "Services/Database/TextHits.h"

#include "TestDatabase.h"

#include "DataModels/FullTextStore.h"
#include "Services/Database/DatabaseManager.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace vessa;

namespace {

constexpr int kAssets = 600;

struct Hit {
    int64_t id;
    double score;
    bool operator==(const Hit& other) const {
        // Bitwise: a page's order compares these.
        return id == other.id && std::memcmp(&score, &other.score, sizeof score) == 0;
    }
};

std::ostream& operator<<(std::ostream& out, const Hit& hit) {
    return out << hit.id << ':' << std::hexfloat << hit.score << std::defaultfloat;
}

class TextHits : public test::LibraryTest {
protected:
    void SetUp() override {
        library = test::openLibrary(databasePath());
        ASSERT_TRUE(library);
        const char* words[] = {"door", "slam", "creak", "wood", "rain", "metal", "doors", "slamming"};
        std::mt19937 random(5);
        auto word = [&] { return QString::fromLatin1(words[random() % std::size(words)]); };
        test::expectValue(library->dbPool().write([&](Connection& c) {
            c.execute("CREATE TABLE extra (id INTEGER, score REAL)");
            for (int id = 1; id <= kAssets; ++id) {
                FullTextStore::Texts texts;
                texts[0] = word() + u' ' + word() + QStringLiteral(" take ") + QString::number(id);
                if (id % 3) texts[1] = word();
                if (id % 4 == 0) texts[2] = word() + u' ' + word();
                if (id % 7 == 0) texts[15] = QStringLiteral("Tag ") + word();
                // Some assets have no metadata row at all, some no file-name row.
                if (id % 11 == 0) {
                    c.run("INSERT INTO fts_fileNameSearch (rowid, tokens) VALUES (?, ?)", int64_t(id), texts[0]);
                } else {
                    FullTextStore::replaceRows(c, id, texts);
                    if (id % 13 == 0) c.run("DELETE FROM fts_fileNameSearch WHERE rowid = ?", int64_t(id));
                }
                if (id % 17 == 0) c.run("INSERT INTO extra VALUES (?, 30.0)", int64_t(id));
                if (id % 19 == 0) c.run("INSERT INTO extra VALUES (?, 100.0)", int64_t(id));
            }
            // Ids past the hits, and one id listed twice with different scores.
            c.run("INSERT INTO extra VALUES (?, 10.0), (?, 20.0), (?, 10.0)", int64_t(kAssets + 5), int64_t(2), int64_t(2));
        }));
    }

    std::vector<Hit> rows(const std::string& sql, const std::vector<std::string>& texts, double minScore) {
        return test::expectValue(library->dbPool().read([&](Connection& c) {
            Statement s(c.handle(), sql);
            int index = 0;
            for (const std::string& text : texts) s.bind(++index, text);
            s.bind(++index, minScore);
            std::vector<Hit> out;
            while (s.step()) out.push_back({s.row().int64At(0), s.row().doubleAt(1)});
            return out;
        }));
    }

    std::unique_ptr<DatabaseManager> library;
};

// The pieces as the statement wrote them before the merge was ours: each table's hits scored in
// SQL with the minimum score bound twice, a union, grouped by asset id.
std::string referenceSql(bool metadata, bool fileNames, bool extra) {
    std::vector<std::string> parts;
    const std::string score = " + (raw_bm25 / (raw_bm25 + 30.0)) * (100.0 - ?) as text_score FROM (";
    if (metadata)
        parts.push_back("SELECT audioAssetId, ?" + score +
                        "SELECT f.rowid as audioAssetId, -f.rank as raw_bm25 FROM fts_audioAsset f WHERE "
                        "f.fts_audioAsset MATCH ? LIMIT -1 OFFSET 0)");
    if (fileNames)
        parts.push_back("SELECT audioAssetId, ?" + score +
                        "SELECT nf.rowid as audioAssetId, -nf.rank as raw_bm25 FROM fts_fileNameSearch nf WHERE "
                        "nf.tokens MATCH ? LIMIT -1 OFFSET 0)");
    if (extra) parts.push_back("SELECT id, score FROM extra");
    std::string joined;
    for (const std::string& part : parts) joined += (joined.empty() ? "" : " UNION ALL ") + part;
    return "SELECT audioAssetId, MAX(text_score) FROM (" + joined + ") GROUP BY audioAssetId";
}

TEST_F(TextHits, SameRowsAndScoresAsTheGroupedUnion) {
    struct Case {
        const char* metadata;
        const char* fileNames;
        bool extra;
    };
    const Case cases[] = {
        {"\"door\"* OR \"slam\"*", "\"door\"* OR \"slam\"*", false},
        {"\"door\"* OR \"slam\"*", "\"door\"* OR \"slam\"*", true},
        {"\"door\"* AND \"slam\"*", "\"door\"* AND \"slam\"*", false},
        {"artist : ( \"wood\"* )", "", false},
        {"", "\"creak\"*", false},
        {"", "\"creak\"*", true},
        {"\"tag\"* OR \"rain\"", "", true},
        {"\"nothing\"*", "\"nothing\"*", false},
        {"\"nothing\"*", "\"nothing\"*", true},
    };
    for (double minScore : {30.0, 0.0, 12.5, 100.0}) {
        for (const Case& c : cases) {
            const bool metadata = *c.metadata, fileNames = *c.fileNames;
            // The reference binds, per table piece: the minimum score twice, then the match string.
            const std::string reference = referenceSql(metadata, fileNames, c.extra);
            std::vector<Hit> expected = test::expectValue(library->dbPool().read([&](Connection& conn) {
                Statement s(conn.handle(), reference);
                int index = 0;
                for (const char* match : {c.metadata, c.fileNames}) {
                    if (!*match) continue;
                    s.bind(++index, minScore);
                    s.bind(++index, minScore);
                    s.bind(++index, std::string(match));
                }
                std::vector<Hit> out;
                while (s.step()) out.push_back({s.row().int64At(0), s.row().doubleAt(1)});
                return out;
            }));
            const std::string merged =
                std::string("SELECT rowid, text_score FROM vessa_text_hits(?, ?, ?, 30.0") +
                (c.extra ? ", (SELECT vessa_scored_rows(id, score) FROM extra))" : ")");
            const std::vector<Hit> actual = rows(merged, {c.metadata, c.fileNames}, minScore);
            EXPECT_EQ(actual, expected) << c.metadata << " | " << c.fileNames << " | extra " << c.extra << " | Y "
                                        << minScore;
            if (metadata && fileNames && std::string(c.metadata).find("nothing") == std::string::npos)
                EXPECT_GT(actual.size(), 100u) << "the fixture should hit many assets";
        }
    }
}

// With the page's arguments the merge keeps only the rows the page's candidates can be: sorted by
// the statement afterwards, they give the very rows the sort of every merged row gives, ties
// included, in both directions, with and without the final filter and the valid assets.
TEST_F(TextHits, ThePageChoiceGivesTheFullSortsFirstRows) {
    test::expectValue(library->dbPool().write([](Connection& c) {
        c.execute("CREATE TABLE valid (id INTEGER PRIMARY KEY)");
        for (int id = 1; id <= kAssets; id += 3) c.run("INSERT INTO valid VALUES (?)", int64_t(id));
    }));
    const std::string fused = "MIN(100.0, MAX(0.0, text_score) + (MIN(0.0, text_score) * 0.2))";
    const std::string extra = "(SELECT vessa_scored_rows(id, score) FROM extra)";
    const std::string match = "\"door\"* OR \"slam\"* OR \"tag\"*";
    int compared = 0;
    for (bool descending : {true, false}) {
        for (bool floor : {true, false}) {
            for (bool valid : {false, true}) {
                for (int64_t keep : {int64_t(0), int64_t(1), int64_t(7), int64_t(50), int64_t(400), int64_t(-1)}) {
                    const std::string order =
                        " ORDER BY " + fused + (descending ? " DESC" : " ASC") + " LIMIT " + std::to_string(keep);
                    std::string where = floor ? " WHERE " + fused + " >= 45.0" : "";
                    if (valid) where += (floor ? " AND " : " WHERE ") + std::string("rowid IN (SELECT id FROM valid)");
                    const std::string all = "SELECT rowid, text_score FROM vessa_text_hits(?, ?, 30.0, 30.0, " + extra + ")";
                    const int flags = (descending ? 1 : 0) | (floor ? 2 : 0) | (valid ? 4 : 0);
                    const std::string page = "SELECT rowid, text_score FROM vessa_text_hits(?, ?, 30.0, 30.0, " + extra +
                                             ", " + std::to_string(keep) + ", " + std::to_string(flags) + ", 0.2, " +
                                             (floor ? "45.0" : "0.0") + ", " +
                                             (valid ? "(SELECT vessa_rowid_set(id) FROM valid)" : "x''") + ")";
                    auto read = [&](const std::string& sql) {
                        return test::expectValue(library->dbPool().read([&](Connection& c) {
                            Statement s(c.handle(), sql);
                            s.bindAll(match, match);
                            std::vector<Hit> out;
                            while (s.step()) out.push_back({s.row().int64At(0), s.row().doubleAt(1)});
                            return out;
                        }));
                    };
                    const std::string label = "descending " + std::to_string(descending) + " floor " +
                                              std::to_string(floor) + " valid " + std::to_string(valid) + " keep " +
                                              std::to_string(keep);
                    const std::vector<Hit> expected = read("SELECT * FROM (" + all + ")" + where + order);
                    const std::vector<Hit> chosen = read(page);
                    EXPECT_TRUE(std::is_sorted(chosen.begin(), chosen.end(),
                                               [](const Hit& a, const Hit& b) { return a.id < b.id; }))
                        << label;
                    // Sorted without the filters: the choice must already have applied them.
                    EXPECT_EQ(read("SELECT * FROM (" + page + ")" + order), expected) << label;
                    if (keep >= 0) EXPECT_LE(chosen.size(), std::size_t(keep)) << label;
                    compared += int(expected.size());
                }
            }
        }
    }
    EXPECT_GT(compared, 1000) << "the fixture should give full pages";
}

// A full-text error reaches the caller as the bare MATCH reports it; bad arguments are named.
TEST_F(TextHits, ErrorsAreTheDatabaseOnes) {
    auto message = [&](const std::string& sql, const char* match) {
        return test::expectValue(library->dbPool().read([&](Connection& c) {
            sqlite3_stmt* statement = nullptr;
            std::string text;
            if (sqlite3_prepare_v2(c.handle(), sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
                sqlite3_bind_text(statement, 1, match, -1, SQLITE_TRANSIENT);
                while (sqlite3_step(statement) == SQLITE_ROW) {}
            }
            text = sqlite3_errmsg(c.handle());
            sqlite3_finalize(statement);
            return text;
        }));
    };
    for (const char* bad : {"\"door", "nocolumn : door", "AND OR"}) {
        const std::string bare = message("SELECT rowid, rank FROM fts_audioAsset WHERE fts_audioAsset MATCH ?", bad);
        ASSERT_NE(bare, "not an error") << bad;
        EXPECT_EQ(message("SELECT rowid FROM vessa_text_hits(?, '', 30.0, 30.0)", bad), bare) << bad;
        EXPECT_EQ(message("SELECT rowid FROM vessa_text_hits('', ?, 30.0, 30.0)", bad),
                  message("SELECT rowid, rank FROM fts_fileNameSearch WHERE tokens MATCH ?", bad))
            << bad;
    }
    EXPECT_NE(message("SELECT rowid FROM vessa_text_hits(?, '', 'x', 30.0)", "door").find("must be numbers"),
              std::string::npos);
    EXPECT_NE(message("SELECT rowid FROM vessa_text_hits(?, '', 30.0, 30.0, 'text')", "door").find("vessa_scored_rows"),
              std::string::npos);
    // Without the minimum score and k there is no plan at all.
    EXPECT_NE(message("SELECT rowid FROM vessa_text_hits(?, '')", "door"), "not an error");
}

} // namespace
