// One create through the real text encoder on generated tiny weights and the test tokenizer:
// the stored blobs are the encoder's unit rows for the two prompts.
#include "Services/Glap/GlapModel.h"
#include "tests/Features/Tags/TagStoreFixture.h"
#include "tests/Services/Glap/GlapTestSupport.h"

namespace vessa::test {
namespace {

class TagManagerEncoderTest : public TagStoreTest {};
using TagManagerEncoder = TagManagerEncoderTest;

TEST_F(TagManagerEncoder, CreateStoresTheEncodersRowsOfBothPrompts) {
    testing::TempDir models;
    std::filesystem::create_directories(models / "Models");
    testing::writeTinyWeights(models / "Models" / std::string(GlapModel::textWeightsFileName), glap::StandInTower::text, 6);
    testing::writeTinyWeights(models / "Models" / std::string(GlapModel::audioWeightsFileName), glap::StandInTower::audio, 5);
    std::filesystem::copy_file(testing::testTokenizerModel(), models / "Models" / std::string(GlapModel::tokenizerFileName));
    GlapModel model(ModelFiles(models.path(), {}), glap::AudioModelConfig::tiny(), glap::TextModelConfig::tiny());
    ASSERT_TRUE(model.isInstalled());

    TagManagerDependencies deps;
    deps.pool = [this]() -> ConnectionPool& { return manager->dbPool(); };
    deps.library = hub.get();
    deps.embedder = [&model]() -> TextEmbedder& { return model; };
    vessa::TagManager store(std::move(deps));
    const auto id = resultOf(store.createTag(QStringLiteral("door slam"), QStringLiteral("#123456")));
    ASSERT_TRUE(id) << id.error().description();

    // One prompt per call, as the store embeds them (a batch pads to its longest prompt).
    const auto stored = [&](const char* column) {
        const auto blob = storedVector(*id, column);
        std::vector<float> floats(1024);
        EXPECT_TRUE(blob && blob->size() == 4096);
        if (blob && blob->size() == 4096) std::memcpy(floats.data(), blob->constData(), 4096);
        return floats;
    };
    const std::vector<float> sfx = stored("sfxVector"), music = stored("musicVector");
    for (const auto& [prompt, floats] : {std::pair{"The sound of door slam can be heard.", sfx},
                                        std::pair{"The music in the style of door slam.", music}}) {
        const auto expected = model.computeTextEmbeds({prompt}, false, std::nullopt);
        ASSERT_TRUE(expected && expected->rows == 1);
        EXPECT_LT(testing::maxAbsDiff(floats.data(), expected->row(0), 1024), 1e-6) << prompt;
        EXPECT_NEAR(testing::rowNorm(floats.data(), 1024), 1.0, 1e-5);
    }
    EXPECT_NE(sfx, music);
}

} // namespace
} // namespace vessa::test
