// The small search values: raw values, columns, titles, the JSON of scopes and sources, the
// UCS token id and the similar-audio time text.
#include "Services/Metadata/UCSToken.h"
#include "Services/Search/SearchTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vessa;

// The rows of kSearchTargets must stand in enumerator order: the test takes each enumerator's
// number to be its row index and checks that its raw value parses back to it. A target added to
// the enum and the table in different positions fails here.
TEST(SearchTypes, TargetTableRoundTripsInOrder) {
    ASSERT_EQ(std::size(kSearchTargets), 18u);
    for (std::size_t i = 0; i < std::size(kSearchTargets); ++i) {
        const SearchTarget target = kSearchTargets[i].target;
        EXPECT_EQ(static_cast<std::size_t>(target), i);
        EXPECT_EQ(searchTargetFromRawValue(rawValue(target)), target);
    }
    EXPECT_EQ(rawValue(SearchTarget::albumTitle), "albumTitle");
    EXPECT_EQ(command(SearchTarget::albumTitle), "album");
    EXPECT_EQ(title(SearchTarget::albumTitle), "Album");
    EXPECT_EQ(columnName(SearchTarget::albumTitle), QString("albumTitle"));
    EXPECT_EQ(command(SearchTarget::all), "");
    EXPECT_EQ(title(SearchTarget::ucsId), "UCS Category/SubCategory");
    EXPECT_EQ(iconName(SearchTarget::sfx), "waveform.path.ecg");
    // These targets have no column name and give an empty optional, not an empty string, so a
    // caller must check the result before using it.
    for (SearchTarget none : {SearchTarget::all, SearchTarget::semantic, SearchTarget::sfx, SearchTarget::music,
                              SearchTarget::tag, SearchTarget::ucsId})
        EXPECT_FALSE(columnName(none).has_value()) << rawValue(none).toStdString();
    int differing = 0;
    // Each comparison adds 0 or 1, so this counts the rows whose command is not simply the raw
    // value, such as "album" for "albumTitle" or "" for "all".
    for (const auto& row : kSearchTargets) differing += QString(row.command) != QString(row.rawValue);
    EXPECT_EQ(differing, 9);
}

TEST(SearchTypes, RawValuesAreExact) {
    struct Case {
        const char* text;
        std::optional<SearchTarget> target;
        std::optional<SortOption> sort;
    };
    // Every text goes through both parsers, and nullopt means the parser must refuse it. Matching
    // is case-sensitive, and case alone can decide which parser accepts a text: "fileName" is a
    // target, "FileName" a sort option. The enumerator's own name does not count either:
    // SortOption::name is written "FileName", so "name" parses as neither.
    const Case cases[] = {
        {"fileName", SearchTarget::fileName, std::nullopt},
        {"filename", std::nullopt, std::nullopt},
        {"format", std::nullopt, SortOption::format},
        {"Format", std::nullopt, std::nullopt},
        {"FileName", std::nullopt, SortOption::name},
        {"name", std::nullopt, std::nullopt},
        {"all", SearchTarget::all, std::nullopt},
        {"BestMatch", std::nullopt, SortOption::bestMatch},
        {"", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(searchTargetFromRawValue(c.text), c.target) << c.text;
        EXPECT_EQ(sortOptionFromRawValue(c.text), c.sort) << c.text;
    }
    EXPECT_EQ(tokenConnectionFromRawValue("AND"), SearchTokenConnection::andConnection);
    EXPECT_EQ(tokenConnectionFromRawValue("and"), std::nullopt);
}

TEST(SearchTypes, SortTableRoundTripsWithColumns) {
    ASSERT_EQ(std::size(kSortOptions), 12u);
    for (const auto& row : kSortOptions) EXPECT_EQ(sortOptionFromRawValue(rawValue(row.option)), row.option);
    // The column need not share the option's name. Even bestMatch yields a column, "id", so this
    // function returns a plain string where columnName of a target returns an optional.
    EXPECT_EQ(toColumnName(SortOption::bestMatch), "id");
    EXPECT_EQ(toColumnName(SortOption::ucsCategory), "ucsCatID");
    EXPECT_EQ(toColumnName(SortOption::name), "fileName");
}

TEST(SearchTypes, ScopeAndSmartGroupJson) {
    for (SmartGroup group : kAllSmartGroups) {
        const SearchScope scope = SearchScope::smartGroup(group);
        EXPECT_EQ(searchScopeFromJson(toJson(scope)), scope);
    }
    // A scope is an object with one key that names the case. A case without a value holds an empty
    // object; a value sits under "_0". A smart group repeats the same form inside its "_0", which
    // gives the double nesting below.
    EXPECT_EQ(toJson(SearchScope::all()).dump(), R"({"all":{}})");
    EXPECT_EQ(toJson(SearchScope::folder(42)).dump(), R"({"folder":{"_0":42}})");
    EXPECT_EQ(toJson(SearchScope::smartGroup(SmartGroup::unassignedUCS)).dump(),
              R"({"smartGroup":{"_0":{"unassignedUCS":{}}}})");

    struct Case {
        const char* json;
        std::optional<SearchScope> scope; // nullopt: fails
    };
    // Only known case keys are counted: "extra" beside "folder" is ignored, while two known keys
    // or none fail, in the outer object and in the smart group alike. The folder id must be a JSON
    // integer; 7.5 is not truncated and "7" is not converted.
    const Case cases[] = {
        {R"({"folder":{"_0":7},"extra":1})", SearchScope::folder(7)},
        {R"({"all":{},"folder":{"_0":7}})", std::nullopt},
        {R"({})", std::nullopt},
        {R"({"folder":{}})", std::nullopt},
        {R"({"folder":{"_0":7.5}})", std::nullopt},
        {R"({"folder":{"_0":"7"}})", std::nullopt},
        {R"({"smartGroup":{"_0":{"sfx":{},"music":{}}}})", std::nullopt},
        {R"({"smartGroup":{"_0":{"nope":{}}}})", std::nullopt},
        {R"([])", std::nullopt},
    };
    for (const Case& c : cases) {
        auto read = searchScopeFromJson(OrderedJson::parse(c.json));
        if (c.scope) {
            // ASSERT leaves the test at once, so the next line never dereferences a failed read.
            ASSERT_TRUE(read.has_value()) << c.json;
            EXPECT_EQ(*read, *c.scope);
        } else {
            EXPECT_FALSE(read.has_value()) << c.json;
        }
    }
    // The empty smartGroup object would be an error by itself. The message shows that the number
    // of keys is judged before the content of either one.
    auto twoKeys = searchScopeFromJson(OrderedJson::parse(R"({"all":{},"smartGroup":{}})"));
    ASSERT_FALSE(twoKeys.has_value());
    EXPECT_NE(twoKeys.error().description().find("Invalid number of keys found, expected one."), std::string::npos);
}

TEST(SearchTypes, SimilarAudioSourceJson) {
    const SimilarAudioSource full{"Door.wav", 1.5, 3.25};
    // The text comparison also fixes the key order: fileName, startTime, endTime. A writer that
    // sorted its keys would put endTime first and fail.
    EXPECT_EQ(toJson(full).dump(), R"({"fileName":"Door.wav","startTime":1.5,"endTime":3.25})");
    EXPECT_EQ(similarAudioSourceFromJson(toJson(full)), full);
    const SimilarAudioSource bare{"x", std::nullopt, std::nullopt};
    // Missing times are left out of the object, not written as null.
    EXPECT_EQ(toJson(bare).dump(), R"({"fileName":"x"})");
    // The file name is required. The times are optional, but one that is present with the wrong
    // type fails the read instead of counting as absent.
    EXPECT_FALSE(similarAudioSourceFromJson(OrderedJson::parse(R"({"startTime":1})")).has_value());
    EXPECT_FALSE(similarAudioSourceFromJson(OrderedJson::parse(R"({"fileName":"a","endTime":"1"})")).has_value());
}

TEST(SearchTypes, UCSTokenId) {
    // Without a second value the id is "CAT_" plus the first; if the first is empty too, the third
    // is used, so a bare "CAT_" never appears here. With a second value the id is the third.
    UCSToken category{"DOORS", std::nullopt, "DOOR", {}, {}, {}, {}};
    UCSToken emptyCategory{"", std::nullopt, "DOOR", {}, {}, {}, {}};
    UCSToken sub{"DOORS", QString("WOOD"), "DOORWood", {}, {}, {}, {}};
    EXPECT_EQ(category.id(), "CAT_DOORS");
    EXPECT_EQ(emptyCategory.id(), "DOOR");
    EXPECT_EQ(sub.id(), "DOORWood");
}

TEST(SearchTypes, FormatSimilarAudioTime) {
    // Negative and non-finite times show as zero. Minutes do not roll over into hours: 3725.25 is
    // 62 * 60 + 5.25. Rounding to hundredths comes before the split into minutes: 59.999 becomes
    // 60.00 and so 01:00.00, where rounding the seconds afterwards would show 00:60.00.
    const std::pair<double, const char*> cases[] = {
        {-1, "00:00.00"},
        {std::numeric_limits<double>::infinity(), "00:00.00"},
        {std::nan(""), "00:00.00"},
        {0, "00:00.00"},
        {75.5, "01:15.50"},
        {3725.25, "62:05.25"},
        {59.999, "01:00.00"},
        {59.994, "00:59.99"},
        {119.996, "02:00.00"},
    };
    for (auto [seconds, text] : cases) EXPECT_EQ(formatSimilarAudioTime(seconds), text) << seconds;
}
