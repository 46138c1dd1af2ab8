// The strict decoder (one table of the four kinds with their key paths), the conversion of a
// search request into criteria, and the encoders' escaping, optional keys and score digits.
#include "Services/Search/APIFormats.h"

#include "DataModels/AudioAsset.h"
#include "DataModels/AudioTag.h"
#include "tests/Services/Metadata/UcsFixture.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

// Picks which of the three request decoders a table row goes through. decodeMessage switches on it
// and reduces each outcome to one optional text, so a single table can mix search, tag and import
// bodies although the decoders return different types.
enum class Record { search, tag, addAsset };

// Runs the decoder and throws the decoded value away: nullopt means the body decoded, a text is
// the error as decodingErrorMessage words it. Values that come out of a good decode are checked by
// the tests further down.
std::optional<std::string> decodeMessage(Record record, const std::string& body) {
    switch (record) {
    case Record::search: {
        // The braces around each case give every `r` its own scope, since the three decoders
        // return unrelated types.
        auto r = APISearchRequest::decode(body);
        return r ? std::nullopt : std::optional(decodingErrorMessage(r.error()));
    }
    case Record::tag: {
        auto r = APICreateTagRequest::decode(body);
        return r ? std::nullopt : std::optional(decodingErrorMessage(r.error()));
    }
    case Record::addAsset: {
        auto r = APIAddAssetRequest::decode(body);
        return r ? std::nullopt : std::optional(decodingErrorMessage(r.error()));
    }
    }
    // Reached only for a value outside the enum; it gives every path a return value. A new kind
    // needs its own case above, because nullopt here would read as "decoded".
    return std::nullopt;
}

// Walks one table through decodeMessage. Each row pins both the kind of failure and the key path,
// with array positions written as "Index n", so a change of wording in the decoder shows up here.
TEST(LocalApiFormats, DecoderNamesTheKindAndThePathOfTheFirstFailure) {
    struct Case {
        Record record;
        std::string body;
        std::string expected; // "" = decodes; a text ending in "*" is a prefix
    };
    // Null counts as absent for an optional key but as a missing value inside an array or for a
    // required key. Int takes only numbers written as integers: 1e3 is refused as 1000.0 although
    // it is whole. 9223372036854775808 is 2^63, one past the largest 64-bit integer, while
    // -9223372036854775808 still fits.
    const Case cases[] = {
        {Record::search, "{}", ""},
        {Record::search, R"({"sort":"format","target":"ucsUserData","unknown":[1,2]})", ""},
        {Record::search, R"({"q":null,"limit":null})", ""},
        {Record::search, "", "Data corrupted: The given data was not valid JSON.*"},
        {Record::search, "not json", "Data corrupted: The given data was not valid JSON.*"},
        {Record::search, "{\"q\":\"\xff\"}", "Data corrupted: The given data was not valid JSON.*"},
        {Record::search, "[]", "Type mismatch for field ''. Expected type: Object"},
        {Record::search, R"({"limit":"10"})", "Type mismatch for field 'limit'. Expected type: Int"},
        {Record::search, R"({"limit":1.5})", "Data corrupted: Parsed JSON number <1.5> does not fit in Int."},
        {Record::search, R"({"offset":1e3})", "Data corrupted: Parsed JSON number <1000.0> does not fit in Int."},
        {Record::search, R"({"limit":9223372036854775808})", "Data corrupted: Parsed JSON number <9223372036854775808> does not fit in Int."},
        {Record::search, R"({"limit":-9223372036854775808})", ""},
        {Record::search, R"({"target":"Semantic"})", "Data corrupted: Cannot initialize SearchTarget from invalid String value Semantic"},
        {Record::search, R"({"sort":"bestMatch"})", "Data corrupted: Cannot initialize SortOption from invalid String value bestMatch"},
        {Record::search, R"({"target":3})", "Type mismatch for field 'target'. Expected type: String"},
        {Record::search, R"({"formats":"WAV"})", "Type mismatch for field 'formats'. Expected type: Array<String>"},
        {Record::search, R"({"formats":["WAV",1]})", "Type mismatch for field 'formats.Index 1'. Expected type: String"},
        {Record::search, R"({"tags":["a",null]})", "Value missing for field 'tags.Index 1'. Expected type: String"},
        {Record::search, R"({"sampleRates":[48000,"44100"]})", "Type mismatch for field 'sampleRates.Index 1'. Expected type: Int"},
        {Record::search, R"({"channels":2})", "Type mismatch for field 'channels'. Expected type: Array<Int>"},
        {Record::search, R"({"bitDepths":[24.5]})", "Data corrupted: Parsed JSON number <24.5> does not fit in Int."},
        {Record::search, R"({"minDuration":"1"})", "Type mismatch for field 'minDuration'. Expected type: Double"},
        {Record::search, R"({"maxDuration":2})", ""},
        {Record::search, R"({"ascending":1})", "Type mismatch for field 'ascending'. Expected type: Bool"},
        // The record's order decides which failure is reported.
        {Record::search, R"({"limit":"x","q":5})", "Type mismatch for field 'q'. Expected type: String"},
        {Record::tag, R"({"title":"Rain","color":null})", ""},
        {Record::tag, R"({"color":"#FFFFFF"})", "Missing required JSON field: 'title'"},
        {Record::tag, R"({"title":null})", "Value missing for field 'title'. Expected type: String"},
        {Record::tag, R"({"title":["Rain"]})", "Type mismatch for field 'title'. Expected type: String"},
        {Record::addAsset, R"({"filePath":"/a.wav"})", "Missing required JSON field: 'folderPath'"},
        {Record::addAsset, R"({"filePath":"/a.wav","folderPath":"/f","bpm":120.0})", "Data corrupted: Parsed JSON number <120.0> does not fit in Int."},
        {Record::addAsset, R"({"filePath":"/a.wav","folderPath":"/f","move":"yes"})", "Type mismatch for field 'move'. Expected type: Bool"},
        {Record::addAsset, R"({"filePath":"/a.wav","folderPath":"/f","tags":["x",false]})", "Type mismatch for field 'tags.Index 1'. Expected type: String"},
    };
    // The trace prints the body with a failure, as every row shares the same assertion lines.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const auto message = decodeMessage(c.record, c.body);
        // The text after << is evaluated only when the check fails, and then `message` holds a
        // value, so dereferencing it there is valid.
        if (c.expected.empty()) {
            EXPECT_FALSE(message) << *message;
        } else if (c.expected.ends_with('*')) {
            // Must stop the test when there is no message, because the next line dereferences it.
            ASSERT_TRUE(message);
            EXPECT_TRUE(message->starts_with(c.expected.substr(0, c.expected.size() - 1))) << *message;
        } else {
            // Compares an optional with a string: nullopt equals no string, so a body that decodes
            // by mistake fails here too.
            EXPECT_EQ(message, c.expected);
        }
    }
}

// A parser that recursed once per bracket would need a stack frame for each level and could run
// out of stack, which no error return can catch. Both bodies must come back as ordinary decoding
// errors.
TEST(LocalApiFormats, DeepNestingIsAnErrorNotACrash) {
    // 1,048,576 opening brackets and no closing one, so the text is not valid JSON however it is
    // read.
    const std::string open(1 << 20, '[');
    // 524,288 pairs, the same length as `open`. This one is valid JSON, so it gets past the parser
    // and fails only because its root is an array and not an object.
    const std::string balanced = std::string(1 << 19, '[') + std::string(1 << 19, ']');
    for (const std::string& body : {open, balanced}) {
        const auto decoded = APISearchRequest::decode(body);
        ASSERT_FALSE(decoded);
        EXPECT_TRUE(decodingErrorMessage(decoded.error()).starts_with(body == open ? "Data corrupted: " : "Type mismatch"));
    }
}

// Gives every key but `ucs` a value that differs from its default, or an edge such as an empty
// list, then converts the record. Repeated list values and a minimum above the maximum are in the
// body on purpose.
TEST(LocalApiFormats, SearchRequestDecodesEveryKey) {
    const auto r = APISearchRequest::decode(R"({"q":"rain","target":"sfx","tags":["Wet"],"formats":["WAV","WAV","FLAC"],
        "sampleRates":[48000,48000],"channels":[2],"bitDepths":[],"minDuration":0.5,"maxDuration":0.25,
        "sort":"Duration","ascending":true,"limit":-1,"offset":3})");
    ASSERT_TRUE(r);
    // Declared before the manager made from it, so it is destroyed after the manager.
    vessa::testing::CatalogueFolder folder;
    const auto catalogue = folder.manager();
    const SearchCriteria c = r->toInternalCriteria(*catalogue);
    EXPECT_EQ(c.text, "rain");
    EXPECT_EQ(c.target, SearchTarget::sfx);
    // The criteria hold sets, so the three formats sent, WAV twice, come out as two; the doubled
    // sample rate comes out as one.
    EXPECT_EQ(c.selectedFormats, (QSet<QString>{"WAV", "FLAC"}));
    EXPECT_EQ(c.selectedSampleRates, (QSet<qint64>{48000}));
    EXPECT_EQ(c.selectedChannels, (QSet<qint64>{2}));
    EXPECT_TRUE(c.selectedBitDepths.isEmpty());
    // Not compared with each other.
    EXPECT_EQ(c.minDuration, 0.5);
    EXPECT_EQ(c.maxDuration, 0.25);
    EXPECT_EQ(c.sortOption, SortOption::duration);
    EXPECT_TRUE(c.isAscending);
    EXPECT_FALSE(c.isLocalSearch);
    // Tags are the route's; limit and offset are not criteria.
    EXPECT_TRUE(c.selectedTags.isEmpty());
    // Decoding checks the type, not the range: -1 arrives unchanged. The search route is what
    // answers 400 for it, so the range rule has to stay there.
    EXPECT_EQ(r->limit, -1);
    EXPECT_EQ(r->offset, 3);

    // Dereferenced without a check because the first row of the decoder table already requires
    // "{}" to decode.
    const SearchCriteria defaults = APISearchRequest::decode("{}")->toInternalCriteria(*catalogue);
    SearchCriteria expected;
    expected.isLocalSearch = false;
    // Copied from the result so that this field cannot decide the comparison; every other compared
    // field has to hold its default, apart from the local-search flag cleared above.
    expected.searchTrigger = defaults.searchTrigger;
    EXPECT_EQ(defaults, expected);
}

// Covers each way a `ucs` text can resolve: a CatID, a category, no match and an empty text. Case
// and surrounding blanks must not matter for a match.
TEST(LocalApiFormats, UcsTextsBecomeTokensOfEachKind) {
    vessa::testing::CatalogueFolder folder;
    const auto catalogue = folder.manager();
    // Five texts that must give four tokens. Inside the raw string, \t is a JSON escape, so the
    // decoder sees a real tab in front of "nothing here".
    const auto r = APISearchRequest::decode(R"({"ucs":["DOORWood"," door ","\tnothing here ","","doorwood"]})");
    ASSERT_TRUE(r);
    const SearchCriteria c = r->toInternalCriteria(*catalogue);

    UCSToken child{"DOORS", "WOOD", "DOORWood", "creak, hinge", "门", "木门", "木头门"};
    // " door " is trimmed and matches the category, not one of its subcategories: the subcategory
    // is unset and the category's name stands in the CatID place as well.
    UCSToken parent{"DOORS", std::nullopt, "DOORS", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    // A text without a match is kept, trimmed, with an empty category, so it still takes part in
    // the search instead of vanishing.
    UCSToken unresolved{"", std::nullopt, "nothing here", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    UCSToken empty{"", std::nullopt, "", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    // "doorwood" resolves to the same CatID token, which counts once.
    EXPECT_EQ(c.selectedUCS, (QSet<UCSToken>{child, parent, unresolved, empty}));
}

// An asset with only its plain fields filled; the optional ones stay unset so that tests can see
// their keys left out, or set just the ones they need. The slash in the file name is there for the
// escaping checks.
AudioAsset bareAsset() {
    AudioAsset a;
    a.id = 7;
    a.fileName = "A/B.wav";
    a.format = "WAV";
    a.duration = 1.5;
    a.sampleRate = 48000;
    a.channels = 2;
    a.bitrate = 1536000;
    a.fileSize = 1000;
    // This is 14:05:09.250 UTC on 7 March 2025; the 250 ms must not appear in the encoded date.
    a.dateAdded = QDateTime::fromMSecsSinceEpoch(1741356309250, Qt::UTC);
    return a;
}

// Checks the parsed JSON for values and the raw text for layout, since parsing removes the escapes
// and the indentation.
TEST(LocalApiFormats, AssetEncodingLeavesAbsentKeysOutAndEscapesSlashes) {
    const std::string body = api::encodePretty(api::toJson(APIAudioAsset::from(bareAsset(), {})));
    const auto json = nlohmann::json::parse(body);
    for (const char* absent : {"bitDepth", "bpm", "title", "artist", "genre", "comment", "albumTitle", "grouping",
                               "additionalMetadata", "ucsCatID", "ucsUserData", "warnings", "assetType", "fileHash"})
        EXPECT_FALSE(json.contains(absent)) << absent;
    // An empty tag list is written as [] and not left out like the unset optional fields, so a
    // client can loop over it without testing for the key.
    EXPECT_EQ(json["tags"], nlohmann::json::array());
    EXPECT_EQ(json["isFavorite"], false);
    EXPECT_EQ(json["dateAdded"], "2025-03-07T14:05:09Z");
    EXPECT_EQ(json["fileName"], "A/B.wav");
    EXPECT_EQ(json["duration"], 1.5);
    // Has to look at the raw text: a parser turns \/ back into /, so the parsed name is the same
    // with or without the escape.
    EXPECT_NE(body.find(R"("fileName": "A\/B.wav")"), std::string::npos) << body;
    EXPECT_NE(body.find("\n  \"id\": 7,\n"), std::string::npos) << body;

    AudioAsset full = bareAsset();
    full.bitDepth = 24;
    full.bpm = 120;
    full.title = "T";
    full.additionalMetadata = QByteArray("{\"k\":1}");
    full.ucsCatID = "RAINGlas";
    const auto fullJson = nlohmann::json::parse(api::encodePretty(api::toJson(APIAudioAsset::from(
        full, {AudioTag{1, "Rain", "#FFFFFF"}, AudioTag{2, "Wet", "#000000"}}))));
    EXPECT_EQ(fullJson["bitDepth"], 24);
    EXPECT_EQ(fullJson["bpm"], 120);
    // The metadata bytes are sent as Base64, not as nested JSON: the 7 bytes {"k":1} become 12
    // characters, the last two of them padding.
    EXPECT_EQ(fullJson["additionalMetadata"], "eyJrIjoxfQ==");
    EXPECT_EQ(fullJson["tags"], (nlohmann::json{"Rain", "Wet"}));
}

// The dates the API writes are Qt's ISO form of the UTC time, milliseconds dropped (not rounded),
// whichever way the date was made; the years the writer formats itself and those past them.
TEST(LocalApiFormats, DatesAreWholeSecondsInUtcAsQtWritesThem) {
    // The reference that isoSeconds is held to. Subtracting the millisecond part rounds down
    // before the epoch too: -1 ms has a part of 999, giving -1000, which is 23:59:59 on the last
    // day of 1969.
    const auto qtWay = [](const QDateTime& date) {
        QDateTime seconds = date.toUTC();
        seconds.setMSecsSinceEpoch(seconds.toMSecsSinceEpoch() - seconds.time().msec());
        return seconds.toString(Qt::ISODate).toStdString();
    };
    // Rows sit on both sides of each border: the epoch, year 1, year 1000 (zero padding) and year
    // 10000. A null text means that only Qt's own output is compared.
    const struct {
        qint64 msecs;
        const char* text;
    } cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {999, "1970-01-01T00:00:00Z"},
        {-1, "1969-12-31T23:59:59Z"},
        {-1000, "1969-12-31T23:59:59Z"},
        {-1001, "1969-12-31T23:59:58Z"},
        {1741356309250, "2025-03-07T14:05:09Z"},
        {951782400000, "2000-02-29T00:00:00Z"},
        {-62135596800000, "0001-01-01T00:00:00Z"},
        {-30610224000000, "1000-01-01T00:00:00Z"},
        {-30610224000001, "0999-12-31T23:59:59Z"},
        {253402300799999, "9999-12-31T23:59:59Z"},
        {253402300800000, nullptr}, // year 10000: as Qt writes it
        {-62135596800001, nullptr}, // before year 1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.msecs);
        const QDateTime utc = QDateTime::fromMSecsSinceEpoch(c.msecs, Qt::UTC);
        EXPECT_EQ(isoSeconds(utc), qtWay(utc));
        if (c.text) EXPECT_EQ(isoSeconds(utc), c.text);
        // The same instant held at 5 h 30 min behind UTC. Its text must still be the UTC one, so a
        // writer that used the local fields would fail here.
        const QDateTime elsewhere = utc.toOffsetFromUtc(-5 * 3600 - 1800);
        EXPECT_EQ(isoSeconds(elsewhere), qtWay(elsewhere));
    }
    EXPECT_EQ(isoSeconds(QDateTime()), qtWay(QDateTime())); // the epoch, as it always was
}

// Every key once, in field order, whatever the values hold; slashes escaped wherever they stand.
TEST(LocalApiFormats, AssetKeysComeOnceInFieldOrder) {
    AudioAsset full = bareAsset();
    full.title = "a/b//c/";
    full.comment = "/";
    full.ucsCatID = "DOORWood";
    full.additionalMetadata = QByteArray("{}");
    const std::string body = api::encodePretty(api::toJson(APIAudioAsset::from(full, {AudioTag{1, "x/y", "#FFFFFF"}})));
    // ordered_json keeps keys as they stand in the text; plain nlohmann::json sorts them by name
    // and would hide a wrong order.
    const auto json = nlohmann::ordered_json::parse(body);
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    // Artist, bpm and the other fields left unset by bareAsset do not appear, and they leave no
    // gap in the order of the rest.
    const std::vector<std::string> expected{"id", "fileName", "format", "duration", "sampleRate", "channels", "bitrate",
                                            "fileSize", "title", "comment", "additionalMetadata", "dateAdded", "isFavorite",
                                            "ucsCatID", "tags"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(json["title"], "a/b//c/");
    EXPECT_EQ(json["tags"], (nlohmann::json{"x/y"}));
    EXPECT_NE(body.find(R"("title": "a\/b\/\/c\/")"), std::string::npos) << body;
    EXPECT_NE(body.find(R"("comment": "\/")"), std::string::npos) << body;
    // Visits every slash in the body, those in the tag included, and wants a backslash before it.
    // `at - 1` cannot underflow because the body starts with a brace.
    for (size_t at = body.find('/'); at != std::string::npos; at = body.find('/', at + 1))
        EXPECT_EQ(body[at - 1], '\\') << at;
}

// Scores are floats. Widened to double, 87.53f is about 87.5299988, and printing that would give
// the client digits the score never had.
TEST(LocalApiFormats, ScoresKeepTheirShortestDigits) {
    // Two different floats, one on the response and one on the match inside it, so both places
    // that write a score are covered.
    APISearchResponse response{3, QUrl::fromLocalFile("/x/y.wav"), 87.53f, {AudioMatch{9, {{0, 10}}, 66.1f}}};
    const std::string body = api::encodePretty(api::toJson(response));
    EXPECT_NE(body.find("\"score\": 87.53,\n"), std::string::npos) << body;
    EXPECT_NE(body.find("\"score\": 66.1\n"), std::string::npos) << body;
    EXPECT_NE(body.find(R"(file:\/\/\/x\/y.wav)"), std::string::npos) << body;
    // With no URL the key must be missing, not null. This also runs the compact encoder on a
    // response.
    APISearchResponse unresolved{4, std::nullopt, 50, {}};
    EXPECT_FALSE(nlohmann::json::parse(api::encodeCompact(api::toJson(unresolved))).contains("absoluteURL"));
}

// The two writers differ by the space after the colon, and both put free text into a JSON string.
// The message holds each character that needs an escape there, plus the slash.
TEST(LocalApiFormats, ErrorBodiesStayValidJsonForAnyMessage) {
    const std::string message = "a \"quote\", a \\ backslash,\na line break and a / slash";
    const std::string compact = api::compactErrorBody(message);
    const std::string spaced = api::spacedErrorBody(message);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(compact.rfind("{\"error\":\"", 0), 0u);
    EXPECT_EQ(spaced.rfind("{\"error\": \"", 0), 0u);
    for (const std::string& body : {compact, spaced}) {
        // Parsed without exceptions: a broken body comes back as a discarded value and fails the
        // assertion below with its text shown.
        const auto json = nlohmann::json::parse(body, nullptr, false);
        ASSERT_FALSE(json.is_discarded()) << body;
        EXPECT_EQ(json["error"], message);
        EXPECT_NE(body.find("\\/ slash"), std::string::npos);
    }
}

} // namespace
} // namespace vessa
