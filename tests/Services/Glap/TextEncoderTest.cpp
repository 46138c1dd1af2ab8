// The text tower on tiny stand-in weights: the reference forward with a padding mask, and the
// trimmed batch that must equal the full 514-token one.
#include "Services/Glap/GlapTextModel.h"
#include "tests/Services/Glap/GlapTestSupport.h"
#include "tests/support/GlapReference.h"

#include <gtest/gtest.h>

#include <random>

using namespace vessa;
using namespace vessa::glap;
using vessa::testing::TempDir;

namespace {

// Runs the text tower on one tiny model, written to a temporary directory and loaded once for the
// suite. The row helper builds ids and a mask in the tokenizer's layout; the tests pass them to
// forward and compare its 1024 floats per row with a reference that reads the same weights file,
// or with a second run on shorter input. The model is shared through static members, so the suite
// setup must have succeeded first.
class TextEncoder : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        file_ = vessa::testing::writeTinyWeights(*dir_ / "text.safetensors", StandInTower::text, 3);
        auto loaded = GlapTextModel::load(file_, TextModelConfig::tiny());
        ASSERT_TRUE(loaded) << loaded.error().description();
        // Ownership moves from the load result to the raw static pointer, which TearDownTestSuite
        // deletes.
        model_ = loaded->release();
    }
    static void TearDownTestSuite() {
        // The model goes before the directory that holds its weights file, the reverse of the
        // setup order.
        delete model_;
        delete dir_;
    }

    // A row as the tokenizer makes it: language token, pieces, end token, zero padding.
    static void row(std::size_t pieces, std::size_t length, std::uint32_t seed, std::vector<std::int32_t>& ids,
                    std::vector<std::uint8_t>& mask) {
        std::mt19937 rng(seed);
        ids.assign(length, 0);
        // 1 marks padding, 0 a real token. The last step clears pieces + 2 positions, so length
        // must be at least that: 3 pieces in 514 leave 5 zeros and 509 ones.
        mask.assign(length, 1);
        ids[0] = 256047;
        // Ids run from 4 to 1993, so a piece never equals the padding id 0 or the end token 3.
        for (std::size_t i = 1; i <= pieces; ++i) ids[i] = std::int32_t(4 + rng() % 1990);
        ids[pieces + 1] = 3;
        std::fill_n(mask.begin(), pieces + 2, 0);
    }

    static inline TempDir* dir_ = nullptr;
    static inline std::filesystem::path file_;
    static inline GlapTextModel* model_ = nullptr;
};

} // namespace

TEST_F(TextEncoder, MatchesTheReferenceForwardWithAPaddingMask) {
    const vessa::testing::GlapReference reference(file_);
    std::vector<std::int32_t> ids;
    std::vector<std::uint8_t> mask;
    row(16, 514, 1, ids, mask);
    std::vector<float> out(1024);
    ASSERT_TRUE(model_->forward(ids.data(), mask.data(), 1, ids.size(), out.data()));
    const auto expected = reference.text(ids, mask, TextModelConfig::tiny());
    EXPECT_LE(vessa::testing::maxAbsDiff(out.data(), expected.data(), 1024), 1e-4);
    EXPECT_NEAR(vessa::testing::rowNorm(out.data(), 1024), 1.0, 1e-5);

    // Without a mask every position is attended to and pooled.
    const std::vector<std::uint8_t> none(8, 0);
    // The first 8 of 18 real tokens, so there is neither padding nor an end token. The reference
    // gets a mask of zeros, which must mean the same as no mask.
    const std::vector<std::int32_t> shortIds(ids.begin(), ids.begin() + 8);
    ASSERT_TRUE(model_->forward(shortIds.data(), nullptr, 1, 8, out.data()));
    const auto plain = reference.text(shortIds, none, TextModelConfig::tiny());
    EXPECT_LE(vessa::testing::maxAbsDiff(out.data(), plain.data(), 1024), 1e-4);
}

TEST_F(TextEncoder, ATrimmedBatchEqualsThePaddedOne) {
    const std::vector<std::size_t> pieces{3, 9, 16};
    const std::size_t longest = 16 + 2;
    std::vector<std::int32_t> full, trimmed;
    std::vector<std::uint8_t> fullMask, trimmedMask;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        std::vector<std::int32_t> ids;
        std::vector<std::uint8_t> mask;
        row(pieces[i], 514, std::uint32_t(10 + i), ids, mask);
        full.insert(full.end(), ids.begin(), ids.end());
        fullMask.insert(fullMask.end(), mask.begin(), mask.end());
        // Cutting at 18 drops only padding. The longest row fills all 18 positions, while the
        // others keep 13 and 7 padded ones, so the mask still matters.
        trimmed.insert(trimmed.end(), ids.begin(), ids.begin() + longest);
        trimmedMask.insert(trimmedMask.end(), mask.begin(), mask.begin() + longest);
    }
    std::vector<float> a(3 * 1024), b(3 * 1024);
    ASSERT_TRUE(model_->forward(full.data(), fullMask.data(), 3, 514, a.data()));
    ASSERT_TRUE(model_->forward(trimmed.data(), trimmedMask.data(), 3, longest, b.data()));
    EXPECT_LE(vessa::testing::maxAbsDiff(a.data(), b.data(), a.size()), 1e-5);
}

TEST_F(TextEncoder, ATokenOutsideTheTableIsATypedError) {
    const std::vector<std::int32_t> ids{256047, 256206, 3};
    std::vector<float> out(1024);
    const auto result = model_->forward(ids.data(), nullptr, 1, 3, out.data());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), VessaError::Kind::invalidArgument);
    // Id 5 is an ordinary piece, so only the length, one past 514, is left to cause the failure.
    const std::vector<std::int32_t> tooLong(515, 5);
    EXPECT_FALSE(model_->forward(tooLong.data(), nullptr, 1, 515, out.data()));
}
