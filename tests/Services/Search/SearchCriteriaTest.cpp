// The criteria record: its checks, equality, browse state and strict JSON form.
#include "Services/Search/SearchCriteria.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace vessa;

namespace {

// Packs the floats as raw bytes in the machine's own order, 4 bytes each, so two values give a
// blob of 8. The base64 text expected further down therefore holds on little-endian machines.
QByteArray blobOf(std::initializer_list<float> values) {
    QByteArray blob(static_cast<qsizetype>(values.size() * 4), '\0');
    std::memcpy(blob.data(), values.begin(), values.size() * 4);
    return blob;
}

// A record whose values mostly differ from the defaults, so that a field lost in writing or
// reading shows up as a difference. The sets have one element each, because a hash set has no
// fixed order and a second element could change the written text.
SearchCriteria fullRecord() {
    SearchCriteria c;
    // The outer spaces and the line break must survive the round trip: the text is stored as
    // typed, not trimmed.
    c.text = "  door slam\n";
    c.target = SearchTarget::artist;
    c.searchTokenConnection = SearchTokenConnection::andConnection;
    c.scope = SearchScope::folder(12);
    c.isLocalSearch = false;
    c.minDuration = 0.5;
    c.maxDuration = 30;
    c.selectedFormats = {"wav"};
    c.selectedSampleRates = {48000};
    c.selectedChannels = {2};
    c.selectedBitDepths = {24};
    c.selectedTags = {AudioTag{7, "Foley", "#FF0000"}};
    c.selectedUCS = {UCSToken{"DOORS", QString("WOOD"), "DOORWood", QString("creak"), QString("门"), std::nullopt,
                              std::nullopt}};
    c.queryVectors = std::vector<QByteArray>{blobOf({1.0f, 0.0f})};
    c.similarAudioSource = SimilarAudioSource{"Door.wav", 1.0, 2.5};
    c.sortOption = SortOption::duration;
    c.isAscending = true;
    // This mode is not part of the JSON form; it is set so that reading back visibly returns to
    // normal.
    c.inputMode = SearchInputMode::selectingTag;
    return c;
}

} // namespace

TEST(SearchCriteria, DefaultsAndFreshTriggers) {
    SearchCriteria a, b;
    EXPECT_NE(a, b) << "every record draws its own trigger";
    // The trigger takes part in equality, so two records with the same settings are equal only
    // after it is copied.
    b.searchTrigger = a.searchTrigger;
    EXPECT_EQ(a, b);
    EXPECT_TRUE(a.isLocalSearch);
    EXPECT_EQ(a.sortOption, SortOption::bestMatch);
    EXPECT_FALSE(a.queryVectors.has_value());
}

TEST(SearchCriteria, WrittenAndReadBackEqualsButForModeAndTrigger) {
    const SearchCriteria written = fullRecord();
    auto read = SearchCriteria::fromJson(written.toJson());
    ASSERT_TRUE(read.has_value()) << read.error().description();
    EXPECT_NE(*read, written);
    EXPECT_EQ(read->inputMode, SearchInputMode::normal);
    EXPECT_NE(read->searchTrigger, written.searchTrigger);
    // With the mode and the trigger copied over, full equality shows that every other compared
    // field came through the JSON unchanged.
    SearchCriteria adjusted = *read;
    adjusted.inputMode = written.inputMode;
    adjusted.searchTrigger = written.searchTrigger;
    EXPECT_EQ(adjusted, written);
}

TEST(SearchCriteria, CompactTextOfOneFullRecord) {
    // Pins the key order and the number format: the whole value 30 is written as 30.0 because
    // durations are floating point. Optionals without a value are left out, and so are the input
    // mode and the trigger.
    EXPECT_EQ(fullRecord().toJson(),
              R"({"text":"  door slam\n","target":"artist","searchTokenConnection":"AND","scope":{"folder":{"_0":12}},)"
              R"("isLocalSearch":false,"minDuration":0.5,"maxDuration":30.0,"selectedFormats":["wav"],)"
              R"("selectedSampleRates":[48000],"selectedChannels":[2],"selectedBitDepths":[24],)"
              R"("selectedTags":[{"id":7,"title":"Foley","color":"#FF0000"}],)"
              R"("selectedUCS":[{"category":"DOORS","subCategory":"WOOD","catID":"DOORWood","synonyms":"creak","categoryZh":"门"}],)"
              R"("queryVectors":["AACAPwAAAAA="],"similarAudioSource":{"fileName":"Door.wav","startTime":1.0,"endTime":2.5},)"
              R"("sortOption":"Duration","isAscending":true})");
}

TEST(SearchCriteria, AbsentAndEmptyQueryVectors) {
    // No vectors and an empty list are different states. The first leaves the key out and reads
    // back without a value; the second is written as [] and reads back as a list that is there but
    // empty.
    SearchCriteria absent;
    EXPECT_EQ(absent.toJson().find("queryVectors"), std::string::npos);
    auto readAbsent = SearchCriteria::fromJson(absent.toJson());
    ASSERT_TRUE(readAbsent);
    EXPECT_FALSE(readAbsent->queryVectors.has_value());

    SearchCriteria empty;
    empty.queryVectors = std::vector<QByteArray>{};
    EXPECT_NE(empty.toJson().find(R"("queryVectors":[])"), std::string::npos);
    auto readEmpty = SearchCriteria::fromJson(empty.toJson());
    ASSERT_TRUE(readEmpty);
    ASSERT_TRUE(readEmpty->queryVectors.has_value());
    EXPECT_TRUE(readEmpty->queryVectors->empty());
    // Neither state counts as something to search for, so having a list is not enough; it must
    // hold a vector.
    EXPECT_FALSE(absent.hasSearchContent());
    EXPECT_FALSE(empty.hasSearchContent());
}

TEST(SearchCriteria, EmptyObjectGivesDefaultsAndRepeatsCollapse) {
    // Unknown keys are skipped, null is taken like an absent key, and the repeated "wav" collapses
    // because the formats are a set.
    auto read = SearchCriteria::fromJson(R"({"unknown":1,"text":null,"selectedFormats":["wav","wav","aif"]})");
    ASSERT_TRUE(read) << read.error().description();
    EXPECT_EQ(read->selectedFormats, (QSet<QString>{"wav", "aif"}));
    auto defaults = SearchCriteria::fromJson("{}");
    ASSERT_TRUE(defaults);
    SearchCriteria expected;
    // Reading draws a new trigger, so it is copied before the comparison; otherwise equal defaults
    // would count as different.
    expected.searchTrigger = defaults->searchTrigger;
    EXPECT_EQ(*defaults, expected);
}

TEST(SearchCriteria, StrictReadingFailsTheWholeRecord) {
    struct Case {
        const char* json;
        const char* key; // named in the error
    };
    // One bad value rejects the whole record; nothing falls back to a default. Names must match
    // exactly, including case. Whole numbers may not be rounded or wrapped: 44100.5 fails, as do
    // 2^63 and 2^64, which exceed a signed 64-bit integer. A scope needs exactly one key. Vectors
    // must be standard base64 with its padding, so a stray character, missing padding and the
    // URL-safe letters are refused.
    const Case cases[] = {
        {R"({"text":5})", "text"},
        {R"({"target":"everything"})", "target"},
        {R"({"target":"filename"})", "target"},
        {R"({"searchTokenConnection":"or"})", "searchTokenConnection"},
        {R"({"sortOption":"Format"})", "sortOption"},
        {R"({"isLocalSearch":"yes"})", "isLocalSearch"},
        {R"({"scope":{}})", "scope"},
        {R"({"scope":{"all":{},"folder":{"_0":1}}})", "scope"},
        {R"({"minDuration":"1"})", "minDuration"},
        {R"({"selectedFormats":"wav"})", "selectedFormats"},
        {R"({"selectedSampleRates":[44100.5]})", "selectedSampleRates"},
        {R"({"selectedChannels":[18446744073709551616]})", "selectedChannels"},
        {R"({"selectedBitDepths":[9223372036854775808]})", "selectedBitDepths"},
        {R"({"selectedTags":[{"title":"A"}]})", "selectedTags"},
        {R"({"selectedTags":[{"color":"#FFFFFF"}]})", "selectedTags"},
        {R"({"selectedTags":[{"id":1.5,"title":"A","color":"#FFFFFF"}]})", "selectedTags"},
        {R"({"selectedUCS":[{"category":"DOORS"}]})", "selectedUCS"},
        {R"({"selectedUCS":[{"catID":"DOORWood"}]})", "selectedUCS"},
        {R"({"queryVectors":["AAAA!"]})", "queryVectors"},
        {R"({"queryVectors":["AACAPw"]})", "queryVectors"},
        {R"({"queryVectors":["AACAPw-_"]})", "queryVectors"},
        {R"({"queryVectors":[1]})", "queryVectors"},
        {R"({"similarAudioSource":{"startTime":1}})", "similarAudioSource"},
    };
    for (const Case& c : cases) {
        auto read = SearchCriteria::fromJson(c.json);
        ASSERT_FALSE(read.has_value()) << c.json;
        // The error has to name the outer key even when the fault lies deeper, as with a tag that
        // lacks its colour.
        EXPECT_NE(read.error().description().find(c.key), std::string::npos)
            << c.json << " → " << read.error().description();
    }
    // Both names are in themselves known scopes, so the number of keys is the fault, and the
    // message must say so.
    auto twoKeys = SearchCriteria::fromJson(R"({"scope":{"all":{},"smartGroup":{}}})");
    ASSERT_FALSE(twoKeys);
    EXPECT_NE(twoKeys.error().description().find("Invalid number of keys found, expected one."), std::string::npos);
}

TEST(SearchCriteria, ActiveFiltersAndSearchContent) {
    struct Case {
        const char* name;
        // Applied to a fresh default record, so a row shows the effect of its own change alone.
        std::function<void(SearchCriteria&)> edit;
        bool activeFilters;
        bool searchContent;
    };
    // The two questions have separate answers. Text, tags and UCS tokens count for both;
    // durations, formats and bit depths only narrow the list; a query vector is content but no
    // filter. A minimum duration of 0 is active because it is set, whatever its value. Text made
    // up of white space, including the Unicode line separator, counts as empty, and target, scope
    // and sort order count for neither.
    const Case cases[] = {
        {"defaults", [](SearchCriteria&) {}, false, false},
        {"white space only", [](SearchCriteria& c) { c.text = " \n\t\u2028 "; }, false, false},
        {"text", [](SearchCriteria& c) { c.text = " a "; }, true, true},
        {"minDuration 0", [](SearchCriteria& c) { c.minDuration = 0; }, true, false},
        {"maxDuration", [](SearchCriteria& c) { c.maxDuration = 3; }, true, false},
        {"format", [](SearchCriteria& c) { c.selectedFormats = {"wav"}; }, true, false},
        {"bit depth", [](SearchCriteria& c) { c.selectedBitDepths = {16}; }, true, false},
        {"one UCS token", [](SearchCriteria& c) { c.selectedUCS = {UCSToken{"DOORS", {}, "DOOR", {}, {}, {}, {}}}; }, true, true},
        {"tag", [](SearchCriteria& c) { c.selectedTags = {AudioTag{1, "A", "#000000"}}; }, true, true},
        {"one query vector", [](SearchCriteria& c) { c.queryVectors = std::vector<QByteArray>{QByteArray(4096, 0)}; }, false, true},
        {"target, scope and sort", [](SearchCriteria& c) {
             c.target = SearchTarget::sfx; c.scope = SearchScope::folder(1); c.sortOption = SortOption::name; },
         false, false},
    };
    for (const Case& c : cases) {
        SearchCriteria criteria;
        c.edit(criteria);
        EXPECT_EQ(criteria.hasActiveFilters(), c.activeFilters) << c.name;
        EXPECT_EQ(criteria.hasSearchContent(), c.searchContent) << c.name;
    }
}

TEST(SearchCriteria, SameBrowseState) {
    struct Case {
        SearchTarget a;
        SearchTarget b;
        bool same;
    };
    // Targets fall into groups: file name and artist browse alike, as do all and semantic, while
    // sfx and music each differ from the others they are paired with here. A change of target
    // within a group keeps the browse state.
    const Case cases[] = {
        {SearchTarget::fileName, SearchTarget::artist, true},
        {SearchTarget::all, SearchTarget::semantic, true},
        {SearchTarget::sfx, SearchTarget::all, false},
        {SearchTarget::sfx, SearchTarget::music, false},
        {SearchTarget::music, SearchTarget::music, true},
    };
    for (const Case& c : cases) {
        SearchCriteria a;
        // Copied and not built anew, because a second fresh record would have another trigger and
        // never count as the same.
        SearchCriteria b = a;
        a.target = c.a;
        b.target = c.b;
        EXPECT_EQ(a.sameBrowseState(b), c.same) << rawValue(c.a).toStdString() << " / " << rawValue(c.b).toStdString();
    }
    SearchCriteria a;
    SearchCriteria b = a;
    // The trigger is now the only difference, and it alone is enough to end the shared state.
    b.searchTrigger = QUuid::createUuid();
    EXPECT_FALSE(a.sameBrowseState(b));
}
