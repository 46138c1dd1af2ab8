// The sound-effect/music classifier: metadata rules, prompt scores and the text-tower seam.
#include "Services/Metadata/AssetTypeClassifier.h"
#include "UcsFixture.h"

#include <limits>

using namespace vessa;
using namespace vessa::testing;

namespace {

// Every sound-effect prompt embeds as e_0 and every music prompt as e_1, so an audio row's
// score on each side is its component along that axis.
Result<Embeddings> basisPrompts(const std::vector<std::string>& texts) {
    // The two sides are told apart by list length alone (4 music prompts, 7 sound-effect prompts),
    // so lists of equal length would put both sides on the music axis.
    const bool music = texts.size() == AssetTypeClassifier::musicPrompts().size();
    Embeddings e(texts.size(), Embeddings::kDimension);
    for (std::size_t r = 0; r < texts.size(); ++r) e.row(r)[music ? 1 : 0] = 1.0f;
    return e;
}

// Builds one row per pair. The 0.5 lies on an axis that no prompt uses, so it must not change
// either score, and a {0, 0} pair still gives a row that is not all zeros.
Embeddings audio(std::initializer_list<std::pair<float, float>> rows) {
    std::vector<std::vector<float>> vectors;
    for (auto [sfx, music] : rows) vectors.push_back(vectorOf({{0, sfx}, {1, music}, {2, 0.5f}}));
    return embeddingsOf(vectors);
}

// Comparisons with NaN are false, so a check for a short duration falls through to the rules after
// it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

TEST(AssetClassifier, EmbedsBothPromptSetsOnce) {
    FakeTextEmbedder embedder([](const std::vector<std::string>& texts, int) { return basisPrompts(texts); });
    AssetTypeClassifier classifier(embedder);
    ASSERT_TRUE(classifier.initEmbed());
    ASSERT_TRUE(classifier.initEmbed());
    // One call per prompt set. Had the second initEmbed embedded again, there would be four. The
    // order matters as well: sound effects first, then music.
    ASSERT_EQ(embedder.calls, 2);
    EXPECT_EQ(embedder.received[0], AssetTypeClassifier::sfxPrompts());
    EXPECT_EQ(embedder.received[1], AssetTypeClassifier::musicPrompts());
    EXPECT_EQ(embedder.received[0][1], "The sound of a Foley recording.");
    EXPECT_EQ(classifier.sfxEmbed()->rows, 7u);
    EXPECT_EQ(classifier.musicEmbed()->rows, 4u);
}

TEST(AssetClassifier, RuleTable) {
    FakeTextEmbedder embedder([](const std::vector<std::string>& texts, int) { return basisPrompts(texts); });
    AssetTypeClassifier classifier(embedder);
    ASSERT_TRUE(classifier.initEmbed());
    const Embeddings sfxLike = audio({{0.6f, 0.1f}});
    // Half the expected width: such vectors must be passed over, leaving the type unknown.
    const Embeddings narrow(1, 512);
    using K = AssetType;
    struct Case {
        const char* label;
        AssetType current;
        std::optional<int64_t> bpm;
        std::optional<QString> catID;
        double duration;
        const Embeddings* audio;
        K expected;
    };
    // The table fixes the order of the rules. A type already set wins over tempo, category and
    // audio. A positive bpm gives music even at 2.5 s, where a missing or zero bpm gives sfx. A
    // CatID that is present but empty still counts as a category. Audio is the last resort, so 60
    // s without usable vectors stays unknown.
    const Case cases[] = {
        {"music with a UCS category stays music", K::music, {}, "DOORWood", 1.0, &sfxLike, K::music},
        {"sfx with a tempo stays sfx", K::sfx, 120, {}, 60.0, nullptr, K::sfx},
        {"bpm absent, 2.5 s", K::unknown, {}, {}, 2.5, nullptr, K::sfx},
        {"bpm 0, 2.5 s", K::unknown, 0, {}, 2.5, nullptr, K::sfx},
        {"bpm 1, 2.5 s", K::unknown, 1, {}, 2.5, nullptr, K::music},
        {"empty CatID on 60 s", K::unknown, {}, "", 60.0, nullptr, K::sfx},
        {"NaN duration is not short", K::unknown, {}, {}, kNaN, nullptr, K::unknown},
        {"NaN duration with audio", K::unknown, {}, {}, kNaN, &sfxLike, K::sfx},
        {"no audio vectors", K::unknown, {}, {}, 60.0, nullptr, K::unknown},
        {"audio without 1024 columns", K::unknown, {}, {}, 60.0, &narrow, K::unknown},
        {"audio decides", K::unknown, {}, {}, 60.0, &sfxLike, K::sfx},
    };
    for (const Case& c : cases) {
        AudioAsset asset;
        asset.assetType = c.current;
        asset.bpm = c.bpm;
        asset.ucsCatID = c.catID;
        asset.duration = c.duration;
        classifier.classifyAsset(asset, c.audio);
        EXPECT_EQ(asset.assetType, c.expected) << c.label;
    }
}

TEST(AssetClassifier, ScoreTable) {
    FakeTextEmbedder embedder([](const std::vector<std::string>& texts, int) { return basisPrompts(texts); });
    AssetTypeClassifier classifier(embedder);
    ASSERT_TRUE(classifier.initEmbed());
    using K = AssetType;
    struct Case {
        Embeddings vectors;
        float sfx, music;
        K expected;
        // Whether classify is expected to print its "-> Unknown" line.
        bool diagnostic;
    };
    // A side wins when it exceeds the other by 15 percent. In the second row 0.27 × 1.15 = 0.3105
    // is above 0.30, so neither wins. In the third, −0.01 would beat −0.02 × 1.15 = −0.023, yet
    // two negative scores give unknown and the diagnostic. In the fifth, sfx is (0.1 + 0.3) / 2 =
    // 0.2 and music (0.5 + 0.1) / 2 = 0.3.
    const Case cases[] = {
        {audio({{0.30f, 0.25f}}), 0.30f, 0.25f, K::sfx, false},   // 0.30 > 0.2875
        {audio({{0.30f, 0.27f}}), 0.30f, 0.27f, K::unknown, false},
        {audio({{-0.01f, -0.02f}}), -0.01f, -0.02f, K::unknown, true},
        {audio({{-0.01f, 0.02f}}), -0.01f, 0.02f, K::music, false}, // −0.0115 < 0.02
        {audio({{0.1f, 0.5f}, {0.3f, 0.1f}}), 0.2f, 0.3f, K::music, false}, // means of the row maxima
        {audio({{0.0f, 0.0f}}), 0.0f, 0.0f, K::unknown, false},
    };
    for (const Case& c : cases) {
        const auto scores = classifier.scores(c.vectors);
        ASSERT_TRUE(scores);
        EXPECT_FLOAT_EQ(scores->sfx, c.sfx);
        EXPECT_FLOAT_EQ(scores->music, c.music);
        ::testing::internal::CaptureStdout();
        // No tempo, no category and 60 s: the metadata rules leave the type open, so the scores
        // alone decide.
        EXPECT_EQ(classifier.classify(AssetType::unknown, {}, false, 60.0, &c.vectors), c.expected)
            << c.sfx << " / " << c.music;
        // googletest allows one stdout capture at a time, so each pass has to fetch its text
        // before the next one starts capturing.
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("-> Unknown") != std::string::npos, c.diagnostic) << out;
        if (c.diagnostic) {
            EXPECT_EQ(out.rfind("SFX: ", 0), 0u) << out;
        }
    }
}

TEST(AssetClassifier, AFailingEmbedderGivesUnknownUntilALaterSuccess) {
    bool installed = false;
    // The flag is captured by reference, so setting it later makes this same embedder succeed.
    FakeTextEmbedder embedder([&](const std::vector<std::string>& texts, int) -> Result<Embeddings> {
        if (!installed) return std::unexpected(VessaError::modelNotInstalled());
        return basisPrompts(texts);
    });
    AssetTypeClassifier classifier(embedder);
    ::testing::internal::CaptureStdout();
    const auto failed = classifier.initEmbed();
    // Fetched before the assertions, because a failing ASSERT returns from the test and would
    // leave the capture open.
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().is(VessaError::Kind::modelNotInstalled));
    EXPECT_EQ(failed.error().description(), "The sound model is not installed");
    EXPECT_NE(out.find("⚠️"), std::string::npos);
    EXPECT_FALSE(classifier.hasEmbeddings());

    const Embeddings vectors = audio({{0.6f, 0.1f}});
    AudioAsset asset;
    asset.duration = 60.0;
    // The vectors clearly favour sfx (0.6 against 0.1), but without prompt embeddings there is
    // nothing to score them against.
    classifier.classifyAsset(asset, &vectors);
    EXPECT_EQ(asset.assetType, AssetType::unknown);
    AudioAsset shortOne;
    shortOne.duration = 1.0;
    classifier.classifyAsset(shortOne, &vectors);
    EXPECT_EQ(shortOne.assetType, AssetType::sfx); // the metadata rules still decide

    installed = true;
    // A failure is not remembered: the next call asks the embedder again.
    ASSERT_TRUE(classifier.initEmbed());
    // Read from the back, so that whatever the failed attempt recorded does not shift the
    // positions.
    EXPECT_EQ(embedder.received.back(), AssetTypeClassifier::musicPrompts());
    EXPECT_EQ(embedder.received[embedder.received.size() - 2], AssetTypeClassifier::sfxPrompts());
    classifier.classifyAsset(asset, &vectors);
    EXPECT_EQ(asset.assetType, AssetType::sfx);
}

TEST(AssetClassifier, EmbeddingsOfTheWrongShapeAreRefused) {
    struct Case {
        const char* label;
        std::size_t sfxRows, musicRows, cols;
    };
    // The accepted shape is 7 and 4 rows of 1024 columns; each case breaks one of these numbers.
    const Case cases[] = {{"six sfx rows", 6, 4, 1024}, {"five music rows", 7, 5, 1024}, {"512 columns", 7, 4, 512}};
    for (const Case& c : cases) {
        // Even calls answer for the sfx prompts and odd ones for music, matching the order in
        // which initEmbed asks.
        FakeTextEmbedder embedder([&](const std::vector<std::string>& texts, int call) -> Result<Embeddings> {
            return Embeddings(call % 2 == 0 ? c.sfxRows : c.musicRows, c.cols);
        });
        AssetTypeClassifier classifier(embedder);
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(classifier.initEmbed()) << c.label;
        ::testing::internal::GetCapturedStdout();
        // Neither side may be kept, even where one matrix has the right shape, as the seven sfx
        // rows do in the second case.
        EXPECT_FALSE(classifier.sfxEmbed()) << c.label;
        EXPECT_FALSE(classifier.musicEmbed()) << c.label;
    }
}
