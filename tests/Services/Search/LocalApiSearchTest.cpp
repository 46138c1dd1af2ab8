// POST /search and GET /asset on a small library, through the real engine (without the sound
// model) and the real pool.
#include "tests/Services/Search/LocalApiFixture.h"
#include "tests/Services/Search/WordSearchCases.h"

namespace vessa::test {
namespace {

class LocalApiSearch : public LocalApiTest {
protected:
    // The base set-up runs first, since the folder and the scan work on what it prepares. Lib
    // holds no files when it is scanned, so the assets a test sees come from its own steps.
    void SetUp() override {
        LocalApiTest::SetUp();
        mkdir("Lib");
        root = scannedRoot("Lib");
    }
    // Collects the ids of a reply's array into a set, which drops order and repeats: comparisons
    // say which assets came back, not how they were ranked. An error object in place of the array
    // makes the lookup of "id" throw, so a failed request cannot pass for an empty result.
    std::set<int64_t> ids(const HttpReply& reply) {
        std::set<int64_t> found;
        for (const auto& item : reply.json()) found.insert(item["id"].get<int64_t>());
        return found;
    }
    int64_t root = 0;
};

TEST_F(LocalApiSearch, AnEmptyObjectSearchesEverythingAndTagsFilterByExactTitle) {
    // A library of three files, one tagged Rain.
    wav("Lib2/rain.wav");
    wav("Lib2/wind.wav", 0.5);
    wav("Lib2/door.wav", 0.75);
    const int64_t second = scannedRoot("Lib2");
    (void)second;
    // Read after the scan, because the ids exist only once the files are in the library. A file
    // the scan missed makes at() throw here instead of giving a wrong id.
    const auto names = assetIds();
    tagAsset(names.at("rain.wav"), "Rain");

    const HttpReply all = post("/search", "{}");
    ASSERT_EQ(all.status, 200) << all.body;
    // The set has as many ids as the library has names only if no asset is missing and none stands
    // in for another by being listed twice.
    EXPECT_EQ(ids(all).size(), names.size());
    for (const auto& item : all.json()) {
        EXPECT_TRUE(item.contains("score"));
        EXPECT_TRUE(item["matches"].is_array());
        EXPECT_TRUE(item["absoluteURL"].get<std::string>().starts_with("file:///"));
    }
    // Parsing turns an escaped slash back into a plain one, so only the raw body can show that
    // slashes are written as "\/".
    EXPECT_NE(all.body.find("file:\\/\\/\\/"), std::string::npos);

    const HttpReply tagged = post("/api/search", R"({"tags":["Rain"]})");
    EXPECT_EQ(ids(tagged), (std::set<int64_t>{names.at("rain.wav")}));
    // Case matters and unknown titles are dropped: no tag filter at all.
    EXPECT_EQ(ids(post("/search", R"({"tags":["rain","Nope"]})")), ids(all));

    // Offset 1 skips one of the three files and limit 1 cuts the rest to a single row. Only the
    // size of the page is checked, not which file it holds.
    const HttpReply page = post("/search", R"({"limit":1,"offset":1,"sort":"FileName","ascending":true})");
    EXPECT_EQ(page.json().size(), 1u);
    // A limit above the size of the library is only a cap and returns everything, while a negative
    // one is refused as a bad request.
    EXPECT_EQ(ids(post("/search", R"({"limit":1000})")), ids(all));
    EXPECT_EQ(post("/search", R"({"limit":-1})").status, 400);
}

// The word table on scanned files: the request's text is cut as the engine cuts it, and the
// answer lists the hits best first. The API searches with the default connection, OR.
TEST_F(LocalApiSearch, QueriesFindTheNamesThatHoldTheirWords) {
    for (const QString& name : words::fileNames()) wav("Words/" + name);
    scannedRoot("Words");
    // The map from name to id is turned round so that the ids in a reply can be read as file
    // names. The size check stops the test early if a file of the table was not scanned, as its
    // queries would then fail for the wrong reason.
    std::map<int64_t, QString> names;
    for (const auto& [name, id] : assetIds()) names[id] = name;
    ASSERT_EQ(names.size(), words::fileNames().size());

    for (const words::Case& c : words::cases()) {
        // The request below carries no connection field, so the table's rows for other connections
        // cannot be asked here and are passed over.
        if (c.connection != SearchTokenConnection::orConnection) continue;
        SCOPED_TRACE(c.query.toStdString());
        // Building the body with the JSON library escapes quotes and backslashes in a query, which
        // pasting the text into a literal would not.
        const HttpReply reply = post("/search", nlohmann::json{{"q", c.query.toStdString()}}.dump());
        ASSERT_EQ(reply.status, 200) << reply.body;
        // The vector keeps the order of the reply. Its set is compared with the expected hits and
        // its front with the best one, so the order after first place is left open.
        std::vector<QString> ranked;
        for (const auto& item : reply.json()) ranked.push_back(names.at(item["id"].get<int64_t>()));
        EXPECT_EQ(std::set<QString>(ranked.begin(), ranked.end()), c.hits);
        // A query without hits compares an empty string, so its row in the table must have an
        // empty first name too.
        EXPECT_EQ(ranked.empty() ? QString() : ranked.front(), c.first);
    }
}

TEST_F(LocalApiSearch, BadBodiesAndAMissingModelAnswerWithTheirMessages) {
    // A number in quotes is not converted: "10" is refused although 10 would be a valid limit.
    const HttpReply type = post("/search", R"({"limit":"10"})");
    EXPECT_EQ(type.status, 400);
    EXPECT_EQ(type.body, R"({"error":"Type mismatch for field 'limit'. Expected type: Int"})");
    // An empty body is not the same as an empty object. It fails as unreadable JSON, and only the
    // start of the message is compared, leaving the parser's detail open.
    const HttpReply empty = post("/search", "");
    EXPECT_EQ(empty.status, 400);
    EXPECT_TRUE(empty.body.starts_with(R"({"error":"Data corrupted: )")) << empty.body;
    // The request itself is well formed, so the missing model is reported as a server error, 500,
    // and not as 400.
    const HttpReply semantic = post("/search", R"({"q":"rain","target":"semantic"})");
    EXPECT_EQ(semantic.status, 500);
    EXPECT_EQ(semantic.body, R"({"error":"The sound model is not installed"})");
    // Without text vectors the other targets still rank by text.
    EXPECT_EQ(post("/search", R"({"q":"rain","target":"all"})").status, 200);
}

TEST_F(LocalApiSearch, AssetReadsOneRecordByAStrictId) {
    std::vector<int64_t> created;
    // Seven untagged records, a0.wav to a6.wav. Only the first gets a tag below, so the last one
    // can show what an asset without tags answers.
    for (int i = 0; i < 7; ++i) created.push_back(addAsset(QString("a%1.wav").arg(i)));
    const int64_t seventh = created.back();
    tagAsset(created[0], "Rain");

    // Leading zeros are read as decimal digits: an id of 7 is sent as 007 and still finds record
    // 7. The extra parameter x is ignored.
    const std::string padded = "00" + std::to_string(seventh);
    const HttpReply byPadded = get("/asset?id=" + padded + "&x=2");
    ASSERT_EQ(byPadded.status, 200) << byPadded.body;
    EXPECT_EQ(byPadded.json()["id"], seventh);
    // An asset without tags answers with an empty array; the key is not left out as absent
    // optional fields are.
    EXPECT_EQ(byPadded.json()["tags"], nlohmann::json::array());
    // %2B is the escaped plus sign, so a signed id is accepted. A bare plus in a query string is
    // commonly read as a space.
    EXPECT_EQ(get("/api/asset?id=%2B" + std::to_string(created[0])).json()["tags"], (nlohmann::json{"Rain"}));

    // -3 is a valid integer, so it passes the format check and fails only at the lookup: 404 and
    // not 400.
    const HttpReply negative = get("/asset?id=-3");
    EXPECT_EQ(negative.status, 404);
    EXPECT_EQ(negative.body, R"({"error": "Asset not found for id: -3"})");

    // Missing, empty, textual, fractional, space before or after, hexadecimal, exponent, a sign
    // without digits and two signs are all refused. 9223372036854775808 is 2^63, one more than a
    // signed 64-bit id can hold, and must not wrap round or be clamped.
    for (const char* bad : {"/asset", "/asset?id=", "/asset?id=abc", "/asset?id=1.5", "/asset?id=%201", "/asset?id=1%20",
                            "/asset?id=9223372036854775808", "/asset?id=0x10", "/asset?id=1e3", "/asset?id=-", "/asset?id=+-1"}) {
        SCOPED_TRACE(bad);
        const HttpReply reply = get(bad);
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(reply.body, R"({"error": "Missing or invalid 'id' parameter."})");
    }
}

// The whole answer, byte for byte: key order, the two-space layout, "\/" for every slash, escapes,
// absent optionals left out, whole seconds in UTC, base64 metadata and tags in attachment order.
TEST_F(LocalApiSearch, AssetAnswersWithTheSameBytesEveryTime) {
    const int64_t id = write([](Connection& db) {
        AudioAsset a;
        a.assetType = AssetType::sfx;
        a.fileName = "Door Slam.wav";
        a.fileHash = "h1";
        a.format = "WAV";
        a.duration = 12.5;
        a.sampleRate = 48000;
        a.channels = 2;
        a.bitrate = 2304000;
        a.bitDepth = 24;
        a.fileSize = 3456789;
        a.title = "Door / Slam \"hard\"";
        a.artist = QString::fromUtf8("Zoë");
        a.comment = "line1\nline2\ttab";
        a.albumTitle = "A";
        // These 9 bytes become 12 base64 characters, so the expected text needs no padding.
        a.additionalMetadata = QByteArray(R"({"k":"v"})");
        a.additionalMetadataText = "v";
        // The waveform is stored but does not appear in the expected text, and neither do the
        // asset type, the hash, the metadata text and the vectorised flag. Setting them shows that
        // the answer leaves them out.
        a.waveformBlob = QByteArray(64, '\x7f');
        // The 789 milliseconds are cut and not rounded: the answer says 10:20:30, where rounding
        // would give 10:20:31.
        a.dateAdded = QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30, 789), Qt::UTC);
        a.isVectorized = true;
        a.isFavorite = true;
        a.ucsCatID = "DOORWood";
        a.ucsFxName = "Slam";
        a.ucsUserData = "x/y";
        // The insert has to fill in a.id, because the link rows and the returned value below
        // dereference it.
        AssetTable::insert(db, a);
        // Doors is the older tag, Wood was attached first.
        db.run("INSERT INTO audioTag (title, color) VALUES ('Doors', '#112233')");
        // Kept in a variable now, since the next insert replaces the connection's last row id.
        const int64_t doors = db.lastInsertRowId();
        db.run("INSERT INTO audioTag (title, color) VALUES ('Wood', '#445566')");
        // Wood is linked first though Doors has the lower id and comes first in the alphabet, so
        // only attachment order can give the expected list.
        db.run("INSERT INTO audioAssetTag (audioAssetId, audioTagId) VALUES (?, ?)", *a.id, db.lastInsertRowId());
        db.run("INSERT INTO audioAssetTag (audioAssetId, audioTagId) VALUES (?, ?)", *a.id, doors);
        return *a.id;
    });
    const std::string expected = "{\n"
                                 "  \"id\": " + std::to_string(id) + ",\n"
                                 "  \"fileName\": \"Door Slam.wav\",\n"
                                 "  \"format\": \"WAV\",\n"
                                 "  \"duration\": 12.5,\n"
                                 "  \"sampleRate\": 48000,\n"
                                 "  \"channels\": 2,\n"
                                 "  \"bitrate\": 2304000,\n"
                                 "  \"bitDepth\": 24,\n"
                                 "  \"fileSize\": 3456789,\n"
                                 "  \"title\": \"Door \\/ Slam \\\"hard\\\"\",\n"
                                 "  \"artist\": \"Zo\xc3\xab\",\n"
                                 "  \"comment\": \"line1\\nline2\\ttab\",\n"
                                 "  \"albumTitle\": \"A\",\n"
                                 "  \"additionalMetadata\": \"eyJrIjoidiJ9\",\n"
                                 "  \"dateAdded\": \"2024-05-01T10:20:30Z\",\n"
                                 "  \"isFavorite\": true,\n"
                                 "  \"ucsCatID\": \"DOORWood\",\n"
                                 "  \"ucsFxName\": \"Slam\",\n"
                                 "  \"ucsUserData\": \"x\\/y\",\n"
                                 "  \"tags\": [\n"
                                 "    \"Wood\",\n"
                                 "    \"Doors\"\n"
                                 "  ]\n"
                                 "}";
    for (const std::string target : {"/asset?id=", "/api/asset?id="}) {
        const HttpReply reply = get(target + std::to_string(id));
        ASSERT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(reply.header("content-type"), "application/json");
        EXPECT_EQ(reply.body, expected);
    }
}

} // namespace
} // namespace vessa::test
