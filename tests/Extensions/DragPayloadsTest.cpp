/*
 * Checks the JSON carried by drags of assets and folders, in both directions. The encoders write
 * objects such as {"id":42}, alone or in an array. The single readers give a value or nothing,
 * while the array readers keep the good elements, skip the rest and print a warning to stdout. The
 * tests therefore run the array readers with stdout captured where the warning matters, and
 * compare ids and output together.
 */
#include "Extensions/DragPayloads.h"

#include <gtest/gtest.h>

#include <string>

using namespace vessa;

namespace {
// Runs a reader with stdout captured, and gives its output.
template <typename Fn>
std::string quietly(Fn&& fn) {
    // Only one stdout capture may be active at a time, so calls of this helper must not be nested.
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}
using Ids = std::vector<std::int64_t>;
} // namespace

TEST(DragPayload, TypesArePrefixedWithTheAppIdentifier) {
    EXPECT_EQ(assetIdMimeType(), QStringLiteral(VESSA_APP_ID) + ".AssetId");
    EXPECT_EQ(folderIdMimeType(), QStringLiteral(VESSA_APP_ID) + ".FolderId");
}

// An asset id is required, so {} and a null id give nothing. A folder id is optional, so the same
// bytes decode to a folder value without an id.
TEST(DragPayload, SingleValuesRoundTrip) {
    EXPECT_EQ(encodeDropID(VessaAssetDropID{42}), "{\"id\":42}");
    EXPECT_EQ(decodeAssetDropID("{\"id\":42}"), VessaAssetDropID{42});
    // The extreme value shows that ids do not pass through a double, which cannot hold every
    // 64-bit integer.
    EXPECT_EQ(decodeAssetDropID(encodeDropID(VessaAssetDropID{INT64_MIN})), VessaAssetDropID{INT64_MIN});
    EXPECT_EQ(encodeDropID(VessaFolderDropID{}), "{}");
    EXPECT_EQ(encodeDropID(VessaFolderDropID{7}), "{\"id\":7}");
    EXPECT_EQ(decodeFolderDropID("{}"), VessaFolderDropID{});
    EXPECT_EQ(decodeFolderDropID("{\"id\":null}"), VessaFolderDropID{});
    EXPECT_EQ(decodeFolderDropID("{\"id\":7,\"name\":\"Kits\"}"), VessaFolderDropID{7}); // unknown members ignored
    EXPECT_EQ(decodeAssetDropID("{}"), std::nullopt);
    EXPECT_EQ(decodeAssetDropID("{\"id\":null}"), std::nullopt);
    EXPECT_EQ(decodeAssetDropID("[{\"id\":1}]"), std::nullopt); // one item's bytes are one object
}

TEST(DragPayload, ArraysKeepUrlOrder) {
    const Ids ids = {5, 3, 9, INT64_MAX, 0, -2};
    const QByteArray bytes = encodeAssetDropIDs(ids);
    // The first two elements take 19 bytes: one bracket, then twice eight bytes of object and a
    // comma.
    EXPECT_EQ(bytes.left(19), "[{\"id\":5},{\"id\":3},");
    Ids decoded;
    EXPECT_EQ(quietly([&] { decoded = decodeAssetDropIDs(bytes); }), "");
    EXPECT_EQ(decoded, ids);
    EXPECT_EQ(quietly([&] { decoded = decodeAssetDropIDs("{\"id\":12}"); }), ""); // one object alone
    EXPECT_EQ(decoded, Ids{12});
    EXPECT_EQ(decodeAssetDropIDs(encodeAssetDropIDs({})), Ids{});
}

TEST(DragPayload, MixedAndHostileDataGivesTheValidIdsAndOneWarning) {
    // Only plain integers within 64 bits count as ids. The second row has values one above the
    // maximum and one below the minimum, and 1e3, which is refused although it equals 1000. An
    // object with two "id" members gives neither. Elements completed before a truncation are kept,
    // as in {1, 2}.
    const struct {
        const char* data;
        Ids ids;
    } table[] = {
        {R"([{"id":1},{"id":"2"},{"id":3.5},{"id":null},{},{"x":4},[{"id":5}],6,"7",{"id":8}])", {1, 8}},
        {R"([{"id":1},{"id":9223372036854775808},{"id":-9223372036854775809},{"id":1e3}])", {1}},
        {R"([{"id":1},{"id":2},{"id":)", {1, 2}},                    // truncated mid-element
        {R"([{"id":1},{"id":2})", {1, 2}},                           // truncated array
        {R"([{"id":{"id":3}},{"id":[4]},{"id":true},{"id":5,"id":6}])", {}}, // nested, bool, twice
        {"\xff\xfe garbage", {}},
        {"null", {}},
        {"42", {}},
        {"\"{\\\"id\\\":1}\"", {}},                                     // a string holding JSON
        {"", {}},
        {R"({"id":1} {"id":2})", {1}},                                // trailing data
    };
    for (const auto& row : table) {
        Ids decoded;
        const std::string out = quietly([&] { decoded = decodeAssetDropIDs(row.data); });
        EXPECT_EQ(decoded, row.ids) << row.data;
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(out.rfind("⚠️ Drag data of type ", 0), 0u) << row.data << " → " << out;
        // One newline means one warning, however many elements were skipped.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    }
}

TEST(DragPayload, DuplicatesStayInOrderAndDeepNestingDoesNotCrash) {
    Ids decoded;
    EXPECT_EQ(quietly([&] { decoded = decodeAssetDropIDs(R"([{"deep":[[[[{"id":1}]]]],"id":2}])"); }), "");
    EXPECT_EQ(decoded, Ids{2}); // only an element's own "id" counts
    quietly([&] { decoded = decodeAssetDropIDs(R"([{"id":4},{"id":4},{"id":1}])"); });
    EXPECT_EQ(decoded, (Ids{4, 4, 1}));

    // Half a million bytes stay below the 1 MiB limit, so this input gets past the size check and
    // the parser itself has to cope with the depth.
    QByteArray deep(500000, '[');
    const std::string out = quietly([&] { decoded = decodeAssetDropIDs(deep); });
    EXPECT_TRUE(decoded.empty());
    EXPECT_NE(out.find("⚠️"), std::string::npos);
}

TEST(DragPayload, MoreThanOneMebibyteIsRefusedBeforeParsing) {
    // Each element takes 8 bytes plus a comma, so 120000 of them with brackets make 1080001 bytes,
    // just above the 1048576 of 1 MiB.
    Ids many(120000, 1);
    QByteArray big = encodeAssetDropIDs(many); // valid, but larger than 1 MiB
    ASSERT_GT(big.size(), kMaxDropPayloadBytes);
    Ids decoded;
    const std::string out = quietly([&] { decoded = decodeAssetDropIDs(big); });
    EXPECT_TRUE(decoded.empty());
    EXPECT_NE(out.find("larger than 1 MiB"), std::string::npos) << out;
    EXPECT_EQ(decodeAssetDropID(QByteArray(kMaxDropPayloadBytes + 1, ' ')), std::nullopt);
}

TEST(DragPayload, FolderReadersTakeEmptyObjectsAndNullAsAbsent) {
    std::vector<VessaFolderDropID> folders;
    // Four elements survive: 3 and three without an id, from {}, null and a null id. The two
    // skipped ones are the id "x" and the bare 7.
    const std::string out = quietly([&] { folders = decodeFolderDropIDs(R"([{"id":3},{},null,{"id":null},{"id":"x"},7])"); });
    EXPECT_EQ(folders, (std::vector<VessaFolderDropID>{{3}, {}, {}, {}}));
    EXPECT_NE(out.find("skipped 2 element(s)"), std::string::npos) << out;
    EXPECT_EQ(decodeFolderDropIDs("null"), std::vector<VessaFolderDropID>{{}});
}
