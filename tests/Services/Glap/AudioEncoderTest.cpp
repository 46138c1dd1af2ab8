// The audio tower on tiny stand-in weights against the double-precision reference forward.
#include "Services/Glap/GlapAudioModel.h"
#include "tests/Services/Glap/GlapTestSupport.h"
#include "tests/support/GlapReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace vessa;
using namespace vessa::glap;
using vessa::testing::TempDir;

namespace {

// Compares the audio model's forward pass with a slower double-precision reference and checks how
// it treats batches, odd shapes and broken values. One tiny model is loaded for the whole suite
// and shared by the tests, which only run it; a test that needs other weights writes its own file
// and loads its own model. Features are laid out window after window, 64 mel rows by the frame
// count, and results come back as 1024 floats per window. Most checks therefore slice both buffers
// by those strides.
class AudioEncoder : public ::testing::Test {
protected:
    // Runs once before the first test. The file must be written before the load, and release()
    // hands the model to the raw pointer, which the teardown deletes. If the load fails, the
    // assertion leaves model_ null.
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        file_ = vessa::testing::writeTinyWeights(*dir_ / "audio.safetensors", StandInTower::audio, 7);
        auto loaded = GlapAudioModel::load(file_, AudioModelConfig::tiny());
        ASSERT_TRUE(loaded) << loaded.error().description();
        model_ = loaded->release();
    }
    // The model goes first, then the folder holding the weights it was loaded from. Deleting a
    // null pointer does nothing, so this also works after a failed setup.
    static void TearDownTestSuite() {
        delete model_;
        delete dir_;
    }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value; after a
    // failure the caller still gets a buffer of the full size.
    static std::vector<float> embed(const std::vector<float>& features, std::size_t windows, std::size_t frames) {
        std::vector<float> out(windows * 1024);
        const auto ran = model_->forward(features.data(), windows, 64, frames, out.data());
        EXPECT_TRUE(ran) << (ran ? "" : ran.error().description());
        return out;
    }

    static inline TempDir* dir_ = nullptr;
    static inline std::filesystem::path file_;
    static inline GlapAudioModel* model_ = nullptr;
};

} // namespace

TEST_F(AudioEncoder, MatchesTheReferenceForwardForEveryChunking) {
    // Reads the same weights file as the model, so a difference comes from the computation and not
    // from the weights.
    const vessa::testing::GlapReference reference(file_);
    // 1001: one chunk of 250 tokens; 1008: the whole time table; 1009: padded to two chunks, the
    // second holding one real frame; 2016: two full chunks, no padding.
    for (const std::size_t frames : {1001u, 1008u, 1009u, 2016u}) {
        // The frame count doubles as the random seed, giving each length its own data.
        const auto features = vessa::testing::randomFeatures(2, frames, frames);
        const auto out = embed(features, 2, frames);
        for (std::size_t b = 0; b < 2; ++b) {
            // Window b starts b * 64 * frames values in: for 1009 frames the second one starts at
            // value 64576.
            const auto expected = reference.audio(features.data() + b * 64 * frames, frames, AudioModelConfig::tiny());
            EXPECT_LE(vessa::testing::maxAbsDiff(out.data() + b * 1024, expected.data(), 1024), 1e-4)
                << "T = " << frames << ", window " << b;
        }
    }
}

TEST_F(AudioEncoder, AWindowAloneEqualsItselfInABatchOf200) {
    const std::size_t frames = 1001;
    const auto batch = vessa::testing::randomFeatures(200, frames, 42);
    const auto all = embed(batch, 200, frames);
    // First, inner and last position of the batch.
    for (const std::size_t w : {0u, 137u, 199u}) {
        const std::vector<float> one(batch.begin() + std::ptrdiff_t(w * 64 * frames),
                                     batch.begin() + std::ptrdiff_t((w + 1) * 64 * frames));
        const auto alone = embed(one, 1, frames);
        EXPECT_LE(vessa::testing::maxAbsDiff(alone.data(), all.data() + w * 1024, 1024), 1e-6) << w;
    }
    for (std::size_t w = 0; w < 200; ++w) EXPECT_NEAR(vessa::testing::rowNorm(all.data() + w * 1024, 1024), 1.0, 1e-5);
}

TEST_F(AudioEncoder, ZeroedHeadGivesZeroRowsWithoutNaN) {
    // A separate file, because zeroing tensors in the shared one would alter what other tests read
    // through file_.
    TempDir dir;
    const auto file = vessa::testing::writeTinyWeights(dir / "zero.safetensors", StandInTower::audio, 7);
    for (const char* name : {"audioProjFc2.scales", "audioProjFc2.biases", "audioProjFc2.bias"})
        vessa::testing::editTensorBytes(file, name, [](std::uint8_t* bytes, std::size_t n) { std::memset(bytes, 0, n); });
    auto model = GlapAudioModel::load(file, AudioModelConfig::tiny());
    ASSERT_TRUE(model);
    const auto features = vessa::testing::randomFeatures(3, 1001, 1);
    // Filled with ones so that zeros can only come from the forward pass writing them.
    std::vector<float> out(3 * 1024, 1.0f);
    ASSERT_TRUE((*model)->forward(features.data(), 3, 64, 1001, out.data()));
    // A zero row has no length to divide by, so normalising must leave exact zeros here and not
    // NaN.
    for (const float v : out) ASSERT_EQ(v, 0.0f);
}

TEST_F(AudioEncoder, BadShapesAreTypedErrorsAndAnEmptyBatchIsEmpty) {
    const auto features = vessa::testing::randomFeatures(1, 1001, 1);
    std::vector<float> out(1024);
    const auto mels = model_->forward(features.data(), 1, 63, 1001, out.data());
    ASSERT_FALSE(mels);
    EXPECT_EQ(mels.error().kind(), VessaError::Kind::invalidArgument);
    // Three frames are one short of a patch. The buffer itself holds 1001 frames, so it is the
    // stated shape that is refused.
    const auto tooShort = model_->forward(features.data(), 1, 64, 3, out.data());
    ASSERT_FALSE(tooShort);
    EXPECT_EQ(tooShort.error().kind(), VessaError::Kind::invalidArgument);
    // With zero windows there is nothing to read or write, so null pointers are accepted.
    EXPECT_TRUE(model_->forward(nullptr, 0, 64, 1001, nullptr));
    // Four frames make exactly one patch.
    EXPECT_TRUE(model_->forward(features.data(), 1, 64, 4, out.data()));
    EXPECT_NEAR(vessa::testing::rowNorm(out.data(), 1024), 1.0, 1e-5);
}

TEST_F(AudioEncoder, NaNFeaturesDoNotCrash) {
    auto features = vessa::testing::randomFeatures(2, 1001, 9);
    // The bound is 64 * 1001 = 64064 values, exactly the first window, so the second one stays
    // free of NaN.
    for (std::size_t i = 0; i < 64 * 1001; i += 7) features[i] = NAN;
    std::vector<float> out(2 * 1024);
    EXPECT_TRUE(model_->forward(features.data(), 2, 64, 1001, out.data()));
    // The clean second window is untouched by the first one's NaNs.
    EXPECT_NEAR(vessa::testing::rowNorm(out.data() + 1024, 1024), 1.0, 1e-5);
}

TEST_F(AudioEncoder, DefaultConfigLoadsTheFullStandInAndEmbedsAWindow) {
    TempDir dir;
    StandInOptions options;
    options.tower = StandInTower::audio;
    ASSERT_TRUE(writeStandInWeights(options, dir / "full.safetensors"));
    // No config argument here: this covers the default sizes, which the tiny model of the other
    // tests does not.
    auto model = GlapAudioModel::load(dir / "full.safetensors");
    ASSERT_TRUE(model) << model.error().description();
    const auto features = vessa::testing::randomFeatures(1, 1001, 3);
    std::vector<float> out(1024);
    ASSERT_TRUE((*model)->forward(features.data(), 1, 64, 1001, out.data()));
    EXPECT_NEAR(vessa::testing::rowNorm(out.data(), 1024), 1.0, 1e-5);
}

// The indexer puts a file's windows wherever they fall in a batch of windows from several
// files, so a window must give the same bytes at any place in the batch for a file to get the
// same vectors run after run.
TEST_F(AudioEncoder, AWindowGivesTheSameBytesAtAnyPlaceInABatch) {
    const std::size_t frames = 1001, windows = 16, values = 64 * frames;
    const auto batch = vessa::testing::randomFeatures(windows, frames, 11);
    std::vector<float> rotated(batch.size());
    // Moves window w to place (w + 5) % 16: window 0 goes to 5 and window 11 wraps round to 0.
    for (std::size_t w = 0; w < windows; ++w)
        std::copy_n(batch.begin() + std::ptrdiff_t(w * values), values,
                    rotated.begin() + std::ptrdiff_t(((w + 5) % windows) * values));
    const auto first = embed(batch, windows, frames);
    const auto second = embed(rotated, windows, frames);
    // Compares bytes, not values within a tolerance: even 0.0 against -0.0 would count as a
    // difference.
    for (std::size_t w = 0; w < windows; ++w)
        EXPECT_EQ(std::memcmp(first.data() + w * 1024, second.data() + ((w + 5) % windows) * 1024, 1024 * sizeof(float)), 0)
            << "window " << w;
}
