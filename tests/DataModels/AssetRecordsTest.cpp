/*
 * Writes records through their tables and reads them back, comparing the decoded values and, in
 * places, the raw stored form. The tests reach the database through the fixture's read() and
 * write(), and use writeError() where a write is meant to fail and its error is examined. An
 * insert fills in the record's id, which links, updates and later fetches then rely on. Bad data
 * is tried in both directions, as rows that cannot be decoded and as values that cannot be
 * encoded. The API form of an asset is converted to JSON and back without the database.
 */
#include <array>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "DataModels/APIAudioAsset.h"
#include "DataModels/AudioAsset.h"
#include "DataModels/AudioChunk.h"
#include "DataModels/AudioTag.h"
#include "DataModels/ExternalEditor.h"
#include "DataModels/RecordCoding.h"
#include "tests/DataModels/RecordsFixture.h"

using namespace vessa;

namespace {
class AssetRecords : public vessa::test::RecordsFixture {};
} // namespace

TEST_F(AssetRecords, InsertTakesTheRowIdAndEveryFieldReadsBack) {
    // The loop works on copies because insert() writes the new id into the record. The order
    // matters as well: the minimal asset becomes row 2, which the raw query below asks for.
    for (AudioAsset asset : {fullAsset(), minimalAsset()}) {
        SCOPED_TRACE(asset.fileName.toStdString());
        write([&](Connection& db) { AssetTable::insert(db, asset); });
        ASSERT_TRUE(asset.id);
        const auto stored = read([&](Connection& db) { return AssetTable::fetchOne(db, *asset.id); });
        ASSERT_TRUE(stored);
        EXPECT_EQ(*stored, asset);
    }
    // Absent optionals are stored as NULL, the date in the text form, booleans as 0 and 1.
    const auto raw = read([](Connection& db) {
        // Three absent fields give "1" three times, then come the date, the 0 and its type, joined
        // without a space: "111 … 0integer". The parentheses are needed because || binds tighter
        // than IS NULL, and a NULL among the joined values would make the whole result NULL.
        return db.column("SELECT (bitDepth IS NULL) || (title IS NULL) || (waveformBlob IS NULL) || ' ' || "
                         "dateAdded || ' ' || isFavorite || typeof(isFavorite) FROM audioAsset WHERE id = 2");
    });
    EXPECT_EQ(raw.at(0), QStringLiteral("111 2025-03-07 14:05:09.250 0integer"));
    EXPECT_FALSE(read([](Connection& db) { return AssetTable::fetchOne(db, 99); }).has_value());
}

// Records find their columns by position, worked out once per statement: a result in another
// order and with a column more decodes the same, and a schema change that moves the columns under
// a cached statement is followed.
TEST_F(AssetRecords, ColumnsAreFoundInAnyOrderAndFollowedThroughASchemaChange) {
    // The lambda is run on the spot: insert() needs a record it can change, while the rest of the
    // test gets a constant one with its id filled in.
    const AudioAsset asset = [&] {
        AudioAsset a = fullAsset();
        write([&](Connection& db) { AssetTable::insert(db, a); });
        return a;
    }();
    // Builds a quoted list in reverse: columns a, b, c would become "c", "b", "a". The first name
    // gets no comma because the string is still empty then.
    std::string reversed;
    for (auto it = AudioAsset::columns.rbegin(); it != AudioAsset::columns.rend(); ++it)
        reversed += (reversed.empty() ? "\"" : ", \"") + std::string(*it) + "\"";
    const auto fetched = write([&](Connection& db) {
        std::vector<std::vector<AudioAsset>> seen;
        // The additional column in front shifts the others by one, on top of the reversed order.
        db.execute("CREATE TEMP TABLE shaped AS SELECT 7 AS extra, " + reversed + " FROM audioAsset");
        seen.push_back(fetchRecords<AudioAsset>(db, "SELECT * FROM shaped"));
        seen.push_back(fetchRecords<AudioAsset>(db, "SELECT * FROM shaped"));
        // The table returns under the same name with its columns moved, so the unchanged query
        // text now meets another layout and positions remembered from the first two fetches would
        // be wrong. It all happens in one write because a temporary table belongs to a single
        // connection.
        db.execute("DROP TABLE shaped; CREATE TEMP TABLE shaped AS SELECT " + AssetTable::selectList() +
                   ", 7 AS extra FROM audioAsset");
        seen.push_back(fetchRecords<AudioAsset>(db, "SELECT * FROM shaped"));
        return seen;
    });
    ASSERT_EQ(fetched.size(), 3u);
    for (const auto& records : fetched) EXPECT_EQ(records, std::vector<AudioAsset>{asset});
}

// A reader given a column list still finds names read out of that order and names outside it,
// and a required column the row lacks is the error, named.
TEST_F(AssetRecords, AReaderWithColumnsFindsOtherOrdersAndOtherNames) {
    // Static storage lets the lambda below use the list without capturing it.
    static constexpr std::array<const char*, 3> columns = {"a", "b", "c"};
    struct Seen {
        std::vector<int64_t> numbers;
        QString text;
        std::string error;
    };
    const Seen seen = read([](Connection& db) {
        // The row gives c, b, a, d: the listed names come in another order, and d is not in the
        // list at all.
        auto statement = db.cached("SELECT 3 AS c, 'two' AS b, 1 AS a, 4 AS d");
        statement->step();
        const Row row = statement->row();
        RowReader r(row, "shape", columns);
        Seen s;
        // "absent" is in neither the list nor the row. The optional read treats that as no value,
        // shown here as -1, and not as an error.
        s.numbers = {r.integer("c"), r.integer("a"), r.integer("d"), r.optionalInteger("absent").value_or(-1)};
        s.text = r.text("b");
        // A required read of a missing column does not stop the reading: the failure is kept and
        // handed out by finish(), so reads can follow one another without a check after each.
        r.integer("gone");
        if (auto done = r.finish(0); !done) s.error = done.error().description();
        return s;
    });
    EXPECT_EQ(seen.numbers, (std::vector<int64_t>{3, 1, 4, -1}));
    EXPECT_EQ(seen.text, "two");
    EXPECT_NE(seen.error.find("\"gone\""), std::string::npos) << seen.error;
}

// A reader made straight from the statement's row, a temporary, keeps its own handle on it:
// every row of the result reads back, and a missing column is still the error.
TEST_F(AssetRecords, AReaderMadeFromATemporaryRowReadsThatRow) {
    struct Seen {
        std::vector<std::pair<int64_t, QString>> rows;
        std::string error;
    };
    const Seen seen = read([](Connection& db) {
        auto statement = db.cached("SELECT 7 AS n, 'seven' AS t UNION ALL SELECT 8, 'eight'");
        Seen s;
        while (statement->step()) {
            RowReader r(statement->row(), "numbers");
            const int64_t n = r.integer("n");
            s.rows.emplace_back(n, r.text("t"));
            // The missing column is asked for in the second row alone, so the first shows that a
            // complete row finishes without an error.
            if (n == 8) r.text("gone");
            if (auto done = r.finish(0); !done) s.error = done.error().description();
        }
        return s;
    });
    EXPECT_EQ(seen.rows, (std::vector<std::pair<int64_t, QString>>{{7, "seven"}, {8, "eight"}}));
    EXPECT_NE(seen.error.find("\"gone\""), std::string::npos) << seen.error;
}

TEST_F(AssetRecords, UpdateRewritesTheRowAndAMissingRowIsNotFound) {
    AudioAsset asset = fullAsset();
    write([&](Connection& db) { AssetTable::insert(db, asset); });
    // Clearing the title checks that an update writes NULL over the old text. The date moves by 1
    // ms, the smallest step that its three decimals can hold.
    asset.title.reset();
    asset.assetType = AssetType::sfx;
    asset.dateAdded = asset.dateAdded.addMSecs(1);
    write([&](Connection& db) { AssetTable::update(db, asset); });
    EXPECT_EQ(read([&](Connection& db) { return AssetTable::fetchOne(db, *asset.id); }), asset);

    // Two ways of having no row to update, an id that matches nothing and a record that was never
    // inserted and has no id, must give the same error.
    AudioAsset gone = asset;
    gone.id = 4242;
    EXPECT_TRUE(writeError([&](Connection& db) { AssetTable::update(db, gone); }).is(VessaError::Kind::notFound));
    AudioAsset unsaved = minimalAsset();
    EXPECT_TRUE(writeError([&](Connection& db) { AssetTable::update(db, unsaved); }).is(VessaError::Kind::notFound));
}

TEST_F(AssetRecords, FetchFilteredAndDelete) {
    write([&](Connection& db) {
        // The rows get the ids 1, 2 and 3 in this order, so id 3 below is c.wav and id 1 is a.wav.
        // The filter > 'a.wav' leaves b and c, and the descending order puts c first.
        for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
            AudioAsset asset = minimalAsset(name);
            AssetTable::insert(db, asset);
        }
    });
    write([](Connection& db) { db.run("UPDATE audioAsset SET assetType = ? WHERE id = 3", AssetType::music); });
    const auto chosen = read([](Connection& db) {
        return AssetTable::fetchAll(db, "WHERE fileName > ? ORDER BY fileName DESC", QStringLiteral("a.wav"));
    });
    EXPECT_EQ(read([](Connection& db) { return AssetTable::fetchAll(db, "WHERE assetType = ?", AssetType::music); }).size(), 1u);
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0].fileName, QStringLiteral("c.wav"));
    EXPECT_TRUE(write([](Connection& db) { return AssetTable::deleteOne(db, 1); }));
    // The result says whether a row was removed, so deleting the same id again gives false and not
    // an error.
    EXPECT_FALSE(write([](Connection& db) { return AssetTable::deleteOne(db, 1); }));
    EXPECT_EQ(read([](Connection& db) { return AssetTable::fetchAll(db); }).size(), 2u);
}

TEST_F(AssetRecords, DatesReadFromEveryStoredForm) {
    struct Case {
        const char* stored;
        qint64 msecs;
    };
    // The entries are SQL literals: the quoted ones are text, the bare ones are numbers, read as
    // seconds since 1970. So 1741356309.5 becomes 1741356309500 ms, and the fraction ".25" means
    // 250 ms, not 25.
    const Case cases[] = {
        {"'2025-03-07 14:05:09.250'", 1741356309250},
        {"'2025-03-07 14:05:09'", 1741356309000},
        {"'2025-03-07T14:05:09.25Z'", 1741356309250},
        {"1741356309", 1741356309000},
        {"1741356309.5", 1741356309500},
    };
    AudioAsset asset = minimalAsset();
    write([&](Connection& db) { AssetTable::insert(db, asset); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        write([&](Connection& db) { db.execute(std::string("UPDATE audioAsset SET dateAdded = ") + c.stored); });
        const auto stored = read([](Connection& db) { return AssetTable::fetchOne(db, 1); });
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->dateAdded.toMSecsSinceEpoch(), c.msecs);
        EXPECT_EQ(stored->dateAdded.timeSpec(), Qt::UTC);
    }
    // One millisecond before 1970 must round down to the previous second and give .999 there;
    // cutting towards zero would land in the wrong year.
    EXPECT_EQ(databaseDateText(QDateTime::fromMSecsSinceEpoch(-1, Qt::UTC)), "1969-12-31 23:59:59.999");
}

// Rows no version of Vessa writes (a foreign or damaged library) fail the whole fetch, and the
// error names the table and column. They are made in a copy of the table without constraints.
TEST_F(AssetRecords, ForeignRowsFailToDecode) {
    struct Case {
        const char* change;
        const char* column;
        bool chunk;
    };
    const Case cases[] = {
        {"UPDATE loose SET assetType = 3", "\"assetType\"", false},
        {"UPDATE loose SET assetType = -1", "\"assetType\"", false},
        {"UPDATE loose SET fileName = NULL", "\"fileName\"", false},
        {"UPDATE loose SET isFavorite = NULL", "\"isFavorite\"", false},
        {"UPDATE loose SET duration = 'long'", "\"duration\"", false},
        {"UPDATE loose SET sampleRate = 44100.5", "\"sampleRate\"", false},
        {"UPDATE loose SET dateAdded = 'yesterday'", "\"dateAdded\"", false},
        {"UPDATE loose SET dateAdded = '2025-02-30 10:00:00'", "\"dateAdded\"", false},
        {"UPDATE loose SET segments = '[[0,1],[\"a\",2]]'", "\"segments\"", true},
        {"UPDATE loose SET segments = '{\"start\":0}'", "\"segments\"", true},
        {"UPDATE loose SET segments = '[[0,1]'", "\"segments\"", true},
        {"UPDATE loose SET segments = NULL", "\"segments\"", true},
    };
    // Two rows are stored so that a good one precedes the bad one: the fetch must fail as a whole
    // and not return the first row.
    write([&](Connection& db) {
        for (int i = 0; i < 2; ++i) {
            AudioAsset asset = minimalAsset();
            AssetTable::insert(db, asset);
            AudioChunk chunk{std::nullopt, *asset.id, {{0, 10}}, std::nullopt};
            ChunkTable::insert(db, chunk);
        }
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        const auto error = writeError([&](Connection& db) {
            // CREATE TABLE AS copies the values without the constraints, which is what lets the
            // bad values in. The new table numbers its rows from 1, so rowid 2 is the second one.
            // The same table name is created again for the next case, which relies on the failed
            // write having undone this one.
            db.execute(std::string("CREATE TEMP TABLE loose AS SELECT * FROM ") + (c.chunk ? "audioChunk" : "audioAsset"));
            db.execute(std::string(c.change) + " WHERE rowid = 2"); // the first row is fine
            if (c.chunk) fetchRecords<AudioChunk>(db, "SELECT * FROM loose");
            else fetchRecords<AudioAsset>(db, "SELECT * FROM loose");
        });
        EXPECT_TRUE(error.is(VessaError::Kind::decode)) << error.description();
        EXPECT_NE(error.description().find(c.column), std::string::npos) << error.description();
        // The error names the table that the record type belongs to, although the rows came from
        // "loose".
        EXPECT_NE(error.description().find(c.chunk ? "\"audioChunk\"" : "\"audioAsset\""), std::string::npos);
    }
    // The stored kinds 0, 1 and 2 read as the three cases.
    for (int kind = 0; kind <= 2; ++kind) {
        write([&](Connection& db) { db.run("UPDATE audioAsset SET assetType = ?", kind); });
        EXPECT_EQ(read([](Connection& db) { return AssetTable::fetchOne(db, 1); })->assetType, AssetType(kind));
    }
}

TEST_F(AssetRecords, ChunkSegmentsRoundTripAndNonFiniteNumbersStoreNothing) {
    AudioAsset asset = minimalAsset();
    // The asset id is 0 until the asset has been inserted and its real id is known. The 1024
    // floats of 4 bytes each make up the 4096 bytes of the blob stored below under the chunk's id.
    AudioChunk chunk{std::nullopt, 0, {{0, 10}, {5, 15.5}}, std::vector<float>(1024, 0.5f)};
    write([&](Connection& db) {
        AssetTable::insert(db, asset);
        chunk.audioAssetId = *asset.id;
        ChunkTable::insert(db, chunk);
        db.run("INSERT INTO vec_chunks (rowid, embedding) VALUES (?, zeroblob(4096))", *chunk.id);
    });
    EXPECT_EQ(read([](Connection& db) { return db.column("SELECT segments FROM audioChunk"); }).at(0),
              QStringLiteral("[[0,10],[5,15.5]]"));
    const auto stored = read([&](Connection& db) { return ChunkTable::fetchOne(db, *chunk.id); });
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->segments, chunk.segments);
    EXPECT_FALSE(stored->embedding); // the vector is never read back through the record

    // JSON has no form for NaN or infinity, so the insert has to fail while encoding, before a row
    // is written; the count of 1 afterwards confirms it.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        AudioChunk broken{std::nullopt, *asset.id, {{0, bad}}, std::nullopt};
        const auto error = writeError([&](Connection& db) { ChunkTable::insert(db, broken); });
        EXPECT_TRUE(error.is(VessaError::Kind::encode)) << error.description();
    }
    EXPECT_EQ(read([](Connection& db) { return ChunkTable::fetchAll(db); }).size(), 1u);

    // A chunk naming a missing asset violates the reference.
    AudioChunk orphan{std::nullopt, 999, {{0, 1}}, std::nullopt};
    // The segments of this chunk encode without trouble, so the failure comes from the database
    // itself and has another kind than the one above.
    EXPECT_TRUE(writeError([&](Connection& db) { ChunkTable::insert(db, orphan); }).is(VessaError::Kind::database));
}

TEST_F(AssetRecords, TagsComeInAttachmentOrder) {
    AudioAsset asset = minimalAsset();
    write([&](Connection& db) {
        AssetTable::insert(db, asset);
        for (const char* title : {"A", "B", "C"}) {
            AudioTag tag{std::nullopt, title, "#000000"};
            TagTable::insert(db, tag);
        }
        // The tags A, B and C have the ids 1, 2 and 3. Attaching them as 2, 1, 3 must give B, A,
        // C, an order that sorting by id or by title would not produce.
        for (int64_t tagId : {2, 1, 3}) {
            AudioAssetTag link{*asset.id, tagId};
            AssetTagTable::insert(db, link);
        }
    });
    const auto tags = read([&](Connection& db) { return AssetTable::fetchTags(db, *asset.id, TagOrder::attachment); });
    QStringList titles;
    for (const auto& tag : tags) titles << tag.title;
    EXPECT_EQ(titles, (QStringList{"B", "A", "C"}));
    EXPECT_EQ(read([&](Connection& db) { return AssetTable::fetchTags(db, *asset.id, TagOrder::unordered); }).size(), 3u);
    EXPECT_TRUE(read([](Connection& db) { return AssetTable::fetchTags(db, 77, TagOrder::attachment); }).empty());
}

TEST_F(AssetRecords, ApiJsonLeavesAbsentFieldsOut) {
    using Json = nlohmann::ordered_json;
    AudioAsset bare = minimalAsset();
    bare.id = 7;
    // ordered_json keeps the keys in the order they were added, so the comparison below checks
    // their order as well as their presence. The tags stay in as an empty array even when there
    // are none.
    const Json json = APIAudioAsset::from(bare, {}).toJson();
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "fileName", "format", "duration", "sampleRate", "channels",
                                              "bitrate", "fileSize", "dateAdded", "isFavorite", "tags"}));
    EXPECT_EQ(json.at("tags").size(), 0u);
    EXPECT_EQ(json.at("dateAdded"), "2025-03-07T14:05:09Z");

    AudioAsset full = fullAsset();
    full.id = 8;
    const auto api = APIAudioAsset::from(full, {{1, "punchy", "#FF0000"}, {2, "dark", "#000000"}});
    const Json fullJson = api.toJson();
    // These fields stay out of the JSON even for a fully filled asset.
    for (const char* absent : {"assetType", "fileHash", "additionalMetadataText", "waveformBlob", "isVectorized", "warnings"})
        EXPECT_FALSE(fullJson.contains(absent)) << absent;
    EXPECT_EQ(fullJson.at("tags"), (Json{"punchy", "dark"}));
    EXPECT_EQ(fullJson.at("additionalMetadata"), "eyJrIjoidiJ9");
    EXPECT_EQ(fullJson.at("bpm"), 128);
    EXPECT_EQ(fullJson.at("genre"), ""); // present though empty
    EXPECT_EQ(fullJson.at("isFavorite"), true);

    // Reading it back gives the same value, the date at whole seconds.
    auto back = APIAudioAsset::fromJson(Json::parse(fullJson.dump()));
    ASSERT_TRUE(back) << back.error().description();
    APIAudioAsset expected = api;
    expected.dateAdded = QDateTime::fromMSecsSinceEpoch(1741356309000, Qt::UTC);
    EXPECT_EQ(*back, expected);
    Json broken = fullJson;
    broken["sampleRate"] = "fast";
    EXPECT_FALSE(APIAudioAsset::fromJson(broken));
}

TEST_F(AssetRecords, ExternalEditorRoundTrip) {
    ExternalEditor editor{std::nullopt, "Audacity", QByteArray("bookmark"), std::nullopt, 3,
                          QDateTime::fromMSecsSinceEpoch(1741356309001, Qt::UTC)};
    write([&](Connection& db) { EditorTable::insert(db, editor); });
    ASSERT_TRUE(editor.id);
    EXPECT_EQ(read([&](Connection& db) { return EditorTable::fetchOne(db, *editor.id); }), editor);
    ExternalEditor nameless = editor;
    // The id is cleared so that the insert cannot fail on a row that already exists. What remains
    // to be refused is the null date, which has no text form to store.
    nameless.id.reset();
    nameless.dateAdded = QDateTime();
    EXPECT_TRUE(writeError([&](Connection& db) { EditorTable::insert(db, nameless); }).is(VessaError::Kind::encode));
}
