// The model service on tiny stand-ins: not installed, then installed; one shared text setup;
// a failed setup that stays failed; audio release and reload, also during another thread's pass.
#include "Extensions/Resources.h"
#include "Services/Glap/GlapModel.h"
#include "Services/Preprocess/AudioLoader.h"
#include "Services/Preprocess/GlapAudioProcessor.h"
#include "Services/Glap/GlapTextTokenizer.h"
#include "tests/Services/Glap/GlapTestSupport.h"
#include "tests/support/GlapReference.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>

#include <atomic>
#include <bit>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>

using vessa::Embeddings;
using vessa::MelBatch;
using vessa::VessaError;
using vessa::glap::StandInTower;
using Service = vessa::GlapModel;

// The fixture carries the suite's name, so the service is always spelled Service here.
class GlapModel : public ::testing::Test {
protected:
    // The folder does not exist until install() creates it, which is how a test gets a model that
    // is not installed.
    std::filesystem::path models() const { return dir_ / "Models"; }
    // Puts the three files in place under the names the service looks for. Tests that damage a
    // weights file write it again with the same seed, 5 for audio and 6 for text, to get it back
    // as it was. An existing tokenizer is overwritten, so calling this again is fine.
    void install() {
        std::filesystem::create_directories(models());
        vessa::testing::writeTinyWeights(models() / std::string(Service::audioWeightsFileName), StandInTower::audio, 5);
        vessa::testing::writeTinyWeights(models() / std::string(Service::textWeightsFileName), StandInTower::text, 6);
        std::filesystem::copy_file(vessa::testing::testTokenizerModel(), models() / std::string(Service::tokenizerFileName),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // Works before install() too, since a service can be built while the files are absent. The
    // tiny configs have to match the tiny weights install() writes.
    std::unique_ptr<Service> makeService() {
        // The support folder's Models/ is where an installed model lives.
        return std::make_unique<Service>(vessa::ModelFiles(dir_.path(), {}), vessa::glap::AudioModelConfig::tiny(),
                                         vessa::glap::TextModelConfig::tiny());
    }
    // Builds a batch whose values match its stated shape; the same seed gives the same features.
    // Zero windows give a batch without values.
    static MelBatch batch(int windows, std::uint64_t seed) {
        MelBatch b;
        b.batch = windows;
        b.frames = 1001;
        b.values = vessa::testing::randomFeatures(std::size_t(windows), 1001, seed);
        return b;
    }
    // An ASSERT in a helper returns from the helper alone, so the calling test goes on after a
    // wrong column count.
    static void expectUnitRows(const Embeddings& e) {
        ASSERT_EQ(e.cols, 1024u);
        for (std::size_t r = 0; r < e.rows; ++r) EXPECT_NEAR(vessa::testing::rowNorm(e.row(r), 1024), 1.0, 1e-5) << r;
    }

    vessa::testing::TempDir dir_;
};

TEST_F(GlapModel, NotInstalledThenInstalled) {
    // Built before the files exist, so the second half of the test shows the same service object
    // noticing them.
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
    // Sized before the threads start: each thread writes its own slot, so no lock is needed and
    // the vector never reallocates under them.
    std::vector<vessa::Result<Embeddings>> results(8);
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] { results[i] = service->computeTextEmbeds({"thunder rumbling"}, false, std::nullopt); });
    // All threads must be joined before the results are read.
    for (auto& t : threads) t.join();
    // Eight callers raced for the first use, yet the setup ran once; the others used its outcome.
    EXPECT_EQ(service->textSetupCount(), 1u);
    for (const auto& r : results) {
        ASSERT_TRUE(r) << r.error().description();
        // Exact equality: sharing one setup must not make the outcome depend on which thread came
        // first.
        EXPECT_EQ(r->values, results[0]->values);
    }
}

TEST_F(GlapModel, OptimisedQueriesGiveThreePromptsEachAndPlainTextsOneRow) {
    install();
    auto service = makeService();
    const std::vector<std::string> texts{"dog barking", "rain on a roof", "Regen fällt"};
    const auto optimized = service->computeTextEmbeds(texts, true, std::nullopt);
    ASSERT_TRUE(optimized) << optimized.error().description();
    // Three texts with three prompts each.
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
    // Row index is text * 3 + prompt, so row 1 is the plain prompt of the first text.
    EXPECT_LE(vessa::testing::maxAbsDiff(optimized->row(1), single->row(0), 1024), 1e-6);
    const auto sound = service->computeTextEmbeds({"dog barking"}, true, vessa::AudioIntent::sound);
    ASSERT_TRUE(sound);
    // Naming an intent keeps that one prompt, so a single text gives one row and not three.
    EXPECT_EQ(sound->rows, 1u);
    EXPECT_LE(vessa::testing::maxAbsDiff(optimized->row(2), sound->row(0), 1024), 1e-6);

    // A batch of more than 64 prompts is run in trimmed passes of 64 with the same rows.
    std::vector<std::string> many(70, "rain");
    // Index 69 is the sixth row of the second pass (64 + 6 = 70), so a mistake in placing later
    // passes would show up in this row.
    many[69] = "dog barking";
    const auto big = service->computeTextEmbeds(many, false, std::nullopt);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->rows, 70u);
    // The same text was row 0 of the plain call. The tolerance is wider than above because the two
    // calls run batches of different sizes.
    EXPECT_LE(vessa::testing::maxAbsDiff(big->row(69), plain->row(0), 1024), 1e-5);
    const auto rain = service->computeTextEmbeds({"rain"}, false, std::nullopt);
    EXPECT_LE(vessa::testing::maxAbsDiff(big->row(0), rain->row(0), 1024), 1e-5);
    // Row 0 comes from the first pass and row 68 from the second, beside a different text; both
    // must equal the text embedded alone.
    EXPECT_LE(vessa::testing::maxAbsDiff(big->row(68), rain->row(0), 1024), 1e-5);
}

TEST_F(GlapModel, AFullWidthStopAloneIsEmbeddedAsTheRawText) {
    install();
    auto service = makeService();
    // These bytes are the UTF-8 form of the ideographic full stop, U+3002. Optimising would
    // normally give three rows, but this text gives one, the same as without optimising.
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
    // Cut before the first request, because that request is what runs the setup.
    std::filesystem::resize_file(file, 1000); // truncated
    auto service = makeService();
    const auto first = service->computeTextEmbeds({"rain"}, false, std::nullopt);
    ASSERT_FALSE(first);
    // The message must contain the full path, so a user can tell which file is damaged.
    EXPECT_NE(first.error().description().find(file.string()), std::string::npos);
    // The file is valid again from here on, so the second failure can only be the remembered one.
    vessa::testing::writeTinyWeights(file, StandInTower::text, 6);
    const auto second = service->computeTextEmbeds({"rain"}, false, std::nullopt);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().description(), first.error().description());
    // The failed attempt is counted, and the second request did not start another.
    EXPECT_EQ(service->textSetupCount(), 1u);
    // A fresh service (the next start of the app) uses the fixed file.
    EXPECT_TRUE(makeService()->computeTextEmbeds({"rain"}, false, std::nullopt));
}

TEST_F(GlapModel, AFailedAudioLoadIsTriedAgainOnTheNextCall) {
    install();
    const auto file = models() / std::string(Service::audioWeightsFileName);
    // Truncating replaces the whole file with text that cannot be read as weights.
    std::ofstream(file, std::ios::trunc) << "not weights";
    auto service = makeService();
    // Unlike the text setup, a failed audio load is not remembered, so the same service recovers
    // once the file is good.
    EXPECT_FALSE(service->computeAudioEmbeds(batch(1, 2)));
    vessa::testing::writeTinyWeights(file, StandInTower::audio, 5);
    const auto retried = service->computeAudioEmbeds(batch(1, 2));
    ASSERT_TRUE(retried) << retried.error().description();
    // One, not two: this counter leaves out the failed attempt, whereas the text counter includes
    // its failure.
    EXPECT_EQ(service->audioLoadCount(), 1u);
}

TEST_F(GlapModel, ReleaseThenEmbedLoadsAgainAndGivesEqualVectors) {
    install();
    auto service = makeService();
    const auto before = service->computeAudioEmbeds(batch(3, 4));
    ASSERT_TRUE(before);
    // Drops the loaded tower; the next request has to read the file again, which brings the load
    // count to 2.
    service->releaseAudioModel();
    const auto after = service->computeAudioEmbeds(batch(3, 4));
    ASSERT_TRUE(after);
    // Bit-for-bit the same values are expected from the reloaded weights, so releasing between
    // runs does not change stored vectors.
    EXPECT_EQ(before->values, after->values);
    EXPECT_EQ(service->audioLoadCount(), 2u);
    service->releaseTextModel(); // declared, does nothing
    EXPECT_TRUE(service->computeTextEmbeds({"rain"}, false, std::nullopt));
}

TEST_F(GlapModel, ConcurrentFirstAudioCallsLoadTheTowerOnce) {
    install();
    auto service = makeService();
    // One batch read by six threads at once; none of them changes it.
    const auto input = batch(2, 8);
    std::vector<vessa::Result<Embeddings>> results(6);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] { results[i] = service->computeAudioEmbeds(input); });
    for (auto& t : threads) t.join();
    // The load is shared, but each call still runs its own forward pass and must get the same
    // values.
    EXPECT_EQ(service->audioLoadCount(), 1u);
    for (const auto& r : results) {
        ASSERT_TRUE(r) << r.error().description();
        EXPECT_EQ(r->values, results[0]->values);
    }
}

TEST_F(GlapModel, AReleaseDuringAnotherThreadsForwardKeepsItsTower) {
    install();
    auto service = makeService();
    // A batch of 48 windows keeps the pass running longer, giving the releases below more chance
    // to land in the middle of it.
    const auto input = batch(48, 9);
    const auto expected = service->computeAudioEmbeds(input);
    ASSERT_TRUE(expected);
    std::atomic<bool> done{false};
    // Starts as an error, so the final check can only pass if the worker stored a real result.
    vessa::Result<Embeddings> during = std::unexpected(VessaError());
    std::thread worker([&] {
        during = service->computeAudioEmbeds(input);
        // Set after the result is stored, because the loop below stops releasing as soon as it
        // sees this.
        done = true;
    });
    // Releases over and over, so they can fall before, during and after the worker's load and
    // pass. A pass under way must keep its tower alive until it finishes.
    while (!done) {
        service->releaseAudioModel();
        std::this_thread::yield();
    }
    // The join makes the worker's write to the result visible here; it must come before the
    // checks.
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
    // An empty batch is a success with no rows, not an error.
    const auto noWindows = service->computeAudioEmbeds(batch(0, 1));
    ASSERT_TRUE(noWindows);
    EXPECT_EQ(noWindows->rows, 0u);
    MelBatch bad = batch(2, 1);
    // The batch still claims 2 windows of 64 * 1001 values, 128128 in all, but now holds 128127.
    // The mismatch must be caught before the buffer is read past its end.
    bad.values.pop_back();
    const auto mismatched = service->computeAudioEmbeds(bad);
    ASSERT_FALSE(mismatched);
    EXPECT_EQ(mismatched.error().kind(), VessaError::Kind::invalidArgument);
}

TEST_F(GlapModel, EmbeddingBlobIsTheFloatsInLittleEndianOrder) {
    std::vector<float> row(1024);
    // Multiples of a quarter from -3 to 252.75, which a float holds exactly.
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = float(i) * 0.25f - 3.0f;
    const auto blob = vessa::embeddingBlob(row.data());
    ASSERT_EQ(blob.size(), 4096u);
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(row[5]);
    // Float 5 starts at byte 5 * 4 = 20. Its value is 5 * 0.25 - 3 = -1.75, with the bits BFE00000
    // in hex, so byte 20 is 00 and byte 23 is BF: lowest byte first.
    EXPECT_EQ(blob[20], bits & 0xFF);
    EXPECT_EQ(blob[23], bits >> 24);
    std::vector<float> back(1024);
    // Copying the bytes straight back works on a little-endian host, where memory order is the
    // blob's order.
    std::memcpy(back.data(), blob.data(), 4096);
    EXPECT_EQ(back, row);
}

TEST_F(GlapModel, TheGlapEmbedToolPrintsTheReferenceVectorsOfTheQueryPrompts) {
    install();
    // The line goes through a shell, so the folder is quoted in case its path has spaces. Error
    // output is discarded and standard output is read as one JSON array per line.
    const std::string command = std::string(VESSA_GLAP_EMBED) + " --models '" + models().string() +
                                "' --config tiny --text 'dog barking' 2>/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::vector<std::vector<double>> printed;
    // fgets splits a line longer than the buffer, and half a line would not parse. 64 KiB leaves
    // up to 64 characters for each of the 1024 numbers.
    char buffer[1 << 16];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        const auto row = nlohmann::json::parse(buffer);
        printed.push_back(row.get<std::vector<double>>());
    }
    // pclose waits for the tool to end and returns its status; zero means it exited normally with
    // code 0.
    ASSERT_EQ(pclose(pipe), 0);
    ASSERT_EQ(printed.size(), 3u);

    const vessa::testing::GlapReference reference(models() / std::string(Service::textWeightsFileName));
    auto tokenizer = vessa::glap::GlapTextTokenizer::load(vessa::testing::testTokenizerModel());
    ASSERT_TRUE(tokenizer);
    // Written in the order in which the tool prints its rows: music, plain, sound.
    const std::vector<std::string> prompts{"The music in the style of dog barking.", "dog barking.",
                                           "The sound of dog barking can be heard."};
    for (std::size_t i = 0; i < prompts.size(); ++i) {
        const auto row = (**tokenizer)(prompts[i], "eng_Latn");
        ASSERT_TRUE(row);
        // Padding keys and rows drop out exactly, so the real tokens alone give the same vector.
        const std::vector<std::int32_t> ids(row->inputIds.begin(), row->inputIds.begin() + std::ptrdiff_t(row->length));
        // No entry is marked as padding, since the ids were cut to the real tokens just above.
        const std::vector<std::uint8_t> mask(row->length, 0);
        const auto expected = reference.text(ids, mask, vessa::glap::TextModelConfig::tiny());
        ASSERT_EQ(printed[i].size(), 1024u);
        double worst = 0;
        for (std::size_t d = 0; d < 1024; ++d) worst = std::max(worst, std::abs(printed[i][d] - expected[d]));
        EXPECT_LE(worst, 1e-4) << prompts[i];
    }
}

namespace {

// 17.3 s of a stereo 44.1 kHz tone with a little noise: windows at 0 and 5 s, and the
// end-aligned tail window at 7.3 s.
void writeToneWav(const std::filesystem::path& wav) {
    // About 762,930 frames, stored as interleaved left and right samples.
    const std::uint32_t rate = 44100, frames = std::uint32_t(rate * 17.3);
    std::vector<std::int16_t> pcm(2 * std::size_t(frames));
    // The fixed seed makes the noise, and so the file, the same in every run.
    std::mt19937 rng(3);
    for (std::size_t i = 0; i < frames; ++i) {
        // The tone reaches 0.3 and the noise adds at most 0.025, so the peak is about 0.325 *
        // 32767 = 10649, well within 16 bits.
        const double v = 0.3 * std::sin(2 * M_PI * 440.0 * double(i) / rate) + 0.05 * (double(rng() % 1000) / 1000 - 0.5);
        // Both channels carry the same sample, so averaging them to mono leaves the signal
        // unchanged.
        pcm[2 * i] = pcm[2 * i + 1] = std::int16_t(v * 32767);
    }
    // These write the number as it lies in memory. WAV fields are little-endian, so the header is
    // right on a little-endian host.
    const auto u32 = [](std::ofstream& o, std::uint32_t v) { o.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [](std::ofstream& o, std::uint16_t v) { o.write(reinterpret_cast<const char*>(&v), 2); };
    std::ofstream out(wav, std::ios::binary);
    const std::uint32_t bytes = std::uint32_t(pcm.size() * 2);
    // The RIFF size counts what follows it: 4 bytes of WAVE, 24 of format chunk and 8 of data
    // header make 36, plus the samples. The format fields say PCM with two channels.
    out.write("RIFF", 4), u32(out, 36 + bytes), out.write("WAVEfmt ", 8), u32(out, 16), u16(out, 1), u16(out, 2);
    // Two channels of two bytes make a 4-byte frame, hence rate * 4 bytes per second.
    u32(out, rate), u32(out, rate * 4), u16(out, 4), u16(out, 16), out.write("data", 4), u32(out, bytes);
    out.write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(bytes));
}

// What glap-embed prints for one command line, and its exit status.
std::pair<std::string, int> runTool(const std::string& command) {
    std::FILE* pipe = popen(command.c_str(), "r");
    // A status of -1 differs from the 0 the callers require, so a command that could not be
    // started is not mistaken for empty output.
    if (!pipe) return {"", -1};
    std::string printed;
    char buffer[1 << 16];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) printed.append(buffer, n);
    return {printed, pclose(pipe)};
}

} // namespace

TEST_F(GlapModel, TheGlapEmbedToolEmbedsEachWindowOfAnAudioFile) {
    install();
    const auto wav = dir_ / "tone.wav";
    writeToneWav(wav);
    const std::string command = std::string(VESSA_GLAP_EMBED) + " --models '" + models().string() +
                                "' --config tiny --audio '" + wav.string() + "' 2>/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::vector<std::vector<double>> printed;
    char buffer[1 << 16];
    while (std::fgets(buffer, sizeof buffer, pipe)) printed.push_back(nlohmann::json::parse(buffer).get<std::vector<double>>());
    ASSERT_EQ(pclose(pipe), 0);

    // The same loader and front end here, then the reference tower.
    const auto heavy = vessa::AudioLoader::loadHeavySamplesAndWaveform(QString::fromStdString(wav.string()), 16000.0);
    ASSERT_TRUE(heavy);
    const vessa::GlapAudioProcessor processor(vessa::resourcePath("Models/glap_mel_filters.json").toStdString());
    // Windows of 10 s every 5 s: those at 0 and 5 fit into 17.3 s, one at 10 would end at 20, so
    // the last starts at 17.3 - 10 = 7.3.
    const auto mel = processor.calculateLogMel(heavy->samples, 10, 5);
    ASSERT_TRUE(mel);
    ASSERT_EQ(mel->batch, 3);
    EXPECT_EQ(mel->startTimes, (std::vector<double>{0.0, 5.0, 7.3}));
    // Stops the test on a wrong count, because the loop indexes the printed rows by window.
    ASSERT_EQ(printed.size(), 3u);
    const vessa::testing::GlapReference reference(models() / std::string(Service::audioWeightsFileName));
    for (int w = 0; w < mel->batch; ++w) {
        const auto expected = reference.audio(mel->window(w), std::size_t(mel->frames), vessa::glap::AudioModelConfig::tiny());
        double worst = 0;
        for (std::size_t d = 0; d < 1024; ++d) worst = std::max(worst, std::abs(printed[std::size_t(w)][d] - expected[d]));
        EXPECT_LE(worst, 1e-4) << "window " << w;
    }
}

// One file gives the same bytes in every process, whatever the thread count: the vectors print
// with nine significant digits, which spells every float exactly.
TEST_F(GlapModel, TwoProcessesEmbedOneFileToIdenticalBytes) {
    install();
    const auto wav = dir_ / "tone.wav";
    writeToneWav(wav);
    const std::string tool = std::string(VESSA_GLAP_EMBED) + " --models '" + models().string() +
                             "' --config tiny --audio '" + wav.string() + "' 2>/dev/null";
    // The variable is set by the shell for this one command, so the two processes differ in thread
    // count and nothing else.
    const auto [first, firstStatus] = runTool("OMP_NUM_THREADS=1 " + tool);
    const auto [second, secondStatus] = runTool("OMP_NUM_THREADS=3 " + tool);
    // Checked before the outputs are compared: two runs that both failed could print nothing and
    // still be equal.
    ASSERT_EQ(firstStatus, 0);
    ASSERT_EQ(secondStatus, 0);
    // One line per window, at 0, 5 and 7.3 s.
    EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 3);
    EXPECT_EQ(first, second);
}
