// Tokenizer rows, language tokens, query languages and prompts. The tokenizer is the small
// sentencepiece model that the test fixture trains with spm_train.
#include "Services/Glap/GlapTextTokenizer.h"
#include "Services/Glap/LanguageDetector.h"
#include "Services/Glap/PromptOptimizer.h"
#include "tests/Services/Glap/GlapTestSupport.h"

#include <gtest/gtest.h>
#include <sentencepiece_processor.h>

#include <fstream>

using namespace vessa;
using namespace vessa::glap;

namespace {

// Checks the steps that turn a query into model input: token rows of fixed length, language
// tokens, language detection and prompt wording. The tokenizer tests load the small test model
// through loadTokenizer and use repeatWord to hit an exact number of pieces around the limit of
// 512. The detector and the optimizer are called through static functions and need no model. Much
// of the suite pins fallbacks: unknown codes and undetected languages become English, and a query
// with nothing left yields no prompts.
std::string repeatWord(const std::string& word, std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += (i ? " " : "") + word;
    return text;
}

std::unique_ptr<GlapTextTokenizer> loadTokenizer() {
    // A failure is recorded with EXPECT because ASSERT cannot be used in a function that returns a
    // value. The caller then gets a null pointer and has to stop on it with its own ASSERT_TRUE.
    auto tokenizer = GlapTextTokenizer::load(vessa::testing::testTokenizerModel(), 514);
    EXPECT_TRUE(tokenizer) << (tokenizer ? "" : tokenizer.error().description());
    return tokenizer ? std::move(*tokenizer) : nullptr;
}

} // namespace

TEST(Tokenizer, EmptyTextIsLanguageAndEndThenPadding) {
    const auto tokenizer = loadTokenizer();
    ASSERT_TRUE(tokenizer);
    const auto row = (*tokenizer)("", "eng_Latn");
    ASSERT_TRUE(row);
    ASSERT_EQ(row->inputIds.size(), 514u);
    EXPECT_EQ(row->inputIds[0], 256047);
    EXPECT_EQ(row->inputIds[1], 3);
    // length counts the real tokens, here the language and end tokens, while inputIds keeps its
    // full 514 entries. In paddingMask 0 marks a real token and 1 padding.
    EXPECT_EQ(row->length, 2u);
    for (std::size_t i = 2; i < 514; ++i) ASSERT_EQ(row->inputIds[i], 0);
    EXPECT_EQ(row->paddingMask[0], 0);
    EXPECT_EQ(row->paddingMask[1], 0);
    for (std::size_t i = 2; i < 514; ++i) ASSERT_EQ(row->paddingMask[i], 1);
}

TEST(Tokenizer, PiecesAreShiftedByOneAndLongTextsAreTruncated) {
    const auto tokenizer = loadTokenizer();
    ASSERT_TRUE(tokenizer);
    // A separate sentencepiece processor on the same model supplies the raw piece id, so the
    // expected value does not come from the tokenizer under test.
    sentencepiece::SentencePieceProcessor sp;
    ASSERT_TRUE(sp.Load(vessa::testing::testTokenizerModel().string()).ok());
    std::vector<int> pieces;
    ASSERT_TRUE(sp.Encode("dog", &pieces).ok());
    ASSERT_EQ(pieces.size(), 1u); // one piece per word, so n words are n pieces
    // The row holds the sentencepiece id plus one.
    const std::int32_t dog = pieces[0] + 1;

    // Exactly 512 pieces: 514 ids, no padding.
    const auto exact = (*tokenizer)(repeatWord("dog", 512), "deu_Latn");
    ASSERT_TRUE(exact);
    // 512 pieces plus the language and end tokens make 514, the largest text that fits without
    // losing a piece.
    EXPECT_EQ(exact->length, 514u);
    EXPECT_EQ(exact->inputIds[0], GlapTextTokenizer::languageToken("deu_Latn"));
    EXPECT_EQ(exact->inputIds[1], dog);
    EXPECT_EQ(exact->inputIds[512], dog);
    EXPECT_EQ(exact->inputIds[513], 3);
    for (const auto flag : exact->paddingMask) ASSERT_EQ(flag, 0);

    // 600 pieces: the language token, the first 512 pieces and the end token last.
    for (const std::size_t n : {600u, 100000u}) {
        const auto longer = (*tokenizer)(repeatWord("dog", n), "eng_Latn");
        ASSERT_TRUE(longer);
        EXPECT_EQ(longer->length, 514u);
        EXPECT_EQ(longer->inputIds.size(), 514u);
        EXPECT_EQ(longer->inputIds[0], 256047);
        // Position 512 holds the last piece that is kept and 513 the end token, however long the
        // text was.
        EXPECT_EQ(longer->inputIds[512], dog);
        EXPECT_EQ(longer->inputIds[513], 3);
    }
    // 513 pieces: one too many, the last kept piece gives way to the end token.
    const auto over = (*tokenizer)(repeatWord("dog", 513), "eng_Latn");
    ASSERT_TRUE(over);
    EXPECT_EQ(over->inputIds[512], dog);
    EXPECT_EQ(over->inputIds[513], 3);
}

TEST(Tokenizer, LanguageTokensFollowTheTableOrder) {
    // The codes get consecutive ids from 256001, so the last of the 202 is 256001 + 201 = 256202.
    // The order is not alphabetical throughout: pes_Arab comes before kmr_Latn, so sorting the
    // table would change ids. An unknown or empty code gets the English token.
    ASSERT_EQ(GlapTextTokenizer::languageCodes().size(), 202u);
    const std::vector<std::pair<std::string, std::int32_t>> cases{
        {"ace_Arab", 256001}, {"eng_Latn", 256047}, {"zul_Latn", 256202}, {"pes_Arab", 256053},
        {"kmr_Latn", 256099}, {"zho_Hans", 256200}, {"xx_Made_Up", 256047}, {"", 256047},
    };
    for (const auto& [code, id] : cases) EXPECT_EQ(GlapTextTokenizer::languageToken(code), id) << code;
    const auto tokenizer = loadTokenizer();
    ASSERT_TRUE(tokenizer);
    // The same fallback through the tokenizer itself: an unknown code is not an error.
    EXPECT_EQ((*tokenizer)("rain", "not_a_code")->inputIds[0], 256047);
}

TEST(Tokenizer, AGarbageOrMissingModelFailsToLoad) {
    vessa::testing::TempDir dir;
    std::ofstream(dir / "garbage.model") << "this is not a sentencepiece model";
    const auto garbage = GlapTextTokenizer::load(dir / "garbage.model");
    ASSERT_FALSE(garbage);
    // The message has to name the file that failed to load.
    EXPECT_NE(garbage.error().description().find("garbage.model"), std::string::npos);
    EXPECT_FALSE(GlapTextTokenizer::load(dir / "missing.model"));
    EXPECT_FALSE(GlapTextTokenizer::load(dir.path()));
}

TEST(LanguageDetect, QueriesMapToTheModelsLanguages) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"犬が吠えている音、遠くで雷が鳴っている。雨の音も聞こえます。", "jpn_Jpan"},
        {"远处传来狗叫声和雷声，外面正在下大雨，风很大。", "zho_Hans"},
        {"The sound of a large dog barking loudly in the distance while rain falls on the roof", "eng_Latn"},
        {"Ein großer Hund bellt laut in der Ferne, während der Regen auf das Dach fällt", "deu_Latn"},
        {"Un gros chien aboie bruyamment au loin pendant que la pluie tombe sur le toit", "fra_Latn"},
    };
    // Each sample must map to the model's own code, language plus script. The Japanese sample
    // shares characters with the Chinese one but also contains kana.
    for (const auto& [text, code] : cases) EXPECT_EQ(LanguageDetector::detectGLAPLanguage(text), code) << text;
}

TEST(LanguageDetect, UncoveredLanguageWarnsAndEmptyTextIsSilent) {
    ::testing::internal::CaptureStdout();
    const auto danish = LanguageDetector::detectGLAPLanguage(
        "En stor hund gøer højt i det fjerne, mens regnen falder på taget og vinden hyler");
    // Capturing ends before the checks, so their failure messages reach the real output instead of
    // the captured text.
    const std::string warned = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(danish, "eng_Latn");
    EXPECT_NE(warned.find("⚠️"), std::string::npos);
    EXPECT_NE(warned.find("da"), std::string::npos); // CLD2's own code of the language

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(LanguageDetector::detectGLAPLanguage(""), "eng_Latn");
    // The bytes 0xFF and 0xFE never occur in valid UTF-8. Such text falls back to English without
    // a warning, like empty text.
    EXPECT_EQ(LanguageDetector::detectGLAPLanguage("\xFF\xFE broken"), "eng_Latn");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(PromptOptimizer, CleansAndWrapsQueries) {
    using V = std::vector<std::string>;
    struct Case {
        std::string query;
        // Without an intent the optimizer returns three prompts in a fixed order: music, plain,
        // sound. With one it returns just that prompt.
        std::optional<AudioIntent> intent;
        V prompts;
    };
    // Cleaning comes before wrapping, and each prompt ends in a stop of its own: " ..rain.. " is
    // trimmed to "rain" and becomes "rain.". A query that is empty after cleaning gives no
    // prompts, whatever the intent. Some literals are split in two because a hex escape takes in
    // following hex digits: \x81c would be read as one number.
    const std::vector<Case> cases{
        {"dog barking\xE3\x80\x82", AudioIntent::sound, {"The sound of dog barking can be heard."}},
        {"dog barking\xE3\x80\x82", std::nullopt,
         {"The music in the style of dog barking.", "dog barking.", "The sound of dog barking can be heard."}},
        {" ..rain.. ", AudioIntent::plain, {"rain."}},
        {"jazz piano", AudioIntent::music, {"The music in the style of jazz piano."}},
        {"\xE3\x80\x82\xEF\xBC\x8C\xEF\xBC\x9F\xEF\xBC\x81", std::nullopt, {}},
        {"  . . ", AudioIntent::sound, {}},
        {"a\xEF\xBC\x8C" "b\xEF\xBC\x81" "c", AudioIntent::plain, {"abc."}}, // marks removed anywhere
        {"\ttab\t", AudioIntent::plain, {"\ttab\t."}},                       // only spaces and stops trimmed
        {"what?!", AudioIntent::plain, {"what?!."}},                           // ASCII marks stay
    };
    for (const auto& c : cases) EXPECT_EQ(PromptOptimizer::optimize(c.query, c.intent), c.prompts) << c.query;
}
