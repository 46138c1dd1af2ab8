// The model service on tiny stand-ins: not installed, then installed; one shared text setup;
// a failed setup that stays failed; audio release and reload, also during another thread's pass.
#include "Services/Glap/GlapModel.h"
#include "tests/Services/Glap/GlapTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstring>
#include <fstream>
#include <thread>

using vessa::Embeddings;
using vessa::MelBatch;
using vessa::VessaError;
using vessa::glap::StandInTower;
using Service = vessa::GlapModel;

// The fixture carries the suite's name, so the service is always spelled Service here.
class GlapModel : public ::testing::Test {
protected:
    std::filesystem::path models() const { return dir_ / "Models"; }
    void install() {
        std::filesystem::create_directories(models());
        vessa::testing::writeTinyWeights(models() / std::string(Service::audioWeightsFileName), StandInTower::audio, 5);
        vessa::testing::writeTinyWeights(models() / std::string(Service::textWeightsFileName), StandInTower::text, 6);
        std::filesystem::copy_file(vessa::testing::testTokenizerModel(), models() / std::string(Service::tokenizerFileName),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    std::unique_ptr<Service> makeService() {
        // The support folder's Models/ is where an installed model lives.
        return std::make_unique<Service>(vessa::ModelFiles(dir_.path(), {}), vessa::glap::AudioModelConfig::tiny(),
                                         vessa::glap::TextModelConfig::tiny());
    }
    static MelBatch batch(int windows, std::uint64_t seed) {
        MelBatch b;
        b.batch = windows;
        b.frames = 1001;
        b.values = vessa::testing::randomFeatures(std::size_t(windows), 1001, seed);
        return b;
    }
    static void expectUnitRows(const Embeddings& e) {
        ASSERT_EQ(e.cols, 1024u);
        for (std::size_t r = 0; r < e.rows; ++r) EXPECT_NEAR(vessa::testing::rowNorm(e.row(r), 1024), 1.0, 1e-5) << r;
    }

    vessa::testing::TempDir dir_;
};

TEST_F(GlapModel, NotInstalledThenInstalled) {
    auto service = makeService();
    EXPECT_FALSE(service->isInstalled());
    const auto text = service->computeTextEmbeds({"rain"}, false, std::nullopt);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().kind(), VessaError::Kind::modelNotInstalled);
    EXPECT_EQ(text.error().description(), "The sound model is not installed");
    const auto audio = service->computeAudioEmbeds(batch(1, 1));
    ASSERT_FALSE(audio);
    EXPECT_EQ(audio.error().kind(), VessaError::Kind::modelNotInstalled);

    // Files added later are used: the check is made per request, not stored.
    install();
    EXPECT_TRUE(service->isInstalled());
    const auto later = service->computeTextEmbeds({"rain"}, false, std::nullopt);
    ASSERT_TRUE(later) << later.error().description();
    EXPECT_EQ(later->rows, 1u);
    const auto windows = service->computeAudioEmbeds(batch(2, 1));
    ASSERT_TRUE(windows) << windows.error().description();
    EXPECT_EQ(windows->rows, 2u);
    expectUnitRows(*windows);
}

TEST_F(GlapModel, ConcurrentFirstTextCallsShareOneSetup) {
    install();
    auto service = makeService();
    std::vector<std::thread> threads;
    std::vector<vessa::Result<Embeddings>> results(8);
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] { results[i] = service->computeTextEmbeds({"thunder rumbling"}, false, std::nullopt); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(service->textSetupCount(), 1u);
    for (const auto& r : results) {
        ASSERT_TRUE(r) << r.error().description();
        EXPECT_EQ(r->values, results[0]->values);
    }
}

TEST_F(GlapModel, OptimisedQueriesGiveThreePromptsEachAndPlainTextsOneRow) {
    install();
    auto service = makeService();
    const std::vector<std::string> texts{"dog barking", "rain on a roof", "Regen fällt"};
    const auto optimized = service->computeTextEmbeds(texts, true, std::nullopt);
    ASSERT_TRUE(optimized) << optimized.error().description();
    EXPECT_EQ(optimized->rows, 9u);
    expectUnitRows(*optimized);
    const auto plain = service->computeTextEmbeds(texts, false, std::nullopt);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->rows, 3u);
    expectUnitRows(*plain);

    // Row order: texts in order, within a text music, plain, sound. The plain prompt of the
    // first text is "dog barking." embedded in English.
    const auto single = service->computeTextEmbeds({"dog barking."}, false, std::nullopt);
    ASSERT_TRUE(single);
    EXPECT_LE(vessa::testing::maxAbsDiff(optimized->row(1), single->row(0), 1024), 1e-6);
    const auto sound = service->computeTextEmbeds({"dog barking"}, true, vessa::AudioIntent::sound);
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->rows, 1u);
    EXPECT_LE(vessa::testing::maxAbsDiff(optimized->row(2), sound->row(0), 1024), 1e-6);

    // A batch of more than 64 prompts is run in trimmed passes of 64 with the same rows.
    std::vector<std::string> many(70, "rain");
    many[69] = "dog barking";
    const auto big = service->computeTextEmbeds(many, false, std::nullopt);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->rows, 70u);
    EXPECT_LE(vessa::testing::maxAbsDiff(big->row(69), plain->row(0), 1024), 1e-5);
    const auto rain = service->computeTextEmbeds({"rain"}, false, std::nullopt);
    EXPECT_LE(vessa::testing::maxAbsDiff(big->row(0), rain->row(0), 1024), 1e-5);
    EXPECT_LE(vessa::testing::maxAbsDiff(big->row(68), rain->row(0), 1024), 1e-5);
}

TEST_F(GlapModel, AFullWidthStopAloneIsEmbeddedAsTheRawText) {
    install();
    auto service = makeService();
    const auto optimized = service->computeTextEmbeds({"\xE3\x80\x82"}, true, std::nullopt);
    ASSERT_TRUE(optimized);
    ASSERT_EQ(optimized->rows, 1u);
    const auto raw = service->computeTextEmbeds({"\xE3\x80\x82"}, false, std::nullopt);
    ASSERT_TRUE(raw);
    EXPECT_LE(vessa::testing::maxAbsDiff(optimized->row(0), raw->row(0), 1024), 1e-6);
}

TEST_F(GlapModel, AFailedTextSetupStaysFailedAfterTheFileIsFixed) {
    install();
    const auto file = models() / std::string(Service::textWeightsFileName);
    std::filesystem::resize_file(file, 1000); // truncated
    auto service = makeService();
    const auto first = service->computeTextEmbeds({"rain"}, false, std::nullopt);
    ASSERT_FALSE(first);
    EXPECT_NE(first.error().description().find(file.string()), std::string::npos);
    vessa::testing::writeTinyWeights(file, StandInTower::text, 6);
    const auto second = service->computeTextEmbeds({"rain"}, false, std::nullopt);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().description(), first.error().description());
    EXPECT_EQ(service->textSetupCount(), 1u);
    // A fresh service (the next start of the app) uses the fixed file.
    EXPECT_TRUE(makeService()->computeTextEmbeds({"rain"}, false, std::nullopt));
}

TEST_F(GlapModel, AFailedAudioLoadIsTriedAgainOnTheNextCall) {
    install();
    const auto file = models() / std::string(Service::audioWeightsFileName);
    std::ofstream(file, std::ios::trunc) << "not weights";
    auto service = makeService();
    EXPECT_FALSE(service->computeAudioEmbeds(batch(1, 2)));
    vessa::testing::writeTinyWeights(file, StandInTower::audio, 5);
    const auto retried = service->computeAudioEmbeds(batch(1, 2));
    ASSERT_TRUE(retried) << retried.error().description();
    EXPECT_EQ(service->audioLoadCount(), 1u);
}

TEST_F(GlapModel, ReleaseThenEmbedLoadsAgainAndGivesEqualVectors) {
    install();
    auto service = makeService();
    const auto before = service->computeAudioEmbeds(batch(3, 4));
    ASSERT_TRUE(before);
    service->releaseAudioModel();
    const auto after = service->computeAudioEmbeds(batch(3, 4));
    ASSERT_TRUE(after);
    EXPECT_EQ(before->values, after->values);
    EXPECT_EQ(service->audioLoadCount(), 2u);
    service->releaseTextModel(); // declared, does nothing
    EXPECT_TRUE(service->computeTextEmbeds({"rain"}, false, std::nullopt));
}

TEST_F(GlapModel, AReleaseDuringAnotherThreadsForwardKeepsItsTower) {
    install();
    auto service = makeService();
    const auto input = batch(48, 9);
    const auto expected = service->computeAudioEmbeds(input);
    ASSERT_TRUE(expected);
    std::atomic<bool> done{false};
    vessa::Result<Embeddings> during = std::unexpected(VessaError());
    std::thread worker([&] {
        during = service->computeAudioEmbeds(input);
        done = true;
    });
    while (!done) {
        service->releaseAudioModel();
        std::this_thread::yield();
    }
    worker.join();
    ASSERT_TRUE(during) << during.error().description();
    EXPECT_EQ(during->values, expected->values);
}

TEST_F(GlapModel, EmptyInputsGiveEmptyResultsAndBadBatchesAreErrors) {
    install();
    auto service = makeService();
    const auto noTexts = service->computeTextEmbeds({}, true, std::nullopt);
    ASSERT_TRUE(noTexts);
    EXPECT_EQ(noTexts->rows, 0u);
    const auto noWindows = service->computeAudioEmbeds(batch(0, 1));
    ASSERT_TRUE(noWindows);
    EXPECT_EQ(noWindows->rows, 0u);
    MelBatch bad = batch(2, 1);
    bad.values.pop_back();
    const auto mismatched = service->computeAudioEmbeds(bad);
    ASSERT_FALSE(mismatched);
    EXPECT_EQ(mismatched.error().kind(), VessaError::Kind::invalidArgument);
}

TEST_F(GlapModel, EmbeddingBlobIsTheFloatsInLittleEndianOrder) {
    std::vector<float> row(1024);
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = float(i) * 0.25f - 3.0f;
    const auto blob = vessa::embeddingBlob(row.data());
    ASSERT_EQ(blob.size(), 4096u);
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(row[5]);
    EXPECT_EQ(blob[20], bits & 0xFF);
    EXPECT_EQ(blob[23], bits >> 24);
    std::vector<float> back(1024);
    std::memcpy(back.data(), blob.data(), 4096);
    EXPECT_EQ(back, row);
}
