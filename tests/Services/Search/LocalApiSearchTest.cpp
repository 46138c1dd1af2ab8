// POST /search and GET /asset on a small library, through the real engine (without the sound
// model) and the real pool.
#include "tests/Services/Search/LocalApiFixture.h"
#include "tests/Services/Search/WordSearchCases.h"

namespace vessa::test {
namespace {

class LocalApiSearch : public LocalApiTest {
protected:
    void SetUp() override {
        LocalApiTest::SetUp();
        mkdir("Lib");
        root = scannedRoot("Lib");
    }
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
    const auto names = assetIds();
    tagAsset(names.at("rain.wav"), "Rain");

    const HttpReply all = post("/search", "{}");
    ASSERT_EQ(all.status, 200) << all.body;
    EXPECT_EQ(ids(all).size(), names.size());
    for (const auto& item : all.json()) {
        EXPECT_TRUE(item.contains("score"));
        EXPECT_TRUE(item["matches"].is_array());
        EXPECT_TRUE(item["absoluteURL"].get<std::string>().starts_with("file:///"));
    }
    EXPECT_NE(all.body.find("file:\\/\\/\\/"), std::string::npos);

    const HttpReply tagged = post("/api/search", R"({"tags":["Rain"]})");
    EXPECT_EQ(ids(tagged), (std::set<int64_t>{names.at("rain.wav")}));
    // Case matters and unknown titles are dropped: no tag filter at all.
    EXPECT_EQ(ids(post("/search", R"({"tags":["rain","Nope"]})")), ids(all));

    const HttpReply page = post("/search", R"({"limit":1,"offset":1,"sort":"FileName","ascending":true})");
    EXPECT_EQ(page.json().size(), 1u);
    EXPECT_EQ(ids(post("/search", R"({"limit":1000})")), ids(all));
    EXPECT_EQ(post("/search", R"({"limit":-1})").status, 400);
}

// The word table on scanned files: the request's text is cut as the engine cuts it, and the
// answer lists the hits best first. The API searches with the default connection, OR.
TEST_F(LocalApiSearch, QueriesFindTheNamesThatHoldTheirWords) {
    for (const QString& name : words::fileNames()) wav("Words/" + name);
    scannedRoot("Words");
    std::map<int64_t, QString> names;
    for (const auto& [name, id] : assetIds()) names[id] = name;
    ASSERT_EQ(names.size(), words::fileNames().size());

    for (const words::Case& c : words::cases()) {
        if (c.connection != SearchTokenConnection::orConnection) continue;
        SCOPED_TRACE(c.query.toStdString());
        const HttpReply reply = post("/search", nlohmann::json{{"q", c.query.toStdString()}}.dump());
        ASSERT_EQ(reply.status, 200) << reply.body;
        std::vector<QString> ranked;
        for (const auto& item : reply.json()) ranked.push_back(names.at(item["id"].get<int64_t>()));
        EXPECT_EQ(std::set<QString>(ranked.begin(), ranked.end()), c.hits);
        EXPECT_EQ(ranked.empty() ? QString() : ranked.front(), c.first);
    }
}

TEST_F(LocalApiSearch, BadBodiesAndAMissingModelAnswerWithTheirMessages) {
    const HttpReply type = post("/search", R"({"limit":"10"})");
    EXPECT_EQ(type.status, 400);
    EXPECT_EQ(type.body, R"({"error":"Type mismatch for field 'limit'. Expected type: Int"})");
    const HttpReply empty = post("/search", "");
    EXPECT_EQ(empty.status, 400);
    EXPECT_TRUE(empty.body.starts_with(R"({"error":"Data corrupted: )")) << empty.body;
    const HttpReply semantic = post("/search", R"({"q":"rain","target":"semantic"})");
    EXPECT_EQ(semantic.status, 500);
    EXPECT_EQ(semantic.body, R"({"error":"The sound model is not installed"})");
    // Without text vectors the other targets still rank by text.
    EXPECT_EQ(post("/search", R"({"q":"rain","target":"all"})").status, 200);
}

TEST_F(LocalApiSearch, AssetReadsOneRecordByAStrictId) {
    std::vector<int64_t> created;
    for (int i = 0; i < 7; ++i) created.push_back(addAsset(QString("a%1.wav").arg(i)));
    const int64_t seventh = created.back();
    tagAsset(created[0], "Rain");

    const std::string padded = "00" + std::to_string(seventh);
    const HttpReply byPadded = get("/asset?id=" + padded + "&x=2");
    ASSERT_EQ(byPadded.status, 200) << byPadded.body;
    EXPECT_EQ(byPadded.json()["id"], seventh);
    EXPECT_EQ(byPadded.json()["tags"], nlohmann::json::array());
    EXPECT_EQ(get("/api/asset?id=%2B" + std::to_string(created[0])).json()["tags"], (nlohmann::json{"Rain"}));

    const HttpReply negative = get("/asset?id=-3");
    EXPECT_EQ(negative.status, 404);
    EXPECT_EQ(negative.body, R"({"error": "Asset not found for id: -3"})");

    for (const char* bad : {"/asset", "/asset?id=", "/asset?id=abc", "/asset?id=1.5", "/asset?id=%201", "/asset?id=1%20",
                            "/asset?id=9223372036854775808", "/asset?id=0x10", "/asset?id=1e3", "/asset?id=-", "/asset?id=+-1"}) {
        SCOPED_TRACE(bad);
        const HttpReply reply = get(bad);
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(reply.body, R"({"error": "Missing or invalid 'id' parameter."})");
    }
}

} // namespace
} // namespace vessa::test
