// Tag suggestions as a table of small libraries: each case writes one asset (its file name,
// whether it is vectorized, its chunk vectors) and a few tags, and expects the suggested titles
// in order. Then the cases that need a step between the reads, and a run on the tiny encoder.
#include "tests/Features/Tags/TagStoreFixture.h"

#include <limits>

namespace vessa::test {
namespace {

// One row for the audioTag table. A vector left out is written as NULL, so a row can have both,
// one or neither.
struct TagRow {
    QString title;
    std::optional<Vector> sfx;
    std::optional<Vector> music;
    bool linked = false;
    int sfxBytes = 4096; // a legacy blob of another size when not 4096
};

// One library and the answer expected from it. `name` becomes the last part of the gtest name, so
// it has to be unique and made of letters, digits or underscores.
struct RecommendCase {
    std::string name;
    QString fileName;
    bool vectorized = true;
    std::vector<Vector> chunks;
    std::vector<TagRow> tags;
    int limit = 5;
    QStringList expected;
};

// A tag whose best cosine against the chunk e0 is `score` (its music vector is orthogonal).
TagRow scored(const QString& title, float score) {
    // The two components give a vector of length one: a score of 0.6 puts 0.6 on axis 0 and 0.8 on
    // axis 1, so its product with e0 is 0.6. The score must lie in -1..1, or the root is NaN.
    return {title, vec({{0, score}, {1, std::sqrt(1.0f - score * score)}}), unitVector(2)};
}
// Cosine 0 against e0 for both vectors, so a suggestion can come from the file name alone.
TagRow orthogonal(const QString& title) { return {title, unitVector(5), unitVector(6)}; }

std::vector<RecommendCase> cases() {
    const std::vector<Vector> e0{unitVector(0)};
    std::vector<RecommendCase> list;
    // The tag would qualify by name and by vector, so the empty answer comes from the flag alone.
    list.push_back({"NotVectorized", "glass break.wav", false, e0, {scored("glass break", 0.9f)}, 5, {}});
    list.push_back({"NoChunks", "glass break.wav", true, {}, {scored("glass break", 0.9f)}, 5, {}});
    // Both titles match the file name and each tag has one perfect vector; the NULL in the other
    // column is enough to rule it out.
    list.push_back({"ATagMissingAVectorIsNeverSuggested", "glass break.wav", true, e0,
                    {{"glass break", unitVector(0), std::nullopt}, {"break", std::nullopt, unitVector(0)}}, 5, {}});
    list.push_back({"AnAlreadyLinkedTagIsNeverSuggested", "glass break.wav", true, e0,
                    {{"glass", unitVector(0), unitVector(0), true}, scored("Other", 0.5f)}, 5, {"Other"}});
    list.push_back({"NameMatchingIgnoresCase", "GLASS Break 01.wav", true, e0, {orthogonal("glass BREAK")}, 5,
                    {"glass BREAK"}});
    // The trailing "01.wav" takes the extension, which leaves "break" a word of its own.
    list.push_back({"AdjacentTokensInOrderMatch", "big glass break 01.wav", true, e0, {orthogonal("Glass Break")}, 5,
                    {"Glass Break"}});
    // Without extension removal "break.wav" is one word: the title's last token is not there.
    list.push_back({"TheExtensionStaysOnTheLastWord", "glass break.wav", true, e0, {orthogonal("glass break")}, 5, {}});
    list.push_back({"TokensApartDoNotMatch", "glass big break.wav", true, e0, {orthogonal("glass break")}, 5, {}});
    list.push_back({"ReversedTokensDoNotMatch", "break glass.wav", true, e0, {orthogonal("glass break")}, 5, {}});
    list.push_back({"ATitleWithoutTokensMatchesByVectorOnly", "x.wav", true, e0, {scored("!!", 0.5f)}, 5, {"!!"}});
    // The bound is exclusive: a cosine of 0.118 stays out and 0.1181 gets in.
    list.push_back({"ExactlyTheThresholdFails", "x.wav", true, e0, {scored("At", 0.118f), scored("Above", 0.1181f)}, 5,
                    {"Above"}});
    // By cosine alone "Near" (0.9) would lead "wind" (0.2); the word in the file name turns that
    // round.
    list.push_back({"ANameMatchKeepsOneAndLeadsHigherVectorScores", "wind gust.wav", true, e0,
                    {scored("Near", 0.9f), scored("wind", 0.2f)}, 5, {"wind", "Near"}});
    // Ids follow the order of the rows here, so Zeta precedes Alpha at 0.5, where sorting by title
    // would swap them.
    list.push_back({"EqualScoresComeInAscendingId", "x.wav", true, e0,
                    {scored("Zeta", 0.5f), scored("Alpha", 0.5f), scored("Best", 0.7f)}, 5, {"Best", "Zeta", "Alpha"}});
    // The first chunk is orthogonal to both tags. Against the second, Music scores max(0, 0.6)
    // through its music vector and Sound 0.3.
    list.push_back({"TheBestChunkAndTheBetterVectorCount", "x.wav", true, {unitVector(7), unitVector(0)},
                    {{"Music", unitVector(9), vec({{0, 0.6f}, {1, 0.8f}})}, scored("Sound", 0.3f)}, 5,
                    {"Music", "Sound"}});
    list.push_back({"LimitZeroGivesNothing", "glass.wav", true, e0, {scored("glass", 0.9f)}, 0, {}});
    {
        RecommendCase nine{"FiveOfNineQualifyingTags", "x.wav", true, e0, {}, 5, {"T9", "T8", "T7", "T6", "T5"}};
        // Scores run from 0.15 (T1) to 0.95 (T9), all above the threshold. The shuffled order
        // keeps ids from giving the right answer by chance, and the limit cuts at T4 (0.45).
        for (int i : {3, 9, 1, 7, 5, 2, 8, 4, 6}) nine.tags.push_back(scored(QStringLiteral("T%1").arg(i), 0.1f * i + 0.05f));
        list.push_back(nine);
    }
    {
        TagRow legacy = scored("glass", 0.9f);
        // One float short. The title matches the file name too, and the tag is still passed over.
        legacy.sfxBytes = 4092;
        list.push_back({"AWrongSizedTagBlobIsSkipped", "glass.wav", true, e0, {legacy, scored("Kept", 0.5f)}, 5, {"Kept"}});
    }
    {
        TagRow nan = {"NaN", vec({{0, std::numeric_limits<float>::quiet_NaN()}}), unitVector(3)};
        list.push_back({"ANaNScoreNeverQualifies", "x.wav", true, e0, {nan}, 5, {}});
    }
    return list;
}

// gtest names the case by its name; print nothing else of it.
void PrintTo(const RecommendCase& c, std::ostream* os) { *os << c.name; }

class TagRecommendCases : public TagStoreTest, public ::testing::WithParamInterface<RecommendCase> {};

// Rows go in before makeStore(), in table order, because the tie case relies on ascending ids.
TEST_P(TagRecommendCases, SuggestsTheExpectedTitlesInOrder) {
    const RecommendCase& c = GetParam();
    const int64_t asset = addVectorAsset(c.fileName, c.chunks, c.vectorized);
    for (const TagRow& row : c.tags) {
        std::optional<QByteArray> sfx;
        // left() cuts the blob to the wanted length and returns it whole when it is no longer than
        // that.
        if (row.sfx) sfx = blobOf(*row.sfx).left(row.sfxBytes);
        const int64_t id = addTag(row.title, QStringLiteral("#123456"), sfx,
                                  row.music ? std::optional(blobOf(*row.music)) : std::nullopt);
        if (row.linked) tagAsset(asset, id);
    }
    makeStore();
    QStringList got;
    for (const AudioTag& tag : resultOf(tags->recommendTags(asset, c.limit))) {
        EXPECT_EQ(tag.color, QStringLiteral("#123456"));
        got << tag.title;
    }
    EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(TagRecommend, TagRecommendCases, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<RecommendCase>& info) { return info.param.name; });

// TEST_F uses its first argument as both class and suite name, so the alias makes these tests
// report as TagRecommend.
class TagRecommendTest : public TagStoreTest {};
using TagRecommend = TagRecommendTest;

TEST_F(TagRecommend, AnUnknownAssetGetsNothing) {
    addTag(QStringLiteral("glass"), QStringLiteral("#123456"), blobOf(unitVector(0)), blobOf(unitVector(0)));
    makeStore();
    EXPECT_TRUE(resultOf(tags->recommendTags(4242, 5)).empty());
}

TEST_F(TagRecommend, ATagDeletedBeforeTheFinalReadIsLeftOut) {
    const int64_t asset = addVectorAsset(QStringLiteral("x.wav"), {unitVector(0)});
    const TagRow first = scored("First", 0.9f), second = scored("Second", 0.5f);
    const int64_t firstId = addTag(first.title, QStringLiteral("#123456"), blobOf(*first.sfx), blobOf(*first.music));
    addTag(second.title, QStringLiteral("#123456"), blobOf(*second.sfx), blobOf(*second.music));
    // The hook runs after scoring has picked "First" (0.9) and before the rows are read, so the id
    // is chosen but its row is gone.
    makeStore([&] { write([&](Connection& db) { db.run("DELETE FROM audioTag WHERE id = ?", firstId); }); });
    std::vector<AudioTag> got = resultOf(tags->recommendTags(asset, 5));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].title, QStringLiteral("Second"));
}

} // namespace
} // namespace vessa::test
